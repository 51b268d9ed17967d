// The program's start, end to end: `quorvane` (a development build) on an X server of its own, driven through the
// automation socket, with fresh home and XDG directories, the stand-in account server as its API (through the
// development builds' address override), no desktop session bus at first (the desktop's appearance reads as light) and
// a stub `xdg-open` first on PATH that records what it is asked to open.
//   - the first start opens one 800 x 630 window titled "Quorvane" on the sign-in route, over Quorvane Light,
//     compared with a committed picture; it writes its log and creates and migrates the database;
//   - a second start keeps the first run's log as "Quorvane.log.old" and migrates nothing;
//   - a third start, on a private session bus whose desktop portal says the desktop prefers dark, is drawn over
//     Quorvane Dark, compared with its picture.
//
//     quorvane_startup_journey PATH/TO/quorvane REFERENCE_DIR
//
// QUORVANE_UPDATE_REFERENCES=1 writes the picture instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/private_bus.hpp"
#include "quorvane_testing/windows/automated_program.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    const QString program = setup.journey.program;
    const std::string references = setup.journey.references;
    const std::filesystem::path root = setup.journey.root;
    const QString home = QString::fromStdString(root.string());
    QProcessEnvironment environment = setup.journey.environment;

    const std::filesystem::path logs = root / "state" / "com.brackmoor.quorvane" / "logs";
    const std::filesystem::path database = root / "data" / "com.brackmoor.quorvane" / "app.sqlite";

    std::vector<std::string> first_history;
    {
        auto started = start_program(program, {{}, environment, home});
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().message().c_str());
            return 1;
        }
        AutomatedProgram& quorvane = **started;
        if (auto window = wait_for_sign_in(quorvane)) {
            check((*window)["title"] == "Quorvane", "the window's title is Quorvane: " + window->dump());
            check((*window)["width"] == 800 && (*window)["height"] == 630,
                  "the window is 800 x 630: " + window->dump());
            blur_identifier(quorvane);
            compare_screen(quorvane, root, references + "/startup_light.png", PictureTolerance{});
        }
    }
    const std::string first_log = quorvane_testing::read_file(logs / "Quorvane.log");
    check(first_log.find("INFO  quorvane::services::crash_reporting] crash reporting disabled") != std::string::npos,
          "the first run's log has its crash-reporting line:\n" + first_log);
    check(!std::filesystem::exists(logs / "Quorvane.log.old"), "a first start leaves no previous log");
    first_history = migration_history(database);
    check(!first_history.empty(), "the first start applied the migrations");

    {
        auto started = start_program(program, {{}, environment, home});
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().message().c_str());
            return 1;
        }
        wait_for_sign_in(**started);
    }
    check(quorvane_testing::read_file(logs / "Quorvane.log.old") == first_log,
          "the second start keeps the first run's log as Quorvane.log.old");
    check(migration_history(database) == first_history, "the second start migrates nothing");
    check(!std::filesystem::exists(root / "opened.txt"), "nothing was handed to the desktop");

    // A desktop that prefers dark.
    auto bus = quorvane_testing::PrivateBus::start();
    if (!bus) {
        std::fprintf(stderr, "the private bus: %s\n", bus.error().message().c_str());
        return 1;
    }
    {
        PortalThread portal((*bus)->address(), 1);
        check(portal.registered(), "the fake portal is on the private bus");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString((*bus)->address()));
        auto started = start_program(program, {{}, environment, home});
        if (!started) {
            std::fprintf(stderr, "%s\n", started.error().message().c_str());
            return 1;
        }
        if (wait_for_sign_in(**started)) {
            blur_identifier(**started);
            compare_screen(**started, root, references + "/startup_dark.png", PictureTolerance{});
        }
    }
    return quorvane_testing::windows::exit_status();
}
