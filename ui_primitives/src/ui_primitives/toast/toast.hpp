#pragma once
// The toast model: what a caller hands over (`Toast`), its identity (`ToastId`, apart from the shown instance),
// one shown instance (`ToastEntry`) and what a toast's render function gets (`ToastRenderContext`). The layer that
// queues, times and draws them is in toast_layer.hpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "ui_framework/app.hpp"
#include "ui_framework/clock.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui_primitives::toast {

class ToastLayer;

// The identity of a toast: a name given by its creator ("auto-update") or an automatic number. A later push of
// the same id replaces the shown toast; a name never equals a number.
class ToastId {
public:
    ToastId(std::string name) : value_(std::move(name)) {}
    ToastId(const char* name) : value_(std::string(name)) {}
    static ToastId automatic(std::uint64_t number) { return ToastId(number); }

    friend bool operator==(const ToastId&, const ToastId&) = default;

private:
    explicit ToastId(std::uint64_t number) : value_(number) {}
    std::variant<std::string, std::uint64_t> value_;
};

// Process-wide counters, each starting at 1: automatic toast ids and instance ids (never reused).
std::uint64_t take_next_toast_id();
std::uint64_t take_next_instance_id();

// One instance of a toast being shown, by its id and instance; acts only on that instance, if the layer still
// exists (a later push of the same id is not affected by an old handle).
struct ToastDismissHandle {
    ToastId id;
    ui::WeakEntity<ToastLayer> layer;
    std::uint64_t instance_id = 0;

    void dismiss(ui::Window& window, ui::App& app) const;
};

struct ToastRenderContext {
    ToastDismissHandle dismiss_handle;
    ui::FocusHandle focus_handle;  // the toast's container tracks it; focus inside pauses the timer
    bool hovered = false;
    bool focused = false;
    bool exiting = false;
};

using ToastRender = std::function<ui::AnyElement(const ToastRenderContext&, ui::Window&, ui::App&)>;

struct Toast {
    // A toast drawn by `render`, with a fresh automatic id (a number is taken even when the creator then names
    // it), 5 s and auto-dismiss on.
    static Toast create(ToastRender render);

    ui::Duration duration = std::chrono::seconds(5);
    ToastId id;
    std::shared_ptr<const ToastRender> render;
    bool auto_dismiss = true;  // false: stays until dismissed
};

// What `push_toast` accepts: a `Toast`, or any value with an `into_toast` found next to its type.
inline Toast into_toast(Toast toast) { return toast; }

enum class ReflowPhase : unsigned char { Idle = 0, Pending = 1, Animating = 2 };
enum class ToastMotion : unsigned char { Enter = 0, Exit = 1, Reflow = 2 };
enum class ToastCorner : unsigned char { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

struct ToastEntry {
    ToastEntry(Toast toast, std::uint64_t instance_id);

    Toast toast;
    ui::Duration remaining;                       // time still to run; lowered only when the timer pauses
    std::optional<ui::Instant> timer_started_at;  // while a timer runs
    // Shared with the drawing's per-frame callbacks, which outlive a frame.
    std::shared_ptr<ui::Bounds> measured_bounds = std::make_shared<ui::Bounds>();  // all zero: never laid out
    std::shared_ptr<ui::Point<float>> reflow_offset = std::make_shared<ui::Point<float>>();
    std::shared_ptr<ui::Bounds> reflow_from = std::make_shared<ui::Bounds>();
    std::shared_ptr<ReflowPhase> reflow_phase = std::make_shared<ReflowPhase>(ReflowPhase::Idle);
    std::uint64_t instance_id;
    std::uint64_t animation_generation = 1;  // a new value restarts the toast's animation
    bool exiting = false;
    bool hovered = false;
    bool focused = false;
    ToastMotion motion = ToastMotion::Enter;
};

}  // namespace ui_primitives::toast
