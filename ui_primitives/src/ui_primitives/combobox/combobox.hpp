/*
 * Connects three parts: a state entity that keeps the rows and the choice, a trigger element
 * rebuilt at every render, and a view built for each opening. At layout the trigger copies the
 * state's rows into the closure that makes the view, so an open popover works on the rows it was
 * given, while the current choice is read from the shared state. The view never edits its rows:
 * filtering rewrites a list of indices into them, and the highlight is a position in that list.
 * Enter and a click both go through activate_selected, which hands the choice to the state in a
 * deferred step. All closing goes through request_dismiss, which starts the fade and emits the
 * dismiss event once it has run.
 */
#pragma once
// The filterable drop-down: a trigger showing the chosen item (or a placeholder) and a chevron; a left press on it
// opens a popover with a filter input above the list of the state's rows. Typing narrows the list to the items
// whose label (else their value's display text) contains the typed text, compared after full lower-casing; up and
// down move the highlight, wrapping; Enter or a click applies the highlighted item after the current event and the
// popover closes 140 ms later. Every way of closing (a press on the trigger or outside, Escape, the filter losing
// focus, a choice) takes the same delay. The keyboard does not open it.
//
//     ComboBox<FontFamily>(ui::ElementId("font"), state).filter_placeholder("Search fonts").w_full()
//
// UI thread only.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvane_core/lib/text.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/dismiss_event.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_framework/elements/uniform_list.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/timer.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/combobox/filtering.hpp"
#include "ui_primitives/context_menu/context_menu_item.hpp"
#include "ui_primitives/context_menu/context_menu_view.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/popover/popover.hpp"
#include "ui_primitives/select/display_text.hpp"
#include "ui_primitives/select/select.hpp"
#include "ui_primitives/select/select_state.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace ui_primitives::combobox {

using select::SelectChild;
using select::SelectItem;

// Display text is required on top of the select's own demands because match_text falls back on it
// for items without a label.
template <typename T>
concept ComboValue = select::SelectValue<T> && select::HasDisplayText<T>;

// From the closing request to the dismiss event, and the opening and closing transition.
inline constexpr ui::Duration kComboDismissDelay = std::chrono::milliseconds(140);
// In pixels, and set as width, minimum and maximum alike, so a long row is cut off rather than
// widening the panel.
inline constexpr float kPopoverWidth = 210;

// The state of one combo box: its rows, the current choice and the owner's listeners.
template <ComboValue T>
class ComboBoxState {
public:
    using ChangeListener = std::function<void(T, ui::Window&, ui::App&)>;
    using ClearListener = std::function<void(ui::Window&, ui::App&)>;

    // The builder calls change this object and return it as an rvalue, so a chain ends by moving
    // the state into its final place. Rows are shown in the order they were added.
    ComboBoxState&& child(SelectItem<T> item) {
        children_.emplace_back(std::move(item));
        return std::move(*this);
    }
    // Captions and separators, for lists that group their items.
    ComboBoxState&& child(SelectChild<T> row) {
        children_.push_back(std::move(row));
        return std::move(*this);
    }
    // Called for choices made in the popover only; set_selected does not reach it, so an owner can
    // store a value from its own code without hearing an echo.
    ComboBoxState&& on_change(ChangeListener listener) {
        on_change_ = std::move(listener);
        return std::move(*this);
    }
    // Called instead of the change listener when the chosen item carries no value and clears the
    // selection.
    ComboBoxState&& on_clear(ClearListener listener) {
        on_clear_ = std::move(listener);
        return std::move(*this);
    }
    // Stores a new choice and tells the observers; an equal choice changes nothing.
    void set_selected(std::optional<T> value, ui::Context<ComboBoxState>& cx) {
        // Two empty optionals are equal as well, so clearing an already empty choice does not
        // notify either.
        if (value == selected_) {
            return;
        }
        selected_ = std::move(value);
        cx.notify();
    }

    const std::vector<SelectChild<T>>& children() const { return children_; }
    const std::optional<T>& selected() const { return selected_; }

    // A choice made in the popover: stored, observers told, then the owner's listener.
    void apply_value(T value, ui::Window& window, ui::Context<ComboBoxState>& cx) {
        // Copied, not moved, because the listener below still needs the value. There is no
        // comparison with the old choice: picking the item already selected notifies and calls the
        // listener again.
        selected_ = value;
        cx.notify();
        // The choice is stored before the listener runs, so the state already agrees with the
        // value the listener receives.
        if (on_change_) {
            on_change_(std::move(value), window, cx);
        }
    }
    // The counterpart of apply_value for an item without a value; it too notifies and calls its
    // listener when nothing was selected before.
    void apply_clear(ui::Window& window, ui::Context<ComboBoxState>& cx) {
        selected_.reset();
        cx.notify();
        if (on_clear_) {
            on_clear_(window, cx);
        }
    }

private:
    // Items, captions and separators in one sequence; the view's indices count all three kinds.
    std::vector<SelectChild<T>> children_;
    ChangeListener on_change_;
    ClearListener on_clear_;
    // Need not match any row: the trigger then has no item to look up by value, and the popover
    // highlights its first item.
    std::optional<T> selected_;
};

// The text an item is found by: its label, else its value's display text; none without either.
template <ComboValue T>
std::optional<std::string> match_text(const SelectItem<T>& item) {
    // The label hides the value from the search: an item labelled "Default" whose value displays
    // as "Inter" is found by "def" but not by "int".
    if (item.label()) {
        return *item.label();
    }
    if (item.value()) {
        return std::string(display_text(*item.value()));
    }
    // Such an item is still listed while the query is empty, and drops out as soon as something is
    // typed.
    return std::nullopt;
}

// What the trigger hands each new popover.
template <ComboValue T>
struct ComboBoxPopoverOptions {
    // The trigger keeps one set and copies it into each view, which then moves out what it needs
    // without touching the trigger's set.
    std::string filter_placeholder;
    std::string empty_text = "No results";
    // Evaluated once when the view is built; when unset, the border is black at 8% opacity.
    select::ColorFunction filter_border_color;
    std::function<float(ui::App&)> selection_corner_radius;
    // Each function in the style is optional and is applied over the defaults; without a style the
    // built-in look stands alone.
    std::optional<context_menu::ContextMenuStyle> menu_style;
};

// The open popover: the filter input, the rows it lets through and the highlighted one. A new view per opening.
template <ComboValue T>
class ComboBoxPopoverView : public ui::EventEmitter<ui::DismissEvent> {
public:
    using Cx = ui::Context<ComboBoxPopoverView>;
    using Children = std::shared_ptr<const std::vector<SelectChild<T>>>;

    // The index list has to be filled before the highlight is chosen, since the search for the
    // selected row runs over it. The filter input is made last, with callbacks that lead back into
    // this view.
    ComboBoxPopoverView(std::vector<SelectChild<T>> children, ui::Entity<ComboBoxState<T>> state,
                        ComboBoxPopoverOptions<T> options, ui::Window& window, Cx& cx)
        : children_(std::make_shared<const std::vector<SelectChild<T>>>(std::move(children))),
          state_(std::move(state)),
          menu_style_(std::move(options.menu_style)),
          empty_text_(std::move(options.empty_text)) {
        // Supplies the id from which the panel, the list and the transition take theirs. Keyboard
        // focus itself sits on the filter input's handle, the one focus_handle() returns.
        focus_handle_.tab_stop(true);
        // With no query every row is listed, so position and index are the same at the start:
        // three rows give {0, 1, 2}.
        for (std::size_t i = 0; i < children_->size(); ++i) {
            filtered_.push_back(i);
        }
        highlighted_ = initial_highlight();
        // No row has been laid out yet, so scrolling to the highlight is left to the first render.
        reveal_pending_ = highlighted_.has_value();
        const ui::Hsla border =
            options.filter_border_color ? options.filter_border_color(cx) : ui::Hsla{0, 0, 0, 0.08f};
        // The view owns the input, and the input owns these callbacks; a strong reference back to
        // the view would form a cycle that keeps both alive.
        const ui::WeakEntity<ComboBoxPopoverView> weak = cx.weak_entity();
        filter_input_ =
            cx.app().template make_entity<input::SingleLineInput>([&](ui::Context<input::SingleLineInput>& icx) {
                // Every edit rebuilds the list, and submitting the input applies the highlighted
                // row, which is why on_key_down has no case for Enter.
                input::SingleLineInput in =
                    input::SingleLineInput(icx)
                        .on_change([weak](const input::SharedText& text, ui::Window&, ui::App& app) {
                            weak.update(app, [&](ComboBoxPopoverView& view, Cx& c) {
                                view.rebuild_filterlist(text.view(), c);
                            });
                        })
                        .on_submit([weak](const input::SharedText&, ui::Window& w, ui::App& app) {
                            weak.update(app, [&](ComboBoxPopoverView& view, Cx& c) { view.activate_selected(w, c); });
                        });
                // Only the menu style and the empty text were moved out of the options above; the
                // placeholder and the corner radius are still there to be read.
                in.core.placeholder = input::SharedText(options.filter_placeholder);
                in.core.style = ui::style_refinement()
                                    .flex_shrink_0()
                                    .padding_y(ui::rems(0.25f))
                                    .padding_x(ui::rems(0.625f))
                                    .w_full()
                                    .h(ui::rems(2));
                // Holds the resolved colour by value because the function outlives this
                // constructor.
                in.core.style_fn = [border](ui::StyleRefinement style, ui::App&) {
                    return ui::StyleRefinement(
                        ui::style_refinement(std::move(style)).border_bottom(1).border_color(border));
                };
                if (options.selection_corner_radius) {
                    in.core.selection_corner_radius = options.selection_corner_radius;
                }
                return in;
            });
        // The input's own handle is kept here so that the blur listener, the panel and the popover
        // all deal with the same focus.
        filter_focus_ = filter_input_.read().core.focus_handle;
        // Losing the focus goes through request_dismiss like every other way out, so it fades too,
        // and it adds nothing when a close is already under way.
        blur_subscription_ = window.on_blur(filter_focus_, [weak](ui::Window&, ui::App& app) {
            weak.update(app, [](ComboBoxPopoverView& view, Cx& c) { view.request_dismiss(c); });
        });
    }

    // The popover focuses this two frames after opening and gives focus back when it closes holding it.
    const ui::FocusHandle& focus_handle() const { return filter_focus_; }
    // Indices into the view's rows, in ascending order.
    const std::vector<std::size_t>& filtered() const { return filtered_; }
    // A position in filtered(), not an index into the rows; filtered()[*highlighted()] gives the
    // row.
    std::optional<std::size_t> highlighted() const { return highlighted_; }
    bool dismissing() const { return dismissing_; }
    const ui::ScrollHandle& scroll_handle() const { return scroll_handle_; }

    // Narrows the list to the items matching `query` (every row for an empty query) and highlights anew.
    void rebuild_filterlist(std::string_view query, Cx& cx) {
        // Rebuilt from all rows each time rather than narrowed from the last result, so deleting a
        // character brings rows back in their original order.
        filtered_.clear();
        if (query.empty()) {
            for (std::size_t i = 0; i < children_->size(); ++i) {
                filtered_.push_back(i);
            }
        } else {
            // Lowered once for the whole pass instead of once per row.
            const std::string lowered = quorvane_core::to_lower_full(query);
            for (std::size_t i = 0; i < children_->size(); ++i) {
                // Captions and separators have no item, so any typed text removes them. A filtered
                // list therefore holds items alone, and render takes its uniform-row path.
                if (const SelectItem<T>* item = (*children_)[i].item()) {
                    if (auto text = match_text(*item); text && match_contains(*text, lowered)) {
                        filtered_.push_back(i);
                    }
                }
            }
        }
        // The old position refers to the previous list and may lie past the end of the new one, so
        // it is recomputed. The selected value wins whenever it is still listed.
        highlighted_ = initial_highlight();
        if (highlighted_) {
            reveal_item(*highlighted_);
        }
        cx.notify();
    }

    // Escape, down and up; true when the key was taken. Automatic repeats are left alone.
    bool on_key_down(const ui::KeyDownEvent& event, Cx& cx) {
        // Returning false lets the event travel on to the filter input, as it does for every key
        // not handled below.
        if (event.is_held) {
            return false;
        }
        if (event.key == "escape") {
            request_dismiss(cx);
            return true;
        }
        if (event.key != "down" && event.key != "up") {
            return false;
        }
        // Down is +1 and up is -1, in positions of the filtered list.
        const int step = event.key == "down" ? 1 : -1;
        std::optional<std::size_t> next;
        // With nothing listed there is nowhere to go; next stays empty and nothing is scrolled.
        if (filtered_.empty()) {
            highlighted_.reset();
        } else if (highlighted_) {
            // The predicate restricts the search to items, so captions and separators cannot be
            // highlighted. If the search finds nothing, the highlight stays where it is.
            next = find_selectable_relative(
                       filtered_.size(), [this](std::size_t p) { return is_item_at(p); }, *highlighted_, step)
                       .value_or(*highlighted_);
        } else {
            // Without a highlight, down begins at the top and up at the bottom. A list of captions
            // alone yields no position, and nothing becomes highlighted.
            next = step > 0 ? first_item_from_start() : last_item_from_end();
        }
        if (next) {
            highlighted_ = next;
            reveal_item(*next);
        }
        cx.notify();
        // Down and up count as taken even when the highlight did not move, which keeps them from
        // the filter input.
        return true;
    }

    // Scrolls the row at `position` into view with a 4 px margin; a row not laid out yet is scrolled to at the
    // next layout.
    void reveal_item(std::size_t position) {
        // The position counts filtered rows, the same order in which render hands them to the
        // scroll handle.
        const std::optional<ui::Bounds> row = scroll_handle_.bounds_for_item(position);
        if (!row) {
            scroll_handle_.scroll_to_item(position);
            return;
        }
        // The handle reports rows where they are drawn; the arithmetic wants them unscrolled.
        const ui::Point<float> offset = scroll_handle_.offset();
        const ui::Bounds viewport = scroll_handle_.bounds();
        // Subtracting the offset undoes the scroll: with an offset of -100, a row drawn at 50 lies
        // at 50 - (-100) = 150 in the unscrolled list. An empty result leaves the offset alone,
        // and the horizontal offset is carried over as it is.
        if (const auto next = reveal_offset(offset.y, row->top() - offset.y, row->size.height, viewport.top(),
                                            viewport.size.height, scroll_handle_.max_offset().height)) {
            scroll_handle_.set_offset({offset.x, *next});
        }
    }

    // Starts the delayed close; later calls do nothing.
    void request_dismiss(Cx& cx) {
        // One close can be requested twice, for instance by a choice and then by the filter losing
        // focus. Without this test the second request would replace the task and start the delay
        // over.
        if (dismissing_) {
            return;
        }
        // Never goes back to false: a view that has begun to close cannot be reopened, and the
        // next opening builds another.
        dismissing_ = true;
        dismiss_task_.reset();
        // Holds the view weakly, so if it is gone before the delay ends, the update finds nothing
        // and no event is emitted.
        dismiss_task_ = cx.spawn([](ui::WeakEntity<ComboBoxPopoverView> weak, ui::App& app) -> ui::Task<void> {
            co_await ui::Timer::after(kComboDismissDelay);
            weak.update(app, [](ComboBoxPopoverView& view, Cx& c) {
                if (view.dismissing_) {
                    view.dismiss_task_.reset();
                    ui::emit_dismiss(c);
                }
            });
        });
        // Needed for the fade: the next render sees dismissing_ and turns the transition's target
        // to 0.
        cx.notify();
    }

    // Applies the highlighted item after the current event (its value, or clearing) and starts closing; nothing
    // without a highlighted item.
    void activate_selected(ui::Window& window, Cx& cx) {
        // Covers both an absent highlight and a position beyond the current list.
        if (!highlighted_ || *highlighted_ >= filtered_.size()) {
            return;
        }
        // From here on the number is an index into the rows: with filtered_ {2, 5} and the
        // highlight at 1, the row is 5.
        const std::size_t index = filtered_[*highlighted_];
        if (index >= children_->size()) {
            return;
        }
        const SelectItem<T>* item = (*children_)[index].item();
        if (!item) {
            return;
        }
        // An item with neither a value nor the clearing mark tells the state nothing, yet still
        // closes the popover.
        if (item->value() || item->clears_selection()) {
            // The closure runs after this call has returned, so it takes a window handle rather
            // than the reference, and its own copy of the value rather than a pointer into the
            // rows. The view is held weakly: should it be gone by then, the choice is not applied.
            cx.defer([window = window.handle(), weak = cx.weak_entity(), state = state_,
                      value = item->value()](ui::App& app) {
                window.update(app, [&](ui::Window& w, ui::App& a) {
                    weak.update(a, [&](ComboBoxPopoverView&, Cx& c) {
                        state.update(c, [&](ComboBoxState<T>& s, ui::Context<ComboBoxState<T>>& sc) {
                            // The value takes precedence: an item that has one and is also marked
                            // as clearing sets the value.
                            if (value) {
                                s.apply_value(*value, w, sc);
                            } else {
                                s.apply_clear(w, sc);
                            }
                        });
                    });
                });
            });
        }
        // Comes after the deferral is queued; the view stays alive through the delay, which leaves
        // the deferred update a view to run on.
        request_dismiss(cx);
    }

    // Rebuilds the whole panel from the current fields, which is why each method that changes what
    // is shown ends with a notify.
    ui::AnyElement render(ui::Window& window, Cx& cx) {
        ui::App& app = cx;
        const ui::ElementId own_id = ui::ElementId::focus_handle(focus_handle_.id());
        if (reveal_pending_) {
            // Cleared before scheduling, so only the first render asks for the scroll. It waits
            // for the next frame because the row's bounds exist only after a layout.
            reveal_pending_ = false;
            if (highlighted_) {
                window.on_next_frame([weak = cx.weak_entity(), position = *highlighted_](ui::Window&, ui::App& a) {
                    weak.update(a, [&](ComboBoxPopoverView& view, Cx&) { view.reveal_item(position); });
                });
            }
        }
        // Starts at 0 and heads for 1 on opening, then for 0 once closing has begun. Its duration
        // equals the dismiss delay, so the fade is over about when the dismiss event is emitted.
        const float value =
            window.use_transition(own_id, 0, dismissing_ ? 0.0f : 1.0f, kComboDismissDelay, ui::ease_out_quint);
        // Holds the progress within 0 to 1, since it is used as an opacity and as a factor for the
        // slide.
        const float p = std::clamp(value, 0.0f, 1.0f);
        // The fallback applies both when there is no style and when the style sets no height.
        const float max_height =
            menu_style_ && menu_style_->max_height ? *menu_style_->max_height : context_menu::kDefaultMaxHeight;
        const ui::WeakEntity<ComboBoxPopoverView> weak = cx.weak_entity();
        ui::Div panel = ui::div()
                            .flex_col()
                            .w(ui::px(kPopoverWidth))
                            .min_w(ui::px(kPopoverWidth))
                            .max_w(ui::px(kPopoverWidth))
                            .max_h(ui::px(max_height))
                            .bg(ui::Hsla{0, 0, 1, 1})
                            .border(1)
                            .border_color(ui::Hsla{0, 0, 0, 0.12f})
                            .rounded(ui::rems(0.375f))
                            .shadow_md()
                            .overflow_hidden()
                            .opacity(p);
        // The function receives the style with the fade's opacity already in it; one that returns
        // a fresh style instead of refining this one loses the fade.
        if (menu_style_ && menu_style_->panel) {
            panel.style() = menu_style_->panel(std::move(panel.style()), app);
        }
        // Keys are captured on the panel, before they reach the filter input inside it, so up,
        // down and Escape can be taken from the text field.
        panel.id(ui::ElementId::child(own_id, "combobox-panel"))
            .track_focus(filter_focus_)
            .key_context("ComboBoxPopover")
            .capture_key_down([weak](const ui::KeyDownEvent& event, ui::Window& w, ui::App& a) {
                const std::optional<bool> taken =
                    weak.update(a, [&](ComboBoxPopoverView& view, Cx& c) { return view.on_key_down(event, c); });
                // The result is empty when the view no longer exists; the key then passes on
                // untouched.
                if (taken && *taken) {
                    w.stop_propagation();
                }
            });
        // Added whatever the list holds, so a query without results can still be edited.
        panel.child(ui::AnyElement(ui::view(filter_input_)));
        if (filtered_.empty()) {
            ui::Div message = ui::div()
                                  .w_full()
                                  .padding_x(ui::rems(0.5f))
                                  .padding_y(ui::rems(0.25f))
                                  .text_size(ui::rems(0.875f))
                                  .opacity(0.5f)
                                  .child(ui::text(empty_text_));
            // The message goes through the same entry style as the item rows, and so follows the
            // theme with them.
            if (menu_style_ && menu_style_->entry) {
                message.style() = menu_style_->entry(std::move(message.style()), app);
            }
            panel.child(ui::AnyElement(ui::div()
                                           .id(ui::ElementId::child(own_id, "combobox-empty"))
                                           .w_full()
                                           .padding_x(ui::px(4))
                                           .padding_bottom(ui::rems(0.25f))
                                           .child(ui::AnyElement(std::move(message)))));
        } else {
            vertical_scrollbar::VerticalScrollbarStyle scrollbar_style = context_menu::default_menu_scrollbar_style();
            if (menu_style_ && menu_style_->scrollbar) {
                // The style's function may decline by returning nothing, in which case the default
                // scrollbar stays.
                if (auto chosen = menu_style_->scrollbar(app)) {
                    scrollbar_style = *chosen;
                }
            }
            const ui::ElementId list_id = ui::ElementId::child(own_id, "combobox-scroll");
            // The list gets the panel's limit less 32 px, but not under 64: a limit of 300 gives
            // 268, one of 80 gives 64.
            const float list_max_height = std::max(max_height - 32, 64.0f);
            ui::Div list =
                ui::div().id(list_id).w_full().flex_col().padding_top(ui::px(4)).max_h(ui::px(list_max_height));
            // Decides how the rows are laid out. A single caption or separator in the list is
            // enough to take the other branch.
            if (std::all_of(filtered_.begin(), filtered_.end(),
                            [this](std::size_t index) { return (*children_)[index].item() != nullptr; })) {
                // Items alone are rows of one height: only those in view are built and laid out (a list of font
                // families runs to hundreds). The height is the one measured at the last frame, or the rows' own
                // 1.75 rem before the first.
                const float row_height = scroll_handle_.state().uniform_item_height.value_or(1.75f * window.rem_size());
                // A list that fits keeps its 4 px below the last row; a longer one runs to the panel's edge, as
                // the rows of a scrolled list do.
                const float all_rows = row_height * static_cast<float>(filtered_.size());
                // The 8 is the 4 px of padding above plus the 4 below. With rows of 28 px and a
                // limit of 268, nine rows need 252 + 8 = 260 and fit; ten need 288 and do not, so
                // the rows get 268 - 4 = 264 beneath the top padding.
                const bool fits = all_rows + 8 <= list_max_height;
                const float rows_height = fits ? all_rows : list_max_height - 4;
                if (fits) {
                    list.padding_bottom(ui::px(4));
                }
                list.child(ui::AnyElement(
                    ui::uniform_list(ui::ElementId::child(own_id, "combobox-rows"), filtered_.size(),
                                     [weak](std::size_t start, std::size_t end, ui::Window&, ui::App& a) {
                                         std::vector<ui::AnyElement> rows;
                                         // The callback is run by the list, not by render, so it
                                         // looks the view up again and gives no rows if it is
                                         // gone.
                                         if (const auto strong = weak.upgrade()) {
                                             const ComboBoxPopoverView& view = strong->read();
                                             // The range is checked against the list as it is now,
                                             // because the row count was fixed when the element
                                             // was built.
                                             for (std::size_t p = start; p < end && p < view.filtered_.size(); ++p) {
                                                 rows.push_back(view.render_row(p, a, weak));
                                             }
                                         }
                                         return rows;
                                     })
                        .track_scroll(scroll_handle_)
                        .w_full()
                        .h(ui::px(rows_height))));
            } else {
                // Captions and separators have heights of their own: every row is laid out, and the handle
                // forgets the uniform rows it may have held.
                scroll_handle_.state().uniform_item_height.reset();
                std::vector<ui::AnyElement> rows;
                rows.reserve(filtered_.size());
                for (std::size_t i = 0; i < filtered_.size(); ++i) {
                    rows.push_back(render_row(i, app, weak));
                }
                // Here the div itself scrolls and reports to the handle; in the other branch the
                // uniform list does so.
                list.track_scroll(scroll_handle_)
                    .overflow_y_scroll()
                    .padding_bottom(ui::px(4))
                    .children(std::move(rows));
            }
            panel.child(
                ui::AnyElement(vertical_scrollbar::VerticalScrollbarExt::with_vertical_scrollbar_style_and_gutter(
                                   std::move(list), own_id, scroll_handle_, scrollbar_style, window, app)
                                   .w_full()));
        }
        // The panel slides by its top margin: -6 px at progress 0, -3 at 0.5 and 0 when fully
        // open, and back up while closing.
        return ui::AnyElement(
            ui::div().flex_col().margin_top(ui::px(-6 * (1 - p))).child(ui::AnyElement(std::move(panel))));
    }

private:
    // The range test comes first and guards the lookup, so any position may be asked about.
    bool is_item_at(std::size_t position) const {
        return position < filtered_.size() && (*children_)[filtered_[position]].item() != nullptr;
    }
    std::optional<std::size_t> first_item_from_start() const {
        for (std::size_t p = 0; p < filtered_.size(); ++p) {
            if (is_item_at(p)) return p;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> last_item_from_end() const {
        // Counts one past the position looked at, since an unsigned counter could not go below
        // zero to end the loop. An empty list skips it entirely.
        for (std::size_t p = filtered_.size(); p > 0; --p) {
            if (is_item_at(p - 1)) return p - 1;
        }
        return std::nullopt;
    }
    // The row of the selected value when it is listed, else the first item.
    std::optional<std::size_t> initial_highlight() const {
        // Read from the shared state at each call, so a choice changed from outside counts at the
        // next rebuild.
        const std::optional<T>& selected = state_.read().selected();
        if (selected) {
            for (std::size_t p = 0; p < filtered_.size(); ++p) {
                const SelectItem<T>* item = (*children_)[filtered_[p]].item();
                // An item without a value is passed over, and when two items share the value the
                // first one listed is taken.
                if (item && item->value() && *item->value() == *selected) {
                    return p;
                }
            }
        }
        // Reached when nothing is selected or the selected row was filtered out; none if the list
        // holds no item.
        return first_item_from_start();
    }

    // Serves both layouts. The position must be below filtered_.size(), which both callers see to,
    // as the lookup does not check it.
    ui::AnyElement render_row(std::size_t position, ui::App& app,
                              const ui::WeakEntity<ComboBoxPopoverView>& weak) const {
        const SelectChild<T>& child = (*children_)[filtered_[position]];
        const bool styled = menu_style_.has_value();
        if (const SelectItem<T>* item = child.item()) {
            // The fixed height of 1.75 rem, which may not shrink, gives items the equal height the
            // uniform list relies on. It has to agree with the 1.75 used in render before a height
            // has been measured.
            ui::Div content = ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(ui::rems(0.5f))
                                  .h(ui::rems(1.75f))
                                  .padding_x(ui::rems(0.5f))
                                  .text_size(ui::rems(0.875f))
                                  .overflow_hidden()
                                  .truncate()
                                  .w_full()
                                  .flex_shrink_0()
                                  .children(item->build_children(app));
            ui::Div row = ui::div().id(ui::ElementId("combobox-item", position)).w_full().padding_x(ui::px(4));
            // Later layers win: the theme's entry style, then the item's own style, then the
            // highlight's background, and last the theme's style for the highlighted entry.
            if (styled && menu_style_->entry) {
                row.style() = menu_style_->entry(std::move(row.style()), app);
            }
            row.style().refine(item->own_style());
            if (highlighted_ == position) {
                row.bg(ui::Hsla{0, 0, 0, 0.08f});
                if (styled && menu_style_->entry_selected) {
                    row.style() = menu_style_->entry_selected(std::move(row.style()), app);
                }
            }
            row.on_hover([weak, position](bool hovered, ui::Window&, ui::App& a) {
                // Leaving a row does not clear the highlight, so Enter still applies the last row
                // pointed at.
                if (!hovered) {
                    return;
                }
                weak.update(a, [&](ComboBoxPopoverView& view, Cx& c) {
                    // Notifies only on a real change, which avoids a render when the pointer
                    // enters the row already highlighted.
                    if (view.highlighted_ != position) {
                        view.highlighted_ = position;
                        c.notify();
                    }
                });
            });
            row.on_click([weak, position](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                weak.update(a, [&](ComboBoxPopoverView& view, Cx& c) {
                    // activate_selected works from the highlight, so it is set first; the click
                    // then applies this row even if no hover came before it.
                    view.highlighted_ = position;
                    view.activate_selected(w, c);
                });
            });
            return ui::AnyElement(std::move(row).child(ui::AnyElement(std::move(content))));
        }
        // Captions get no id, hover or click handler, so the pointer can neither highlight nor
        // apply them.
        if (const auto* label = child.as_label()) {
            ui::Div outer = ui::div().w_full().padding_x(ui::px(4));
            if (styled && menu_style_->label) {
                outer.style() = menu_style_->label(std::move(outer.style()), app);
            }
            return ui::AnyElement(std::move(outer).child(ui::AnyElement(
                ui::div()
                    .w_full()
                    .padding_x(ui::rems(0.5f))
                    .padding_y(ui::rems(0.25f))
                    .text_size(ui::rems(0.875f))
                    .font_weight(label->emphasized ? ui::FontWeight::semibold() : ui::FontWeight::medium())
                    .opacity(label->emphasized ? 0.8f : 0.6f)
                    .flex_shrink_0()
                    .child(ui::text(label->text)))));
        }
        // What is neither an item nor a caption is a separator: a 1 px line with padding around
        // it.
        ui::Div outer = ui::div().w_full().padding_x(ui::px(4)).padding_y(ui::rems(0.375f));
        if (styled && menu_style_->separator) {
            outer.style() = menu_style_->separator(std::move(outer.style()), app);
        }
        return ui::AnyElement(std::move(outer).child(ui::AnyElement(
            ui::div().w_full().margin(ui::rems(0.25f)).h(ui::px(1)).bg(ui::Hsla{0, 0, 0, 0.08f}).flex_shrink_0())));
    }

    // Constant for the life of the view, which is what keeps the indices in filtered_ valid.
    Children children_;
    // A strong reference: the state lives at least as long as the open view.
    ui::Entity<ComboBoxState<T>> state_;
    std::optional<context_menu::ContextMenuStyle> menu_style_;
    std::string empty_text_;
    ui::Entity<input::SingleLineInput> filter_input_;
    ui::FocusHandle filter_focus_;
    // Maps a shown position to a row index. Searching for "b" in the rows caption, "A", "B" leaves
    // {2}, with the highlight at position 0.
    std::vector<std::size_t> filtered_;
    ui::FocusHandle focus_handle_;
    // One handle shared by the list, its scrollbar and reveal_item, so all three work on the same
    // offset.
    ui::ScrollHandle scroll_handle_;
    std::optional<ui::Task<void>> dismiss_task_;
    ui::Subscription blur_subscription_;
    // Empty, or the position of an item in filtered_; it has to be set anew whenever that list
    // changes.
    std::optional<std::size_t> highlighted_;
    bool dismissing_ = false;
    bool reveal_pending_ = false;
};

// The combo box built anew at every render of its owner.
template <ComboValue T>
class ComboBox : public ui::Element, public ui::Styled<ComboBox<T>> {
public:
    using View = ComboBoxPopoverView<T>;
    using Handle = popover::PopoverHandle<View>;

    // The state entity belongs to the owner and has to outlast a single render; the element only
    // refers to it.
    ComboBox(button::ButtonIdentity identity, ui::Entity<ComboBoxState<T>> state)
        : identity_(std::move(identity)), state_(std::move(state)) {}

    ComboBox&& placeholder(std::string text) {
        placeholder_ = std::move(text);
        return std::move(*this);
    }
    template <typename F>
    ComboBox&& placeholder_color(F f) {
        // Wraps any callable whose result converts to a colour, so a theme lookup can be passed as
        // it is. It is evaluated at each layout of the trigger.
        placeholder_color_ = [f = std::move(f)](ui::App& app) { return ui::Hsla(f(app)); };
        return std::move(*this);
    }
    ComboBox&& menu_style(context_menu::ContextMenuStyle style) {
        options_.menu_style = std::move(style);
        return std::move(*this);
    }
    template <typename F>
    ComboBox&& chevron_color(F f) {
        chevron_color_ = [f = std::move(f)](ui::App& app) { return ui::Hsla(f(app)); };
        return std::move(*this);
    }
    template <typename F>
    ComboBox&& filter_border_color(F f) {
        options_.filter_border_color = [f = std::move(f)](ui::App& app) { return ui::Hsla(f(app)); };
        return std::move(*this);
    }
    ComboBox&& selection_corner_radius(std::function<float(ui::App&)> f) {
        options_.selection_corner_radius = std::move(f);
        return std::move(*this);
    }
    ComboBox&& filter_placeholder(std::string text) {
        options_.filter_placeholder = std::move(text);
        return std::move(*this);
    }
    ComboBox&& empty_text(std::string text) {
        options_.empty_text = std::move(text);
        return std::move(*this);
    }
    ComboBox&& autofocus(bool autofocus) {
        autofocus_ = autofocus;
        return std::move(*this);
    }
    // The trigger's look while it holds the focus (reached with Tab: a press never focuses it), over its own.
    ComboBox&& focus(ui::StyleRefinement style) {
        base_.focus(std::move(style));
        return std::move(*this);
    }

    // Gives the inherited style setters the trigger's style to write to, so w_full() on the combo
    // box widens the trigger and not the popover.
    ui::StyleRefinement& style() { return base_.style(); }
    const Handle& popover() const { return popover_; }

    // Does all the building, then lays the result out. It moves base_ and the options' closures
    // into the built element, so it runs once per element, and before prepaint and paint.
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        auto [handle, id] = select::resolve_identity(identity_, window);
        if (autofocus_) {
            select::focus_in_two_frames(handle, window);
        }
        const ComboBoxState<T>& read = state_.read();
        const std::optional<T> selected = read.selected();
        // Copies, because the rows are handed to the popover's closure below, which may run long
        // after this layout.
        std::vector<SelectChild<T>> children = read.children();

        base_.id(id).track_focus(handle).key_context("ComboBox").flex().items_center().gap(ui::rems(0.25f));
        // A press never moves the focus onto the trigger and it does not go further than the toggle.
        base_.on_mouse_down(ui::MouseButton::left,
                            [popover = popover_](const ui::MouseDownEvent&, ui::Window& w, ui::App& a) {
                                w.prevent_default();
                                popover.toggle(w, a);
                            });
        base_.on_click([](const ui::ClickEvent&, ui::Window&, ui::App&) {});

        // May be null. It is used only in the lines just below, before the rows are moved into the
        // content closure.
        const SelectItem<T>* shown = select::SelectState<T>::find_displayed(children, selected);
        // The value shown is one line, as in any control: it keeps its width rather than break between its words.
        if (shown) {
            ui::Div value = ui::div().flex().flex_row().items_center().whitespace_nowrap();
            value.children(shown->build_children(app));
            base_.child(ui::AnyElement(std::move(value)));
        } else {
            ui::Div placeholder = ui::div().whitespace_nowrap();
            // Without a colour function the placeholder keeps the text colour it inherits.
            if (placeholder_color_) {
                placeholder.text_color(placeholder_color_(app));
            }
            base_.child(ui::AnyElement(std::move(placeholder).child(ui::AnyElement(ui::text(placeholder_)))));
        }
        base_.child(ui::AnyElement(select::select_chevron(chevron_color_, app)));

        popover::PopoverOptions options;
        // The popover's top centre meets the trigger's bottom centre, shifted down by 2 px.
        options.placement = ui::Anchor::top_center;
        options.anchor_point = ui::Anchor::bottom_center;
        options.offset = ui::Point<float>{0, 2};
        popover::PopoverAnchor<View> anchor(ui::ElementId(id.to_string() + "-combobox-popover"));
        // Out of the flow, so the anchor takes no space in the trigger's row beside the value and
        // the chevron.
        anchor.absolute();
        // A request to close goes to the view's request_dismiss instead of removing it outright,
        // which gives the closing fade time to run. The content closure passes copies of its rows
        // and options, so it can build a view for more than one opening.
        base_.child(ui::AnyElement(std::move(anchor)
                                       .handle(popover_)
                                       .options(options)
                                       .request_close([](const ui::Entity<View>& view, ui::App& a) {
                                           view.update(a, [](View& v, typename View::Cx& c) { v.request_dismiss(c); });
                                       })
                                       .content([children = std::move(children), state = state_, opts = options_](
                                                    ui::Window& w, ui::App& a) -> std::optional<ui::Entity<View>> {
                                           return a.make_entity<View>([&](typename View::Cx& cx) {
                                               return View(children, state, opts, w, cx);
                                           });
                                       })));

        // base_ is moved from here; style changes made to the combo box after this point no longer
        // have any effect.
        built_ = ui::AnyElement(popover::BoundsTracker(popover_, ui::AnyElement(std::move(base_))));
        return built_.request_layout(window, app);
    }
    // The built tree does the work in both later phases; it is there only after request_layout.
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.prepaint(window, app); }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.paint(window, app); }

private:
    button::ButtonIdentity identity_;
    ui::Entity<ComboBoxState<T>> state_;
    Handle popover_;
    ui::Div base_;
    std::string placeholder_;
    select::ColorFunction placeholder_color_;
    select::ColorFunction chevron_color_;
    ComboBoxPopoverOptions<T> options_;
    bool autofocus_ = false;
    ui::AnyElement built_;
};

}  // namespace ui_primitives::combobox
