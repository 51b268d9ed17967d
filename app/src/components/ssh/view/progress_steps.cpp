/*
 * Works out what the connection progress view shows from the connection status and elapsed times.
 * A status maps to a step index; the step clock walks an animated index towards it, one step per
 * step duration, and the step state of a row follows from comparing the two. Other functions
 * supply texts, the overlay's target, the redraw decision and the host icon. Nothing is stored
 * between calls, so the caller keeps the times and the previous step.
 */
#include "quorvane/components/ssh/view/progress_steps.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "quorvane/components/ssh/session/discovery.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::components::ssh::view {

namespace {

constexpr StepDef kConnecting{"Connecting", "Establishing secure connection", "server"};
constexpr StepDef kSetup{"Setup", "Validating credentials and session setup", "shield-key"};
constexpr StepDef kCompanion{"Shell Companion", "Preparing remote autocomplete", "sparkles"};
constexpr StepDef kReady{"Session Ready", "Connection established", "square-terminal"};

// Positions matter: status_step_index returns indices into these two lists, so a step added or
// moved here has to be changed there as well.
constexpr std::array<StepDef, 4> kWithCompanion{kConnecting, kSetup, kCompanion, kReady};
constexpr std::array<StepDef, 3> kWithoutCompanion{kConnecting, kSetup, kReady};

bool mentions_auth(std::string_view message) {
    return quorvane_core::to_lower_full(message).find("auth") != std::string::npos;
}

}  // namespace

std::span<const StepDef> step_defs(bool show_companion_step) {
    if (show_companion_step) {
        return kWithCompanion;
    }
    return kWithoutCompanion;
}

std::string_view companion_state_text(CompanionStepState state) {
    switch (state) {
        case CompanionStepState::Checking:
            return "Checking remote autocomplete support";
        case CompanionStepState::WaitingForDecision:
            return "Waiting for install decision";
        case CompanionStepState::Installing:
            return "Installing remote autocomplete support";
        case CompanionStepState::Updating:
            return "Updating remote autocomplete support";
        case CompanionStepState::Ready:
            return "Remote autocomplete ready";
        case CompanionStepState::Unavailable:
            return "Remote autocomplete unavailable";
    }
    return {};
}

std::size_t status_step_index(const ConnectionStatus& status, bool show_companion_step) {
    using S = ConnectionStatus;
    if (status_is<S::Authenticating>(status)) {
        return 1;
    }
    if (status_is<S::CheckingCompanion>(status) || status_is<S::CompanionPrompt>(status) ||
        status_is<S::InstallingCompanion>(status) || status_is<S::UpdatingCompanion>(status) ||
        status_is<S::CompanionReady>(status) || status_is<S::StartingShell>(status)) {
        // Without the companion row these phases stay on Setup, which is index 1 in both lists.
        return show_companion_step ? 2 : 1;
    }
    if (status_is<S::Ready>(status)) {
        return show_companion_step ? 3 : 2;
    }
    if (const auto* failed = std::get_if<S::Failed>(&status.value)) {
        // A failure carries no step of its own, so its text decides: "Authentication failed" marks
        // Setup, "Connection refused" marks Connecting.
        return mentions_auth(failed->message) ? 1 : 0;
    }
    return 0;  // Connecting, HostKeyPrompt, HostMetadata
}

StepClock step_clock(std::size_t step_from, std::size_t step, ::ui::Duration elapsed) {
    const auto step_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(kStepDuration).count();
    // A negative elapsed time counts as zero; otherwise the step count below could turn negative
    // and wrap to a huge unsigned value.
    const auto elapsed_ns = elapsed.count() < 0 ? 0 : elapsed.count();
    const auto walked = static_cast<std::size_t>(elapsed_ns / step_ns);
    StepClock clock;
    // Going from step 0 to step 3, after 2.5 step durations walked is 2, which gives step 2 with
    // fraction 0.5. The outer min stops at the real step; the inner one makes a move backwards,
    // say from 3 to 1, take effect at once.
    clock.animated_step = std::min(step, std::min(step_from, step) + walked);
    clock.fraction = static_cast<float>(elapsed_ns % step_ns) / static_cast<float>(step_ns);
    constexpr std::int64_t kSecond = 1'000'000'000;
    // Repeats every second whatever the step: 1.25 s gives 0.25.
    clock.pulse_phase = static_cast<float>(elapsed_ns % kSecond) / static_cast<float>(kSecond);
    return clock;
}

StepState step_state(std::size_t index, const StepInputs& in) {
    const std::size_t last = step_defs(in.show_companion_step).size() - 1;
    // Tested first, so an unavailable companion keeps that mark even after later steps are
    // reached.
    if (in.show_companion_step && index == kCompanionStepIndex &&
        in.companion_state == CompanionStepState::Unavailable) {
        return StepState::Unavailable;
    }
    if (index < in.animated_step) {
        return StepState::Done;
    }
    if (index == in.animated_step) {
        // A failure shows only once the animation has arrived at the real step; until then the
        // rows on the way show as active in turn.
        if (index == in.step && in.failed) {
            return StepState::Failed;
        }
        // No later step can push the last one into done, so the settled flag does that.
        if (index == last && in.ready_settled) {
            return StepState::Done;
        }
        if (in.step < index) {
            return StepState::Pending;
        }
        return StepState::Active;
    }
    return StepState::Pending;
}

bool tick_wants_redraw(std::size_t step_from, std::size_t step, ::ui::Duration since_step_change, bool ready,
                       std::optional<::ui::Duration> since_ready) {
    if (step_clock(step_from, step, since_step_change).animated_step < step) {
        return true;
    }
    // The walk is over. Once ready, redraws go on until the settle time has passed; at exactly
    // that time they stop.
    return ready && since_ready && *since_ready < kReadySettle;
}

float overlay_target(bool ready, std::optional<::ui::Duration> since_ready) {
    return ready && since_ready && *since_ready > kReadyFadeDelay ? 0.0f : 1.0f;
}

std::string status_text(const ConnectionStatus& status, std::string_view endpoint) {
    using S = ConnectionStatus;
    const std::string at(endpoint);
    return std::visit(
        [&](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, S::Authenticating>) {
                return "Authenticating with " + at + "...";
            } else if constexpr (std::is_same_v<T, S::CheckingCompanion>) {
                return "Checking shell companion on " + at + "...";
            } else if constexpr (std::is_same_v<T, S::CompanionPrompt>) {
                return "Shell companion setup paused...";
            } else if constexpr (std::is_same_v<T, S::InstallingCompanion>) {
                return "Installing shell companion on " + at + "...";
            } else if constexpr (std::is_same_v<T, S::UpdatingCompanion>) {
                return "Updating shell companion from " + value.installed_version + "...";
            } else if constexpr (std::is_same_v<T, S::CompanionReady>) {
                return "Shell companion ready on " + at + "...";
            } else if constexpr (std::is_same_v<T, S::StartingShell>) {
                return "Starting shell on " + at + "...";
            } else if constexpr (std::is_same_v<T, S::Ready>) {
                return "Session ready \u2014 " + at;
            } else if constexpr (std::is_same_v<T, S::Failed>) {
                return value.message;
            } else {
                // Takes the kinds without a branch above, so a newly added status also reads as
                // connecting until it gets its own.
                return "Connecting to " + at + "...";
            }
        },
        status.value);
}

std::string host_icon_key(const std::optional<std::string>& detected) {
    if (detected) {
        // Relies on the enumerators running without gaps from 0 to Other. Only a key that belongs
        // to one of them is passed on; anything else becomes the server icon.
        for (int os = 0; os <= static_cast<int>(session::RemoteHostOs::Other); ++os) {
            if (session::remote_host_os_icon(static_cast<session::RemoteHostOs>(os)) == detected) {
                return *detected;
            }
        }
    }
    return "server";
}

}  // namespace quorvane::components::ssh::view
