#pragma once
// The start-up sequence: everything application-wide, in a fixed order, then the one window. Run once, on the UI
// thread, before any input is handled. Only four failures stop the program, each under its reason: the HTTP client
// ("HTTP client"), the local database ("database initialization"), the interface, terminal and symbol font families
// ("failed to load initial fonts") and the window ("window"); everything else falls back and goes on.
//
// It takes the platform as a parameter, so that tests run it headless on the test platform.

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/shared/db/app_database.hpp"
#include "ui_framework/platform/platform.hpp"

namespace ui {
class App;
class Window;
}  // namespace ui

namespace quorvane::startup {

// A development build reads the account server's address from this variable (end-to-end runs point the program at
// their stand-in server); a release build ignores it.
inline constexpr const char* kApiBaseVariable = "QUORVANE_API_BASE_URL";

struct StartupFailure {
    std::string reason;  // "HTTP client", "database initialization", "failed to load initial fonts", "window"
    std::string error;   // the underlying error
    std::string message() const { return reason + ": " + error; }
};

// The window options of the program's one window.
ui::WindowOptions main_window_options();

// The step of the sequence that needs neither the toolkit nor the application, begun ahead on a thread of its own:
// the database opened and migrated (on a first start a dozen synchronous writes to disk), which then overlaps the
// toolkit's own start-up (its plugins loaded, the display connected). `start` waits for it at the step where the
// sequence needs the database, and reports its failure there, as it would the step run in line. Begun only once the
// profile is claimed: a second start on a profile in use must not touch its database.
class EarlyStart {
public:
    EarlyStart() = default;  // nothing begun: `start` runs every step itself
    static EarlyStart begin(std::filesystem::path data_dir);

    // The database opened ahead, once (waits for the thread); none when nothing was begun or it was taken already.
    std::optional<shared::db::Result<shared::db::AppDatabase>> take_database();

private:
    std::future<shared::db::Result<shared::db::AppDatabase>> database_;
};

// Runs the sequence; installs the window list on `platform`. Returns the opened window. The steps `early` began are
// taken from it; the others run here.
std::expected<std::shared_ptr<ui::Window>, StartupFailure> start(ui::App& app, ui::Platform& platform,
                                                                 EarlyStart early = {});

// After a failed `start`, for a user who started the program from the desktop and sees no terminal: a small window
// ("startup-failure") with the whole message, which names the file at fault, and where the log is, until it is
// closed (its Close button or the desktop's). False when no window could be opened.
bool show_startup_failure(ui::App& app, const StartupFailure& failure);

}  // namespace quorvane::startup
