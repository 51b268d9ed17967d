/*
 * Draws the switch as a button around a track and a thumb, and decides at each layout whether to
 * animate. The value to show is compared with the one kept in element state. Until it first
 * changes, the final look is drawn directly; after that, track and thumb are wrapped in animations
 * that start from the opposite state's look. Layout stores the finished button, and prepaint and
 * paint forward to it, so they must follow it.
 */
#include "quorvane/components/ui/toggle.hpp"

#include <algorithm>
#include <chrono>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/focus_ring.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::components::ui {

namespace {

constexpr auto kToggleDuration = std::chrono::milliseconds(140);
// Offsets inside the track's 1 px border, where 34 px remain. Off leaves 2 px on the left; on
// leaves 34 - 20 - 12 = 2 px on the right, so both ends match. A change to the track or thumb
// width needs a new on offset.
constexpr float kThumbOffOffset = 2;
constexpr float kThumbOnOffset = 20;

// The look of one state of the switch.
struct ToggleLook {
    ::ui::Rgba track;
    ::ui::Rgba track_border;
    ::ui::Rgba track_hovered;
    float thumb_left = 0;
    float thumb_opacity = 1;
};

::ui::Rgba with_alpha(::ui::Rgba colour, float alpha) {
    colour.a = alpha;
    return colour;
}

ToggleLook look_of(const theme::Theme& theme, bool on) {
    // The braced values below follow the field order of `ToggleLook`: track, border, hovered
    // track, thumb offset, thumb opacity. Reordering the fields would silently swap colours.
    if (on) {
        const ::ui::Rgba blue = theme.palette.blue;
        return {with_alpha(blue, 0.24f), with_alpha(blue, 0.22f), with_alpha(blue, 0.30f), kThumbOnOffset, 1.0f};
    }
    return {theme.border, theme.border_strong, with_alpha(theme.palette.foreground, 0.12f), kThumbOffOffset, 0.5f};
}

// `from` at 0, `to` at 1, channel by channel (alpha included), clamped.
::ui::Rgba mix(const ::ui::Rgba& from, const ::ui::Rgba& to, float e) {
    // For example, 0.2 towards 0.6 at e = 0.25 gives 0.75 x 0.2 + 0.25 x 0.6 = 0.3.
    auto channel = [e](float a, float b) { return std::clamp((1 - e) * a + e * b, 0.0f, 1.0f); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a)};
}

::ui::AnyElement thumb(const theme::Theme& theme, float left, float opacity) {
    return ::ui::AnyElement(::ui::div()
                                .absolute()
                                .top(::ui::px(3))
                                .left(::ui::px(left))
                                .w(::ui::px(12))
                                .h(::ui::px(12))
                                .rounded_full()
                                .bg(theme.palette.foreground.to_hsla())
                                .opacity(opacity));
}

::ui::Div track(const ToggleLook& to, const ::ui::Rgba& background, const ::ui::Rgba& border) {
    // Background and border may be blended values in mid-run, but the hover colour is taken from
    // the target state at once.
    return ::ui::div()
        .relative()
        .w(::ui::px(36))
        .h(::ui::px(20))
        .rounded_full()
        .border(1)
        .bg(background.to_hsla())
        .border_color(border.to_hsla())
        .hover(::ui::style_refinement().bg(to.track_hovered.to_hsla()));
}

}  // namespace

ToggleAnimState next_toggle_state(const std::optional<ToggleAnimState>& previous, bool is_on) {
    if (!previous) return {is_on, 0};
    // With 3 changes and off shown last, drawing on gives 4; drawing on again stays at 4.
    return {is_on, previous->changes + (previous->shown != is_on ? 1 : 0)};
}

::ui::LayoutId Toggle::request_layout(::ui::Window& window, ::ui::App& app) {
    const bool is_on = is_on_;
    const ToggleAnimState state = window.with_element_state<ToggleAnimState>(
        ::ui::ElementId::child(id_, "toggle-anim"), [is_on](std::optional<ToggleAnimState> previous) {
            const ToggleAnimState next = next_toggle_state(previous, is_on);
            // One half of the pair is the call's result and the other is kept for the next draw;
            // both are the updated state.
            return std::pair{next, next};
        });
    const theme::Theme& theme = theme::app_theme(app);
    const ToggleLook to = look_of(theme, is_on);

    ::ui::AnyElement content;
    if (state.changes == 0) {
        content =
            ::ui::AnyElement(track(to, to.track, to.track_border).child(thumb(theme, to.thumb_left, to.thumb_opacity)));
    } else {
        // Once the value has changed, later draws come here too, even with no new change. The ids
        // then carry the same `n`, so a redraw carries on with the same run instead of starting
        // another.
        const ::ui::Animation animation{kToggleDuration, false, ::ui::ease_out_quint};
        const std::uint64_t n = state.changes;
        // The theme is read again at every animation frame, so a switch during the run shows at once.
        content = ::ui::AnyElement(
            ::ui::with_animation(::ui::ElementId("toggle-track", n), animation, [is_on, n, animation, &app](float e) {
                const theme::Theme& now = theme::app_theme(app);
                const ToggleLook to_now = look_of(now, is_on);
                // With only two states, the look before a change is the opposite one, so no old
                // look has to be stored.
                const ToggleLook from_now = look_of(now, !is_on);
                ::ui::Div moving = track(to_now, mix(from_now.track, to_now.track, e),
                                         mix(from_now.track_border, to_now.track_border, e));
                moving.child(
                    ::ui::with_animation(::ui::ElementId("toggle-thumb", n), animation, [is_on, &app](float t) {
                        const theme::Theme& at = theme::app_theme(app);
                        const ToggleLook goal = look_of(at, is_on);
                        const ToggleLook start = look_of(at, !is_on);
                        // Runs from the start offset at t = 0 to the goal at t = 1. Switching on,
                        // t = 0.25 gives 20 + 0.75 x (2 - 20) = 6.5 px. Only the position slides;
                        // the opacity has its final value from the first frame.
                        const float left = goal.thumb_left + (1 - t) * (start.thumb_left - goal.thumb_left);
                        return thumb(at, left, goal.thumb_opacity);
                    }));
                return ::ui::AnyElement(std::move(moving));
            }));
    }

    Button button = button_cursor_style(Button::keyed(id_));
    button.padding(::ui::px(1))
        .border(2)
        .border_color(::ui::transparent_black())
        .rounded_full()
        .focus_style_fn([](::ui::StyleRefinement style, ::ui::App& a) -> ::ui::StyleRefinement {
            return ::ui::style_refinement(std::move(style)).border(2).refine_style(focus_ring(theme::app_theme(a)));
        })
        .child(std::move(content));
    if (on_change_) {
        // The handler is shared, so the click listener can outlive this object. The reported value
        // comes from the state drawn here: two clicks before the owner redraws report the same
        // value.
        button.on_click([handler = on_change_, is_on](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
            (*handler)(!is_on, w, a);
        });
    }
    built_ = ::ui::AnyElement(std::move(button));
    return built_.request_layout(window, app);
}

void Toggle::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Toggle::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui
