/*
 * Sections gather in one sorted list, usually during static initialization. Building the root
 * turns the chosen ones into render functions, and the returned builder calls these again at each
 * render, so state lasting between frames must live in what a section's make function returned.
 */
#include "gallery.hpp"

#include <algorithm>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"

namespace ui_primitives::gallery {

namespace {

// A function-local static is constructed on first call, so sections in other files can register
// before main() whatever their initialization order.
std::vector<Section>& registry() {
    static std::vector<Section> all;
    return all;
}

}  // namespace

bool register_section(Section section) {
    std::vector<Section>& all = registry();
    all.push_back(std::move(section));
    // Sections with equal order and id are both kept, in registration order.
    std::stable_sort(all.begin(), all.end(), [](const Section& a, const Section& b) {
        return std::tie(a.order, a.id) < std::tie(b.order, b.id);
    });
    return true;
}

const std::vector<Section>& sections() { return registry(); }

ui::Window::RootBuilder gallery_root(ui::App& app, RootStyle style, std::string_view only) {
    struct Made {
        // Points into the registry's vector, so registering another section after this could leave
        // it dangling or naming a different section.
        const Section* section;
        RenderSection render;
    };
    std::vector<Made> made;
    for (const Section& section : sections()) {
        // An id that matches nothing leaves the gallery without sections.
        if (!only.empty() && section.id != only) continue;
        made.push_back({&section, section.make(app)});
    }
    return [made = std::move(made), style = std::move(style)](ui::Window& window, ui::App& a) {
        ui::Div root = ui::div()
                           .id("gallery")
                           .size_full()
                           .on_action<tab_focus::TabNext>(tab_focus::on_tab_next)
                           .on_action<tab_focus::TabPrev>(tab_focus::on_tab_prev)
                           .flex_col()
                           .gap(ui::px(20))
                           .padding(ui::px(24))
                           .bg(ui::rgb(0xf4f5f7))
                           .font_family("Inter")
                           .text_size(ui::px(14))
                           .text_color(ui::rgb(0x1f2933));
        // Runs before the sections are added, so the style receives a root without children.
        if (style) root = style(std::move(root), a);
        for (const Made& m : made) {
            root.child(ui::div()
                           .id(m.section->id.c_str())
                           .flex_col()
                           .gap(ui::px(10))
                           .child(ui::div().font_weight(ui::FontWeight::semibold()).child(ui::text(m.section->title)))
                           .child(m.render(window, a)));
        }
        return ui::AnyElement(std::move(root));
    };
}

}  // namespace ui_primitives::gallery
