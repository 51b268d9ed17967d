// Log filter decisions, the environment override, the file output and the rotation of the previous file.
#include "quorvane_core/lib/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_core::log {
namespace {

// These tests check log filtering first as plain values, through Filter::parse, level_for, enabled
// and choose_filter_text, and then the whole output path. An output test calls configure with a
// file in its own temporary directory, logs through the macros or log(), calls flush and reads the
// file back. The filter and the output are shared by the whole process, so the fixture puts a
// default configuration back after each test. The rotation tests call rotate_log_file before
// configure opens the new file, the order an application start needs.
TEST(LogFilterTest, MostSpecificPrefixWins) {
    struct Case {
        std::string filter;
        std::string target;
        Level level;
    };
    // A prefix matches whole path segments only: with
    // `quorvane=info,quorvane::services::vault=trace`, the target `quorvane::services::vaults` is
    // not under `vault` and falls back to info. The longest matching prefix wins wherever it
    // stands in the text, while of two directives for the same prefix the later one counts.
    const std::vector<Case> cases = {
        {std::string(kDefaultFilter), "quorvane", Level::info},
        {std::string(kDefaultFilter), "quorvane::services::vault::sync", Level::info},
        {std::string(kDefaultFilter), "terminal_ui::keyboard", Level::info},
        {std::string(kDefaultFilter), "quorvane_core::crypto", Level::warn},  // not under "quorvane"
        {std::string(kDefaultFilter), "quorvanes", Level::warn},
        {std::string(kDefaultFilter), "ui", Level::warn},
        {"quorvane=info,quorvane::services::vault=trace", "quorvane::services::vault::sync", Level::trace},
        {"quorvane::services::vault=trace,quorvane=info", "quorvane::services::vault::sync", Level::trace},
        {"quorvane=info,quorvane::services::vault=trace", "quorvane::services::vaults", Level::info},
        {"quorvane=info,quorvane::services::vault=trace", "quorvane::services", Level::info},
        {"quorvane=off,error", "quorvane::app", Level::off},
        {"quorvane=info", "terminal_ui", Level::off},  // no default: unnamed targets are off
        {"", "anything", Level::error},                // empty text: errors only
        {"debug", "anything", Level::debug},
        {"info,debug", "anything", Level::debug},   // the last bare level counts
        {"quorvane", "quorvane::x", Level::trace},  // a bare target enables everything below it
        {"quorvane=warn,quorvane=debug", "quorvane", Level::debug},
        {" quorvane = DEBUG , Warn ", "quorvane::a", Level::debug},
        {" quorvane = DEBUG , Warn ", "other", Level::warn},
        {"quorvane::services=error,,quorvane=trace", "quorvane::services::http", Level::error},
    };
    for (const auto& c : cases) {
        const auto parsed = Filter::parse(c.filter);
        // No case may warn, so the doubled comma, the spaces around names and the mixed-case
        // levels are all accepted input rather than ignored directives.
        EXPECT_TRUE(parsed.warnings.empty()) << c.filter;
        EXPECT_EQ(parsed.filter.level_for(c.target), c.level) << c.filter << " / " << c.target;
    }
}

TEST(LogFilterTest, EnabledComparesSeverity) {
    const Filter filter = Filter::parse(kDefaultFilter).filter;
    struct Case {
        std::string target;
        Level level;
        bool enabled;
    };
    // A record passes when it is at least as severe as the level its target resolves to: under
    // info, error and info pass and debug does not. Level::off is no severity for a record, so it
    // is refused even for a target that is switched on.
    const std::vector<Case> cases = {
        {"quorvane::services::vault::sync", Level::error, true},
        {"quorvane::services::vault::sync", Level::info, true},
        {"quorvane::services::vault::sync", Level::debug, false},
        {"quorvane_core::ssh", Level::info, false},
        {"quorvane_core::ssh", Level::warn, true},
        {"quorvane", Level::off, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.enabled(c.target, c.level), c.enabled) << c.target << " " << level_name(c.level);
    }
}

TEST(LogFilterTest, UnreadableDirectivesAreIgnoredWithAWarning) {
    // Four of the six directives cannot be read. Because `quorvane=loud` is dropped whole,
    // `quorvane::x` has no prefix of its own left and takes the bare `warn`.
    const auto parsed = Filter::parse("quorvane=loud,warn,=info,a b=info,quorvane::=debug,terminal_ui=debug");
    // The warnings come in the order of the directives, and each quotes its directive in full, so
    // a user can find it in a longer text.
    EXPECT_EQ(parsed.warnings, (std::vector<std::string>{
                                   "ignoring log directive `quorvane=loud`: unknown level `loud`",
                                   "ignoring log directive `=info`: `` is not a module path",
                                   "ignoring log directive `a b=info`: `a b` is not a module path",
                                   "ignoring log directive `quorvane::=debug`: `quorvane::` is not a module path"}));
    // The readable ones still hold.
    EXPECT_EQ(parsed.filter.level_for("quorvane::x"), Level::warn);
    // This directive stands after the unreadable ones, so it shows that parsing goes on past a
    // failure.
    EXPECT_EQ(parsed.filter.level_for("terminal_ui"), Level::debug);
}

TEST(LogFilterTest, EnvironmentValueOverridesTheDefault) {
    // Null stands for a variable that is not set. A blank one must give the default too, because
    // an empty text handed to Filter::parse means errors only.
    EXPECT_EQ(choose_filter_text(nullptr), kDefaultFilter);
    EXPECT_EQ(choose_filter_text(""), kDefaultFilter);
    EXPECT_EQ(choose_filter_text("  "), kDefaultFilter);
    EXPECT_EQ(choose_filter_text("quorvane=trace"), "quorvane=trace");
}

// Gives each output test a fresh directory, so that no test finds a log file written by another
// one.
class LogOutputTest : public testing::Test {
protected:
    void SetUp() override {
        auto made = quorvane_testing::TempDir::create("quorvane-log-");
        ASSERT_TRUE(made) << made.error().message();
        // The directory comes from a factory that can fail, so the member is an optional that
        // stays empty until creation has succeeded.
        dir_.emplace(std::move(*made));
        directory_ = dir_->path();
    }
    // This runs before the fixture's members are destroyed, so the test's log configuration is
    // replaced while dir_ still exists.
    void TearDown() override { ASSERT_TRUE(configure(LogConfig{})); }

    static std::string read_file(const std::filesystem::path& path) { return quorvane_testing::read_file(path); }

    std::optional<quorvane_testing::TempDir> dir_;
    std::filesystem::path directory_;
};

// Counts how often a Counted is turned into text. A plain int is enough because only one test uses
// it, and that test starts no threads.
int format_calls = 0;
struct Counted {};

}  // namespace
}  // namespace quorvane_core::log

// A specialisation of fmt::formatter cannot be declared inside quorvane_core::log, which is why
// the namespaces are closed here and reopened below. It must also come before the first use of
// Counted as a log argument.
template <>
struct fmt::formatter<quorvane_core::log::Counted> : fmt::formatter<std::string_view> {
    // The count goes up only when fmt really formats the argument, which tells a skipped record
    // from one that was formatted and then thrown away.
    auto format(const quorvane_core::log::Counted&, fmt::format_context& ctx) const {
        ++quorvane_core::log::format_calls;
        return fmt::formatter<std::string_view>::format("counted", ctx);
    }
};

namespace quorvane_core::log {
namespace {

// One fixed call site, so that the cached decision is exercised across filter changes.
void log_from_vault_sync(int n) { QLOG_DEBUG("quorvane::services::vault::sync", "pass {}", n); }

TEST_F(LogOutputTest, WritesEnabledRecordsWithTargetAndLevel) {
    const auto file = directory_ / "Quorvane.log";
    // Targets under `quorvane` pass from info upwards, and the bare `warn` covers the rest, among
    // them `quorvane_core::ssh`.
    ASSERT_TRUE(configure({.filter = "quorvane=info,warn", .file = file, .to_stderr = false}));
    QLOG_INFO("quorvane::services::vault", "stored {} items", 3);
    QLOG_DEBUG("quorvane::services::vault", "hidden {}", 1);
    QLOG_INFO("quorvane_core::ssh", "hidden {}", 2);
    QLOG_ERROR("quorvane_core::ssh", "failed: {}", "boom");
    // The function form takes a target built at run time, here a temporary string. The SecureBytes
    // argument must show up as its size and not as its bytes.
    log(Level::warn, std::string("quorvane::dynamic"), "key {}", SecureBytes(std::vector<std::uint8_t>{1, 2}));
    // Records may still be buffered until this call, so the file is read only afterwards.
    flush();

    const std::string text = read_file(file);
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    std::istringstream lines(text);
    std::vector<std::string> bodies;
    for (std::string line; std::getline(lines, line);) {
        // "[2025-01-31T23:59:58Z " then the record.
        ASSERT_GT(line.size(), 22u) << line;
        // The length check above makes these fixed positions valid: the bracket is at 0, the
        // twenty characters of the time fill 1 to 20, and the space is at 21, so the record starts
        // at 22.
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line[5], '-');
        EXPECT_EQ(line[11], 'T');
        EXPECT_EQ(line[20], 'Z') << line;
        EXPECT_EQ(line[21], ' ') << line;
        bodies.push_back(line.substr(22));
    }
    // Comparing the whole list also proves the order and that nothing else was written. INFO and
    // WARN are padded to five characters, the width of ERROR.
    EXPECT_EQ(bodies, (std::vector<std::string>{"INFO  quorvane::services::vault] stored 3 items",
                                                "ERROR quorvane_core::ssh] failed: boom",
                                                "WARN  quorvane::dynamic] key <redacted 2 bytes>"}));
}

TEST_F(LogOutputTest, CallSitesFollowFilterChangesAndSkipFormattingWhenOff) {
    const auto file = directory_ / "Quorvane.log";
    // All three passes are debug records from one call site. Info drops pass 1, the vault
    // directive lets pass 2 through, and off drops pass 3, so a decision cached on an earlier pass
    // must not outlive a filter change.
    ASSERT_TRUE(configure({.filter = "quorvane=info", .file = file, .to_stderr = false}));
    log_from_vault_sync(1);
    set_filter(Filter::parse("quorvane::services::vault=debug").filter);
    log_from_vault_sync(2);
    set_filter(Filter::parse("off").filter);
    log_from_vault_sync(3);

    format_calls = 0;
    // The filter is still off here, so neither the macro nor the function may format its argument.
    QLOG_TRACE("quorvane::x", "{}", Counted{});
    log(Level::trace, "quorvane::x", "{}", Counted{});
    EXPECT_EQ(format_calls, 0);
    set_filter(Filter::parse("trace").filter);
    QLOG_TRACE("quorvane::x", "{}", Counted{});
    // Exactly one call means that an enabled record is formatted once.
    EXPECT_EQ(format_calls, 1);
    flush();

    const std::string text = read_file(file);
    EXPECT_EQ(text.find("pass 1"), std::string::npos) << text;
    EXPECT_NE(text.find("DEBUG quorvane::services::vault::sync] pass 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("pass 3"), std::string::npos) << text;
    EXPECT_NE(text.find("TRACE quorvane::x] counted"), std::string::npos) << text;
}

TEST_F(LogOutputTest, FilterChangesWhileOtherThreadsLog) {
    const auto file = directory_ / "Quorvane.log";
    ASSERT_TRUE(configure({.filter = "quorvane=debug", .file = file, .to_stderr = false}));
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // The loop variable t is captured by value because it changes while the threads run. The
        // flag is captured by reference and outlives the threads, which are joined below.
        writers.emplace_back([&stop, t] {
            // Each writer makes at least 100 rounds, even when it is first scheduled after stop
            // has been set.
            for (int i = 0; !stop.load() || i < 100; ++i) {
                // The numbers start at 0, 100000 and 200000 for the three threads and count up, so
                // the -1 logged at the end cannot be mistaken for one of theirs.
                log_from_vault_sync(t * 100000 + i);
                QLOG_INFO("quorvane::services", "tick {}", i);
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // The last round has i = 199, which is odd, so the filter ends on debug. The final check
        // depends on this.
        set_filter(Filter::parse(i % 2 == 0 ? "quorvane=info" : "quorvane=debug").filter);
    }
    stop = true;
    // Joining comes before the last record and before the vector goes away, since destroying a
    // joinable std::thread ends the program.
    for (auto& writer : writers) {
        writer.join();
    }
    // Settled on debug: the call site sees the last filter.
    log_from_vault_sync(-1);
    flush();
    EXPECT_NE(read_file(file).find("pass -1"), std::string::npos);
}

TEST_F(LogOutputTest, IgnoredDirectivesAreReportedInTheLog) {
    const auto file = directory_ / "Quorvane.log";
    // An unreadable directive does not make configure fail. Its warning is itself a log record,
    // and it passes because the bare `warn` covers the target `quorvane_core::log`.
    ASSERT_TRUE(configure({.filter = "quorvane=chatty,warn", .file = file, .to_stderr = false}));
    flush();
    EXPECT_NE(read_file(file).find(
                  "WARN  quorvane_core::log] ignoring log directive `quorvane=chatty`: unknown level `chatty`"),
              std::string::npos);
}

TEST_F(LogOutputTest, FurtherLinesOfAMessageAreIndentedAndColourFollowsTheStyle) {
    const auto plain = directory_ / "plain.log";
    ASSERT_TRUE(configure({.filter = "info", .file = plain, .to_stderr = false}));
    QLOG_WARN("quorvane::x", "first\nsecond");
    flush();
    const std::string text = read_file(plain);
    ASSERT_GT(text.size(), 22u);
    // The second line is indented by four spaces, so it cannot look like the start of a record,
    // which begins with a bracket.
    EXPECT_EQ(text.substr(22), "WARN  quorvane::x] first\n    second\n");

    // A file gets colour codes only when they are forced.
    const auto coloured = directory_ / "coloured.log";
    ASSERT_TRUE(configure({.filter = "info", .file = coloured, .to_stderr = false, .style = Style::always}));
    QLOG_ERROR("quorvane::x", "boom");
    flush();
    const std::string colour_text = read_file(coloured);
    ASSERT_GT(colour_text.size(), 22u);
    // Only the level word is wrapped in the colour and reset codes; the time, target and message
    // stay plain.
    EXPECT_EQ(colour_text.substr(22), "\x1b[31mERROR\x1b[0m quorvane::x] boom\n");

    // The match is exact and case-sensitive, so `Always` counts as unknown and gives automatic, as
    // do an empty and an unset value.
    const std::vector<std::pair<const char*, Style>> styles = {
        {"always", Style::always}, {"never", Style::never},     {"Always", Style::automatic},
        {"", Style::automatic},    {nullptr, Style::automatic},
    };
    for (auto [text_value, style] : styles) {
        // A null pointer must not be streamed as text, hence the substitute.
        EXPECT_EQ(parse_style(text_value), style) << (text_value ? text_value : "(unset)");
    }
}

TEST_F(LogOutputTest, RotationWithOnlyAnOldFileLeavesNoPreviousLog) {
    const auto logs = directory_ / "logs";
    std::filesystem::create_directories(logs);
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the rotation touches it.
    std::ofstream(logs / "Quorvane.log.old") << "two runs ago\n";
    ASSERT_TRUE(rotate_log_file(logs));
    // The old file goes even though no current log replaces it, so an existing one belongs to the
    // run just before and not to an earlier one.
    EXPECT_FALSE(std::filesystem::exists(logs / "Quorvane.log.old"));
    EXPECT_FALSE(std::filesystem::exists(logs / "Quorvane.log"));
}

TEST_F(LogOutputTest, RotationKeepsOnePreviousFile) {
    // Neither `state` nor `logs` exists yet, so the rotation has to create both levels.
    const auto logs = directory_ / "state" / "logs";
    auto first = rotate_log_file(logs);  // creates the directory, nothing to move
    ASSERT_TRUE(first) << first.error().message();
    // The result is the path to open next. The rotation itself creates no file there.
    EXPECT_EQ(*first, logs / "Quorvane.log");
    EXPECT_FALSE(std::filesystem::exists(logs / "Quorvane.log.old"));

    std::ofstream(logs / "Quorvane.log") << "run 1\n";
    ASSERT_TRUE(rotate_log_file(logs));
    std::ofstream(logs / "Quorvane.log") << "run 2\n";
    ASSERT_TRUE(rotate_log_file(logs));
    EXPECT_FALSE(std::filesystem::exists(logs / "Quorvane.log"));
    // The second rotation replaces the text of run 1 instead of appending to it.
    EXPECT_EQ(read_file(logs / "Quorvane.log.old"), "run 2\n");

    // The application's start: rotate, then append to the fresh file.
    ASSERT_TRUE(configure({.filter = "info", .file = *first, .to_stderr = false}));
    QLOG_INFO("quorvane", "run {}", 3);
    flush();
    EXPECT_NE(read_file(logs / "Quorvane.log").find("run 3"), std::string::npos);
}

// The log names hosts, accounts and paths: it is its owner's alone, whatever the umask, and one that an earlier
// version left readable to others is made private when it is opened again.
TEST_F(LogOutputTest, TheLogFileIsReadableByItsOwnerOnly) {
    // With this mask a newly created file would normally be readable by group and others, so the
    // private mode must come from the logger. The mask belongs to the whole process, so its
    // previous value is kept and restored at the end.
    const mode_t umask_before = ::umask(022);
    const auto file = directory_ / "Quorvane.log";
    ASSERT_TRUE(configure({.filter = "info", .file = file, .to_stderr = false}));
    QLOG_INFO("quorvane", "written");
    flush();
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const auto older = directory_ / "older.log";
    std::ofstream(older) << "left by an earlier version\n";
    std::filesystem::permissions(older, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    ASSERT_TRUE(configure({.filter = "info", .file = older, .to_stderr = false}));
    // No record has been written yet: opening the file is enough to tighten its permissions.
    EXPECT_EQ(std::filesystem::status(older).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(read_file(older), "left by an earlier version\n") << "the earlier log is kept";
    ::umask(umask_before);
}

TEST_F(LogOutputTest, UnopenableFileIsAnErrorAndKeepsTheOldOutput) {
    const auto file = directory_ / "Quorvane.log";
    ASSERT_TRUE(configure({.filter = "info", .file = file, .to_stderr = false}));
    const auto blocked = directory_ / "blocker";
    // A regular file in the place of a directory makes the open fail whatever rights the user
    // running the tests has.
    std::ofstream(blocked) << "a file, not a directory";
    auto result = configure({.filter = "info", .file = blocked / "Quorvane.log", .to_stderr = false});
    ASSERT_FALSE(result);
    // Only the start is compared, because the rest is the reason for the failure.
    EXPECT_TRUE(result.error().message().starts_with("open log file " + (blocked / "Quorvane.log").string() + ": "))
        << result.error().message();
    // The failed configure must leave the first file in use, so this record lands there.
    QLOG_INFO("quorvane", "still here");
    flush();
    EXPECT_NE(read_file(file).find("still here"), std::string::npos);

    auto rotate = rotate_log_file(blocked / "logs");
    ASSERT_FALSE(rotate);
    EXPECT_TRUE(rotate.error().message().starts_with("create log directory ")) << rotate.error().message();
}

}  // namespace
}  // namespace quorvane_core::log
