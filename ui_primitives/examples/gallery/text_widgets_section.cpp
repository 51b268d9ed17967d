// Text fields as forms use them: a search field showing its placeholder and a masked password field. The gallery
// check types into both through the automation socket.

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace ui_primitives::gallery {

namespace {

using input::SingleLineInput;

ui::Entity<SingleLineInput> field(ui::App& app, const char* placeholder, bool masked) {
    return app.make_entity<SingleLineInput>([&](ui::Context<SingleLineInput>& cx) {
        SingleLineInput made =
            SingleLineInput(cx).cursor_color([](ui::App&) { return kAccent; }).selection_color([](ui::App&) {
                return kAccent.opacity(0.25f);
            });
        made.core.placeholder = placeholder;
        made.core.selection_corner_radius = [](ui::App&) { return 3.0f; };
        made.masked = masked;
        return made;
    });
}

ui::AnyElement boxed(const char* id, const ui::Entity<SingleLineInput>& input) {
    return ui::AnyElement(ui::div()
                              .id(id)
                              .w(ui::px(240))
                              .h(ui::px(34))
                              .padding_x(ui::px(10))
                              .padding_y(ui::px(6))
                              .rounded(ui::px(6))
                              .border(1)
                              .border_color(ui::rgb(0xc3cad3))
                              .bg(ui::rgb(0xffffff))
                              .child(ui::view(input)));
}

RenderSection make_text_widgets_section(ui::App& app) {
    ui::Entity<SingleLineInput> search = field(app, "Search hosts", false);
    ui::Entity<SingleLineInput> password = field(app, "Password", true);
    return [search, password](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(ui::px(12))
                                  .child(boxed("gallery-input", search))
                                  .child(boxed("gallery-password", password)));
    };
}

const bool text_widgets_section_registered =
    register_section({"gallery-text-widgets", "Text widgets", 24, make_text_widgets_section});

}  // namespace

}  // namespace ui_primitives::gallery
