// The program natively under Wayland: the real `quorvane` (a development build) started on weston's headless backend
// in a runtime directory of its own, with no X display to fall back on, against the stand-in account server. Through
// the automation socket it must report Qt's Wayland platform, draw its window's first frames with the sign-in screen
// at its size, and take typed text. What a headless compositor cannot show (the client-side frame's moves and resizes
// handed to the compositor, the clipboard between programs, the desktop portal's dark-mode answer) is not checked here.
// Scenes: first-frame.
//
//     quorvane_wayland_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <QProcess>
#include <filesystem>
#include <optional>
#include <string>

#include "journey_support.hpp"
#include "ui_framework/platform/automation.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kSocket = "quorvane-wayland";

// A process stopped when this goes: terminated, then killed when it lingers.
struct Running {
    QProcess process;
    ~Running() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// What the program's tree says now, or none when it does not answer.
std::optional<json> ask(ui::AutomationClient& client, const json& request) {
    auto reply = client.request(request.dump());
    if (!reply) return std::nullopt;
    json parsed = json::parse(*reply, nullptr, false);
    if (!parsed.is_object() || !parsed.value("ok", false)) return std::nullopt;
    return parsed;
}

bool has_element(const json& window, const std::string& own_id) {
    for (const json& e : window.value("elements", json::array())) {
        const std::string id = e.value("id", "");
        if (id == own_id || id.ends_with(" / " + own_id)) return true;
    }
    return false;
}

void first_frame(const Journey& journey) {
    const std::filesystem::path runtime = journey.root / "wayland";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    // The compositor, on its own socket in the private runtime directory.
    Running compositor;
    QProcessEnvironment compositor_environment = QProcessEnvironment::systemEnvironment();
    compositor_environment.remove("DISPLAY");
    compositor_environment.remove("WAYLAND_DISPLAY");
    compositor_environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    compositor.process.setProcessEnvironment(compositor_environment);
    compositor.process.setProcessChannelMode(QProcess::ForwardedChannels);
    compositor.process.start(
        "weston", {"--backend=headless-backend.so", QString("--socket=") + kSocket, "--width=1280", "--height=800",
                   "--idle-time=0", QString::fromStdString("--log=" + (runtime / "weston.log").string())});
    if (!compositor.process.waitForStarted(30000)) {
        check(false, "weston starts (scripts/install installs it)");
        return;
    }
    if (!poll_until("weston listens on its socket", [&] {
            return std::filesystem::exists(runtime / kSocket) &&
                   std::filesystem::exists(runtime / (std::string(kSocket) + ".lock"));
        }))
        return;

    // The program on it: Qt's Wayland platform, no X display.
    Running program;
    const std::filesystem::path automation = runtime / "automation.sock";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(journey.environment);
    environment.remove("DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.insert("WAYLAND_DISPLAY", kSocket);
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert(ui::kAutomationSocketVariable, QString::fromStdString(automation.string()));
    program.process.setProcessEnvironment(environment);
    program.process.setWorkingDirectory(QString::fromStdString(journey.root.string()));
    program.process.setProcessChannelMode(QProcess::ForwardedChannels);
    program.process.start(journey.program, {});
    if (!program.process.waitForStarted(30000)) {
        check(false, "the program starts");
        return;
    }
    auto client = ui::AutomationClient::connect(automation.string(), 60000);
    check(client.has_value(), "the program listens on its automation socket under Wayland: " +
                                  (client ? std::string() : client.error().message()));
    if (!client) return;

    // Its first frames: the sign-in screen drawn at the window's size, through the Wayland platform.
    std::optional<json> tree;
    poll_until("the sign-in screen is drawn under Wayland", [&] {
        tree = ask(*client, {{"cmd", "tree"}});
        return tree && !(*tree)["windows"].empty() && (*tree)["windows"][0].value("frame", 0) > 0 &&
               has_element((*tree)["windows"][0], "signin-screen");
    });
    if (!tree || (*tree)["windows"].empty()) return;
    check(tree->value("platform", "") == "wayland",
          "the program draws through Qt's Wayland platform, not \"" + tree->value("platform", "") + "\"");
    const json& window = (*tree)["windows"][0];
    check(window.value("width", 0.0) > 0 && window.value("height", 0.0) > 0, "the window has a size");

    // Typed text reaches the focused input, and the window draws it.
    check(ask(*client, {{"cmd", "type"}, {"text", "zq"}}).has_value(), "text is typed");
    poll_until("the typed text is drawn", [&] {
        tree = ask(*client, {{"cmd", "tree"}});
        if (!tree || (*tree)["windows"].empty()) return false;
        for (const json& e : (*tree)["windows"][0].value("elements", json::array())) {
            if (e.value("text", "").find("zq") != std::string::npos) return true;
        }
        return false;
    });
    check(program.process.state() == QProcess::Running, "the program is still running");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    return setup.run({{"first-frame", [&] { first_frame(journey); }}});
}
