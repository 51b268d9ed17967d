#pragma once
// Crash reports kept on this machine: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or std::terminate
// writes a report file beside the logs, "crash-{unix seconds}-{pid}.txt", with the release, the optional environment
// (QUORVANE_CRASH_ENVIRONMENT), what went wrong and a backtrace; then the process dies of the signal as it would
// have. Nothing is sent anywhere. The handler only makes async-signal-safe calls: everything it needs (the report
// directory, the release text) is prepared by `init`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::services::crash_reporting {

inline constexpr const char* kEnvironmentVariable = "QUORVANE_CRASH_ENVIRONMENT";

// "quorvane@0.1.1": the product word and the client version.
const std::string& release_name();

// Installs the handlers, with reports in the logs directory (created here when missing; without one no report is
// written). Logs at info level where reports go and the release. Called once, after logging is set up.
void init();
// As `init`, with reports in `directory`.
void init_with_directory(const std::filesystem::path& directory);

}  // namespace quorvane::services::crash_reporting
