/*
 * Draws an open menu and runs its selection, activation and closing. Keys and clicks reach the
 * view through weak handles: navigation moves the selected index among rows that can be chosen and
 * scrolls the row into view, while activation defers the entry's handler and then asks for
 * dismissal. Blur, Escape, activation and the popover's close request meet in one dismissal path,
 * which sets a flag, lets rendering fade the panel out and emits the dismiss event after a delay.
 * Rendering reads the same selection and flag, so a change to either must notify the context.
 */
#include "ui_primitives/context_menu/context_menu_view.hpp"

#include <algorithm>

#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/timer.hpp"
#include "ui_primitives/vertical_scrollbar/edge_fade.hpp"
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace ui_primitives::context_menu {

namespace {

using Cx = ui::Context<ContextMenuView>;

// Searches from `from` up to but not including `to`; an empty range gives none. The caller keeps
// `to` within the list, since the items are indexed unchecked.
std::optional<std::size_t> first_selectable(const std::vector<ContextMenuItem>& items, std::size_t from,
                                            std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (items[i].is_selectable()) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> last_selectable(const std::vector<ContextMenuItem>& items, std::size_t from,
                                           std::size_t to) {
    // Counting one above the tested index keeps the unsigned counter from wrapping below zero: for
    // the range 0 to 3 it tests 2, 1, 0 and stops at i = 0.
    for (std::size_t i = to; i > from; --i) {
        if (items[i - 1].is_selectable()) {
            return i - 1;
        }
    }
    return std::nullopt;
}

ui::StyleRefinement apply_hook(const ui::StyleFunction& hook, ui::StyleRefinement style, ui::App& app) {
    return hook ? hook(std::move(style), app) : style;
}

}  // namespace

vertical_scrollbar::VerticalScrollbarStyle default_menu_scrollbar_style() {
    vertical_scrollbar::VerticalScrollbarStyle style;
    style.edge_fade_color.reset();
    style.width = 5;
    style.inset = 1;
    style.min_thumb_height = 24;
    style.thumb_color = ui::Hsla{0, 0, 128.0f / 255.0f, 38.0f / 255.0f};
    style.thumb_hover_color = ui::Hsla{0, 0, 128.0f / 255.0f, 64.0f / 255.0f};
    style.thumb_active_color = ui::Hsla{0, 0, 128.0f / 255.0f, 89.0f / 255.0f};
    return style;
}

ContextMenuView::ContextMenuView(SharedItems items, std::optional<ContextMenuStyle> menu_style,
                                 popover::PopoverOptions options, ui::Window& window, Cx& cx)
    : items_(std::move(items)), menu_style_(std::move(menu_style)), options_(options) {
    focus_handle_.tab_stop(true);
    // The callback holds the view weakly, so the subscription stored in the view does not keep its
    // own owner alive.
    blur_subscription_ = window.on_blur(focus_handle_, [weak = cx.weak_entity()](ui::Window&, ui::App& app) {
        weak.update(app, [](ContextMenuView& view, Cx& c) { view.request_dismiss(c); });
    });
}

ui::Entity<ContextMenuView> ContextMenuView::create(SharedItems items, std::optional<ContextMenuStyle> menu_style,
                                                    popover::PopoverOptions options, ui::Window& window, ui::App& app) {
    return app.make_entity<ContextMenuView>(
        [&](Cx& cx) { return ContextMenuView(std::move(items), std::move(menu_style), options, window, cx); });
}

// Looks past the selection first and then over the whole list, which gives the wrap-around. With
// three selectable rows and row 2 selected, start is 3, the first range is empty and the second
// search returns row 0.
void ContextMenuView::select_next(Cx& cx) {
    const auto& items = *items_;
    const std::size_t start = selected_ ? *selected_ + 1 : 0;
    std::optional<std::size_t> next = first_selectable(items, std::min(start, items.size()), items.size());
    if (!next) {
        next = first_selectable(items, 0, items.size());
    }
    set_selected_index(next, cx);
}

// Here the selected index is the exclusive end of the first search. From row 0 that range is empty
// and the second search wraps to the last selectable row; with nothing selected the first search
// already starts from the end.
void ContextMenuView::select_previous(Cx& cx) {
    const auto& items = *items_;
    const std::size_t start = selected_ ? std::min(*selected_, items.size()) : items.size();
    std::optional<std::size_t> previous = last_selectable(items, 0, start);
    if (!previous) {
        previous = last_selectable(items, 0, items.size());
    }
    set_selected_index(previous, cx);
}

void ContextMenuView::select_first(Cx& cx) { set_selected_index(first_selectable(*items_, 0, items_->size()), cx); }

void ContextMenuView::select_last(Cx& cx) { set_selected_index(last_selectable(*items_, 0, items_->size()), cx); }

// A real change notifies once, and an unchanged index costs neither a scroll nor a redraw. None
// clears the selection, which is what the select methods pass when no item can be chosen.
void ContextMenuView::set_selected_index(std::optional<std::size_t> index, Cx& cx) {
    if (!index) {
        if (selected_) {
            selected_.reset();
            cx.notify();
        }
        return;
    }
    if (selected_ == index) {
        return;
    }
    selected_ = index;
    scroll_into_view(*index);
    cx.notify();
}

void ContextMenuView::scroll_into_view(std::size_t index) {
    // An item's index is also its child index in the scroll handle because render adds one row per
    // item, labels and separators included.
    const std::optional<ui::Bounds> child = scroll_handle_.bounds_for_item(index);
    if (!child) {
        scroll_handle_.scroll_to_item(index);
        return;
    }
    // The handle keeps its children where they are drawn (scrolled); the arithmetic wants them unscrolled.
    const ui::Point<float> offset = scroll_handle_.offset();
    const ui::Bounds viewport = scroll_handle_.bounds();
    const float top = child->top();
    const float bottom = child->bottom();
    float next = offset.y;
    // With a margin of 4, a viewport top of 100, offset -50 and a drawn top of 90, the unscrolled
    // top is 140 and next becomes 104 - 140 = -36, which draws the row at 104. The top edge is
    // tested first, so it wins when a row is too tall to fit.
    if (top < viewport.top() + kScrollMargin) {
        next = viewport.top() + kScrollMargin - (top - offset.y);
    } else if (bottom > viewport.bottom() - kScrollMargin) {
        next = viewport.bottom() - kScrollMargin - (bottom - offset.y);
    }
    // std::clamp needs a lower bound no greater than the upper one, hence the floor of 0 before
    // negating.
    const float max_offset = std::max(0.0f, scroll_handle_.max_offset().height);
    next = std::clamp(next, -max_offset, 0.0f);
    if (next != offset.y) {
        scroll_handle_.set_offset({offset.x, next});
    }
}

// Returns whether the key belongs to the menu, not whether it changed something: Enter with no
// selection still returns true, and the key handler in render then stops the event.
bool ContextMenuView::handle_navigation_keystroke(const ui::KeyDownEvent& keystroke, ui::Window& window, Cx& cx) {
    const std::string& key = keystroke.key;
    // Shift+Tab has to be tested before the plain tab case below, which does not look at
    // modifiers.
    if (key == "up" || (key == "tab" && keystroke.modifiers.shift)) {
        select_previous(cx);
    } else if (key == "down" || key == "tab") {
        select_next(cx);
    } else if (key == "home") {
        select_first(cx);
    } else if (key == "end") {
        select_last(cx);
    } else if (key == "enter" || key == "space" || keystroke.key_char == " ") {
        if (selected_) {
            activate(*selected_, window, cx);
        }
    } else if (key == "escape") {
        request_dismiss(cx);
    } else {
        return false;
    }
    return true;
}

// Keyboard and mouse both end here; a label, a separator, a disabled entry or one without a
// handler is ignored.
void ContextMenuView::activate(std::size_t index, ui::Window& window, Cx& cx) {
    if (index >= items_->size() || !(*items_)[index].is_selectable()) {
        return;
    }
    // The handler is copied out of the entry so that the deferred call does not depend on the view
    // or its items still being there. It runs before dismissal is requested, and the view is
    // reached weakly because the handler may have caused it to go away.
    EntryHandler handler = (*items_)[index].entry()->handler();
    cx.defer([handler = std::move(handler), window = window.handle(), weak = cx.weak_entity()](ui::App& app) {
        window.update(app, [&](ui::Window& w, ui::App& a) { handler(w, a); });
        weak.update(app, [](ContextMenuView& view, Cx& c) { view.request_dismiss(c); });
    });
}

// The flag makes repeated requests harmless: activation followed by a blur starts one timer and
// one fade. The notification is needed because render is what turns the flag into the fade towards
// 0.
void ContextMenuView::request_dismiss(Cx& cx) {
    if (dismissing_) {
        return;
    }
    dismissing_ = true;
    dismiss_task_ = spawn_dismiss_task(cx);
    cx.notify();
}

// Emitting is put off by kDismissDelay so that the view can draw its fade. The task holds only a
// weak handle across the wait, so it does not keep the view alive.
ui::Task<void> ContextMenuView::spawn_dismiss_task(Cx& cx) {
    return cx.spawn([](ui::WeakEntity<ContextMenuView> weak, ui::App& app) -> ui::Task<void> {
        co_await ui::Timer::after(kDismissDelay);
        weak.update(app, [](ContextMenuView& view, Cx& c) {
            if (view.dismissing_) {
                view.dismiss_task_.reset();
                ui::emit_dismiss(c);
            }
        });
    });
}

// Entry styles are layered and later ones win: built-in defaults, the menu's entry hook, the
// entry's own style, then for the selected row the selection background, the menu's selected hook
// and the entry's selected style. Moving a layer changes which one can override another.
ui::AnyElement ContextMenuView::render_row(std::size_t index, Cx& cx) {
    ui::App& app = cx;
    const ContextMenuItem& item = (*items_)[index];
    const bool styled = menu_style_.has_value();
    if (const ContextMenuEntry* entry = item.entry()) {
        ui::Div row = ui::div()
                          .id(ui::ElementId("context-menu-entry", index))
                          .padding_x(ui::rems(0.5f))
                          .min_h(ui::rems(1.75f))
                          .text_size(ui::rems(0.875f))
                          .flex_row()
                          .items_center()
                          .gap(ui::rems(0.5f))
                          .flex_shrink_0()
                          .opacity(entry->is_disabled() ? 0.45f : 1.0f);
        if (entry->is_disabled()) {
            row.cursor(ui::Cursor::not_allowed);
        }
        row.disabled_attribute(entry->is_disabled());
        for (const auto& build : entry->children()) {
            row.child(build());
        }
        for (const auto& build : entry->dyn_children()) {
            row.child(build(app));
        }
        ui::StyleRefinement look = row.style();
        if (styled) {
            look = apply_hook(menu_style_->entry, std::move(look), app);
        }
        look.refine(entry->base_style());
        if (selected_ == index) {
            look.background = ui::Background::color(ui::Hsla{0, 0, 0, 0.08f});
            if (styled) {
                look = apply_hook(menu_style_->entry_selected, std::move(look), app);
            }
            look.refine(entry->selected_refinement());
        }
        row.style() = std::move(look);
        // An enabled entry without a handler is drawn at full opacity but gets neither hover look
        // nor click, matching the rows that keyboard navigation skips.
        if (entry->is_selectable()) {
            ui::StyleRefinement hover;
            if (styled) {
                hover = apply_hook(menu_style_->entry_hover, std::move(hover), app);
            }
            hover.refine(entry->hover_refinement());
            row.hover(std::move(hover));
            row.on_click([weak = cx.weak_entity(), index](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                weak.update(a, [&](ContextMenuView& view, Cx& c) { view.activate(index, w, c); });
            });
        }
        return ui::AnyElement(std::move(row));
    }
    if (const ContextMenuLabel* label = item.as_label()) {
        ui::Div row = ui::div()
                          .padding_x(ui::rems(0.5f))
                          .padding_y(ui::rems(0.25f))
                          .text_size(ui::rems(0.875f))
                          .line_height(ui::LineHeight::times(1.25f))
                          .flex_shrink_0()
                          .font_weight(label->emphasized ? ui::FontWeight::semibold() : ui::FontWeight::medium())
                          .opacity(label->emphasized ? 0.8f : 0.6f)
                          .child(ui::text(label->text));
        if (styled) {
            row.style() = apply_hook(menu_style_->label, std::move(row.style()), app);
        }
        return ui::AnyElement(std::move(row));
    }
    ui::Div rule = ui::div().margin(ui::rems(0.25f)).h(ui::px(1)).flex_shrink_0().bg(ui::Hsla{0, 0, 0, 0.08f});
    if (styled) {
        rule.style() = apply_hook(menu_style_->separator, std::move(rule.style()), app);
    }
    return ui::AnyElement(std::move(rule));
}

ui::AnyElement ContextMenuView::render(ui::Window& window, Cx& cx) {
    ui::App& app = cx;
    // Ids come from the view's own focus handle, so the transition, scroll list and panel of two
    // menus are kept apart.
    const ui::ElementId own_id = ui::ElementId::focus_handle(focus_handle_.id());
    const float value =
        window.use_transition(own_id, 0, dismissing_ ? 0.0f : 1.0f, kTransitionDuration, ui::ease_out_quint);
    const float t = std::clamp(value, 0.0f, 1.0f);
    // What is left of the slide: the full distance at t = 0, a quarter of it at t = 0.75, none
    // once open. Dismissal runs the same way back as t falls to 0.
    const float d = (1 - t) * kSlideDistance;
    float margin_left = 0;
    float margin_top = 0;
    switch (options_.placement) {
        case ui::Anchor::top_left:
        case ui::Anchor::top_right:
        case ui::Anchor::top_center:
            margin_top = -d;
            break;
        case ui::Anchor::bottom_left:
        case ui::Anchor::bottom_right:
        case ui::Anchor::bottom_center:
            margin_top = d;
            break;
        case ui::Anchor::left_center:
            margin_left = d;
            break;
        case ui::Anchor::right_center:
            margin_left = -d;
            break;
    }

    vertical_scrollbar::VerticalScrollbarStyle scrollbar_style = default_menu_scrollbar_style();
    if (menu_style_ && menu_style_->scrollbar) {
        if (auto chosen = menu_style_->scrollbar(app)) {
            scrollbar_style = *chosen;
        }
    }
    const float max_height = menu_style_ && menu_style_->max_height ? *menu_style_->max_height : kDefaultMaxHeight;

    std::vector<ui::AnyElement> rows;
    rows.reserve(items_->size());
    for (std::size_t i = 0; i < items_->size(); ++i) {
        rows.push_back(render_row(i, cx));
    }
    ui::Div list = ui::div()
                       .id(ui::ElementId::child(own_id, "context-menu-scroll"))
                       .track_scroll(scroll_handle_)
                       .flex_col()
                       .padding_y(ui::rems(0.25f))
                       .max_h(ui::px(max_height))
                       .overflow_y_scroll()
                       .children(std::move(rows));
    // One metrics cell is shared by the scrollbar, the updater and the edge fades, so they work
    // from the same figures.
    vertical_scrollbar::VerticalScrollbarMetricsCell metrics = vertical_scrollbar::make_metrics_cell();
    ui::Div lane = ui::div()
                       .absolute()
                       .top(ui::px(0))
                       .right(ui::px(0))
                       .bottom(ui::px(0))
                       .w(ui::px(scrollbar_style.strip_width()))
                       .child(vertical_scrollbar::VerticalScrollbar::for_scroll_handle(own_id, scroll_handle_)
                                  .metrics(metrics)
                                  .style(scrollbar_style));
    ui::Div scroll_wrapper = vertical_scrollbar::attach_edge_fades(
        ui::div()
            .flex_col()
            .relative()
            .overflow_hidden()
            .child(std::move(list))
            .child(vertical_scrollbar::vertical_metrics_updater(metrics, scroll_handle_))
            .child(std::move(lane)),
        scrollbar_style, metrics);

    const ui::WeakEntity<ContextMenuView> weak = cx.weak_entity();
    ui::Div panel = ui::div()
                        .id(ui::ElementId::child(own_id, "context-menu-panel"))
                        .track_focus(focus_handle_)
                        .key_context("ContextMenu")
                        .on_key_down([weak](const ui::KeyDownEvent& event, ui::Window& w, ui::App& a) {
                            // Auto-repeat is dropped before the view is asked, so holding an arrow
                            // key moves one row; the held event is not stopped here.
                            if (event.is_held) {
                                return;
                            }
                            const std::optional<bool> handled = weak.update(a, [&](ContextMenuView& view, Cx& c) {
                                return view.handle_navigation_keystroke(event, w, c);
                            });
                            if (handled && *handled) {
                                w.stop_propagation();
                            }
                        })
                        .on_mouse_down(ui::MouseButton::left,
                                       [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                                           w.prevent_default();
                                           w.stop_propagation();
                                       })
                        .flex_col()
                        .overflow_hidden()
                        .min_w(ui::rems(10))
                        .border(1)
                        .border_color(ui::Hsla{0, 0, 0, 0.12f})
                        .bg(ui::Hsla{0, 0, 1, 1})
                        .rounded(ui::rems(0.375f))
                        .shadow_md()
                        .opacity(t)
                        .child(std::move(scroll_wrapper));
    // The panel hook receives the current fade opacity as part of the style, so a hook that sets
    // opacity overrides the fade. The slide margins sit on the outer element below, out of its
    // reach.
    if (menu_style_) {
        panel.style() = apply_hook(menu_style_->panel, std::move(panel.style()), app);
    }
    return ui::AnyElement(
        ui::div().flex_col().margin_left(ui::px(margin_left)).margin_top(ui::px(margin_top)).child(std::move(panel)));
}

}  // namespace ui_primitives::context_menu
