#pragma once
// What an SSH tab's connection card shows, worked out from the view's state and the clock without drawing anything:
// the step a status stands at, the steps' states while the list walks forward one step per 150 ms, the card's fade
// after Ready, the status line and the Shell Companion step's texts.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quorvane/components/ssh/session/connection_status.hpp"
#include "ui_framework/clock.hpp"

namespace quorvane::components::ssh::view {

using session::ConnectionStatus;

// Whether the status is the step T.
template <typename T>
bool status_is(const ConnectionStatus& status) {
    return std::holds_alternative<T>(status.value);
}

// How long each step of the list stays active while the list walks forward.
inline constexpr ::ui::Duration kStepDuration = std::chrono::milliseconds(150);
// At Ready the last step keeps its spinner this long, then shows the check.
inline constexpr ::ui::Duration kReadySettle = std::chrono::milliseconds(200);
// The first render later than this after Ready starts the card's fade-out.
inline constexpr ::ui::Duration kReadyFadeDelay = std::chrono::milliseconds(400);

struct StepDef {
    std::string_view title;
    std::string_view description;
    std::string_view icon;
};

// Connecting, Setup, (Shell Companion,) Session Ready.
std::span<const StepDef> step_defs(bool show_companion_step);
inline constexpr std::size_t kCompanionStepIndex = 2;

// What the Shell Companion step says once reached.
enum class CompanionStepState { Checking, WaitingForDecision, Installing, Updating, Ready, Unavailable };
std::string_view companion_state_text(CompanionStepState state);

// The step a status stands at; a failure whose message mentions "auth" in any case is the Setup step's.
std::size_t status_step_index(const ConnectionStatus& status, bool show_companion_step);

enum class StepState { Pending, Active, Done, Failed, Unavailable };

// The step walk at one moment: `elapsed` is the time since the step last changed.
struct StepClock {
    std::size_t animated_step = 0;  // min(step, min(step_from, step) + elapsed / 150 ms)
    float fraction = 0;             // how far into the current 150 ms
    float pulse_phase = 0;          // (elapsed mod 1 s) / 1 s
};
StepClock step_clock(std::size_t step_from, std::size_t step, ::ui::Duration elapsed);

// Everything the state of one step depends on.
struct StepInputs {
    std::size_t step = 0;
    std::size_t animated_step = 0;
    bool show_companion_step = false;
    std::optional<CompanionStepState> companion_state;
    bool failed = false;
    bool ready_settled = false;  // Ready, and at least 200 ms since it
};
StepState step_state(std::size_t index, const StepInputs& inputs);

// Whether the 16 ms tick has something to animate: a step walk not yet at `step`, or the 200 ms after Ready.
bool tick_wants_redraw(std::size_t step_from, std::size_t step, ::ui::Duration since_step_change, bool ready,
                       std::optional<::ui::Duration> since_ready);

// The card's opacity goal: 0 once more than 400 ms have passed since Ready, else 1.
float overlay_target(bool ready, std::optional<::ui::Duration> since_ready);

// The status line; `endpoint` is the host's "address:port".
std::string status_text(const ConnectionStatus& status, std::string_view endpoint);

// The icon key a detected OS may give a host and its tab: "server" or one of the known "os/" keys; anything else
// (or none) is "server", so a remote host cannot name an arbitrary image.
std::string host_icon_key(const std::optional<std::string>& detected);

}  // namespace quorvane::components::ssh::view
