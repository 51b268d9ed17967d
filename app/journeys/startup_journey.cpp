// The program's start, end to end: `quorvane` (a development build) on an X server of its own, driven through the
// automation socket, with fresh home and XDG directories, the stand-in account server as its API (through the
// development builds' address override), no desktop session bus at first (the desktop's appearance reads as light) and
// a stub `xdg-open` first on PATH that records what it is asked to open.
//   - first-start: the first start opens one 800 x 630 window titled "Quorvane" on the sign-in route, over Quorvane
//     Light, compared with a committed picture; it writes its log and creates and migrates the database;
//   - second-start: a second start keeps the first run's log as "Quorvane.log.old" and migrates nothing;
//   - dark-desktop: a start on a private session bus whose desktop portal says the desktop prefers dark is drawn
//     over Quorvane Dark, compared with its picture;
//   - second-copy: a second start on the profile in use brings the running program's window forward (the X input
//     focus, taken away first, returns to it) and ends without writing to the profile or the log; a profile held by
//     a process that does not answer is reported as in use.
//   - exposed-again: the window's pixels read back from the X server come back as they were after another
//     client's window lay over part of it and went, and after the window was unmapped and mapped again, with
//     nothing in it changing meanwhile (the X server keeps no copy of what it does not show);
//   - window-placement: the window's size and position, changed, are where the next start opens it (kept in the
//     state directory's "window.json"); a position that lies off every screen is not restored;
//   - start-failure: a database that is not one stops the start, and the reason, naming the file, is shown in a
//     window of its own (a user who started the program from the desktop sees no stderr), besides the log.
//
//     quorvane_startup_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the picture instead of comparing. Exits 0 when every check holds.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/windows/automated_program.hpp"
#include "quorvane_testing/windows/server_window.hpp"

namespace {

using namespace quorvane_journeys;

// Takes the focus out of the identifier (once the program is idle it has taken it, as it does when first drawn), so
// no caret blinks in the picture.
void blur_identifier(AutomatedProgram& program) {
    quorvane_journeys::wait_idle(program, "the sign-in screen settles");
    program.ask({{"cmd", "click"}, {"x", 700}, {"y", 560}});
    quorvane_journeys::wait_until(program, "the press on the background takes the focus away",
                                  [](const std::vector<json>& all) {
                                      for (const json& e : all) {
                                          if (e["focused"] == true) return false;
                                      }
                                      return true;
                                  });
}

// Waits until the window shows the sign-in route; the window's description, or none after 30 s.
std::optional<json> wait_for_sign_in(AutomatedProgram& program) {
    std::optional<json> window;
    quorvane_journeys::poll_until("the window shows the sign-in route", [&] {
        const json tree = program.ask({{"cmd", "tree"}});
        if (tree.contains("windows") && !tree["windows"].empty() && program.element("auth-shell")) {
            window = tree["windows"][0];
        }
        return window.has_value();
    });
    return window;
}

// The migration history: "version name applied_on checksum" per row.
std::vector<std::string> migration_history(const std::filesystem::path& database) {
    auto connection = quorvane::shared::db::Connection::open(database);
    check(connection.has_value(), "the database opens: " + database.string());
    if (!connection) return {};
    auto rows = connection->query_rows(
        "SELECT version, name, applied_on, checksum FROM schema_migration_history ORDER BY version",
        [](const quorvane::shared::db::Statement& row) -> quorvane_core::Result<std::string> {
            auto version = row.column_int64(0);
            auto name = row.column_text(1);
            auto applied = row.column_text(2);
            auto checksum = row.column_text(3);
            if (!version || !name || !applied || !checksum) return quorvane_core::fail("unreadable history row");
            return std::to_string(*version) + " " + *name + " " + *applied + " " + *checksum;
        });
    check(rows.has_value(), "the migration history reads");
    return rows ? *rows : std::vector<std::string>{};
}

// xdotool on `display`; its output, or nothing when it failed.
std::optional<std::string> xdotool(const std::string& display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"timeout", "20", "xdotool"});
    const auto ran = quorvane_testing::run_process(
        arguments, {}, std::vector<std::string>{"DISPLAY=" + display, "PATH=" + std::string(std::getenv("PATH"))});
    check(ran.status == 0, "xdotool " + arguments[3] + ": " + ran.err);
    if (ran.status != 0) return std::nullopt;
    return ran.out;
}

// The lines of an output ("1234\n5678\n": {"1234", "5678"}).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The program started once more, as a user would, in `environment`: its exit status and what it printed.
quorvane_testing::ProcessResult start_again(const QString& program, const QProcessEnvironment& environment) {
    std::vector<std::string> variables;
    for (const QString& entry : environment.toStringList()) variables.push_back(entry.toStdString());
    return quorvane_testing::run_process({"timeout", "60", program.toStdString()}, {}, variables);
}

// What the first start left for the second to compare with.
struct FirstStart {
    std::string log;
    std::vector<std::string> history;
};

// The journey's story, a member a scene, in the journey's one home: where its log and database are, and what the
// first start left for the second to compare with. Only the second start goes on from the first; every other scene
// starts from any home.
class StartupStory {
public:
    explicit StartupStory(Journey& journey) : journey_(journey) {}

    void first_start();
    void second_start();
    void second_copy();
    void dark_desktop();
    void exposed_again();
    void window_placement();
    void start_failure();

private:
    std::unique_ptr<AutomatedProgram> start(const QProcessEnvironment& environment);
    bool started_once();

    Journey& journey_;
    const std::filesystem::path logs_ = journey_.root / "state" / "com.brackmoor.quorvane" / "logs";
    const std::filesystem::path database_ = journey_.data() / "app.sqlite";
    Stage stage_;
    std::optional<FirstStart> first_;
};

std::unique_ptr<AutomatedProgram> StartupStory::start(const QProcessEnvironment& environment) {
    auto started =
        start_program(journey_.program, {{}, environment, QString::fromStdString(journey_.root.string()), {}});
    check(started.has_value(), "the program starts: " + (started ? std::string() : started.error().message()));
    return started ? std::move(*started) : nullptr;
}

// A new home: one 800 x 630 window titled "Quorvane" on the sign-in route, over Quorvane Light; the log written, the
// database created and migrated.
bool StartupStory::started_once() {
    {
        auto program = start(journey_.environment);
        if (!program) return false;
        if (auto window = wait_for_sign_in(*program)) {
            check((*window)["title"] == "Quorvane", "the window's title is Quorvane: " + window->dump());
            check((*window)["width"] == 800 && (*window)["height"] == 630,
                  "the window is 800 x 630: " + window->dump());
            blur_identifier(*program);
            compare_screen(*program, journey_.root, journey_.references + "/startup_light.png", PictureTolerance{});
        }
    }
    first_ = FirstStart{quorvane_testing::read_file(logs_ / "Quorvane.log"), migration_history(database_)};
    return true;
}

// From a home the program has never seen.
void StartupStory::first_start() {
    if (!started_once()) return;
    check(first_->log.find("INFO  quorvane::services::crash_reporting] crash reporting disabled") != std::string::npos,
          "the first run's log has its crash-reporting line:\n" + first_->log);
    check(!std::filesystem::exists(logs_ / "Quorvane.log.old"), "a first start leaves no previous log");
    check(!first_->history.empty(), "the first start applied the migrations");
    stage_.leave("started once");
}

// From a home the program started in once: its log kept as the old one, nothing migrated again.
void StartupStory::second_start() {
    if (!stage_.from("started once", [this] { return started_once(); })) return;
    {
        auto program = start(journey_.environment);
        if (!program) return;
        wait_for_sign_in(*program);
    }
    check(quorvane_testing::read_file(logs_ / "Quorvane.log.old") == first_->log,
          "the second start keeps the first run's log as Quorvane.log.old");
    check(migration_history(database_) == first_->history, "the second start migrates nothing");
    check(!std::filesystem::exists(journey_.root / "opened.txt"), "nothing was handed to the desktop");
}

// From any home: the program running on it, then started again on the same profile.
void StartupStory::second_copy() {
    auto program = start(journey_.environment);
    if (!program || !wait_for_sign_in(*program)) return;
    quorvane_journeys::wait_idle(*program, "the sign-in screen settles");
    const std::string display = program->display();
    const auto own = xdotool(display, {"search", "--pid", std::to_string(program->pid())});
    const auto root = xdotool(display, {"search", "--maxdepth", "0", "--name", ""});
    if (!own || !root || lines_of(*root).empty()) return;
    const std::vector<std::string> own_windows = lines_of(*own);
    const auto focused_own = [&] {
        const auto focus = xdotool(display, {"getwindowfocus"});
        const auto focused = lines_of(focus.value_or(""));
        return !focused.empty() && std::find(own_windows.begin(), own_windows.end(), focused[0]) != own_windows.end();
    };
    // Another window of the desktop takes the input focus (here the root window: no window manager runs), then the
    // pointer passes over the program's window, as a user's does before starting it again.
    xdotool(display, {"windowfocus", lines_of(*root)[0]});
    poll_until("the program's window has lost the focus", [&] { return !focused_own(); });
    xdotool(display, {"mousemove", "--sync", "400", "300"});
    xdotool(display, {"mousemove", "--sync", "420", "310"});
    quorvane_journeys::wait_idle(*program, "the pointer's moves are handled");
    check(!focused_own(), "the pointer alone does not give the focus back");
    const std::string log_before = quorvane_testing::read_file(logs_ / "Quorvane.log");
    const bool old_log = std::filesystem::exists(logs_ / "Quorvane.log.old");
    const std::string old_before = old_log ? quorvane_testing::read_file(logs_ / "Quorvane.log.old") : "";

    const auto again = start_again(journey_.program, journey_.environment);
    check(again.status == 0,
          "the second start ends at once with success: " + std::to_string(again.status) + " " + again.err);
    check(again.err.find("Quorvane is already running with this profile; its window was brought forward") !=
              std::string::npos,
          "the second start says the running window was brought forward: " + again.err);
    poll_until("the running program's window has the focus again", focused_own);
    check(program->element("auth-shell").has_value(), "the first program still runs its window");
    const std::string log_after = quorvane_testing::read_file(logs_ / "Quorvane.log");
    check(log_after.starts_with(log_before) &&
              log_after.find("another start on this profile: the window is brought forward") != std::string::npos,
          "the running program logged the request, in its own log, not rotated:\n" + log_after);
    check(std::filesystem::exists(logs_ / "Quorvane.log.old") == old_log &&
              (!old_log || quorvane_testing::read_file(logs_ / "Quorvane.log.old") == old_before),
          "the second start left the previous log alone");

    // A profile whose holder does not answer (this check holds the lock itself) is reported as in use.
    const std::filesystem::path held_root = journey_.root / "held";
    const QProcessEnvironment held_environment = program_environment(held_root, "http://127.0.0.1:9");
    const std::filesystem::path held_data = held_root / "data" / "com.brackmoor.quorvane";
    std::filesystem::create_directories(held_data);
    const int lock = ::open((held_data / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    check(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0, "the check holds the other profile's lock");
    const auto refused = start_again(journey_.program, held_environment);
    check(refused.status == 1 && refused.err.find("is in use by another Quorvane") != std::string::npos &&
              refused.err.find(held_data.string()) != std::string::npos,
          "a start on a profile held by a silent process says it is in use: " + refused.err);
    check(!std::filesystem::exists(held_data / "app.sqlite") &&
              !std::filesystem::exists(held_root / "state" / "com.brackmoor.quorvane" / "logs"),
          "the refused start wrote neither a database nor a log");
    if (lock >= 0) ::close(lock);
}

// From any home without an account (the sign-in screen), on a desktop that prefers dark.
void StartupStory::dark_desktop() {
    DarkDesktop desktop;
    if (!desktop.ready()) return;
    auto program = start(desktop.apply(journey_).environment);
    if (program && wait_for_sign_in(*program)) {
        blur_identifier(*program);
        compare_screen(*program, journey_.root, journey_.references + "/startup_dark.png", PictureTolerance{});
    }
}

// From any home without an account: the sign-in screen, nothing in it changing (no caret blinks).
void StartupStory::exposed_again() {
    auto program = start(journey_.environment);
    if (!program || !wait_for_sign_in(*program)) return;
    blur_identifier(*program);
    quorvane_journeys::wait_idle(*program, "the sign-in screen is still");
    auto window = quorvane_testing::windows::ServerWindow::open(program->display(), program->pid());
    check(window.has_value(),
          "the window is read from the X server: " + (window ? std::string() : window.error().message()));
    if (!window) return;
    const QImage before = (*window)->pixels();
    check(!before.isNull() && before.size() == QSize(800, 630),
          "the X server holds the window's 800 x 630 pixels: " + std::to_string(before.width()) + " x " +
              std::to_string(before.height()));
    if (before.isNull()) return;

    // Another program's window (magenta) over the middle of it, then closed.
    const QRect middle(200, 150, 400, 300);
    check((*window)->cover(middle, qRgb(255, 0, 255)), "another window lies over the window's middle");
    (*window)->uncover();
    const qsizetype uncovered = (*window)->wait_shown_as(before);
    check(uncovered == 0,
          "the uncovered part shows the window's pixels again: " + std::to_string(uncovered) + " pixels still differ");

    // Hidden and shown again, as a desktop does on another workspace and back.
    check((*window)->unmap(), "the window is unmapped");
    check((*window)->map(), "the window is mapped again");
    const qsizetype mapped = (*window)->wait_shown_as(before);
    check(mapped == 0, "the window mapped again shows its pixels: " + std::to_string(mapped) + " pixels still differ");
    check(program->wait_idle(std::chrono::seconds(10)).has_value(), "the program is idle afterwards");
}

// From any home: the window moved and resized, the program ended (terminated, as a session's end does).
void StartupStory::window_placement() {
    const std::filesystem::path kept = journey_.root / "state" / "com.brackmoor.quorvane" / "window.json";
    const auto window_of = [](AutomatedProgram& program) {
        auto window = quorvane_testing::windows::ServerWindow::open(program.display(), program.pid());
        check(window.has_value(), "the window is found on the X server");
        return window ? std::move(*window) : nullptr;
    };
    {
        auto program = start(journey_.environment);
        if (!program || !wait_for_sign_in(*program)) return;
        auto window = window_of(*program);
        if (!window) return;
        check(resize(*program, 1000, 700), "the window is resized to 1000 x 700");
        check(window->move_to({140, 90}), "the window is moved to 140, 90");
        quorvane_journeys::wait_idle(*program, "the moved window settles");
    }
    const std::string written = quorvane_testing::read_file(kept);
    check(contains(written, "\"width\":1000") && contains(written, "\"x\":140") &&
              contains(written, "\"maximized\":false"),
          "the placement is kept in the state directory: " + written);
    {
        auto program = start(journey_.environment);
        if (!program || !wait_for_sign_in(*program)) return;
        auto window = window_of(*program);
        if (!window) return;
        const QRect at = window->geometry();
        check(at == QRect(140, 90, 1000, 700),
              "the next start opens the window where it was left: " + std::to_string(at.x()) + ", " +
                  std::to_string(at.y()) + ", " + std::to_string(at.width()) + " x " + std::to_string(at.height()));
    }
    // A screen since unplugged: the size is kept, the position left to the desktop.
    quorvane_testing::write_file(kept, R"({"x": 4000, "y": 3000, "width": 900, "height": 650,)"
                                       R"( "maximized": false})");
    {
        auto program = start(journey_.environment);
        if (!program || !wait_for_sign_in(*program)) return;
        auto window = window_of(*program);
        if (!window) return;
        const QRect at = window->geometry();
        check(at.size() == QSize(900, 650) && QRect(0, 0, 1280, 1024).intersects(at) && at.x() < 1280 - 64 &&
                  at.y() < 1024 - 16,
              "a position off every screen is not restored: " + std::to_string(at.x()) + ", " + std::to_string(at.y()));
    }
    std::filesystem::remove(kept);
}

// From any home: its database replaced by a file that is not one (put back afterwards).
void StartupStory::start_failure() {
    std::filesystem::create_directories(journey_.data());
    const std::filesystem::path kept = journey_.root / "app.sqlite.kept";
    std::error_code ignored;
    std::filesystem::rename(database_, kept, ignored);
    quorvane_testing::write_file(database_, std::string(4096, 'x'));
    {
        auto program = start(journey_.environment);
        if (program && wait_for(*program, "startup-failure-message")) {
            const auto shown = text_of(*program, "startup-failure-message").value_or("");
            check(contains(shown, "database initialization") && contains(shown, database_.string()),
                  "the window shows the whole reason, naming the database file: " + shown);
            check(contains(quorvane_testing::read_file(logs_ / "Quorvane.log"), "start-up failed: " + shown),
                  "the log has the same reason");
        }
    }
    std::filesystem::remove(database_, ignored);
    std::filesystem::rename(kept, database_, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    StartupStory story(setup.journey);
    return setup.run({
        {"first-start", [&] { story.first_start(); }},
        {"second-start", [&] { story.second_start(); }},
        {"second-copy", [&] { story.second_copy(); }},
        {"dark-desktop", [&] { story.dark_desktop(); }},
        {"exposed-again", [&] { story.exposed_again(); }},
        {"window-placement", [&] { story.window_placement(); }},
        {"start-failure", [&] { story.start_failure(); }},
    });
}
