#pragma once
// End-to-end checks of a program with windows: the program runs on an X server of its own (Xvfb) with the
// automation socket switched on, and the check drives it through the socket (see ui_framework's automation.hpp).
// Checks report each failure as one line on stderr; the check's process exits 1 when any failed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_testing/xvfb_fixture.hpp"
#include "ui_framework/platform/automation.hpp"

namespace quorvane_testing::windows {

// Prints "FAILED: what" when `ok` is false and counts it.
void check(bool ok, const std::string& what);
int failed_checks();
// What a check's main returns: 0 when every check held.
inline int exit_status() { return failed_checks() == 0 ? 0 : 1; }

struct ProgramOptions {
    QStringList arguments;
    // Added to the check's own environment (DISPLAY, QT_QPA_PLATFORM and the socket are set by `start`).
    QProcessEnvironment environment;
    QString working_directory;  // the check's own when empty
    // The X server's screen: a program drawn at a device pixel ratio of 2 (QT_SCALE_FACTOR=2 in `environment`)
    // needs one twice the window's size in each direction.
    XvfbOptions screen;
};

class AutomatedProgram {
public:
    // Starts Xvfb, then the program on it, and connects to its socket (waiting up to a minute for the program to
    // listen). Fails when Xvfb, the program or the connection cannot be had; the program is stopped then.
    static quorvane_core::Result<std::unique_ptr<AutomatedProgram>> start(const QString& program,
                                                                          ProgramOptions options = {});
    AutomatedProgram(const AutomatedProgram&) = delete;
    AutomatedProgram& operator=(const AutomatedProgram&) = delete;
    // Stops the program (terminate, then kill after ten seconds) and the X server.
    ~AutomatedProgram();

    // Sends one request and returns the reply; an unanswered request or an {"ok": false} reply is a failed check.
    nlohmann::json ask(const nlohmann::json& request);
    // The first window's element whose own id (or whole global id) is `id`, from a fresh tree.
    std::optional<nlohmann::json> element(const std::string& id);
    // Waits until the program answers that it is idle (`ui::AutomationClient::wait_idle`), up to `timeout`; the error
    // says what kept it busy.
    quorvane_core::Result<void> wait_idle(std::chrono::milliseconds timeout);
    // The program's X display (":N"), for outside X clients a check runs against it (pointer events, the clipboard).
    const std::string& display() const { return xvfb_->display(); }
    // The program's process id, for a check on the processes it starts.
    qint64 pid() const { return process_.processId(); }

    // Picks an element from the first window's elements of a fresh tree and left-clicks its centre, aimed at the
    // frame that tree showed: when the program draws a newer frame before the click arrives (a layout or an
    // animation in flight), the program refuses the click and the element is picked again from a newer tree, so a
    // click never lands where the element was. After three refusals an element whose id path no other shares is
    // clicked by that id, where the program finds it when the click arrives. False, with nothing clicked, when `pick`
    // finds none; a click that finds no still frame within ten seconds is a failed check.
    using ElementPick = std::function<std::optional<nlohmann::json>(const std::vector<nlohmann::json>&)>;
    bool click_picked(const ElementPick& pick);

private:
    AutomatedProgram() = default;

    std::unique_ptr<XvfbFixture> xvfb_;
    QTemporaryDir socket_dir_;
    QProcess process_;
    std::optional<ui::AutomationClient> client_;
};

}  // namespace quorvane_testing::windows
