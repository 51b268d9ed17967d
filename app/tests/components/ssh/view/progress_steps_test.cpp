// The connection card's logic without drawing: which step each status stands at, the step walk on the clock (one
// step per 150 ms, the connector filling meanwhile), the Ready check after 200 ms, the fade after 400 ms, the status
// line and the icon keys a detected OS may set.

#include "quorvane/components/ssh/view/progress_steps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvane::components::ssh::view {
namespace {

using namespace std::chrono_literals;
using S = ConnectionStatus;
using session::CompanionPromptInfo;

// The companion step is optional. With it the list has four steps and Ready stands at 3. Without
// it Ready moves to 2, and the companion statuses and StartingShell fall back to step 1. Failed
// carries no step, so its place is read from the message: "auth" in either case, as in
// "Authentication failed" or "publickey AUTH refused", gives 1, and the other texts here give 0,
// the passphrase one included.
TEST(StatusStepIndexTest, EachStatusStandsAtItsStepWithAndWithoutTheCompanionStep) {
    struct Case {
        ConnectionStatus status;
        std::size_t with_companion;
        std::size_t without;
    };
    const std::vector<Case> cases = {
        {{S::Connecting{}}, 0, 0},
        {{S::HostKeyPrompt{}}, 0, 0},
        {{S::HostMetadata{}}, 0, 0},
        {{S::Authenticating{}}, 1, 1},
        {{S::CheckingCompanion{}}, 2, 1},
        {{S::CompanionPrompt{CompanionPromptInfo{}}}, 2, 1},
        {{S::InstallingCompanion{}}, 2, 1},
        {{S::UpdatingCompanion{"0.1.0"}}, 2, 1},
        {{S::CompanionReady{}}, 2, 1},
        {{S::StartingShell{}}, 2, 1},
        {{S::Ready{}}, 3, 2},
        {{S::Failed{"Authentication failed"}}, 1, 1},
        {{S::Failed{"publickey AUTH refused"}}, 1, 1},
        {{S::Failed{"SSH key passphrase is required"}}, 0, 0},
        {{S::Failed{"could not resolve to any address"}}, 0, 0},
        {{S::Failed{"SSH connection closed."}}, 0, 0},
    };
    // Each status is asked about both list shapes. The message prints the index of the
    // alternative, which is the same for all the Failed rows, so a failing one must be told apart
    // by its expected steps.
    for (const Case& c : cases) {
        EXPECT_EQ(status_step_index(c.status, true), c.with_companion) << "status " << c.status.value.index();
        EXPECT_EQ(status_step_index(c.status, false), c.without) << "status " << c.status.value.index();
    }
}

// The states of all steps of the four-step list at a moment of a walk: p pending, a active, d done, f failed,
// u unavailable.
std::string states(std::size_t step_from, std::size_t step, ::ui::Duration elapsed, bool failed = false,
                   std::optional<CompanionStepState> companion = std::nullopt, bool ready_settled = false) {
    // Two positions go into the state of a step: the real `step` and the `animated_step` the walk
    // has reached. For states(0, 3, 150ms) the clock gives 1, so step 0 is done, step 1 active and
    // the rest pending although the session is already at 3.
    const StepClock clock = step_clock(step_from, step, elapsed);
    StepInputs in{step, clock.animated_step, true, companion, failed, ready_settled};
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        static constexpr char kLetters[] = {'p', 'a', 'd', 'f', 'u'};
        // The enum's numeric value picks the letter, so kLetters must keep the order in which the
        // step states are declared, and a new state needs its own letter here.
        out += kLetters[static_cast<std::size_t>(step_state(i, in))];
    }
    return out;
}

// The drawn step is the start plus the whole 150 ms spans elapsed, capped at the target: 299 ms
// holds one span and draws step 1, 450 ms holds three and draws step 3, and 5 s still draws 3.
TEST(StepWalkTest, AJumpOfThreeStepsIsDrawnOverFourHundredFiftyMilliseconds) {
    struct Case {
        ::ui::Duration elapsed;
        std::string states;
        std::size_t animated;
    };
    const std::vector<Case> cases = {
        {0ms, "appp", 0},   {149ms, "appp", 0}, {150ms, "dapp", 1}, {299ms, "dapp", 1},
        {300ms, "ddap", 2}, {449ms, "ddap", 2}, {450ms, "ddda", 3}, {5s, "ddda", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(states(0, 3, c.elapsed), c.states) << c.elapsed.count();
        EXPECT_EQ(step_clock(0, 3, c.elapsed).animated_step, c.animated) << c.elapsed.count();
    }
    // 75 of 150 ms fills half a connector. The pulse phase is still given at 1250 ms, long after
    // this walk ended at 450 ms.
    EXPECT_FLOAT_EQ(step_clock(0, 3, 75ms).fraction, 0.5f);
    EXPECT_FLOAT_EQ(step_clock(0, 3, 1250ms).pulse_phase, 0.25f);
}

// The arguments are the start step, the target step, the time since the step changed, whether the
// session is ready, and the time since Ready. A walk of one step wants redraws until 150 ms. In
// the Ready cases start and target are equal, so only the 200 ms settling time decides.
TEST(StepWalkTest, TheTickRedrawsOnlyWhileSomethingMoves) {
    EXPECT_TRUE(tick_wants_redraw(0, 1, 149ms, false, std::nullopt));
    EXPECT_FALSE(tick_wants_redraw(0, 1, 150ms, false, std::nullopt));
    EXPECT_FALSE(tick_wants_redraw(0, 0, 0ms, false, std::nullopt)) << "a backward jump does not walk";
    EXPECT_TRUE(tick_wants_redraw(3, 3, 1s, true, 199ms));
    EXPECT_FALSE(tick_wants_redraw(3, 3, 1s, true, 200ms));
}

// Most cases use 1 s, or equal start and target steps, so that no walk is under way and the
// letters show the settled picture. A failure marks the current step and leaves the earlier ones
// done. An unavailable companion changes only its own step, 2, and Ready stays active until
// ready_settled is set.
TEST(StepWalkTest, FailuresReadyAndTheCompanionStepShowTheirStates) {
    EXPECT_EQ(states(0, 1, 1s, true), "dfpp") << "failed at Setup";
    EXPECT_EQ(states(0, 0, 1s, true), "fppp") << "closed after Ready";
    EXPECT_EQ(states(3, 3, 0ms), "ddda") << "Ready, not settled: the spinner";
    EXPECT_EQ(states(3, 3, 0ms, false, CompanionStepState::Ready, true), "dddd");
    EXPECT_EQ(states(1, 2, 1s, false, CompanionStepState::Ready), "ddap");
    EXPECT_EQ(states(1, 3, 1s, false, CompanionStepState::Unavailable), "ddua");
    EXPECT_EQ(companion_state_text(CompanionStepState::Unavailable), "Remote autocomplete unavailable");
    EXPECT_EQ(companion_state_text(CompanionStepState::Ready), "Remote autocomplete ready");
}

// The limit is strict: exactly 400 ms is still opaque and 401 ms is not. The value is the opacity
// to head for, and without Ready the time is ignored, as the last case shows.
TEST(OverlayTest, TheCardStaysOpaqueUntilFourHundredMillisecondsAfterReady) {
    EXPECT_EQ(overlay_target(false, std::nullopt), 1.0f);
    EXPECT_EQ(overlay_target(true, 399ms), 1.0f);
    EXPECT_EQ(overlay_target(true, 400ms), 1.0f);
    EXPECT_EQ(overlay_target(true, 401ms), 0.0f);
    EXPECT_EQ(overlay_target(false, 1s), 1.0f) << "a failure brings the card back";
}

// Only some lines carry the endpoint. The companion lines leave it out, and a failure shows its
// own message unchanged.
TEST(StatusTextTest, TheStatusLineNamesTheEndpoint) {
    const std::string at = "10.0.0.2:2222";
    EXPECT_EQ(status_text({S::Connecting{}}, at), "Connecting to 10.0.0.2:2222...");
    EXPECT_EQ(status_text({S::Authenticating{}}, at), "Authenticating with 10.0.0.2:2222...");
    EXPECT_EQ(status_text({S::CompanionPrompt{}}, at), "Shell companion setup paused...");
    EXPECT_EQ(status_text({S::UpdatingCompanion{"0.0.9"}}, at), "Updating shell companion from 0.0.9...");
    EXPECT_EQ(status_text({S::Ready{}}, at), "Session ready \u2014 10.0.0.2:2222");
    EXPECT_EQ(status_text({S::Failed{"boom"}}, at), "boom");
}

// The key must match a known one exactly, case included. An "os/" prefix is not enough: "os/arch",
// a path with "..", a URL and "OS/DEBIAN" all become "server", as does a missing key.
TEST(HostIconKeyTest, OnlyTheServerAndTheKnownSystemKeysPass) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "server"},          {"server", "server"},          {"os/debian", "os/debian"},
        {"os/windows", "os/windows"},      {"os/alma", "os/alma"},        {"os/arch", "server"},
        {"os/../../etc/passwd", "server"}, {"https://x/y.png", "server"}, {"OS/DEBIAN", "server"},
    };
    for (const auto& [given, want] : cases) {
        EXPECT_EQ(host_icon_key(given), want) << given.value_or("(none)");
    }
}

}  // namespace
}  // namespace quorvane::components::ssh::view
