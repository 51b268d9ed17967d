/*
 * Turns log calls into filtered, formatted lines on a file, stderr or both, with one process-wide
 * state behind all of it. That state holds an immutable filter, an spdlog logger and a generation
 * number, and is built from the environment on first use. Configuring or setting a filter swaps
 * the shared pointers under a mutex and raises the generation, which makes call sites drop their
 * cached decision. Writers copy the logger pointer under the same mutex and do their output after
 * releasing it. Rotation of the log file touches none of this state and belongs before the file is
 * opened.
 */
#include "quorvane_core/lib/log.hpp"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "quorvane_core/lib/text.hpp"

namespace quorvane_core::log {
namespace {

constexpr std::string_view kOwnTarget = "quorvane_core::log";

// A target path: non-empty, of letters, digits and '_' joined by "::".
bool is_target(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find("::", start);
        // For "a::b" the segments are "a" and "b". For "a::" the last search starts at the end of
        // the text, which substr allows, and the empty segment is rejected; a single ':' fails the
        // character test.
        const std::string_view segment = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (segment.empty() || !std::all_of(segment.begin(), segment.end(), [](char c) {
                // isalnum is undefined for negative values, which a plain char above 127 can be,
                // hence the cast.
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            })) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 2;
    }
}

// Once the prefix matches, equal sizes mean equal texts; otherwise the rest must begin at a path
// boundary. "quorvane" against "quorvane_core" leaves "_core" and fails.
bool target_matches(std::string_view directive, std::string_view target) {
    return target.starts_with(directive) &&
           (target.size() == directive.size() || target.substr(directive.size()).starts_with("::"));
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::trace:
            return spdlog::level::trace;
        case Level::debug:
            return spdlog::level::debug;
        case Level::info:
            return spdlog::level::info;
        case Level::warn:
            return spdlog::level::warn;
        case Level::error:
            return spdlog::level::err;
        case Level::off:
            break;
    }
    return spdlog::level::off;
}

// The process-wide configuration: the filter, its generation (call sites compare it with their cached one) and the
// logger that writes.
struct State {
    std::mutex mutex;  // guards filter and logger
    std::shared_ptr<const Filter> filter;
    // Shared, so a logger replaced during a write lives until that writer lets go of its copy.
    std::shared_ptr<spdlog::logger> logger;
    // Starts at 1 because a call site's empty cache reads as generation 0 and must not match.
    // Atomic, so call sites can check it without taking the mutex.
    std::atomic<std::uint64_t> generation{1};
};

// Not a full inverse of to_spdlog: critical has no counterpart here and is folded into error.
Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return Level::trace;
        case spdlog::level::debug:
            return Level::debug;
        case spdlog::level::info:
            return Level::info;
        case spdlog::level::warn:
            return Level::warn;
        case spdlog::level::err:
        case spdlog::level::critical:
            return Level::error;
        default:
            return Level::off;
    }
}

// The level name padded to five characters, in its colour when the sink wants colour.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    explicit LevelFlag(bool colour) : colour_(colour) {}

    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const Level level = from_spdlog(msg.level);
        const std::string_view name = level_name(level);
        std::string_view colour;
        if (colour_) {
            switch (level) {
                case Level::error:
                    colour = "\x1b[31m";
                    break;
                case Level::warn:
                    colour = "\x1b[33m";
                    break;
                case Level::info:
                    colour = "\x1b[32m";
                    break;
                case Level::debug:
                    colour = "\x1b[34m";
                    break;
                default:
                    colour = "\x1b[35m";
                    break;
            }
            dest.append(colour.data(), colour.data() + colour.size());
        }
        dest.append(name.data(), name.data() + name.size());
        if (colour_) {
            constexpr std::string_view reset = "\x1b[0m";
            dest.append(reset.data(), reset.data() + reset.size());
        }
        // Padding counts only the name, after the colour reset, so the escape bytes don't disturb
        // the columns: "INFO" gets one blank, "ERROR" none.
        for (std::size_t i = name.size(); i < 5; ++i) dest.push_back(' ');
    }

    // spdlog copies custom flags when it compiles or clones a pattern, so the copy has to carry
    // the colour choice.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(colour_); }

private:
    bool colour_;
};

// Colour is kept per sink because a coloured terminal and a plain file can be outputs of the same
// logger.
struct SinkSpec {
    spdlog::sink_ptr sink;
    bool colour;
};

// Gives each sink its own formatter and moves the sinks out of the specs. An empty list is valid
// and yields a logger that writes nowhere.
std::shared_ptr<spdlog::logger> make_logger(std::vector<SinkSpec> specs) {
    std::vector<spdlog::sink_ptr> sinks;
    for (SinkSpec& spec : specs) {
        auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
        // The flag must be added before set_pattern, which compiles the pattern with the flags
        // known by then; 'L' would otherwise be spdlog's own short level. The "[" opened here is
        // closed by the "]" that write() puts after the target, and the literal Z holds because
        // the formatter uses UTC.
        formatter->add_flag<LevelFlag>('L', spec.colour).set_pattern("[%Y-%m-%dT%H:%M:%SZ %L %v");
        spec.sink->set_formatter(std::move(formatter));
        sinks.push_back(std::move(spec.sink));
    }
    auto logger = std::make_shared<spdlog::logger>("quorvane", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);  // the filter has decided already
    logger->flush_on(spdlog::level::trace);   // a crash loses no line
    return logger;
}

// The static's initialiser runs once even when threads race to the first record. Until configure()
// is called, records go to stderr without colour, under the filter from the environment.
State& state() {
    static State* instance = [] {
        auto* s = new State;  // never destroyed: records may be written during static destruction
        s->filter = std::make_shared<const Filter>(Filter::parse(filter_text_from_environment()).filter);
        s->logger = make_logger({{std::make_shared<spdlog::sinks::stderr_sink_mt>(), false}});
        return s;
    }();
    return *instance;
}

// Hands out a shared copy, so the caller can read the filter without the lock while another thread
// installs a new one.
std::shared_ptr<const Filter> current_filter() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter;
}

}  // namespace

// Matches the whole word and doesn't trim, so callers pass trimmed text.
std::optional<Level> parse_level(std::string_view text) {
    const std::string lower = to_ascii_lower(text);
    if (lower == "trace") return Level::trace;
    if (lower == "debug") return Level::debug;
    if (lower == "info") return Level::info;
    if (lower == "warn") return Level::warn;
    if (lower == "error") return Level::error;
    if (lower == "off") return Level::off;
    return std::nullopt;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::trace:
            return "TRACE";
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::warn:
            return "WARN";
        case Level::error:
            return "ERROR";
        case Level::off:
            break;
    }
    return "OFF";
}

// Splits at commas and sorts the outcome into directives, a default level and warnings.
// "quorvane=info,terminal_ui=info,warn" gives two directives at info and the default warn. With
// several bare levels the last one wins.
Filter::Parsed Filter::parse(std::string_view text) {
    Parsed parsed;
    Filter& filter = parsed.filter;
    if (trim(text).empty()) {
        filter.default_level_ = Level::error;
        return parsed;
    }
    std::size_t start = 0;
    // A trailing comma leaves start equal to the size, giving one last empty directive that is
    // skipped; size + 1 is what ends the loop. "warn," goes through start 0, 5 and 6.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view directive =
            trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (directive.empty()) {
            continue;
        }
        const std::size_t equals = directive.find('=');
        std::string_view target;
        // Stays in force for a bare target, which therefore lets everything through.
        Level level = Level::trace;
        if (equals == std::string_view::npos) {
            // Level words are tried first, so a bare "info" is the default level and not a target
            // of that name.
            if (auto bare = parse_level(directive)) {
                filter.default_level_ = *bare;
                continue;
            }
            target = directive;
        } else {
            target = trim(directive.substr(0, equals));
            // Only the first '=' splits: "a=b=info" has the level text "b=info" and is reported as
            // unknown.
            const std::string_view level_text = trim(directive.substr(equals + 1));
            auto named = parse_level(level_text);
            if (!named) {
                parsed.warnings.push_back(
                    fmt::format("ignoring log directive `{}`: unknown level `{}`", directive, level_text));
                continue;
            }
            level = *named;
        }
        if (!is_target(target)) {
            parsed.warnings.push_back(
                fmt::format("ignoring log directive `{}`: `{}` is not a module path", directive, target));
            continue;
        }
        // A later directive for the same target replaces the earlier one.
        std::erase_if(filter.directives_, [&](const Directive& d) { return d.target == target; });
        filter.directives_.push_back({std::string(target), level});
    }
    // level_for() stops at the first match, so this order is what makes the longest target win.
    // Targets of equal length can't both match one path, as duplicates were erased above.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return parsed;
}

Level Filter::level_for(std::string_view target) const {
    for (const Directive& directive : directives_) {
        if (target_matches(directive.target, target)) {
            return directive.level;
        }
    }
    return default_level_;
}

std::string choose_filter_text(const char* environment_value) {
    if (environment_value != nullptr && !trim(environment_value).empty()) {
        return environment_value;
    }
    return std::string(kDefaultFilter);
}

std::string filter_text_from_environment() { return choose_filter_text(std::getenv(kFilterVariable)); }

Style parse_style(const char* text) {
    if (text == nullptr) return Style::automatic;
    const std::string_view value = text;
    if (value == "always") return Style::always;
    if (value == "never") return Style::never;
    return Style::automatic;
}

LogConfig config_from_environment(std::optional<std::filesystem::path> file) {
    LogConfig config;
    config.filter = filter_text_from_environment();
    // Picks one output only, though configure() also accepts a file and stderr together.
    config.to_stderr = !file.has_value();
    config.file = std::move(file);
    config.style = parse_style(std::getenv(kStyleVariable));
    return config;
}

// Opens the outputs and parses the filter before touching the shared state, so an early return
// leaves the running configuration as it was.
Result<void> configure(const LogConfig& config) {
    std::vector<SinkSpec> sinks;
    if (config.file) {
        // The log names hosts, accounts and paths: only its owner reads it. spdlog would create it by the umask.
        const int made = ::open(config.file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // A failed open isn't reported here: the sink below opens the file itself, and its
        // exception becomes the returned error.
        if (made >= 0) {
            (void)::fchmod(made, 0600);  // a file an earlier version made readable to others
            ::close(made);
        }
        try {
            // Close-on-exec: no program the process starts (a shell, a helper) inherits the log open for writing.
            spdlog::file_event_handlers handlers;
            handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
                if (file != nullptr) ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
            };
            // The false means append instead of truncate. Automatic style counts as no colour for
            // a file.
            sinks.push_back(
                {std::make_shared<spdlog::sinks::basic_file_sink_mt>(config.file->string(), false, handlers),
                 config.style == Style::always});
        } catch (const std::exception& error) {
            return failf("open log file {}: {}", config.file->string(), error.what());
        }
    }
    if (config.to_stderr) {
        const bool colour =
            config.style == Style::always || (config.style == Style::automatic && ::isatty(STDERR_FILENO) == 1);
        sinks.push_back({std::make_shared<spdlog::sinks::stderr_sink_mt>(), colour});
    }
    auto parsed = Filter::parse(config.filter);
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.logger = make_logger(std::move(sinks));
        s.filter = std::make_shared<const Filter>(std::move(parsed.filter));
        // Raised after the filter is stored and under the same lock, so a call site that sees the
        // new number also gets the new filter.
        s.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    // Runs after the lock is released, because log() takes the same non-recursive mutex. The
    // warnings pass through the filter just installed and go to the new outputs.
    for (const std::string& warning : parsed.warnings) {
        log(Level::warn, kOwnTarget, "{}", warning);
    }
    return {};
}

void set_filter(Filter filter) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.filter = std::make_shared<const Filter>(std::move(filter));
    s.generation.fetch_add(1, std::memory_order_acq_rel);
}

void flush() {
    std::shared_ptr<spdlog::logger> logger;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        logger = s.logger;
    }
    logger->flush();
}

// Call it before configure() opens the file: a sink that already has it open would go on writing
// to the renamed file.
Result<std::filesystem::path> rotate_log_file(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        return failf("create log directory {}: {}", directory.string(), error.message());
    }
    const auto current = directory / kLogFileName;
    const auto previous = directory / kPreviousLogFileName;
    std::filesystem::remove(previous, error);  // false without error when it is not there
    if (error) {
        return failf("remove {}: {}", previous.string(), error.message());
    }
    // A missing current file is the normal first start. The returned path need not exist yet;
    // configure() creates the file.
    std::filesystem::rename(current, previous, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return failf("move {} to {}: {}", current.string(), previous.string(), error.message());
    }
    return current;
}

bool enabled(std::string_view target, Level level) { return current_filter()->enabled(target, level); }

void write(std::string_view target, Level level, std::string_view message) {
    std::shared_ptr<spdlog::logger> logger;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        logger = s.logger;
    }
    if (message.find('\n') == std::string_view::npos) {
        // The message is passed as an argument and never as the format, so braces in it are
        // printed as they stand.
        logger->log(to_spdlog(level), "{}] {}", target, message);
        return;
    }
    // Further lines of a message are indented, so every record still starts with "[".
    std::string indented;
    indented.reserve(message.size() + 16);
    for (char c : message) {
        indented.push_back(c);
        // "a\nb" becomes "a\n    b".
        if (c == '\n') indented.append("    ");
    }
    logger->log(to_spdlog(level), "{}] {}", target, indented);
}

bool CallSite::enabled(Level level) const noexcept {
    if (level == Level::off) {
        return false;
    }
    // Read before the filter is resolved: if the filter changes in between, the result is stored
    // under the older number and resolved again on the next call.
    const std::uint64_t generation = state().generation.load(std::memory_order_acquire);
    std::uint64_t cached = cached_.load(std::memory_order_relaxed);
    if ((cached >> 8) != generation) {
        // Generation and level share one word, so they can't be seen apart, and relaxed order is
        // enough. Generation 3 with warn (3) is stored as 771; shifting by 8 gives back 3 and the
        // low byte gives warn. Threads racing here merely repeat the work.
        cached = (generation << 8) | static_cast<std::uint64_t>(resolve());
        cached_.store(cached, std::memory_order_relaxed);
    }
    // Relies on the enumerators running from trace up to off: a cached off exceeds every level
    // that gets this far.
    return level >= static_cast<Level>(cached & 0xff);
}

Level CallSite::resolve() const noexcept { return current_filter()->level_for(target_); }

}  // namespace quorvane_core::log
