// A text area of four rows holding more wrapped text than it shows, with its overlay scrollbar and edge fades.

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace ui_primitives::gallery {

namespace {

const ui::Hsla kFieldBackground = ui::rgb(0xffffff);

constexpr const char* kText =
    "Host bastion\n"
    "    HostName bastion.example.net\n"
    "    User deploy\n"
    "    ProxyCommand ssh -W %h:%p gateway.example.net -o ServerAliveInterval=30 -o ServerAliveCountMax=4\n"
    "Snippets keep long commands at hand; this one wraps across rows while its indentation carries on.";

RenderSection make_text_area_section(ui::App& app) {
    text_area::bind_default_text_area_keys(app);
    ui::Entity<text_area::TextArea> area = app.make_entity<text_area::TextArea>(app);
    area.update(app, [](text_area::TextArea& v, ui::Context<text_area::TextArea>& cx) {
        v.rows = 4;
        v.scrollbar_style.edge_fade_color = kFieldBackground;
        v.scrollbar_style.thumb_color = ui::rgb(0x1f2933).opacity(0.3f);
        v.scrollbar_style.thumb_hover_color = ui::rgb(0x1f2933).opacity(0.45f);
        v.set_content_silent(text_area::SharedText(kText), cx);
    });
    return [area](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div()
                                  .id("gallery-text-area")
                                  .w(ui::px(360))
                                  .padding(ui::px(6))
                                  .rounded(ui::px(6))
                                  .border(1)
                                  .border_color(ui::rgb(0xcbd2d9))
                                  .bg(kFieldBackground)
                                  .font_family("Hack")
                                  .text_size(ui::px(12))
                                  .child(ui::view(area)));
    };
}

const bool text_area_section_registered =
    register_section({"gallery-text-area-section", "Text area", 25, make_text_area_section});

}  // namespace

}  // namespace ui_primitives::gallery
