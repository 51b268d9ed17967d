#pragma once
// The view at the top of the application's window: the screen the application router has current, over the
// interface-wide preferences (rem size, background, text colour and font), with the window buttons at the top left
// when the application decorates its own window, and inside the client-side frame. It records pointer activity for
// the idle lock, drops the keyboard focus on a click nothing else takes, re-applies the theme when the desktop's
// appearance changes and notes activity when the window is activated. UI thread only.

#include "quorvane/screens/app/app_route.hpp"
#include "quorvane/services/app_settings/app_settings.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {

// The window's rem size for the preference `appFontSize`: 14, 16 or 18 pixels.
float rem_size_for(services::app_settings::AppFontSizePreset preset);

// The window's minimise, maximise and close buttons as the root view lays them over its top-left corner when the
// application decorates its own window: all three inside the gap the title bars leave for them, where the screen
// shown has placed them (`components::ui::place_window_buttons`). Lay it out after the screens.
ui::AnyElement window_buttons();

class Root {
public:
    // Needs the router of `AppRoute` installed: sets its default transition to 200 ms and registers the views of
    // the three routes.
    static Root create(ui::Window& window, ui::Context<Root>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<Root>& cx);

private:
    ui::AnyView router_view_;
    ui::Subscription appearance_subscription_;
    ui::Subscription activation_subscription_;
};

}  // namespace quorvane::screens::app
