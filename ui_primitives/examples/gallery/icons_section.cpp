// The library's own icons, each tinted by the text colour it is drawn in.

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace ui_primitives::gallery {

namespace {

RenderSection make_icons_section(ui::App&) {
    return [](ui::Window&, ui::App&) {
        struct Tinted {
            const char* name;
            std::uint32_t color;
        };
        const Tinted icons[] = {
            {"eye-dropper", 0xd94f3d},      {"generic_close", 0x1f2933},   {"generic_maximize", 0x2f6fde},
            {"generic_minimize", 0x2f9e44}, {"generic_restore", 0x8e44ad}, {"xmark", 0xf59e0b},
        };
        ui::Div row = ui::div().flex_row().items_center().gap(ui::px(16));
        for (const Tinted& t : icons) {
            row.child(ui::div()
                          .id(t.name)
                          .padding(ui::px(4))
                          .rounded(ui::px(4))
                          .bg(ui::rgb(0xdde3ea))
                          .child(icon::Icon::named(t.name).size(ui::px(24)).text_color(ui::rgb(t.color))));
        }
        return ui::AnyElement(std::move(row));
    };
}

const bool icons_section_registered = register_section({"gallery-icons", "Icons", 21, make_icons_section});

}  // namespace

}  // namespace ui_primitives::gallery
