#pragma once
// The single-line inputs of the authentication forms. The screens make them through the application's themed input
// constructor; the forms take that constructor as a function so that they can be built (and tested) without a theme.

#include <functional>
#include <string_view>

#include "ui_framework/entity.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace ui {
class App;
}

namespace quorvane::screens::auth {

using SingleLineInput = ui_primitives::input::SingleLineInput;
using InputFactory = std::function<ui::Entity<SingleLineInput>(ui::App&)>;

// An unstyled input.
ui::Entity<SingleLineInput> plain_input(ui::App& app);

// "••••••••": eight U+2022, the placeholder of every password input.
inline constexpr std::string_view kPasswordPlaceholder = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct InputOptions {
    std::string_view placeholder;
    bool masked = false;
    // Takes the keyboard focus once, the first time it is drawn.
    bool autofocus = false;
};

// A new input from `factory` with the options set before its first use.
ui::Entity<SingleLineInput> make_input(ui::App& app, const InputFactory& factory, InputOptions options);

}  // namespace quorvane::screens::auth
