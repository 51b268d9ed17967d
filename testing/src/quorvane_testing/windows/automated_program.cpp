/*
 * Runs a program on an X server of its own and drives it with JSON requests over a socket. The
 * start step brings up the display, the program and the client in that order and hands the object
 * out only when all three are there, so the other methods use the client without testing for it.
 * Requests that fail while asking or clicking are counted in one process-wide counter, and the run
 * carries on.
 */
#include "quorvane_testing/windows/automated_program.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorvane_testing::windows {

namespace {

// A plain int without a lock, so checks must not run on several threads at once.
int failures = 0;

}  // namespace

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

int failed_checks() { return failures; }

quorvane_core::Result<std::unique_ptr<AutomatedProgram>> AutomatedProgram::start(const QString& program,
                                                                                 ProgramOptions options) {
    // Owned from the first line, so an early return below runs the destructor, which stops a
    // program already launched.
    std::unique_ptr<AutomatedProgram> started(new AutomatedProgram());
    auto xvfb = XvfbFixture::start(options.screen);
    if (!xvfb) return quorvane_core::failf("could not start Xvfb: {}", xvfb.error().message());
    started->xvfb_ = std::move(*xvfb);
    if (!started->socket_dir_.isValid()) return quorvane_core::failf("could not make a temporary directory");
    const QString socket = started->socket_dir_.filePath("automation.sock");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's variables go in before the three below, which therefore win over entries of the
    // same name.
    environment.insert(options.environment);
    environment.insert("DISPLAY", QString::fromStdString(started->xvfb_->display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(ui::kAutomationSocketVariable, socket);
    started->process_.setProcessEnvironment(environment);
    if (!options.working_directory.isEmpty()) started->process_.setWorkingDirectory(options.working_directory);
    started->process_.setProcessChannelMode(QProcess::ForwardedChannels);
    started->process_.start(program, options.arguments);
    if (!started->process_.waitForStarted(30000))
        return quorvane_core::failf("{} did not start", program.toStdString());
    // A started process need not be listening yet, hence the separate wait of up to 60 seconds.
    auto client = ui::AutomationClient::connect(socket.toStdString(), 60000);
    if (!client) return quorvane_core::failf("{}: {}", program.toStdString(), client.error().message());
    started->client_.emplace(std::move(*client));
    return started;
}

AutomatedProgram::~AutomatedProgram() {
    // Also covers a start that failed before the launch. Members are destroyed after this body, in
    // reverse order, so the X server outlives the program.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

nlohmann::json AutomatedProgram::ask(const nlohmann::json& request) {
    auto reply = client_->request(request.dump());
    if (!reply) {
        check(false, request.dump() + ": " + reply.error().message());
        return nlohmann::json{{"ok", false}};
    }
    // With exceptions off, malformed text parses to a discarded value, which fails the is_object
    // test below instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
    check(parsed.is_object() && parsed.value("ok", false), request.dump() + " answered " + *reply);
    return parsed;
}

quorvane_core::Result<void> AutomatedProgram::wait_idle(std::chrono::milliseconds timeout) {
    return client_->wait_idle(timeout);
}

bool AutomatedProgram::click_picked(const ElementPick& pick) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int refused = 0;
    while (true) {
        const nlohmann::json tree = ask({{"cmd", "tree"}});
        if (!tree.contains("windows") || tree["windows"].empty()) return false;
        const nlohmann::json& window = tree["windows"][0];
        const auto all = window["elements"].get<std::vector<nlohmann::json>>();
        const std::optional<nlohmann::json> picked = pick(all);
        if (!picked) return false;
        const nlohmann::json& b = (*picked)["bounds"];
        // Bounds are x, y, width, height: [10, 20, 100, 40] is clicked at (60, 40).
        nlohmann::json request{{"cmd", "click"},
                               {"x", b[0].get<float>() + b[2].get<float>() / 2},
                               {"y", b[1].get<float>() + b[3].get<float>() / 2},
                               {"frame", window["frame"]}};
        // A window that draws frame after frame (a caret blinking, a spinner) can outpace a slow reading of its tree
        // every time. After a few refusals the pick is clicked by its id path when no other element shares it: the
        // program aims at where that element is in the frame it has when the click arrives.
        const std::string id = (*picked).value("id", "");
        const auto sharing =
            std::count_if(all.begin(), all.end(), [&](const nlohmann::json& e) { return e.value("id", "") == id; });
        // Needs three refusals, so the fourth try is the first that can go by id. This request
        // carries no frame.
        if (refused >= 3 && !id.empty() && !id.ends_with(" / ") && sharing == 1) {
            request = nlohmann::json{{"cmd", "click"}, {"id", id}};
        }
        // Sent directly, since ask would count a stale refusal as a failed check, while here it
        // only leads to another try.
        auto reply = client_->request(request.dump());
        if (!reply) {
            check(false, request.dump() + ": " + reply.error().message());
            return false;
        }
        const nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
        const bool stale = parsed.is_object() && parsed.value("stale", false);
        if (!stale) {
            check(parsed.is_object() && parsed.value("ok", false), request.dump() + " answered " + *reply);
            return true;
        }
        ++refused;
        if (std::chrono::steady_clock::now() >= deadline) {
            check(false, "a click finds the frame it was aimed at within ten seconds: " + *reply);
            return false;
        }
    }
}

std::optional<nlohmann::json> AutomatedProgram::element(const std::string& id) {
    nlohmann::json tree = ask({{"cmd", "tree"}});
    if (!tree.contains("windows") || tree["windows"].empty()) return std::nullopt;
    for (const nlohmann::json& e : tree["windows"][0]["elements"]) {
        const std::string own = e["id"];
        // The separator keeps the match to whole parts: "ok" finds "dialog / ok" but not "dialog /
        // book". The first match in tree order wins.
        if (own == id || own.ends_with(" / " + id)) return e;
    }
    return std::nullopt;
}

}  // namespace quorvane_testing::windows
