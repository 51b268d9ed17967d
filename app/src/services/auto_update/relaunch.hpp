#pragma once
// Restarting the program after an update: the bundle it was started from, and a helper process that starts the
// bundle's program once this process has ended.

#include <sys/types.h>

#include <filesystem>

#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::auto_update {

// Global: the bundle the running program was started from. Start-up installs it (it must be found before an update
// exchanges the bundle under the running program); tests install their own.
struct RunningBundle {
    std::filesystem::path path;
};

// The bundle of the running program: the directory holding "bin/quorvane" and "files.json", when the program runs
// as that bin/quorvane. The error says where the program runs from instead.
quorvane_core::Result<std::filesystem::path> locate_running_bundle();

// Starts a detached helper ("/bin/sh", in a session of its own, standard streams on /dev/null) that waits, testing
// every 0.1 s, until process `pid` no longer exists and then runs `executable` without arguments. Both are passed to
// the script as arguments, never written into it. Returns the helper's process id; fails when it cannot be started.
quorvane_core::Result<pid_t> spawn_relauncher(pid_t pid, const std::filesystem::path& executable);

// The application restart: starts the relaunch helper for this process and the installed bundle's program, then
// quits the application. When there is no `RunningBundle`, its program is not executable or the helper cannot be
// started, the error is logged and the application keeps running.
void restart_application(ui::App& app);

}  // namespace quorvane::services::auto_update
