// The toast layer's view: the column of live toasts at the layer's corner, the exit and reflow copies, the hover
// and focus that pause the timers, and the measurement that turns a pending reflow into a slide.

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/prepaint/prepaint.hpp"
#include "ui_primitives/toast/toast_layer.hpp"

namespace ui_primitives::toast {

namespace {

using namespace std::chrono_literals;
using LayerContext = ui::Context<ToastLayer>;

constexpr ui::Duration kEnter = 220ms;
constexpr ui::Duration kLeave = 180ms;  // the exit and reflow animations
constexpr float kEnterRise = 18;        // px a new toast travels from its window edge
constexpr float kExitDrop = 12;         // px a leaving toast travels towards its window edge
constexpr int kStackPriority = 2;
constexpr int kCopyPriority = 3;

std::uint64_t animation_key(const ToastEntry& e) { return e.instance_id * 1'000'000 + e.animation_generation; }

ui::Duration motion_duration(ToastMotion motion) { return motion == ToastMotion::Enter ? kEnter : kLeave; }

// How a frame of an animation draws the toast: its opacity and how far it is drawn from its place.
struct Look {
    float opacity = 1;
    ui::Point<float> offset;
};

// Style function A: the toast in the column and its exit copy.
Look look_by_motion(ToastMotion motion, ToastCorner corner, ui::Point<float> reflow_offset, float t) {
    const float sign = static_cast<unsigned char>(corner) < 2 ? -1.0f : 1.0f;
    switch (motion) {
        case ToastMotion::Enter:
            return {std::clamp(0.25f + 0.75f * t, 0.0f, 1.0f), {0, sign * kEnterRise * (1 - t)}};
        case ToastMotion::Exit:
            return {std::clamp(1 - t, 0.0f, 1.0f), {0, sign * kExitDrop * t}};
        case ToastMotion::Reflow:
            break;
    }
    return {1, {reflow_offset.x * (1 - t), reflow_offset.y * (1 - t)}};
}

// Draws its child displaced by an offset while the child keeps its place in the layout (its hit area moves with
// the drawing), as relative positioning would.
class Displaced final : public ui::Element {
public:
    Displaced(ui::Point<float> by, ui::AnyElement child) : by_(by), child_(std::move(child)) {}
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        return child_.request_layout(window, app);
    }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override {
        window.with_element_offset(by_, [&] { child_.prepaint(window, app); });
    }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { child_.paint(window, app); }

private:
    ui::Point<float> by_;
    ui::AnyElement child_;
};

// Wraps `element` in a one-shot quintic animation keyed by `id`; `look(t)` says how each frame draws it.
template <typename F>
ui::AnyElement animate(ui::ElementId id, ui::Duration duration, ui::AnyElement element, F look) {
    auto held = std::make_shared<ui::AnyElement>(std::move(element));
    return ui::AnyElement(
        ui::with_animation(std::move(id), ui::Animation{duration, false, ui::ease_out_quint}, [held, look](float t) {
            const Look l = look(t);
            return ui::AnyElement(
                Displaced(l.offset, ui::AnyElement(ui::div().opacity(l.opacity).child(std::move(*held)))));
        }));
}

ui::Task<void> settle_reflow(ui::WeakEntity<ToastLayer> weak, std::uint64_t instance_id, ui::App& app) {
    co_await ui::Timer::after(kLeave);
    weak.update(app, [&](ToastLayer& layer, LayerContext& cx) {
        auto it = std::find_if(layer.entries.begin(), layer.entries.end(),
                               [&](const ToastEntry& e) { return e.instance_id == instance_id && !e.exiting; });
        if (it != layer.entries.end()) {
            *it->reflow_phase = ReflowPhase::Idle;
            *it->reflow_offset = {0, 0};
            layer.reflow_tasks.erase(instance_id);  // this task: it ends when this step returns
            cx.notify();
            return;
        }
        layer.reflow_tasks.erase(instance_id);
    });
}

// A box as large as the window holding the column in the layer's corner, `m` from the two nearest edges. The box
// has a definite size (and does not shrink in the anchored box, whose room is the container's size), so the
// column's size never depends on where the container sits in the tree; it draws nothing and takes no input.
ui::Div corner_frame(ToastCorner corner, float m, ui::Size<float> window, ui::Div column) {
    const bool top = corner == ToastCorner::TopLeft || corner == ToastCorner::TopRight;
    const bool left = corner == ToastCorner::TopLeft || corner == ToastCorner::BottomLeft;
    ui::Div row = ui::div().w_full().flex_row();
    if (left) {
        row.justify_start();
    } else {
        row.justify_end();
    }
    ui::Div frame =
        ui::div().flex_none().w(ui::px(window.width)).h(ui::px(window.height)).flex_col().padding(ui::px(m));
    if (top) {
        frame.justify_start();
    } else {
        frame.justify_end();
    }
    return std::move(frame.child(ui::AnyElement(std::move(row.child(ui::AnyElement(std::move(column)))))));
}

// Places `element` with its top-left corner at `origin` in window coordinates, over the stack. The anchored box
// takes the size of the container it sits in as its room; the wrapper neither shrinks nor stretches, so the copy
// keeps its content's own size wherever the container is.
ui::AnyElement copy_at(ui::Point<float> origin, ui::AnyElement element) {
    return ui::AnyElement(ui::deferred(ui::AnyElement(ui::anchored().position(origin).child(ui::AnyElement(
                                           ui::div().flex_none().self_start().child(std::move(element))))))
                              .priority(kCopyPriority));
}

}  // namespace

ui::AnyElement ToastLayer::render(ui::Window& window, LayerContext& cx) {
    if (entries.empty()) {
        return ui::AnyElement(ui::div());
    }
    const ui::WeakEntity<ToastLayer> weak = cx.weak_entity();

    // Focus pass, over every entry (leaving ones included): focus inside a toast pauses its timer.
    std::map<std::uint64_t, std::pair<ui::FocusHandle, bool>> focus;
    for (const ToastEntry& e : entries) {
        ui::FocusHandle handle = window.with_element_state<ui::FocusHandle>(
            ui::ElementId("toast-focus", e.instance_id), [](std::optional<ui::FocusHandle> kept) {
                ui::FocusHandle h = kept ? std::move(*kept) : ui::FocusHandle();
                return std::pair{h, h};
            });
        const bool focused = window.contains_focused(handle);
        focus.insert_or_assign(e.instance_id, std::pair{std::move(handle), focused});
    }
    for (const auto& [instance_id, found] : focus) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].instance_id == instance_id && entries[i].focused != found.second) {
                entries[i].focused = found.second;
                sync_timer(i, window, cx);
                cx.notify();
            }
        }
    }

    // The newest live toasts, up to the limit.
    std::vector<std::uint64_t> live;
    for (const ToastEntry& e : entries) {
        if (!e.exiting) {
            live.push_back(e.instance_id);
        }
    }
    const std::size_t limit = std::max<std::size_t>(max_visible, 1);
    const std::set<std::uint64_t> visible(
        live.size() > limit ? live.end() - static_cast<std::ptrdiff_t>(limit) : live.begin(), live.end());

    auto context_for = [&](const ToastEntry& e, bool hovered, bool exiting) {
        const auto& [handle, focused] = focus.at(e.instance_id);
        return ToastRenderContext{ToastDismissHandle{e.toast.id, weak, e.instance_id}, handle, hovered, focused,
                                  exiting};
    };

    ui::Div column = ui::div().flex().flex_col().gap(ui::px(gap));
    if (width) {
        column.max_w(ui::px(*width));
    }
    for (const ToastEntry& e : entries) {
        const bool unmeasured = *e.measured_bounds == ui::Bounds{};
        if (!(e.exiting ? unmeasured : visible.contains(e.instance_id))) {
            continue;
        }
        const ToastRenderContext context = context_for(e, e.hovered, e.exiting);
        ui::AnyElement content = (*e.toast.render)(context, window, cx);
        const std::uint64_t instance_id = e.instance_id;
        ui::Div shell =
            ui::div()
                .id(ui::ElementId("toast-shell", instance_id))
                .track_focus(context.focus_handle)
                .on_hover([weak, instance_id](bool hovered, ui::Window& w, ui::App& app) {
                    weak.update(app, [&](ToastLayer& layer, LayerContext& c) {
                        for (std::size_t i = 0; i < layer.entries.size(); ++i) {
                            if (layer.entries[i].instance_id == instance_id && layer.entries[i].hovered != hovered) {
                                layer.entries[i].hovered = hovered;
                                layer.sync_timer(i, w, c);
                                c.notify();
                            }
                        }
                    });
                })
                .child(std::move(content));
        shell = prepaint::PrepaintExt::on_prepaint(
            std::move(shell), [measured = e.measured_bounds, offset = e.reflow_offset, from = e.reflow_from,
                               phase = e.reflow_phase, weak, instance_id](ui::Bounds b, ui::Window&, ui::App& app) {
                if (*phase == ReflowPhase::Pending) {
                    const ui::Point<float> moved{from->origin.x - b.origin.x, from->origin.y - b.origin.y};
                    if (moved.x == 0 && moved.y == 0) {
                        *offset = {0, 0};
                        *phase = ReflowPhase::Idle;
                    } else {
                        *offset = moved;
                        *phase = ReflowPhase::Animating;
                        weak.update(app, [&](ToastLayer& layer) {
                            layer.reflow_tasks.insert_or_assign(instance_id,
                                                                app.spawn(settle_reflow(weak, instance_id, app)));
                        });
                    }
                }
                *measured = b;
            });
        if (*e.reflow_phase != ReflowPhase::Idle) {
            // Holds the new place while the reflow copy slides there.
            column.child(ui::AnyElement(std::move(shell.opacity(0))));
            continue;
        }
        column.child(animate(ui::ElementId("toast-item", animation_key(e)), motion_duration(e.motion),
                             ui::AnyElement(std::move(shell)),
                             [motion = e.motion, corner = corner, offset = e.reflow_offset](float t) {
                                 return look_by_motion(motion, corner, *offset, t);
                             }));
    }

    ui::Div copies = ui::div();
    for (const ToastEntry& e : entries) {
        const bool unmeasured = *e.measured_bounds == ui::Bounds{};
        if (e.exiting && !unmeasured) {
            const ToastRenderContext context = context_for(e, false, true);
            ui::AnyElement content = (*e.toast.render)(context, window, cx);
            copies.child(copy_at(e.measured_bounds->origin,
                                 animate(ui::ElementId("toast-exit", animation_key(e)), motion_duration(e.motion),
                                         ui::AnyElement(ui::div().child(std::move(content))),
                                         [motion = e.motion, corner = corner, offset = e.reflow_offset](float t) {
                                             return look_by_motion(motion, corner, *offset, t);
                                         })));
        } else if (*e.reflow_phase != ReflowPhase::Idle) {
            const ToastRenderContext context = context_for(e, false, false);
            ui::AnyElement content = (*e.toast.render)(context, window, cx);
            copies.child(copy_at(e.reflow_from->origin, animate(ui::ElementId("toast-reflow", animation_key(e)), kLeave,
                                                                ui::AnyElement(ui::div().child(std::move(content))),
                                                                [offset = e.reflow_offset](float t) {
                                                                    // Style function B: from the old place (t = 0) to
                                                                    // the new one (t = 1).
                                                                    return Look{1, {-t * offset->x, -t * offset->y}};
                                                                })));
        }
    }

    ui::AnyElement stack =
        ui::AnyElement(ui::deferred(ui::AnyElement(ui::anchored().position({0, 0}).child(ui::AnyElement(
                                        corner_frame(corner, edge_offset, window.viewport_size(), std::move(column))))))
                           .priority(kStackPriority));
    return ui::AnyElement(ui::div().child(std::move(stack)).child(ui::AnyElement(std::move(copies))));
}

}  // namespace ui_primitives::toast
