/*
 * Checks the crash reports by really crashing. Each test forks a child that installs the handlers
 * and then dies, while the parent waits for it and reads the reports left in a temporary
 * directory. The wait status shows how the child ended, and the report files show what the
 * handlers wrote before that.
 */
#include "quorvane/services/crash_reporting/crash_reporting.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::crash_reporting {
namespace {

// Runs `crash` in a child process that installed the handlers with reports in `directory`; returns its wait status.
int crash_in_child(const std::filesystem::path& directory, const std::function<void()>& crash) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Installed only in the child, so the test process keeps its own signal and terminate
        // handling.
        init_with_directory(directory);
        // If this returns, the child exits with status 0, which the callers' WIFSIGNALED check
        // rejects.
        crash();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Reads every file in the directory, in no particular order; the tests therefore expect exactly
// one before looking at its text.
std::vector<std::string> reports(const std::filesystem::path& directory) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("crash-")) << entry.path();
        texts.push_back(quorvane_testing::read_file(entry.path()));
    }
    return texts;
}

TEST(CrashReports, ASegmentationFaultLeavesAReportNamingTheRelease) {
    auto dir = quorvane_testing::TempDir::create("quorvane-crash-");
    ASSERT_TRUE(dir);
    // This subdirectory does not exist yet, so the code under test has to create it.
    const auto reports_dir = dir->path() / "logs";
    const int status = crash_in_child(reports_dir, [] { ::raise(SIGSEGV); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // still dies of the signal
    const std::vector<std::string> texts = reports(reports_dir);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with("release: quorvane@0.1.1\ncrash: signal 11 (SIGSEGV)\nbacktrace:\n")) << texts[0];
    // Longer than the bare header means that something follows the "backtrace:" line; its content
    // varies, so only its presence is checked.
    EXPECT_GT(texts[0].size(), std::string("release: quorvane@0.1.1\ncrash: signal 11 (SIGSEGV)\nbacktrace:\n").size());
}

TEST(CrashReports, AnUncaughtExceptionIsReportedOnceWithItsMessage) {
    auto dir = quorvane_testing::TempDir::create("quorvane-crash-");
    ASSERT_TRUE(dir);
    ::setenv(kEnvironmentVariable, "test", 1);
    // The child inherits the variable set just above, and the parent unsets it once the child is
    // gone.
    const int status = crash_in_child(dir->path(), [] {
        std::function<void()> fail = [] { throw std::runtime_error("database on fire"); };
        // An exception leaving a thread's function calls std::terminate, which ends in abort,
        // hence SIGABRT below; join is never completed.
        std::thread([&] { fail(); }).join();
    });
    ::unsetenv(kEnvironmentVariable);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::vector<std::string> texts = reports(dir->path());
    ASSERT_EQ(texts.size(), 1u);  // the abort after terminate adds no second report
    EXPECT_TRUE(texts[0].starts_with(
        "release: quorvane@0.1.1\nenvironment: test\ncrash: std::terminate: database on fire\nbacktrace:\n"))
        << texts[0];
}

}  // namespace
}  // namespace quorvane::services::crash_reporting
