// The application-wide handlers of the application's actions: quitting, revealing the logs directory, and the Edit
// menu's items forwarded to a focused terminal.

#include "quorvane/services/actions/handlers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "terminal_ui/view/terminal_view.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/input/actions.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace quorvane::services::actions {
namespace {

using keybindings::Quit;
using keybindings::RevealLogs;

class ActionHandlersTest : public ::testing::Test {
protected:
    ActionHandlersTest() {
        ui::testing::ensure_gui_application();
        // Ties the application to platform_, which is where the tests later read the paths that
        // the handlers asked to reveal.
        ui::install_windows(test_.app(), platform_);
    }
    ui::TestPlatform platform_;  // outlives the application, whose window list refers to it
    // Members are destroyed in reverse order, so being declared second makes the application go
    // first. Swapping the two would break that.
    ui::TestApp test_;
};

TEST_F(ActionHandlersTest, QuitAsksTheApplicationToQuit) {
    register_action_handlers(test_.app());
    // Registering the handlers must not request a quit by itself; only the dispatched action may.
    EXPECT_FALSE(test_.quit_requested());
    EXPECT_TRUE(ui::dispatch_app_action(test_.app(), Quit{}));
    EXPECT_TRUE(test_.quit_requested());
}

TEST_F(ActionHandlersTest, RevealingLogsShowsTheLogsDirectoryOrLogsWhyNot) {
    // Pins the base directory, so the expected path does not depend on the machine: the
    // application's directory and "logs" are appended to /var/state.
    quorvane_testing::ScopedEnv state("XDG_STATE_HOME", "/var/state");
    ui::TestPlatform& platform = platform_;
    register_action_handlers(test_.app());
    EXPECT_TRUE(ui::dispatch_app_action(test_.app(), RevealLogs{}));
    EXPECT_EQ(platform.revealed_paths(), std::vector<std::string>{"/var/state/com.brackmoor.quorvane/logs"});

    state.set(nullptr);
    // With XDG_STATE_HOME already unset, removing HOME as well leaves nothing to resolve the
    // directory from.
    quorvane_testing::ScopedEnv home("HOME", nullptr);
    quorvane_testing::LogCapture log("quorvane=info");
    // The handler still counts as having handled the action when it fails, so the dispatch returns
    // true and the reason goes to the log.
    EXPECT_TRUE(ui::dispatch_app_action(test_.app(), RevealLogs{}));
    // The one path is from the first dispatch; the failed one must not reveal anything.
    EXPECT_EQ(platform.revealed_paths().size(), 1u);
    EXPECT_TRUE(log.contains(
        "ERROR quorvane::services::actions] failed to resolve logs directory: could not resolve home directory"))
        << log.text();
}

TEST_F(ActionHandlersTest, EditMenuItemsReachAFocusedTerminalWhenNoInputTakesThem) {
    register_action_handlers(test_.app());
    // The element handlers below capture this list and the two focus handles by reference, so all
    // three are declared before the window and outlive it.
    std::vector<std::string> log;
    ui::FocusHandle terminal;
    ui::FocusHandle input;
    ui::WindowOptions options;
    options.client_side_decorations = false;
    auto window = ui::open_window(test_.app(), options, [&](ui::Window&, ui::App&) {
        namespace view = terminal_ui::view;
        // The field answers Copy alone, and it is a sibling of the grid, not its parent. An action
        // dispatched while the grid has focus therefore does not run the field's handler.
        ui::Div field = ui::div();
        field.w(ui::px(50))
            .h(ui::px(20))
            .key_context(ui_primitives::input::kSingleLineInputKeyContext)
            .track_focus(input);
        field.on_action<ui_primitives::input::SingleLineCopy>(
            [&](const ui_primitives::input::SingleLineCopy&, ui::Window&, ui::App&) { log.push_back("input copy"); });
        // The grid listens only for the terminal's own actions. A single-line action can reach it
        // only after the application-wide handlers have turned it into the matching terminal one.
        ui::Div grid = ui::div();
        grid.w(ui::px(50)).h(ui::px(20)).key_context(view::kTerminalKeyContext).track_focus(terminal);
        grid.on_action<view::Copy>([&](const view::Copy&, ui::Window&, ui::App&) { log.push_back("terminal copy"); });
        grid.on_action<view::Paste>(
            [&](const view::Paste&, ui::Window&, ui::App&) { log.push_back("terminal paste"); });
        grid.on_action<view::SelectAll>(
            [&](const view::SelectAll&, ui::Window&, ui::App&) { log.push_back("terminal select all"); });
        return ui::AnyElement(
            ui::div().size_full().child(ui::AnyElement(std::move(field))).child(ui::AnyElement(std::move(grid))));
    });
    window->focus(terminal);
    window->draw(test_.app());
    // These are the input actions, dispatched with the terminal focused. Each returns true because
    // it was forwarded, and the log below shows the terminal action it became, in the same order.
    EXPECT_TRUE(window->dispatch_action(ui_primitives::input::SingleLineCopy{}));
    EXPECT_TRUE(window->dispatch_action(ui_primitives::input::SingleLinePaste{}));
    EXPECT_TRUE(window->dispatch_action(ui_primitives::input::SingleLineSelectAll{}));
    EXPECT_FALSE(window->dispatch_action(ui_primitives::input::SingleLineCut{}));  // nothing forwards Cut
    EXPECT_EQ(log, (std::vector<std::string>{"terminal copy", "terminal paste", "terminal select all"}));

    // A focused input answers Copy itself; the terminal is not touched.
    log.clear();
    // Moves the focus and draws again before dispatching, as in the first half, so the two halves
    // differ only in which element has the focus.
    window->focus(input);
    window->draw(test_.app());
    EXPECT_TRUE(window->dispatch_action(ui_primitives::input::SingleLineCopy{}));
    // Exactly one entry: a further "terminal copy" would mean that the forwarding ran although the
    // input had already handled the action.
    EXPECT_EQ(log, std::vector<std::string>{"input copy"});
}

}  // namespace
}  // namespace quorvane::services::actions
