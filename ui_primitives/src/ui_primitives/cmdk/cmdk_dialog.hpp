#pragma once
// The content of the palette's modal dialog: the query field, the ranked rows of the root entries or of the active
// page, the selection, the scrolling list and the footer, the palette's keys and the activation of entries. The
// owner (cmdk.hpp) builds a new one at every opening through its dialog anchor's content builder; the dialog host
// draws it, dismisses it on Escape or a backdrop press and drops it once it has faded out.
//
// Three cells are shared with the owner, so that it reads and changes the open palette without holding it: the
// active page's leave callback (run by the owner when the palette is dismissed), the page the next opening starts
// on, and the dialog entity of the latest opening.
//
// UI thread only. Work that a key or click triggers on the query field or on the dialog host is deferred until the
// event has been handled: an activated action never runs inside the handler that triggered it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/list.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/cmdk/command_node.hpp"
#include "ui_primitives/cmdk/matching.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"

namespace ui_primitives::cmdk {

class CmdkDialog;

using LeaveSlot = ui::SharedCell<AppCallback>;
using PendingPageCell = ui::SharedCell<std::optional<cmd::CmdkPage>>;
using OpenDialogCell = ui::SharedCell<std::optional<ui::Entity<CmdkDialog>>>;
using InputBuilder = std::function<input::SingleLineInput(ui::Context<input::SingleLineInput>&)>;
using ScrollbarStyleFn = std::function<vertical_scrollbar::VerticalScrollbarStyle(ui::App&)>;

// The looks and the footer every dialog of one palette gets; an empty function is no setting.
struct CmdkDialogSettings {
    InputBuilder input_builder;
    ui::StyleFunction row_style;
    ui::StyleFunction selected_row_style;
    ui::StyleFunction separator_style;
    ui::StyleFunction empty_style;
    ScrollbarStyleFn scrollbar_style;
    ElementBuilder footer;
    std::optional<ui::Hsla> highlight_color;
};

// The fill of a separator row's line: black at 12 %.
inline constexpr ui::Hsla kSeparatorColor{0, 0, 0, 0.12f};
inline constexpr float kMaxListHeight = 384;

class CmdkDialog {
public:
    // Builds the dialog of a new opening (the query field, the rows of the page waiting in `pending`, or of `root`,
    // the first selectable row selected without its `on_select`) and stores it in `open_dialog`.
    static ui::Entity<CmdkDialog> create(std::vector<CommandNode> root, dialog::DialogHandle<CmdkDialog> dialog,
                                         LeaveSlot leave_slot, PendingPageCell pending, OpenDialogCell open_dialog,
                                         CmdkDialogSettings settings, ui::App& app);

    // The query field's change callback: re-ranks the rows, selects the first selectable one and runs its
    // `on_select`.
    void set_query(std::string text, ui::Window& window, ui::Context<CmdkDialog>& cx);
    // Leaves the active page (running its `on_leave`) for `page` with an empty query.
    void set_active_page(cmd::CmdkPage page, ui::Window& window, ui::Context<CmdkDialog>& cx);
    void activate_selected(bool secondary, ui::Window& window, ui::Context<CmdkDialog>& cx);
    void fire_on_select(ui::Window& window, ui::App& app);
    // One selectable row down or up, wrapping over the ends and skipping separators.
    void selected_index_inc();
    void selected_index_dec();
    // Runs `action` (when given) and then hides the palette, after the current event; the page's `on_leave` is
    // not run.
    void deferred_action_hide(WindowCallback action, ui::Window& window, ui::Context<CmdkDialog>& cx);
    void on_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<CmdkDialog>& cx);

    ui::FocusHandle focus_handle(ui::App&) const;
    ui::AnyElement render(ui::Window& window, ui::Context<CmdkDialog>& cx);

    // ---- State, read by tests and the owner.
    std::optional<std::size_t> selected;
    std::vector<CommandNode> root;
    std::vector<VisibleCommand> items;
    std::string query;
    std::optional<cmd::CmdkPage> active_page;
    dialog::DialogHandle<CmdkDialog> dialog;
    std::optional<ui::Entity<input::SingleLineInput>> input;
    ui::ListState list_state{0, ui::ListAlignment::top, 1000};
    LeaveSlot leave_slot;
    CmdkDialogSettings settings;

private:
    LabelFolds root_folds;

    void select_first_selectable();
    // Whether the open view of the palette is fading out.
    bool closing() const;
    // One row of the list, built from the render's snapshot of the rows.
    static ui::AnyElement render_row(const CmdkDialogSettings& settings, std::size_t index, const VisibleCommand& row,
                                     bool is_selected, bool closing, ui::WeakEntity<CmdkDialog> self,
                                     ui::Window& window, ui::App& app);
};

}  // namespace ui_primitives::cmdk
