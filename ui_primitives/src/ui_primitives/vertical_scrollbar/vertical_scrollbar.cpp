/*
 * Draws an overlay scrollbar that fades in on scrolling or hover and fades out after a second
 * without activity, and turns pointer presses and drags into scroll positions. VerticalScrollbar
 * is built around state kept in the window under its id. Its element reads the metrics in
 * prepaint, advances the fade and computes the geometry; paint then draws the thumb and registers
 * the mouse handlers. Prepaint and the handlers both go through show_scrollbar and
 * schedule_auto_hide, which keep one hide task per state. Layout must come first, because it
 * creates the element that the later phases use.
 */
#include "ui_primitives/vertical_scrollbar/vertical_scrollbar.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "ui_framework/elements/animation.hpp"
#include "ui_framework/timer.hpp"

namespace ui_primitives::vertical_scrollbar {

namespace {

using namespace std::chrono_literals;

constexpr ui::Duration kFadeIn = 50ms;
constexpr ui::Duration kFadeOut = 400ms;
constexpr ui::Duration kHideAfter = 1s;
constexpr ui::Duration kShortestWait = 1ms;

// Prepaint divides the elapsed time by this and begin_visibility_animation multiplies progress by
// it, so both must take the duration for the same direction.
ui::Duration fade_duration(const ScrollbarVisibility& v) { return v.is_fade_out() ? kFadeOut : kFadeIn; }

// The hide task: waits until a second has passed since the last activity, then starts the fade-out; ends early
// when the bar is dragged, hovered or hidden meanwhile, and quietly when the state is gone. It clears its own
// handle when it ends.
ui::Task<void> hide_after_inactivity(ui::WeakEntity<VerticalScrollbarInteractionState> weak, ui::App& app) {
    while (true) {
        // Two levels of empty: the outer one means the state is gone, the inner one that the bar
        // should not hide now.
        std::optional<std::optional<ui::Duration>> delay =
            weak.update(app, [&](VerticalScrollbarInteractionState& s) -> std::optional<ui::Duration> {
                if (s.dragging() || s.hovered() || s.visibility.kind == ScrollbarVisibility::Kind::Hidden) {
                    // schedule_auto_hide does nothing while a handle is stored, so leaving it set
                    // here would stop a later hide from being scheduled.
                    s.hide_task.reset();
                    return std::nullopt;
                }
                const ui::Duration idle = app.now() - s.last_activity;
                // An idle time of 0.3 s leaves 0.7 s to wait; 5 s idle, as after a long hover,
                // leaves the 1 ms minimum.
                return std::max(idle >= kHideAfter ? ui::Duration::zero() : kHideAfter - idle, kShortestWait);
            });
        if (!delay || !*delay) {
            co_return;
        }
        co_await ui::Timer::after(**delay);
        std::optional<bool> done = weak.update(
            app, [&](VerticalScrollbarInteractionState& s, ui::Context<VerticalScrollbarInteractionState>& cx) {
                if (s.dragging() || s.hovered() || s.visibility.kind == ScrollbarVisibility::Kind::Hidden) {
                    s.hide_task.reset();
                    return true;
                }
                // Activity moves last_activity and does not restart the timer. With scrolling at 0
                // s and 0.6 s, the task wakes at 1 s, finds 0.4 s idle and goes round again for
                // the other 0.6 s.
                if (app.now() - s.last_activity >= kHideAfter) {
                    begin_visibility_animation(s, ScrollbarVisibility::animating(false, 0), app.now());
                    s.hide_task.reset();
                    cx.notify();
                    return true;
                }
                return false;  // there was activity meanwhile: wait again
            });
        if (!done || *done) {
            co_return;
        }
    }
}

struct PrepaintState {
    bool fade_applies = false;
    float hidden_amount = 0;  // 0 fully visible .. 1 invisible
    VerticalScrollbarGeometry geometry;
};

// The element that does the work for one VerticalScrollbar. What must outlive the frame, such as
// the drag, hover and fade, lives in the interaction entity and not here.
class VerticalScrollbarElement final : public ui::Element {
public:
    VerticalScrollbarElement(InteractionEntity interaction, VerticalScrollbarFields fields)
        : interaction_(std::move(interaction)), fields_(std::move(fields)) {}

    ui::LayoutId request_layout(ui::Window& window, ui::App&) override {
        ui::Style style;
        style.layout.size = {ui::relative(1), ui::relative(1)};
        return window.request_layout(style);
    }

    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
        const VerticalScrollbarMetrics m = current_metrics(bounds, app);
        const float max = std::max(m.content_height - m.viewport_height, 0.0f);
        const bool scrollable = m.viewport_height > 0 && max > 0;
        // Layout has already run this frame, so a change in the cell asks for another frame in
        // which the gutter can follow it. Without the comparison, every prepaint would request one
        // more frame.
        if (fields_.gutter && *fields_.gutter != scrollable) {
            *fields_.gutter = scrollable;
            window.request_animation_frame();
        }
        // Clamped so that overscroll past the end does not count as movement and keep the bar
        // awake.
        const float position = std::min(m.scroll_position, max);
        const VerticalScrollbarInteractionState& seen = interaction_.read(app);
        const bool changed = seen.last_scroll_position &&
                             std::abs(position - *seen.last_scroll_position) > std::numeric_limits<float>::epsilon();

        PrepaintState out;
        if (seen.visibility.kind == ScrollbarVisibility::Kind::Animating ||
            (scrollable && !seen.last_scroll_position) || changed) {
            bool show = false;
            bool fade_in_finished = false;
            interaction_.update(app, [&](VerticalScrollbarInteractionState& s) {
                if (scrollable) {
                    show = !s.last_scroll_position || changed;
                    s.last_scroll_position = position;
                } else {
                    // Content that is no longer scrollable has a max of 0, so a recorded position
                    // falls to 0. One not yet recorded stays empty, which keeps the first-time
                    // show for when the content becomes scrollable.
                    show = changed;
                    if (s.last_scroll_position) {
                        s.last_scroll_position = position;
                    }
                }
                if (s.visibility.kind == ScrollbarVisibility::Kind::Animating) {
                    const ui::Instant now = app.now();
                    const ui::Duration elapsed = now - s.animation_start.value_or(now);
                    // 100 ms into the 400 ms fade-out gives 0.25. A state with no start time
                    // counts as just started.
                    const float p = std::min(
                        static_cast<float>(elapsed.count()) / static_cast<float>(fade_duration(s.visibility).count()),
                        1.0f);
                    if (p >= 1) {
                        fade_in_finished = s.visibility.showing;
                        s.visibility =
                            s.visibility.showing ? ScrollbarVisibility::visible() : ScrollbarVisibility::hidden();
                    } else {
                        s.visibility.progress = p;
                        // An unfinished fade asks for the next frame itself, or it would stop at
                        // this step until something else caused a redraw.
                        window.request_animation_frame();
                    }
                }
                if (s.dragging() || s.hovered()) {
                    out.fade_applies = false;
                } else if (s.visibility.kind == ScrollbarVisibility::Kind::Visible) {
                    out.fade_applies = false;
                } else if (s.visibility.kind == ScrollbarVisibility::Kind::Hidden) {
                    out.fade_applies = true;
                    out.hidden_amount = 1;
                } else {
                    const float e = ui::ease_in_out(std::clamp(s.visibility.progress, 0.0f, 1.0f));
                    out.fade_applies = true;
                    out.hidden_amount = s.visibility.showing ? 1 - e : e;
                }
            });
            // Both calls update the same entity, so they wait until the update above has returned.
            // They also come after out was filled, so a fade-in begun here shows from the next
            // prepaint on.
            if (show) {
                show_scrollbar(interaction_, window, app);
            } else if (fade_in_finished) {
                schedule_auto_hide(interaction_, window, app);
            }
        } else {
            out.fade_applies =
                seen.visibility.kind != ScrollbarVisibility::Kind::Visible && !seen.dragging() && !seen.hovered();
            out.hidden_amount = 1;
        }

        std::optional<VerticalScrollbarGeometry> geometry =
            VerticalScrollbarGeometry::from_bounds(bounds, m, fields_.style);
        if (!geometry) {
            // With no thumb, paint registers no handlers, so no later move or release could end a
            // drag or hover. Both are cleared here, or the bar would come back stuck in that
            // state.
            const VerticalScrollbarInteractionState& s = interaction_.read(app);
            if (s.dragging() || s.hovered()) {
                interaction_.update(app, [](VerticalScrollbarInteractionState& stale) {
                    stale.drag_grab_offset.reset();
                    stale.drag_content_height.reset();
                    stale.thumb_hovered = false;
                    stale.bar_hovered = false;
                });
            }
            state_.reset();
            return;
        }
        out.geometry = *geometry;
        state_ = out;
        // The whole strip takes a hitbox even while the bar is hidden, which lets hovering the
        // empty strip bring it back.
        hitbox_ = window.insert_hitbox(bounds);
    }

    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override {
        if (!state_) {
            return;
        }
        // A hidden bar skips drawing but still registers its handlers below, using the prepaint
        // geometry.
        const bool fully_hidden = state_->fade_applies && state_->hidden_amount == 1.0f;
        VerticalScrollbarGeometry geometry = state_->geometry;
        VerticalScrollbarMetrics m = fields_.last_metrics;
        if (!fully_hidden) {
            // The scrolled area may have moved since prepaint (the writer runs before us, the wheel after).
            m = current_metrics(bounds, app);
            geometry = VerticalScrollbarGeometry::from_bounds(bounds, m, fields_.style).value_or(geometry);
        }
        const VerticalScrollbarInteractionState& s = interaction_.read(app);
        window.with_content_mask(bounds, [&] {
            if (!fully_hidden) {
                ui::Hsla color = s.dragging()      ? fields_.style.thumb_active_color
                                 : s.thumb_hovered ? fields_.style.thumb_hover_color
                                                   : fields_.style.thumb_color;
                if (state_->fade_applies) {
                    color.a *= 1 - std::clamp(state_->hidden_amount, 0.0f, 1.0f);
                }
                // Half the shorter side gives round ends: a thumb 8 px wide and 49 px high gets a
                // radius of 4 unless the style caps it lower.
                const float radius = std::min(std::min(geometry.thumb.size.width, geometry.thumb.size.height) * 0.5f,
                                              fields_.style.max_thumb_radius);
                ui::Quad thumb;
                thumb.bounds = geometry.thumb;
                thumb.background = ui::Background::color(color);
                thumb.corner_radii = {radius, radius, radius, radius};
                window.paint_quad(thumb);
            }
            register_pointer_handlers(geometry, m, s.dragging(), window);
        });
    }

private:
    // The metrics, with the content height of the drag's start while the thumb is dragged.
    VerticalScrollbarMetrics current_metrics(ui::Bounds bounds, ui::App& app) {
        // Holding the height fixed keeps the thumb's size and the scroll range steady under the
        // pointer if the content grows during the drag.
        VerticalScrollbarMetrics m = read_metrics(bounds);
        if (const VerticalScrollbarInteractionState& now = interaction_.read(app);
            now.dragging() && now.drag_content_height) {
            m.content_height = *now.drag_content_height;
        }
        return m;
    }

    // Takes the metrics cell first, then the scroll handle, then the values of the previous read.
    // The viewport height comes from the strip's own bounds in all three cases, and the result is
    // stored as the fallback for paint and later reads.
    VerticalScrollbarMetrics read_metrics(ui::Bounds bounds) {
        VerticalScrollbarMetrics m;
        m.viewport_height = bounds.size.height;
        if (fields_.metrics) {
            m.content_height = fields_.metrics->content_height;
            m.scroll_position = fields_.metrics->scroll_position;
        } else if (fields_.scroll_handle) {
            const ui::ScrollHandle& h = *fields_.scroll_handle;
            m.content_height = std::max(h.bounds().size.height, 0.0f) + std::max(h.max_offset().height, 0.0f);
            // The handle's offset is negative once scrolled down: an offset of -120 is a position
            // of 120.
            m.scroll_position = -h.offset().y;
        } else {
            m.content_height = fields_.last_metrics.content_height;
            m.scroll_position = fields_.last_metrics.scroll_position;
        }
        m.content_height = std::max(m.content_height, 0.0f);
        m.viewport_height = std::max(m.viewport_height, 0.0f);
        m.scroll_position = std::max(m.scroll_position, 0.0f);
        fields_.last_metrics = m;
        return m;
    }

    // Needs hitbox_, which prepaint sets whenever it sets state_. The handlers copy what they use,
    // because they run after paint has returned and must not depend on this element.
    void register_pointer_handlers(const VerticalScrollbarGeometry& g, const VerticalScrollbarMetrics& m, bool dragging,
                                   ui::Window& window) {
        const ui::HitboxId hitbox = *hitbox_;
        const InteractionEntity interaction = interaction_;
        const SetScrollOffset scroll = fields_.set_scroll_offset;
        // During a drag, moves and releases are taken in the capture phase, ahead of the elements
        // under the pointer. The phase is fixed at paint, so the press must notify to get the
        // handlers registered again with the new one.
        const ui::DispatchPhase move_phase = dragging ? ui::DispatchPhase::capture : ui::DispatchPhase::bubble;
        auto scroll_to = [scroll, g, m](float y, float grab, ui::Window& w, ui::App& a) {
            if (scroll) {
                scroll(g.position_for_pointer(y, grab, m.content_height, m.viewport_height), w, a);
            }
        };

        window.on_mouse_event<ui::MouseDownEvent>([=](const ui::MouseDownEvent& e, ui::DispatchPhase phase,
                                                      ui::Window& w, ui::App& a) {
            if (phase != ui::DispatchPhase::bubble || e.button != ui::MouseButton::left || !w.is_hovered(hitbox)) {
                return;
            }
            if (g.thumb.contains(e.position)) {
                interaction.update(
                    a, [&](VerticalScrollbarInteractionState& s, ui::Context<VerticalScrollbarInteractionState>& cx) {
                        // The distance from the thumb's top to the press stays constant through
                        // the drag: thumb at 75.5, press at 85.5, grab of 10. Without it the
                        // thumb's top would jump to the pointer on the first move.
                        s.drag_grab_offset = e.position.y - g.thumb.origin.y;
                        s.drag_content_height = m.content_height;
                        s.thumb_hovered = true;
                        s.bar_hovered = true;
                        cx.notify();
                    });
            } else {
                interaction.update(
                    a, [&](VerticalScrollbarInteractionState& s, ui::Context<VerticalScrollbarInteractionState>& cx) {
                        s.thumb_hovered = false;
                        s.bar_hovered = true;
                        cx.notify();
                    });
                // A press on the track centres the thumb on the pointer, within the travel, and
                // starts no drag.
                scroll_to(e.position.y, g.thumb.size.height / 2, w, a);
            }
            show_scrollbar(interaction, w, a);
            w.stop_propagation();
        });

        window.on_mouse_event<ui::MouseMoveEvent>([=](const ui::MouseMoveEvent& e, ui::DispatchPhase phase,
                                                      ui::Window& w, ui::App& a) {
            if (phase != move_phase) {
                return;
            }
            const bool inside = w.is_hovered(hitbox);
            const VerticalScrollbarInteractionState& s = interaction.read(a);
            // The bar_hovered test lets the first move outside the strip through, so that the
            // hover can be ended.
            if (!inside && !s.dragging() && !s.bar_hovered) {
                return;
            }
            if (s.dragging()) {
                const float grab = *s.drag_grab_offset;
                scroll_to(e.position.y, grab, w, a);
                interaction.update(a, [](VerticalScrollbarInteractionState&,
                                         ui::Context<VerticalScrollbarInteractionState>& cx) { cx.notify(); });
                w.stop_propagation();
                return;
            }
            const bool on_thumb = inside && g.thumb.contains(e.position);
            if (s.bar_hovered == inside && s.thumb_hovered == on_thumb) {
                if (inside) {
                    w.stop_propagation();
                }
                return;
            }
            // Taken before the update, since s refers to the state being changed and would then
            // already hold the new hover.
            const bool entered = inside && !s.bar_hovered;
            const bool left = !inside && s.bar_hovered;
            interaction.update(
                a, [&](VerticalScrollbarInteractionState& state, ui::Context<VerticalScrollbarInteractionState>& cx) {
                    state.bar_hovered = inside;
                    state.thumb_hovered = on_thumb;
                    cx.notify();
                });
            if (entered) {
                show_scrollbar(interaction, w, a);
            } else if (left) {
                schedule_auto_hide(interaction, w, a);
            }
            if (inside) {
                w.stop_propagation();
            }
        });

        window.on_mouse_event<ui::MouseUpEvent>(
            [=](const ui::MouseUpEvent& e, ui::DispatchPhase phase, ui::Window& w, ui::App& a) {
                if (phase != move_phase || e.button != ui::MouseButton::left || !interaction.read(a).dragging()) {
                    return;
                }
                const bool inside = w.is_hovered(hitbox);
                interaction.update(
                    a, [&](VerticalScrollbarInteractionState& s, ui::Context<VerticalScrollbarInteractionState>& cx) {
                        s.drag_grab_offset.reset();
                        s.drag_content_height.reset();
                        s.bar_hovered = inside;
                        s.thumb_hovered = inside && g.thumb.contains(e.position);
                        cx.notify();
                    });
                // Dragging held the hide off, so it is scheduled again here. If the pointer is
                // still over the strip the call returns early, and the move that leaves the strip
                // schedules it instead.
                schedule_auto_hide(interaction, w, a);
                w.stop_propagation();
            });
    }

    InteractionEntity interaction_;
    VerticalScrollbarFields fields_;
    std::optional<PrepaintState> state_;
    std::optional<ui::HitboxId> hitbox_;
};

}  // namespace

VerticalScrollbar::VerticalScrollbar(ui::ElementId id, SetScrollOffset set_scroll_offset,
                                     VerticalScrollbarMetricsCell metrics,
                                     std::optional<ui::ScrollHandle> scroll_handle, GutterCell gutter,
                                     VerticalScrollbarStyle style, VerticalScrollbarMetrics last_metrics)
    : fields_{std::move(id),      std::move(set_scroll_offset),
              std::move(metrics), std::move(scroll_handle),
              std::move(gutter),  style,
              last_metrics} {}

VerticalScrollbar VerticalScrollbar::for_scroll_handle(ui::ElementId id, ui::ScrollHandle handle) {
    // The callback keeps the horizontal offset and negates the position to match the handle's
    // sign.
    SetScrollOffset scroll = [handle](float position, ui::Window& window, ui::App&) {
        handle.set_offset({handle.offset().x, -position});
        window.refresh();
    };
    VerticalScrollbarMetrics last;
    last.viewport_height = handle.bounds().size.height;
    last.content_height = std::max(handle.bounds().size.height, 0.0f) + std::max(handle.max_offset().height, 0.0f);
    last.scroll_position = std::max(-handle.offset().y, 0.0f);
    return VerticalScrollbar(std::move(id), std::move(scroll), {}, handle, {}, {}, last);
}

ui::LayoutId VerticalScrollbar::request_layout(ui::Window& window, ui::App& app) {
    // The id must be read before the next line moves fields_ away; for the same reason one
    // VerticalScrollbar serves a single layout.
    InteractionEntity interaction = interaction_state(fields_.id, window, app);
    element_ = ui::AnyElement(VerticalScrollbarElement(std::move(interaction), std::move(fields_)));
    return element_.request_layout(window, app);
}

void VerticalScrollbar::prepaint(ui::Bounds, ui::Window& window, ui::App& app) { element_.prepaint(window, app); }

void VerticalScrollbar::paint(ui::Bounds, ui::Window& window, ui::App& app) { element_.paint(window, app); }

// Looks the state up under the id, so the same id finds the same drag, hover and fade in the next
// frame. A new state starts its clocks at the current time.
InteractionEntity interaction_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
    return window.with_element_id(id, [&] {
        return window.use_keyed_state<VerticalScrollbarInteractionState>(
            ui::ElementId("vertical-scrollbar-interaction"), app, [](ui::App& a) {
                VerticalScrollbarInteractionState s;
                s.animation_start = a.now();
                s.last_activity = a.now();
                return s;
            });
    });
}

// Sets the start time back by the progress already made. A fade-in entered at 0.6 starts 30 ms in
// the past, so prepaint sees 0.6 of the 50 ms and 20 ms remain.
void begin_visibility_animation(VerticalScrollbarInteractionState& state, ScrollbarVisibility visibility,
                                ui::Instant now) {
    state.visibility = visibility;
    const float p =
        visibility.kind == ScrollbarVisibility::Kind::Animating ? std::clamp(visibility.progress, 0.0f, 1.0f) : 0.0f;
    const auto already = std::chrono::duration_cast<ui::Duration>(fade_duration(visibility) * p);
    state.animation_start = now - already;
}

// Records activity and, if the bar is hidden or fading out, starts a fade-in. A bar already
// visible or fading in keeps its animation and just gets the new activity time.
void show_scrollbar(const InteractionEntity& interaction, ui::Window& window, ui::App& app) {
    interaction.update(app, [&](VerticalScrollbarInteractionState& s,
                                ui::Context<VerticalScrollbarInteractionState>& cx) {
        bool begun = false;
        if (s.visibility.kind == ScrollbarVisibility::Kind::Hidden) {
            begin_visibility_animation(s, ScrollbarVisibility::animating(true, 0), app.now());
            begun = true;
        } else if (s.visibility.is_fade_out()) {
            // Reversed from the same opacity.
            begin_visibility_animation(s, ScrollbarVisibility::animating(true, 1 - s.visibility.progress), app.now());
            begun = true;
        }
        if (begun) {
            cx.notify();
        }
        s.last_activity = app.now();
    });
    // Comes after the update because a state still marked Hidden would make schedule_auto_hide
    // return at once.
    schedule_auto_hide(interaction, window, app);
}

// Starts the hide task unless one is stored, the bar is hidden, or a drag or hover holds it open.
// A stored task needs no restart, as it checks last_activity again when it wakes.
void schedule_auto_hide(const InteractionEntity& interaction, ui::Window&, ui::App& app) {
    const VerticalScrollbarInteractionState& s = interaction.read(app);
    if (s.hide_task || s.visibility.kind == ScrollbarVisibility::Kind::Hidden || s.dragging() || s.hovered()) {
        return;
    }
    // The task gets a weak handle, so waiting on the timer does not keep the state alive.
    ui::Task<void> task = app.spawn(hide_after_inactivity(interaction.downgrade(), app));
    interaction.update(app, [&](VerticalScrollbarInteractionState& state) { state.hide_task = std::move(task); });
}

}  // namespace ui_primitives::vertical_scrollbar
