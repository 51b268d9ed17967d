#pragma once
// What the SSH tab's prompt dialogs (host key, shell companion) share in their layout: a row of one detail, and the
// click handler that runs one of a dialog's answers.

#include <string>
#include <string_view>

#include "quorvane/components/ui/button.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ssh::view {

// The column of a prompt's detail rows (and its error panel), inset 1 rem left and right like the kit's dialog
// header and footer, so the rows never touch the panel's edges.
::ui::Div prompt_body();

// The label at the left end and the value at the right end of one row, the value in the terminal font of the
// preferences (fingerprints and versions read best monospaced).
::ui::AnyElement prompt_detail_row(std::string_view label, std::string value, ::ui::App& app);

// A dialog's action button in one of the kit's looks, with the pointer-cursor rule.
ui_primitives::button::Button prompt_button(std::string id, std::string_view label,
                                            components::ui::ButtonVariant variant);

// The text block of an error the dialog shows whole, in the terminal font.
::ui::AnyElement prompt_error_panel(std::string text, ::ui::App& app);

// Runs `answer` on the dialog while it exists.
template <typename Dialog>
auto answer_on_click(::ui::WeakEntity<Dialog> dialog, void (Dialog::*answer)(::ui::App&) const) {
    return [dialog, answer](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
        if (auto open = dialog.upgrade()) {
            (open->read(app).*answer)(app);
        }
    };
}

}  // namespace quorvane::components::ssh::view
