#pragma once
// Settling one sync conflict of a vault item: the 760 px dialog that shows the pending local version and the synced
// remote version side by side as redacted JSON and offers "Keep Local", "Keep Remote" and (when there is a local
// version) "Duplicate Local"; the card's "Resolve" button that opens it; and the per-list state that hosts it.
//
//     ConflictDialogState conflicts_;                           // owned by a list view
//     ... .child(conflicts_.anchor())                            // once in its tree
//     card.action(conflicts_.resolve_button(conflict))           // on a conflicted item's card
//
// The dialog reads the conflict it shows from the state's shared cell at every render (never from the global), so it
// keeps showing it even once a sync pass no longer lists it. UI thread only.

#include <optional>

#include "quorvane/screens/app/shared/conflicts.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace quorvane::screens::app {

class VaultConflictDialog;
using ConflictDialogHandle = ui_primitives::dialog::DialogHandle<VaultConflictDialog>;
// The conflict a Resolve click put up for the dialog; kept after the dialog closes.
using CurrentConflictCell = ui::SharedCell<std::optional<shared::VaultConflict>>;

inline constexpr float kConflictDialogWidth = 760;
// Element ids of the footer buttons ("Keep Local", "Keep Remote", "Duplicate Local") and of a card's Resolve button,
// which is keyed ("conflict-resolve", index of the card).
inline constexpr const char* kKeepLocalId = "conflict-keep-local";
inline constexpr const char* kKeepRemoteId = "conflict-keep-remote";
inline constexpr const char* kDuplicateLocalId = "conflict-duplicate-local";
inline constexpr const char* kLocalPanelId = "conflict-local-panel";
inline constexpr const char* kRemotePanelId = "conflict-remote-panel";

// A list view's conflict state: its dialog handle and current-conflict cell. Copies share both.
class ConflictDialogState {
public:
    ConflictDialogState() : current_(std::nullopt) {}

    // The dialog anchor (760 px, the application panel); a list view places it once.
    ui::AnyElement anchor() const;
    // The card's "Resolve" button for `conflict` as it is now, keyed ("conflict-resolve", `key`).
    ui::AnyElement resolve_button(shared::VaultConflict conflict, std::uint64_t key) const;
    // What the button's click does: holds `conflict` for the dialog and opens it (replacing an open one).
    void open(shared::VaultConflict conflict, ui::Window& window, ui::App& app) const;

    const ConflictDialogHandle& handle() const { return handle_; }
    const CurrentConflictCell& current() const { return current_; }

private:
    ConflictDialogHandle handle_;
    CurrentConflictCell current_;
};

class VaultConflictDialog {
public:
    VaultConflictDialog(ui::Context<VaultConflictDialog>& cx, ConflictDialogHandle handle, CurrentConflictCell current);

    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }
    ui::AnyElement render(ui::Window& window, ui::Context<VaultConflictDialog>& cx);

private:
    ui::Subscription conflicts_subscription_;
    ConflictDialogHandle handle_;
    CurrentConflictCell current_;
    ui::FocusHandle focus_;
};

// One side's panel: the title over the muted subtitle, then the body text (the redacted JSON, or "Deleted") in the
// terminal font. A box the caller places (and names) itself, as a cell of the dialog's two columns.
ui::Div conflict_snapshot(const shared::ConflictPanel& panel, ui::App& app);

}  // namespace quorvane::screens::app
