#pragma once
// Logging by module path over spdlog.
//
// Every record has a target, the module path of its origin ("quorvane::services::vault::sync"). A filter decides per
// target which levels are written; its text is a comma-separated list of directives, each `target=level` or a bare
// `level` (the default for targets no directive names) or a bare `target` (everything from it):
// "quorvane=info,terminal_ui=info,warn". A directive's target matches itself and the paths below it, at "::"
// boundaries only ("quorvane" matches "quorvane::services" but not "quorvane_core"); the longest matching target
// wins; a target nothing matches is off unless a default is given. An empty filter text writes errors only.
// Levels: trace, debug, info, warn, error, off (any case). A directive that cannot be read is ignored and reported
// as a warning, so a mistyped setting never silences the log.
//
// QLOG_INFO("quorvane::services::vault", "stored {} items", count) checks the filter first (a cached decision per
// call site, renewed when the filter changes) and formats only records that will be written. The target of the
// macros must be a string literal; `log()` takes any target.
//
// Records go to a file (appended; `rotate_log_file` moves the previous run's "Quorvane.log" to "Quorvane.log.old"
// first) and/or stderr, one line each, the time in UTC to the second and the level padded to five characters:
// "[2026-01-02T03:04:05Z INFO  quorvane::services::vault] stored 3 items". A message's further lines follow on lines
// of their own, indented by four blanks. Colour (of the level name) follows the style: QUORVANE_LOG_STYLE "always"
// or "never", else automatic (a terminal gets colour, a file never).
// Never log secrets: SecureBytes prints as "<redacted N bytes>".

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace quorvane_core::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

std::optional<Level> parse_level(std::string_view text);
std::string_view level_name(Level level);  // "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "OFF"

inline constexpr std::string_view kDefaultFilter = "quorvane=info,terminal_ui=info,warn";
inline constexpr const char* kFilterVariable = "QUORVANE_LOG";
inline constexpr const char* kStyleVariable = "QUORVANE_LOG_STYLE";
inline constexpr std::string_view kLogFileName = "Quorvane.log";
inline constexpr std::string_view kPreviousLogFileName = "Quorvane.log.old";

class Filter {
public:
    struct Parsed;

    // Reads a filter text; directives that cannot be read are left out and described in `warnings`.
    static Parsed parse(std::string_view text);

    // The least severe level written for `target` (Level::off: nothing).
    Level level_for(std::string_view target) const;
    bool enabled(std::string_view target, Level level) const {
        return level != Level::off && level >= level_for(target);
    }

private:
    struct Directive {
        std::string target;
        Level level;
    };
    std::vector<Directive> directives_;  // longest target first
    Level default_level_ = Level::off;
};

struct Filter::Parsed {
    Filter filter;
    std::vector<std::string> warnings;
};

// The filter text to use: the value of QUORVANE_LOG when it is set and not blank, else the default.
std::string choose_filter_text(const char* environment_value);
std::string filter_text_from_environment();

enum class Style : std::uint8_t { automatic, always, never };
// "always" and "never" as written; anything else, or none, is automatic.
Style parse_style(const char* text);

struct LogConfig {
    std::string filter = std::string(kDefaultFilter);
    std::optional<std::filesystem::path> file;  // appended to
    bool to_stderr = true;
    Style style = Style::automatic;
};

// The filter and style from QUORVANE_LOG and QUORVANE_LOG_STYLE, writing to `file` when given, else to stderr.
LogConfig config_from_environment(std::optional<std::filesystem::path> file);

// Replaces the filter and the outputs. Warnings about ignored directives are logged at warn level. Fails when the
// file cannot be opened; the previous configuration then stays.
Result<void> configure(const LogConfig& config);
// Replaces only the filter.
void set_filter(Filter filter);
void flush();

// Creates `directory` when missing, deletes "Quorvane.log.old" in it, moves "Quorvane.log" there and returns the
// path of the new log file, so exactly one previous run's log remains (none after a first start). A file that is
// not there is no error; any other failure is, naming the step.
Result<std::filesystem::path> rotate_log_file(const std::filesystem::path& directory);

// Whether a record of `level` for `target` would be written now.
bool enabled(std::string_view target, Level level);
// Writes a record without consulting the filter.
void write(std::string_view target, Level level, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> text, Args&&... args) {
    if (enabled(target, level)) {
        write(target, level, fmt::format(text, std::forward<Args>(args)...));
    }
}

// The decision of one call site, kept until the filter changes.
class CallSite {
public:
    constexpr explicit CallSite(std::string_view target) noexcept : target_(target) {}
    bool enabled(Level level) const noexcept;
    std::string_view target() const noexcept { return target_; }

private:
    Level resolve() const noexcept;

    std::string_view target_;
    mutable std::atomic<std::uint64_t> cached_{0};  // filter generation << 8 | level; 0 until first use
};

}  // namespace quorvane_core::log

#define QLOG(qlog_level, qlog_target, ...)                                                                 \
    do {                                                                                                   \
        static ::quorvane_core::log::CallSite qlog_call_site_{"" qlog_target ""};                          \
        if (qlog_call_site_.enabled(qlog_level)) {                                                         \
            ::quorvane_core::log::write(qlog_call_site_.target(), qlog_level, ::fmt::format(__VA_ARGS__)); \
        }                                                                                                  \
    } while (false)

#define QLOG_TRACE(target, ...) QLOG(::quorvane_core::log::Level::trace, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) QLOG(::quorvane_core::log::Level::debug, target, __VA_ARGS__)
#define QLOG_INFO(target, ...) QLOG(::quorvane_core::log::Level::info, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) QLOG(::quorvane_core::log::Level::warn, target, __VA_ARGS__)
#define QLOG_ERROR(target, ...) QLOG(::quorvane_core::log::Level::error, target, __VA_ARGS__)
