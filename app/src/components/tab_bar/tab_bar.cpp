/*
 * Builds the tab strip's element tree from a copy of the model's state, then lays out, prepaints
 * and paints that one tree. TabBar::request_layout takes the snapshot, fetches the scroll handle,
 * last revealed tab and fade metrics kept from earlier frames, and calls tab_element for the fixed
 * tabs and again for the scrolling row. Input handlers outlive that call, so they capture ids,
 * handles and the model entity by value and change tabs through model updates, which a later
 * snapshot picks up. Dragging a tab supplies a TabDrag to the tabs it is dropped on and to the
 * container's auto-scroll, while DragTabPreview draws what follows the pointer.
 */
#include "quorvane/components/tab_bar/tab_bar.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "quorvane/components/tab_bar/auto_scroll.hpp"
#include "quorvane/components/tab_bar/tab_drag.hpp"
#include "quorvane/components/tab_bar/tab_menu.hpp"
#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::tab_bar {

namespace {

using ui_primitives::button::Button;
using ui_primitives::context_menu::ContextMenu;
using ui_primitives::context_menu::ContextMenuItem;
using ui_primitives::context_menu::MenuHandle;

::ui::Hsla hsla(const ::ui::Rgba& colour) { return colour.to_hsla(); }

// The name carries the tab id because the hover rules in tab_element look the group up by it: with
// one shared name, hovering any tab would swap the icons of all of them.
std::string group_name(tabs::TabId id) { return "tab-group-" + std::to_string(id); }

// Everything one tab's element needs besides its snapshot.
struct TabFrame {
    ::ui::Entity<tabs::TabManager> model;
    // This reference and the two below point at locals or app state used during one request_layout
    // call, so a frame must not be captured by a handler. Handlers copy the model entity and plain
    // values instead.
    const StripSnapshot& snapshot;
    const std::vector<tabs::TabId>& ids;  // every tab's, in model order, for the menus
    const theme::Theme& theme;
};

// Turns the rows from tab_menu_rows into menu entries. `index` is the tab's place in the whole
// model, fixed tabs included, not its place in the scrolling row. `handle` has to be the one the
// tab's right-press handler holds, or that press would open and close some other menu.
ContextMenu tab_menu(const TabSnapshot& tab, std::size_t index, const TabFrame& frame, MenuHandle handle) {
    ContextMenu menu = ContextMenu::from_id(::ui::ElementId("tab-context-menu", tab.id)).with_handle(std::move(handle));
    menu.menu_style(ui::menu_style());
    for (const TabMenuRow& row : tab_menu_rows(index, tab.id, frame.snapshot.fixed, frame.ids)) {
        // The separator is an item of its own and has to be added before its row to appear above
        // it.
        if (row.separated) menu.item(ContextMenuItem::separator());
        // The label is copied into a string, and the click handler takes the command, id and model
        // by value, since the row array and the frame are gone by the time a row is clicked.
        menu.item(ui_primitives::context_menu::context_menu_entry()
                      .child(std::string(row.label))
                      .disabled(row.disabled)
                      .on_click([command = row.command, id = tab.id, model = frame.model](
                                    ::ui::Window&, ::ui::App& app) { run_tab_menu_command(command, id, model, app); }));
    }
    return menu;
}

::ui::AnyElement tab_element(const TabSnapshot& tab, std::size_t index, const TabFrame& frame, ::ui::Window& window) {
    // Fixed tabs occupy the first `fixed` places of the model, so comparing the index is enough:
    // with fixed = 2, indices 0 and 1 are fixed and 2 is the first that can be closed by its
    // button or dragged.
    const bool is_fixed = index < frame.snapshot.fixed;
    // An out-of-range `active` equals no index, so with no active tab each one is drawn in the
    // inactive look.
    const bool is_active = index == frame.snapshot.active;
    const TabColours colours = tab_colours(frame.theme, is_active);
    const tabs::TabId id = tab.id;
    const ::ui::Entity<tabs::TabManager>& model = frame.model;

    // The initialiser returns a pair: one copy goes back into element state for the next frame,
    // the other is used in this one. The key holds the tab id rather than the index, so an open
    // menu stays with its tab when tabs are reordered.
    const MenuHandle menu_handle = window.with_element_state<MenuHandle>(
        ::ui::ElementId("tab-context-menu", id), [](std::optional<MenuHandle> kept) {
            MenuHandle handle = kept ? std::move(*kept) : MenuHandle();
            return std::pair<MenuHandle, MenuHandle>(handle, handle);
        });

    // The box is positioned and has a fixed size of 1 rem so that the close button, placed
    // absolutely inside it, covers exactly the icon's square.
    auto icon_box = ::ui::div().relative().flex().items_center().justify_center().size(::ui::rems(1)).flex_none();
    if (is_fixed) {
        icon_box.child(render_tab_icon(tab.icon, colours.text));
    } else {
        const std::string group = group_name(id);
        icon_box.child(::ui::AnyElement(::ui::div()
                                            .flex()
                                            .items_center()
                                            .justify_center()
                                            .size_full()
                                            .group_hover(group, ::ui::style_refinement().opacity(0))
                                            .child(render_tab_icon(tab.icon, colours.text))));
        // The icon and the close button share the square and swap by opacity when the tab's group
        // is hovered. Neither enters or leaves the layout, so the title does not shift under the
        // pointer. A fixed tab takes the other branch and has no close button at all.
        Button close = Button::keyed(::ui::ElementId("tab-close", id));
        close.base()
            .absolute()
            .top(::ui::px(0))
            .left(::ui::px(0))
            .size_full()
            .flex()
            .items_center()
            .justify_center()
            .rounded(::ui::rems(0.25f))
            .opacity(0)
            .group_hover(group, ::ui::style_refinement().opacity(1))
            .hover(::ui::style_refinement().bg(hsla(frame.theme.hover)));
        close.child(::ui::AnyElement(
            ui_primitives::icon::Icon::named("xmark").size(::ui::rems(0.75f)).text_color(colours.text)));
        close.on_click([model, id](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
            model.update(app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) { m.close(id, cx); });
        });
        icon_box.child(::ui::AnyElement(std::move(close)));
    }

    // A tab may have no title; it is then drawn with empty text, because the pointer must not be
    // dereferenced.
    const std::string title = tab.title ? *tab.title : std::string();
    // A title wider than 180 px is cut off inside this box, so one long title cannot widen its tab
    // without limit.
    auto title_element = ::ui::div()
                             .max_w(::ui::px(180))
                             .min_w(::ui::px(0))
                             .overflow_hidden()
                             .truncate()
                             .text_size(::ui::rems(0.875f))
                             .text_color(colours.text)
                             .child(::ui::AnyElement(::ui::text(title)));

    Button button = Button::keyed(::ui::ElementId("tab", id));
    ::ui::Div& base = button.base();
    // Names the hover group that the icon and close button above refer to. The two names must
    // match, or the close button stays at opacity 0.
    base.group(group_name(id))
        .flex()
        .flex_row()
        .items_center()
        .gap(::ui::rems(0.375f))
        .padding_x(::ui::rems(0.75f))
        .h(::ui::rems(1.75f))
        .rounded(::ui::px(10))
        .flex_none()
        .bg(colours.background);
    // The active tab needs no hover rule: tab_colours gives it the same 20 % for both backgrounds.
    if (!is_active) base.hover(::ui::style_refinement().bg(colours.hover_background));
    // Keeps a left press on a tab from also being handled by the elements around the strip.
    // Activation itself waits for the click handler below.
    base.on_mouse_down(::ui::MouseButton::left,
                       [](const ::ui::MouseDownEvent&, ::ui::Window& w, ::ui::App&) { w.stop_propagation(); });
    base.on_mouse_down(::ui::MouseButton::right,
                       [menu_handle](const ::ui::MouseDownEvent& event, ::ui::Window& w, ::ui::App& app) {
                           w.stop_propagation();
                           // Asks the handle at press time rather than capturing a flag, since the
                           // menu can open or close between building this frame and the press.
                           if (menu_handle.is_open()) {
                               menu_handle.hide(app);
                           } else {
                               menu_handle.show_at(event.position, w, app);
                           }
                       });
    // Acts on the press itself, not on a completed click, and goes by id, so a reorder since this
    // frame was built does not redirect it to another tab.
    base.on_mouse_down(
        ::ui::MouseButton::middle, [model, id](const ::ui::MouseDownEvent&, ::ui::Window&, ::ui::App& app) {
            model.update(app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) { m.close(id, cx); });
        });
    // Fixed tabs are neither a drag source nor a drop target, so a drop in the strip names two
    // non-fixed tabs and cannot ask for a move into the fixed part.
    if (!is_fixed) {
        // The payload and the preview each get their own copies of the icon and title, so the drag
        // does not depend on this frame's snapshot, which is gone once request_layout returns.
        base.on_drag(TabDrag{tab.icon, tab.title, id}, [model, icon = tab.icon, title = tab.title, id](
                                                           ::ui::Point<float>, ::ui::Window&, ::ui::App& app) {
            // The dragged tab becomes active as the drag starts, before any drop.
            model.update(app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) { m.activate(id, cx); });
            return ::ui::AnyView(app.make_entity<DragTabPreview>(DragTabPreview{icon, title}));
        });
        base.drag_over<TabDrag>(::ui::style_refinement().bg(hsla(frame.theme.palette.blue).opacity(0.25f)));
        // The dragged tab comes from the payload and the target is the tab this handler was built
        // for. Both are passed as ids, because indices could have shifted while the drag was under
        // way.
        base.on_drop<TabDrag>([model, id](const TabDrag& drag, ::ui::Window&, ::ui::App& app) {
            model.update(
                app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) { m.move_tab(drag.id, id, cx); });
        });
    }
    button.on_click([model, id](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
        model.update(app, [&](tabs::TabManager& m, ::ui::Context<tabs::TabManager>& cx) { m.activate(id, cx); });
    });
    button.child(::ui::AnyElement(std::move(icon_box)));
    button.child(::ui::AnyElement(std::move(title_element)));
    // The menu is a child of the tab's button and shares the handle captured by the right-press
    // handler above; that shared handle is how the press reaches it.
    button.child(::ui::AnyElement(tab_menu(tab, index, frame, menu_handle)));
    return ::ui::AnyElement(std::move(button));
}

}  // namespace

// Copies what the strip draws, in model order, so that `active` and `fixed` index the snapshot's
// tabs just as they index the model's. The content views are left out.
StripSnapshot StripSnapshot::of(const tabs::TabManager& model) {
    StripSnapshot snapshot;
    snapshot.tabs.reserve(model.tabs().size());
    for (const tabs::Tab& tab : model.tabs()) snapshot.tabs.push_back(TabSnapshot{tab.id, tab.title, tab.icon});
    snapshot.active = model.active();
    snapshot.fixed = model.fixed();
    return snapshot;
}

// The colours are translucent layers of the foreground, so what shows on screen also depends on
// the backdrop behind the tab.
TabColours tab_colours(const theme::Theme& theme, bool active) {
    const ::ui::Hsla foreground = hsla(theme.palette.foreground);
    if (active) return TabColours{foreground.opacity(0.2f), foreground.opacity(0.2f), foreground};
    return TabColours{foreground.opacity(0.07f), foreground.opacity(0.12f), hsla(theme.text_muted)};
}

::ui::Hsla strip_backdrop(const theme::Theme& theme, bool fixed_tab_active) {
    return fixed_tab_active ? hsla(theme.border) : hsla(theme.palette.background);
}

// Pure decision: the caller stores `last_revealed` and passes it back on the next frame.
// Activating a fixed tab records that tab without scrolling, so returning to the earlier tab
// reveals it again.
RevealStep reveal_active_tab(const StripSnapshot& snapshot, std::optional<tabs::TabId> last_revealed) {
    // Covers an empty strip and an out-of-range `active` before the vector is indexed. It also
    // forgets the last revealed tab, so the same tab is revealed anew if it becomes active later.
    if (snapshot.active >= snapshot.tabs.size()) return RevealStep{std::nullopt, std::nullopt};
    const tabs::TabId active_id = snapshot.tabs[snapshot.active].id;
    RevealStep step{std::nullopt, active_id};
    // With fixed = 2 and active = 4 the row item is 4 - 2 = 2, the third tab of the row. On the
    // next frame last_revealed equals the active id, nothing is requested, and the user's own
    // scrolling stands.
    if (snapshot.active >= snapshot.fixed && last_revealed != active_id) {
        step.reveal_row_item = snapshot.active - snapshot.fixed;
    }
    return step;
}

::ui::AnyElement render_tab_icon(const tabs::TabIcon& icon, ::ui::Hsla colour) {
    // Host icon keys are drawn with the generic server icon here; the keyed host logos belong to the application
    // kit's host icon.
    const std::string_view name = icon.kind == tabs::TabIcon::Kind::Named ? icon.name() : std::string_view("server");
    return ::ui::AnyElement(ui_primitives::icon::Icon::named(name).size(::ui::rems(1)).text_color(colour));
}

::ui::LayoutId TabBar::request_layout(::ui::Window& window, ::ui::App& app) {
    // The snapshot and `ids` must stay alive until the last tab_element call below, because the
    // frame refers to them instead of copying.
    const StripSnapshot snapshot = StripSnapshot::of(model_.read());
    const theme::Theme& theme = theme::app_theme(app);
    std::vector<tabs::TabId> ids;
    ids.reserve(snapshot.tabs.size());
    for (const TabSnapshot& tab : snapshot.tabs) ids.push_back(tab.id);
    const TabFrame frame{model_, snapshot, ids, theme};

    // The three pieces of state are fetched inside the "tab-bar-scroll" scope, which makes that id
    // part of their keys. Changing it, or an inner id, would lose the scroll position and cause a
    // fresh reveal.
    auto [scroll, reveal, fade_metrics] = window.with_element_id(::ui::ElementId("tab-bar-scroll"), [&] {
        ::ui::ScrollHandle handle = window.with_element_state<::ui::ScrollHandle>(
            ::ui::ElementId("auto-horizontal-scroll-handle"), [](std::optional<::ui::ScrollHandle> kept) {
                ::ui::ScrollHandle h = kept ? std::move(*kept) : ::ui::ScrollHandle();
                return std::pair<::ui::ScrollHandle, ::ui::ScrollHandle>(h, h);
            });
        // The stored value is itself optional, hence the double optional. The outer one is empty
        // on the first frame, the inner one when no tab was active; both reach reveal_active_tab
        // as "nothing revealed yet".
        RevealStep step = window.with_element_state<std::optional<tabs::TabId>>(
            ::ui::ElementId("last-revealed-active-tab"), [&](std::optional<std::optional<tabs::TabId>> kept) {
                RevealStep next = reveal_active_tab(snapshot, kept ? *kept : std::nullopt);
                return std::pair<RevealStep, std::optional<tabs::TabId>>(next, next.last_revealed);
            });
        // What the fades read: the row's offset as the last paint left it.
        ui::HorizontalScrollMetricsCell metrics = window.with_element_state<ui::HorizontalScrollMetricsCell>(
            ::ui::ElementId("tab-bar-fade-metrics"), [](std::optional<ui::HorizontalScrollMetricsCell> kept) {
                // The cell is made once and then passed along. Its copies share one metrics
                // object, so what is written during one frame can be read by the fades of the
                // next.
                ui::HorizontalScrollMetricsCell cell =
                    kept ? std::move(*kept) : std::make_shared<ui::HorizontalScrollMetrics>();
                return std::pair<ui::HorizontalScrollMetricsCell, ui::HorizontalScrollMetricsCell>(cell, cell);
            });
        return std::tuple<::ui::ScrollHandle, RevealStep, ui::HorizontalScrollMetricsCell>(handle, step, metrics);
    });
    // Runs only on the frame where the reveal rule fires. Asking on each frame would pull the row
    // back whenever the user scrolled the active tab out of view.
    if (reveal.reveal_row_item) scroll.scroll_to_item(*reveal.reveal_row_item);

    auto root = ::ui::div()
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(::ui::rems(0.5f))
                    .flex_grow()
                    .flex_shrink()
                    .flex_basis(::ui::px(0))
                    .min_w(::ui::px(0));
    // The second condition guards the indexing in case the fixed count exceeds the number of tabs.
    for (std::size_t i = 0; i < snapshot.fixed && i < snapshot.tabs.size(); ++i) {
        root.child(tab_element(snapshot.tabs[i], i, frame, window));
    }
    // The divider appears only when there is at least one non-fixed tab to separate from the fixed
    // ones.
    if (snapshot.tabs.size() > snapshot.fixed) {
        root.child(
            ::ui::AnyElement(::ui::div().w(::ui::px(1)).h(::ui::rems(1)).flex_shrink(0).bg(hsla(theme.border_strong))));
    }

    // Tracking ties the row to the kept handle, through which the reveal, the fades and the drag
    // scrolling all read or move the same offset.
    auto row = ::ui::div()
                   .id(::ui::ElementId("tab-bar-scroll"))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(::ui::rems(0.5f))
                   .w_full()
                   .overflow_x_scroll()
                   .track_scroll(scroll);
    // The row's children are these tabs and nothing else, so child k is the tab at fixed + k, as
    // reveal_row_item assumes. An extra child placed before or between them would make the reveal
    // scroll to the wrong tab. tab_element still gets the model index.
    for (std::size_t i = snapshot.fixed; i < snapshot.tabs.size(); ++i) {
        row.child(tab_element(snapshot.tabs[i], i, frame, window));
    }

    auto container = ::ui::div()
                         .id(::ui::ElementId("tab-bar-scroll-container"))
                         .relative()
                         .flex()
                         .flex_shrink()
                         .min_w(::ui::px(0))
                         .child(::ui::AnyElement(std::move(row)));
    // The edges fade into the strip's backdrop while tabs lie beyond them.
    const ::ui::Hsla backdrop = strip_backdrop(theme, snapshot.active < snapshot.fixed);
    // The updater and both fades belong to the container, not the row, so they do not scroll with
    // the tabs or count as row items. They share one metrics cell, the updater filling it from the
    // scroll handle.
    container.child(ui::horizontal_metrics_updater(scroll, fade_metrics))
        .child(ui::horizontal_scroll_fade(false, backdrop, fade_metrics))
        .child(ui::horizontal_scroll_fade(true, backdrop, fade_metrics));
    // The handler holds its own copy of the scroll handle and reads bounds and offset at each
    // move, so successive moves build on the offset the previous one set.
    container.on_drag_move<TabDrag>([scroll](const ::ui::DragMoveEvent<TabDrag>& event, ::ui::Window& w, ::ui::App&) {
        const ::ui::Bounds visible = scroll.bounds();
        const ScrollRowMetrics metrics{visible.origin.x, visible.size.width, scroll.max_offset().width,
                                       scroll.offset().x};
        if (const std::optional<float> next = drag_auto_scroll_offset(metrics, event.position.x)) {
            // Only the horizontal part changes; the vertical offset is written back as it was.
            scroll.set_offset({*next, scroll.offset().y});
            // Requests a new frame, without which the changed offset would not be drawn yet. It is
            // skipped when the offset stays, so a pointer in the middle of the row causes no
            // redraws.
            w.refresh();
        }
    });
    root.child(::ui::AnyElement(std::move(container)));
    // Applied after the defaults above, so that what the owner set through style() refines them.
    root.refine_style(style_);
    // The tree is kept in a member because prepaint and paint must work on the very element whose
    // layout was requested here.
    built_ = ::ui::AnyElement(std::move(root));
    return built_.request_layout(window, app);
}

// Needs request_layout to have run first in this frame, as `built_` is assigned there. The bounds
// go unused: the inner element has its own layout.
void TabBar::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void TabBar::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

// ---- The drag preview.

::ui::AnyElement DragTabPreview::render(::ui::Window&, ::ui::Context<DragTabPreview>& cx) {
    const theme::Theme& theme = theme::app_theme(cx);
    const ::ui::Hsla foreground = hsla(theme.palette.foreground);
    const std::string text = title ? *title : std::string();
    // The preview floats over other content, so it starts with the theme background and lays the
    // active tab's 20 % foreground over it. That layer is absolute and comes first among the
    // children, which leaves the icon and title on top and the flex row's spacing unaffected.
    return ::ui::AnyElement(::ui::div()
                                .relative()
                                .flex()
                                .flex_row()
                                .items_center()
                                .gap(::ui::rems(0.375f))
                                .padding_x(::ui::rems(0.75f))
                                .h(::ui::rems(1.75f))
                                .rounded(::ui::px(10))
                                .bg(hsla(theme.palette.background))
                                .font_family(services::app_settings::current_settings(cx).appearance.app_font_family)
                                .child(::ui::AnyElement(::ui::div()
                                                            .absolute()
                                                            .top(::ui::px(0))
                                                            .left(::ui::px(0))
                                                            .size_full()
                                                            .rounded(::ui::px(10))
                                                            .bg(foreground.opacity(0.2f))))
                                .child(render_tab_icon(icon, foreground))
                                .child(::ui::AnyElement(::ui::div()
                                                            .max_w(::ui::px(180))
                                                            .min_w(::ui::px(0))
                                                            .overflow_hidden()
                                                            .truncate()
                                                            .text_size(::ui::rems(0.875f))
                                                            .text_color(foreground)
                                                            .child(::ui::AnyElement(::ui::text(text))))));
}

}  // namespace quorvane::components::tab_bar
