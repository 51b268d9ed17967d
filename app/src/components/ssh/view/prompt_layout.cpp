#include "quorvane/components/ssh/view/prompt_layout.hpp"

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::ssh::view {

ui::AnyElement prompt_detail_row(std::string_view label, std::string value) {
    return ui::AnyElement(ui::div()
                              .flex()
                              .flex_row()
                              .justify_between()
                              .gap(ui::px(12))
                              .child(ui::text(std::string(label)))
                              .child(ui::text(std::move(value))));
}

}  // namespace quorvane::components::ssh::view
