/*
 * Finds the bundle around the running program and restarts that program through a shell helper
 * that outlives this process. The restart relies on a RunningBundle global set earlier, and it
 * quits only once the helper has started, so each failure before that leaves the application
 * running.
 */
#include "quorvane/services/auto_update/relaunch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quorvane/services/auto_update/bundle_verification.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

extern char** environ;

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// "$1" is the process to outlive, "$2" the program to start; neither is ever part of the script's text.
constexpr const char* kRelaunchScript = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"";

}  // namespace

Result<fs::path> locate_running_bundle() {
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return failf("cannot find the running program: {}", ec.message());
    // "/opt/q/bin/quorvane" gives "/opt/q". Once the running file has been unlinked, Linux appends
    // " (deleted)" to the link's text and the name test below fails, so look the bundle up before
    // replacing it.
    const fs::path bundle = executable.parent_path().parent_path();
    if (executable.parent_path().filename() != "bin" || executable.filename() != "quorvane" ||
        !fs::is_regular_file(bundle / kFileListName, ec)) {
        return failf("the program at {} does not run from an installed bundle", executable.string());
    }
    return bundle;
}

Result<pid_t> spawn_relauncher(pid_t pid, const fs::path& executable) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // argv points into these two strings, so they must live until posix_spawn returns.
    const std::string pid_text = std::to_string(pid);
    const std::string program = executable.string();
    // The word after the script becomes "$0", which makes the process id "$1" and the program
    // "$2".
    const char* argv[] = {"/bin/sh",       "-c",   kRelaunchScript, "quorvane-relaunch", pid_text.c_str(),
                          program.c_str(), nullptr};
    pid_t helper = 0;
    const int status =
        ::posix_spawn(&helper, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so the message comes from status and not from errno.
    if (status != 0) return failf("failed to start the relaunch helper: {}", std::strerror(status));
    return helper;
}

void restart_application(ui::App& app) {
    const auto* bundle = app.try_global<RunningBundle>();
    if (bundle == nullptr) {
        QLOG_ERROR("quorvane::services::auto_update", "cannot restart: the program was not started from a bundle");
        return;
    }
    const fs::path program = bundle->path / kBundleExecutable;
    if (::access(program.c_str(), X_OK) != 0) {
        QLOG_ERROR("quorvane::services::auto_update", "cannot restart: {} is not executable: {}", program.string(),
                   std::strerror(errno));
        return;
    }
    // The helper gets this process's own id and keeps waiting while it exists, so starting it
    // before quitting does not run two copies at once.
    if (auto started = spawn_relauncher(::getpid(), program); !started) {
        QLOG_ERROR("quorvane::services::auto_update", "cannot restart: {:#}", started.error());
        return;
    }
    app.quit();
}

}  // namespace quorvane::services::auto_update
