#pragma once
// The reusable confirmation dialog. A view owns one `Confirm`, places it once in its tree and calls `confirm` with
// the texts and a callback when the user starts a destructive action; the callback runs once per request, with true
// for the confirm button and false for any other way the dialog closed (Cancel, Escape, a press on the backdrop).
// A request replaced by a newer one while its dialog is open is dropped without a call.
//
//     ui::div().child(confirm_)...                                   // in the owner's render
//     confirm_.confirm({.title = "Delete host?", .message = name, .confirm_label = "Delete"},
//                      [](bool yes, ui::App& app) { if (yes) delete_host(app); }, window, app);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::components::ui {

// Called once with whether the user confirmed.
using ConfirmCallback = std::move_only_function<void(bool confirmed, ::ui::App&)>;

// The texts and the callback of the current request.
struct ConfirmStateInner {
    std::string title = "Confirm";
    std::string message;
    std::string confirm_label = "Confirm";
    std::string cancel_label = "Cancel";
    ConfirmCallback on_confirm;
    bool destructive = false;
};
using ConfirmState = ::ui::SharedCell<ConfirmStateInner>;

// What a request says; every field may be left out.
struct ConfirmOptions {
    std::optional<std::string> title = {};          // "Are you sure?"
    std::optional<std::string> message = {};        // no subtitle line
    std::optional<std::string> confirm_label = {};  // "Confirm"
    std::optional<bool> destructive = {};           // destructive unless said otherwise
};

class ConfirmationPanel;
using ConfirmHandle = ui_primitives::dialog::DialogHandle<ConfirmationPanel>;

class Confirm {
public:
    // No dialog open; the state holds the defaults above. Copies share the dialog and the state.
    Confirm();

    // Takes the texts and the callback (dropping an earlier callback uncalled) and opens the dialog, replacing one
    // that is still open.
    void confirm(ConfirmOptions options, ConfirmCallback callback, ::ui::Window& window, ::ui::App& app) const;

    // The dialog anchor, 375 px wide panel in the application look; it draws nothing while no dialog is open.
    operator ::ui::AnyElement() const;

    const ConfirmHandle& handle() const { return handle_; }
    const ConfirmState& state() const { return state_; }

private:
    ConfirmHandle handle_;
    ConfirmState state_;
    std::uint64_t serial_;  // names this confirmation's anchor apart from others under one parent
};

// The dialog content: header and the two buttons, read from the shared state at every render.
class ConfirmationPanel {
public:
    ConfirmationPanel(ConfirmHandle handle, ConfirmState state)
        : handle_(std::move(handle)), state_(std::move(state)) {}

    ::ui::FocusHandle focus_handle(::ui::App&) const { return focus_; }
    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<ConfirmationPanel>& cx);

private:
    ConfirmHandle handle_;
    ConfirmState state_;
    ::ui::FocusHandle focus_;
};

}  // namespace quorvane::components::ui
