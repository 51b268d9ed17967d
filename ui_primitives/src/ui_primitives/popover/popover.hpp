#pragma once
// Popovers: content shown beside a trigger or a point of the window until it dismisses itself.
//
// `PopoverHandle<V>` is the small shared object through which owners open, close and query one popover; clones
// share everything. `PopoverAnchor<V>`, placed by the owner in its tree every frame, connects the handle to the
// content builder and the close request, lays out the trigger and, while open, draws the content view in the
// popover layer (deferred, priority 1) at the point the options name, pushed back inside the window. A
// `BoundsTracker` around a trigger tells the handle where that trigger is.
//
//     auto handle = PopoverHandle<MenuView>();
//     PopoverAnchor<MenuView>("menu").handle(handle).content([](ui::Window& w, ui::App& a) { return make(w, a); });
//     handle.show_at(pointer, window, app);
//
// The content view V renders itself, emits ui::DismissEvent when it has finished closing and offers a focus handle
// (`focus_handle()`): opening focuses it two frames later, and when it closes while holding focus, focus goes back
// to what had it before the opening. The content is built once per opening and lives until its ui::DismissEvent;
// closing from outside (a press outside it or on the trigger, `toggle`, `hide`) only asks it to close. UI thread
// only.

#include <cmath>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_framework/type_key.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/popover/popover_options.hpp"

namespace ui_primitives::popover {

template <typename V>
concept PopoverContent = ui::Render<V> && std::derived_from<V, ui::EventEmitter<ui::DismissEvent>> &&
    requires(const V& v) {
    { v.focus_handle() } -> std::convertible_to<ui::FocusHandle>;
};

// The rectangle the content is placed against (window pixels), shared by a handle and the trackers writing it.
using AnchorBoundsCell = std::shared_ptr<std::optional<ui::Bounds>>;

// The open content and the focus to give back when it closes holding the focus.
template <typename V>
struct OpenContent {
    ui::Entity<V> view;
    std::optional<ui::WeakFocusHandle> restore_focus;
};
// Occupied exactly while the popover is open; held by the handle, the anchor's element state and the dismiss
// subscription of the opening.
template <typename V>
using ContentCell = ui::SharedCell<std::optional<OpenContent<V>>>;

template <typename V>
ContentCell<V> make_content_cell() {
    return ContentCell<V>(ui::CellName{"a popover's content"});
}

template <typename V>
class PopoverHandle {
public:
    // Builds the content of one opening; none: nothing to show (the popover stays closed).
    using BuildContent = std::function<std::optional<ui::Entity<V>>(ui::Window&, ui::App&)>;
    // Asks an open content to close.
    using RequestClose = std::function<void(const ui::Entity<V>&, ui::App&)>;

    // What the anchor installs at every layout pass.
    struct State {
        BuildContent build_content;
        RequestClose request_close;
        ContentCell<V> content;
    };

    // A closed handle that no anchor serves yet.
    PopoverHandle() = default;

    bool is_open() const { return open_view().has_value(); }

    // Asks the open content to close, else opens the popover (without replacing anything). After a press on the
    // trigger that found the content already closing (an entry was chosen, say), that content counts as closed:
    // the press asks for the popover, and a new content replaces the leaving one.
    void toggle(ui::Window& window, ui::App& app) const {
        const bool pressed_while_closing = std::exchange(*pressed_while_closing_, false);
        if (const auto view = open_view(); view && pressed_while_closing && is_closing(*view, app)) {
            show_internal(window, app, true);
            return;
        }
        if (!close_open(app)) {
            show_internal(window, app, false);
        }
    }
    // Whether `view` has been asked to close and is only playing its way out, for contents that tell.
    static bool is_closing(const ui::Entity<V>& view, ui::App& app) {
        if constexpr (requires(const V& v) {
                          { v.dismissing() } -> std::convertible_to<bool>;
                      }) {
            return view.read(app).dismissing();
        } else {
            return false;
        }
    }

    // Asks the open content to close; nothing when closed.
    void hide(ui::App& app) const { close_open(app); }

    // Places the popover against a zero-size rectangle at `point` and opens it, replacing an open content.
    void show_at(ui::Point<float> point, ui::Window& window, ui::App& app) const {
        *anchor_bounds_ = ui::Bounds{point, {0, 0}};
        show_internal(window, app, true);
    }

    // Opens the popover: nothing before an anchor served the handle; an open content stays unless `replace_open`,
    // which asks it to close and shows a new one.
    void show_internal(ui::Window& window, ui::App& app, bool replace_open) const {
        const auto installed = state_.borrow();
        if (!*installed) {
            return;
        }
        const State& state = **installed;
        std::optional<ui::WeakFocusHandle> restore;
        bool inherited = false;
        std::optional<OpenContent<V>> open;
        {
            const auto content = state.content.borrow();
            open = *content;
        }
        if (open) {
            if (!replace_open) {
                return;
            }
            {
                const OpenContent<V>& replaced = *open;
                // Called with the cell released: a close that ends at once empties it (outside an update, the
                // dismiss event is delivered before this call returns).
                state.request_close(replaced.view, app);
                // Focus inside the content being replaced goes back, later, where that opening would have sent it:
                // never to the replaced content, which is about to go.
                if (auto focused = window.focused();
                    focused && window.focus_contains(replaced.view.read().focus_handle(), *focused)) {
                    restore = replaced.restore_focus;
                    inherited = true;
                }
            }
        }
        if (!inherited) {
            if (auto focused = window.focused()) {
                restore = focused->downgrade();
            }
        }
        std::optional<ui::Entity<V>> view = state.build_content(window, app);
        if (!view) {
            return;
        }
        ContentCell<V> cell = state.content;
        window
            .template subscribe<ui::DismissEvent>(
                *view, app,
                [cell, restore](ui::Entity<V> emitter, const ui::DismissEvent&, ui::Window& w, ui::App&) {
                    on_dismissed(cell, restore, emitter, w);
                })
            .detach();
        const ui::WeakFocusHandle target = ui::FocusHandle(view->read().focus_handle()).downgrade();
        window.on_next_frame([target](ui::Window& w, ui::App&) {
            w.on_next_frame([target](ui::Window& w2, ui::App&) {
                if (auto handle = target.upgrade()) {
                    w2.focus(*handle);
                }
            });
        });
        *cell.borrow_mut() = OpenContent<V>{*view, restore};
        *pressed_while_closing_ = false;
        window.refresh();
    }
    // Anchor side: a press on the trigger found the open content already closing; the click of that press opens
    // the popover anew.
    void note_press_while_closing() const { *pressed_while_closing_ = true; }

    // The rectangle the content is placed against.
    const AnchorBoundsCell& anchor_bounds() const { return anchor_bounds_; }
    // Anchor side: replaces the installed state.
    void install(State state) const { *state_.borrow_mut() = std::move(state); }
    // The open content view, if any.
    std::optional<ui::Entity<V>> open_view() const {
        const auto installed = state_.borrow();
        if (!*installed) {
            return std::nullopt;
        }
        const auto content = (*installed)->content.borrow();
        if (!content->has_value()) {
            return std::nullopt;
        }
        return (**content).view;
    }

private:
    // Asks the open content to close (with the content cell released: a close that ends at once empties it);
    // false when closed.
    bool close_open(ui::App& app) const {
        const auto installed = state_.borrow();
        if (!*installed) {
            return false;
        }
        std::optional<ui::Entity<V>> view;
        {
            const auto content = (*installed)->content.borrow();
            if (!content->has_value()) {
                return false;
            }
            view = (**content).view;
        }
        (*installed)->request_close(*view, app);
        return true;
    }

    static void on_dismissed(const ContentCell<V>& cell, const std::optional<ui::WeakFocusHandle>& restore,
                             const ui::Entity<V>& emitter, ui::Window& window) {
        const ui::FocusHandle content_focus = emitter.read().focus_handle();
        if (auto focused = window.focused(); focused && restore && window.focus_contains(content_focus, *focused)) {
            if (auto back = restore->upgrade()) {
                window.focus(*back);
            }
        }
        // A content that was replaced closes after its successor opened: it must not take the successor along.
        const auto content = cell.borrow_mut();
        if (content->has_value() && (**content).view.entity_id() == emitter.entity_id()) {
            content->reset();
        }
        window.refresh();
    }

    ui::SharedCell<std::optional<State>> state_{ui::CellName{"a popover handle's state"}};
    AnchorBoundsCell anchor_bounds_ = std::make_shared<std::optional<ui::Bounds>>();
    std::shared_ptr<bool> pressed_while_closing_ = std::make_shared<bool>(false);
};

// A wrapper that lays out, prepaints and paints one child as if alone and writes the child's bounds into a
// handle's anchor rectangle at every prepaint.
class BoundsTracker : public ui::Element {
public:
    template <typename V>
    BoundsTracker(const PopoverHandle<V>& handle, ui::AnyElement child)
        : bounds_(handle.anchor_bounds()), child_(std::move(child)) {}
    BoundsTracker(AnchorBoundsCell bounds, ui::AnyElement child)
        : bounds_(std::move(bounds)), child_(std::move(child)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    AnchorBoundsCell bounds_;
    ui::AnyElement child_;
    ui::AnyElement laid_out_;
};

namespace detail {

// The box around an open content: at least `min_width` wide, asking its content to close on any press outside it
// (in the capture phase, before anything else sees the press).
ui::AnyElement content_wrapper(ui::AnyElement content, std::optional<float> min_width,
                               std::function<void(ui::App&)> on_outside_press);

// Paint of an anchor with a trigger while its content is open: a press on the trigger asks the content to close
// and goes no further, so the trigger never reopens what the press closes. `close_open` answers false when there
// was nothing left to close (the content is already on its way out): the press then reaches the trigger, which
// opens a new content.
void consume_trigger_press(ui::Window& window, ui::HitboxId trigger, std::function<bool(ui::App&)> close_open);

}  // namespace detail

template <typename V>
class PopoverAnchor : public ui::Element, public ui::Styled<PopoverAnchor<V>> {
public:
    // Builds the trigger once per layout pass, told whether the popover is open.
    using Trigger = std::function<ui::AnyElement(ui::App&, bool is_open, PopoverHandle<V>)>;
    using BuildContent = typename PopoverHandle<V>::BuildContent;
    using RequestClose = typename PopoverHandle<V>::RequestClose;

    PopoverAnchor() = default;
    explicit PopoverAnchor(ui::ElementId id) : id_(std::move(id)) {}

    PopoverAnchor&& handle(PopoverHandle<V> handle) {
        handle_ = std::move(handle);
        return std::move(*this);
    }
    PopoverAnchor&& trigger(Trigger trigger) {
        trigger_ = std::move(trigger);
        return std::move(*this);
    }
    PopoverAnchor&& content(BuildContent content) {
        content_ = std::move(content);
        return std::move(*this);
    }
    PopoverAnchor&& request_close(RequestClose request_close) {
        request_close_ = std::move(request_close);
        return std::move(*this);
    }
    PopoverAnchor&& options(PopoverOptions options) {
        options_ = options;
        return std::move(*this);
    }
    ui::StyleRefinement& style() { return style_; }

    std::optional<ui::ElementId> element_id() const override { return id_; }

    // Whether the anchor named `anchor_id` under the current element id path holds an open content, for owners
    // that must know before the anchor's layout pass connects their handle.
    static bool is_open_under(ui::Window& window, const ui::ElementId& anchor_id) {
        return window.with_element_id(anchor_id, [&] {
            return window.with_element_state<std::shared_ptr<ElementState>>(
                "popover-state", [](std::optional<std::shared_ptr<ElementState>> previous) {
                    std::shared_ptr<ElementState> s = previous ? *previous : std::make_shared<ElementState>();
                    const bool open = s->content.borrow()->has_value();
                    return std::pair(open, s);
                });
        });
    }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        if (!content_) {
            ui::detail::fatal("PopoverAnchor requires a content builder");
        }
        if (!id_) {
            ui::detail::fatal("PopoverAnchor requires a global id");
        }
        state_ = window.with_element_state<std::shared_ptr<ElementState>>(
            "popover-state", [](std::optional<std::shared_ptr<ElementState>> previous) {
                std::shared_ptr<ElementState> s = previous ? *previous : std::make_shared<ElementState>();
                return std::pair(s, s);
            });
        handle_.install({content_, request_close_, state_->content});
        if (const auto& tracked = *handle_.anchor_bounds()) {
            state_->tracked_bounds = *tracked;
        }
        std::vector<ui::LayoutId> children;
        // Held exclusively while the content lays out: a content that opens, closes or queries its own popover
        // while rendering is stopped here.
        bool open = false;
        {
            const auto content = state_->content.borrow_mut();
            open = content->has_value();
            if (open) {
                const ui::Entity<V> view = (**content).view;
                std::optional<float> min_width;
                if (state_->tracked_bounds) {
                    min_width = state_->tracked_bounds->size.width;
                } else if (state_->trigger_bounds) {
                    min_width = state_->trigger_bounds->size.width;
                }
                RequestClose close = request_close_;
                const PopoverHandle<V> handle = handle_;
                overlay_ = ui::AnyElement(
                    ui::deferred(ui::AnyElement(
                                     ui::anchored()
                                         .anchor(options_.placement)
                                         .offset(effective_offset(options_, window.rem_size()))
                                         .snap_to_window_with_margin(options_.window_margin)
                                         .child(detail::content_wrapper(ui::AnyElement(ui::view(view)), min_width,
                                                                        [close, view, handle](ui::App& a) {
                                                                            // Already closing: the press may be on the
                                                                            // trigger, whose click then opens the
                                                                            // popover anew.
                                                                            if (PopoverHandle<V>::is_closing(view, a)) {
                                                                                handle.note_press_while_closing();
                                                                                return;
                                                                            }
                                                                            close(view, a);
                                                                        }))))
                        .priority(1));
                // Laid out apart and sized by its content alone: the anchor's box takes no room and must not squeeze
                // it. Prepaint moves it onto its anchor point.
                const ui::LayoutId overlay_layout = overlay_.request_layout(window, app);
                window.compute_layout(overlay_layout,
                                      {ui::AvailableSpace::max_content(), ui::AvailableSpace::max_content()});
            }
        }
        if (trigger_) {
            Trigger build = std::move(trigger_);
            trigger_ = nullptr;
            trigger_element_ = build(app, open, handle_);
            children.push_back(trigger_element_.request_layout(window, app));
        }
        ui::Style box;
        box.refine(style_);
        return window.request_layout(box, children);
    }

    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
        std::optional<ui::Bounds> trigger_rect;
        if (trigger_element_) {
            trigger_element_.prepaint(window, app);
            trigger_rect = window.layout_bounds(trigger_element_.layout_id());
        }
        const std::optional<ui::Bounds> tracked = *handle_.anchor_bounds();
        if (trigger_rect) {
            state_->trigger_bounds = trigger_rect;
        }
        if (tracked) {
            state_->tracked_bounds = tracked;
        } else if (trigger_rect) {
            state_->tracked_bounds = trigger_rect;
        }
        const std::optional<ui::Bounds> anchor_rect =
            state_->tracked_bounds ? state_->tracked_bounds : state_->trigger_bounds;
        if (trigger_rect) {
            trigger_hitbox_ = window.insert_hitbox(*trigger_rect);
        }
        if (!overlay_) {
            return;
        }
        // Without any rectangle the content is shown at the anchor's own place.
        const ui::Point<float> target =
            anchor_rect ? ui::anchor_point(*anchor_rect, attached_point(options_)) : bounds.origin;
        const ui::Point<float> origin = window.layout_bounds(overlay_.layout_id()).origin;
        // Whole pixels, halves away from zero.
        const ui::Point<float> shift{std::round(target.x - origin.x), std::round(target.y - origin.y)};
        if (shift.x != 0 || shift.y != 0) {
            window.with_element_offset(shift, [&] { overlay_.prepaint(window, app); });
            return;
        }
        overlay_.prepaint(window, app);
    }

    void paint(ui::Bounds, ui::Window& window, ui::App& app) override {
        if (trigger_element_) {
            trigger_element_.paint(window, app);
        }
        if (overlay_) {
            overlay_.paint(window, app);
            if (trigger_hitbox_) {
                detail::consume_trigger_press(
                    window, *trigger_hitbox_,
                    [cell = state_->content, close = request_close_, handle = handle_](ui::App& a) {
                        std::optional<ui::Entity<V>> view;
                        if (const auto content = cell.borrow(); content->has_value()) {
                            view = (**content).view;
                        }
                        if (!view) {
                            return false;
                        }
                        if (PopoverHandle<V>::is_closing(*view, a)) {
                            handle.note_press_while_closing();
                            return false;
                        }
                        close(*view, a);
                        return true;
                    });
            }
        }
    }

private:
    struct ElementState {
        ContentCell<V> content = make_content_cell<V>();
        std::optional<ui::Bounds> trigger_bounds;
        std::optional<ui::Bounds> tracked_bounds;
    };

    static RequestClose emit_dismiss_at_once() {
        return [](const ui::Entity<V>& view, ui::App& app) {
            view.update(app, [](V&, ui::Context<V>& cx) { ui::emit_dismiss(cx); });
        };
    }

    ui::StyleRefinement style_;
    std::optional<ui::ElementId> id_;
    PopoverHandle<V> handle_;
    RequestClose request_close_ = emit_dismiss_at_once();
    Trigger trigger_;
    BuildContent content_;
    PopoverOptions options_;

    // One frame's state.
    std::shared_ptr<ElementState> state_;
    ui::AnyElement overlay_;
    ui::AnyElement trigger_element_;
    std::optional<ui::HitboxId> trigger_hitbox_;
};

}  // namespace ui_primitives::popover
