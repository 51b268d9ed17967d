/*
 * Checks which directory the log files go to and what a new start of logging does with the log of
 * the run before. Each test begins with an Environment, so it starts from unset variables and sets
 * just the ones it needs. One test asks logs_dir() directly; the others start logging and then
 * look at the files, at captured stderr or at the returned error. The logger is shared by the
 * whole process, so the tests flush it before reading what was written, and the destructor of
 * Environment reconfigures it for whatever runs next.
 */
#include "quorvane/services/logs/logs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::logs {
namespace {

// The home and XDG variables and the log settings unset for one test, the log back on errors to stderr after it.
class Environment {
public:
    // The body of a destructor runs before the members go, so the log is reconfigured while the
    // test's variables are still in force. A failure is dropped because a destructor has no way to
    // return it.
    ~Environment() { (void)quorvane_core::log::configure({"error", std::nullopt, true}); }
    // Works for the names listed in variables_; another name matches nothing and is silently
    // ignored, so a new variable has to be added to that list first.
    void set(const char* name, const std::string& value) {
        for (const auto& variable : variables_) {
            // Going through string_view compares the text; comparing two const char* would compare
            // addresses.
            if (std::string_view(variable.first) == name) variable.second->set(value.c_str());
        }
    }

private:
    // Filled by a lambda called on the spot, because an initializer list would have to copy the
    // unique_ptr elements, which cannot be copied.
    std::vector<std::pair<const char*, std::unique_ptr<quorvane_testing::ScopedEnv>>> variables_ = [] {
        std::vector<std::pair<const char*, std::unique_ptr<quorvane_testing::ScopedEnv>>> v;
        for (const char* name : {"HOME", "XDG_STATE_HOME", "QUORVANE_LOG", "QUORVANE_LOG_STYLE"}) {
            v.emplace_back(name, std::make_unique<quorvane_testing::ScopedEnv>(name, nullptr));
        }
        return v;
    }();
};

TEST(LogsDirectory, FollowsXdgStateHomeThenHome) {
    Environment environment;
    EXPECT_EQ(logs_dir().error().message(), "could not resolve home directory");
    environment.set("HOME", "/home/someone");
    EXPECT_EQ(logs_dir().value(), "/home/someone/.local/state/com.brackmoor.quorvane/logs");
    environment.set("XDG_STATE_HOME", "relative/state");  // not absolute: ignored
    EXPECT_EQ(logs_dir().value(), "/home/someone/.local/state/com.brackmoor.quorvane/logs");
    // An absolute value wins although HOME is still set, and it replaces the whole
    // "/home/someone/.local/state" part.
    environment.set("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(logs_dir().value(), "/var/state/com.brackmoor.quorvane/logs");
}

TEST(StartOfRunLogging, TwoStartsKeepTheFirstRunsLogAsThePreviousOne) {
    Environment environment;
    auto dir = quorvane_testing::TempDir::create("quorvane-logs-");
    ASSERT_TRUE(dir);
    environment.set("XDG_STATE_HOME", dir->path().string());
    // Spelled out instead of taken from logs_dir(), so the test also pins where the files really
    // land.
    const auto logs = dir->path() / "com.brackmoor.quorvane" / "logs";

    init_logging();
    QLOG_INFO("quorvane::run", "first run");
    QLOG_INFO("some_library", "not shown at info");
    QLOG_WARN("some_library", "shown at warn");
    quorvane_core::log::flush();
    EXPECT_FALSE(std::filesystem::exists(logs / "Quorvane.log.old"));

    environment.set("QUORVANE_LOG", "debug");
    // A second start in the same process stands in for a second run. It also reads QUORVANE_LOG
    // afresh, which is why the library's debug line now gets through.
    init_logging();
    QLOG_DEBUG("some_library", "second run");
    quorvane_core::log::flush();

    const std::string previous = quorvane_testing::read_file(logs / "Quorvane.log.old");
    // Level names fill five columns, so INFO and WARN are followed by two spaces and DEBUG by one.
    EXPECT_NE(previous.find("INFO  quorvane::run] first run"), std::string::npos) << previous;
    EXPECT_EQ(previous.find("not shown"), std::string::npos) << previous;
    EXPECT_NE(previous.find("WARN  some_library] shown at warn"), std::string::npos) << previous;
    const std::string current = quorvane_testing::read_file(logs / "Quorvane.log");
    EXPECT_NE(current.find("DEBUG some_library] second run"), std::string::npos) << current;
    EXPECT_EQ(current.find("first run"), std::string::npos) << current;
}

TEST(StartOfRunLogging, WithoutAHomeSaysWhyAndLogsToStandardError) {
    Environment environment;
    ::testing::internal::CaptureStderr();
    // The capture has to be running already, since the notice about the missing home is written
    // during this call.
    init_logging();
    QLOG_WARN("quorvane::run", "to stderr");
    quorvane_core::log::flush();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(
        err.starts_with("failed to initialize file logging: could not resolve home directory; falling back "
                        "to stderr\n"))
        << err;
    EXPECT_NE(err.find("WARN  quorvane::run] to stderr"), std::string::npos) << err;
}

TEST(StartOfRunLogging, AnUnwritableLogDirectoryFallsBackToStandardError) {
    Environment environment;
    auto dir = quorvane_testing::TempDir::create("quorvane-logs-");
    ASSERT_TRUE(dir);
    // A regular file holds the name that the directory needs, so creating the directory fails
    // whatever permissions the user has. The temporary stream is closed at the end of the
    // statement, before logging starts.
    std::ofstream(dir->path() / "com.brackmoor.quorvane") << "a file where the directory should be";
    environment.set("XDG_STATE_HOME", dir->path().string());
    auto result = init_file_logging();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message().starts_with("create log directory ")) << result.error().message();
}

}  // namespace
}  // namespace quorvane::services::logs
