#pragma once
// What an open menu shows in its popover: a panel of rows with a keyboard selection, clickable entries, a list that
// scrolls under an overlay scrollbar, and a 0.14 s fade and 6 px slide on opening and closing.
//
// Keys (on the focused panel, key context "ContextMenu"): up, down, tab and shift-tab, home and end move the
// selection over the entries that can be chosen, wrapping; enter, space (or any key typing one space) choose the
// selected entry; escape closes. Held keys are ignored. Every way of closing goes through `request_dismiss`: the
// closing transition plays and, 140 ms later, the view emits ui::DismissEvent, on which its popover drops it. UI
// thread only.

#include <chrono>
#include <cstddef>
#include <optional>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/context_menu/context_menu_item.hpp"
#include "ui_primitives/popover/popover_options.hpp"

namespace ui_primitives::context_menu {

// From the closing request to the dismiss event.
inline constexpr ui::Duration kDismissDelay = std::chrono::milliseconds(140);
// The opening and closing transition.
inline constexpr ui::Duration kTransitionDuration = std::chrono::milliseconds(140);
// How far the panel slides while it fades, px.
inline constexpr float kSlideDistance = 6;
// Margin kept between a selected row and the edges of the list when it is scrolled into view, px.
inline constexpr float kScrollMargin = 4;
// The list's height without a style that sets one, px.
inline constexpr float kDefaultMaxHeight = 256;

// The scrollbar look of a menu whose style gives none: thinner and grey.
vertical_scrollbar::VerticalScrollbarStyle default_menu_scrollbar_style();

class ContextMenuView : public ui::EventEmitter<ui::DismissEvent> {
public:
    // A new view over `items`: a focus handle (a tab stop) whose loss closes the menu, a new scroll handle, no
    // selection.
    ContextMenuView(SharedItems items, std::optional<ContextMenuStyle> menu_style, popover::PopoverOptions options,
                    ui::Window& window, ui::Context<ContextMenuView>& cx);
    static ui::Entity<ContextMenuView> create(SharedItems items, std::optional<ContextMenuStyle> menu_style,
                                              popover::PopoverOptions options, ui::Window& window, ui::App& app);

    const ui::FocusHandle& focus_handle() const { return focus_handle_; }
    std::optional<std::size_t> selected() const { return selected_; }
    bool dismissing() const { return dismissing_; }
    const ui::ScrollHandle& scroll_handle() const { return scroll_handle_; }

    void select_next(ui::Context<ContextMenuView>& cx);
    void select_previous(ui::Context<ContextMenuView>& cx);
    void select_first(ui::Context<ContextMenuView>& cx);
    void select_last(ui::Context<ContextMenuView>& cx);
    // Sets or clears the selection; a new selection is scrolled into view with a 4 px margin. Re-renders only when
    // something changed.
    void set_selected_index(std::optional<std::size_t> index, ui::Context<ContextMenuView>& cx);
    // Applies one key; true when the menu took it (navigation, choosing, escape), also when choosing found nothing.
    bool handle_navigation_keystroke(const ui::KeyDownEvent& keystroke, ui::Window& window,
                                     ui::Context<ContextMenuView>& cx);
    // Starts closing; later calls do nothing.
    void request_dismiss(ui::Context<ContextMenuView>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<ContextMenuView>& cx);

private:
    // The task that ends the closing: 140 ms later, the dismiss event (nothing when the view is gone).
    ui::Task<void> spawn_dismiss_task(ui::Context<ContextMenuView>& cx);
    // Runs the handler of the entry at `index` when it can be chosen, then closes; otherwise nothing. The handler runs
    // after this update, so it may open, close or query the menu's own popover.
    void activate(std::size_t index, ui::Window& window, ui::Context<ContextMenuView>& cx);
    void scroll_into_view(std::size_t index);
    ui::AnyElement render_row(std::size_t index, ui::Context<ContextMenuView>& cx);

    SharedItems items_;
    std::optional<std::size_t> selected_;
    std::optional<ContextMenuStyle> menu_style_;
    ui::FocusHandle focus_handle_;
    ui::ScrollHandle scroll_handle_;
    ui::Subscription blur_subscription_;
    popover::PopoverOptions options_;
    std::optional<ui::Task<void>> dismiss_task_;
    bool dismissing_ = false;
};

}  // namespace ui_primitives::context_menu
