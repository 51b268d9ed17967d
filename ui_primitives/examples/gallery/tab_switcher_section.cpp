// A two-way segmented control; a click on the other segment selects it.

#include <memory>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/tab_switcher/tab_switcher.hpp"

namespace ui_primitives::gallery {

namespace {

enum class KeyMode { Generate, Import };

RenderSection make_tab_switcher_section(ui::App&) {
    auto mode = std::make_shared<KeyMode>(KeyMode::Generate);
    return [mode](ui::Window&, ui::App&) {
        tab_switcher::TabSwitcher<KeyMode> switcher;
        switcher.w(ui::px(260)).padding(ui::px(3)).rounded(ui::px(8)).bg(ui::rgb(0xdde3ea));
        return ui::AnyElement(
            std::move(switcher)
                .tab("Generate", KeyMode::Generate)
                .tab("Import", KeyMode::Import)
                .selected(*mode)
                .on_change([mode](const KeyMode& chosen, ui::Window& window, ui::App&) {
                    *mode = chosen;
                    window.refresh();
                })
                .tab_style([](ui::StyleRefinement s, ui::App&) {
                    return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                                   .padding_y(ui::px(6))
                                                   .rounded(ui::px(6))
                                                   .flex()
                                                   .justify_center());
                })
                .selected_tab_style([](ui::StyleRefinement s, ui::App&) {
                    return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(ui::rgb(0xffffff)));
                })
                .unselected_tab_style([](ui::StyleRefinement s, ui::App&) {
                    return ui::StyleRefinement(
                        ui::style_refinement(std::move(s)).text_color(ui::rgb(0x52606d)).cursor_pointer());
                }));
    };
}

const bool tab_switcher_section_registered =
    register_section({"gallery-tab-switcher", "Tab switcher", 23, make_tab_switcher_section});

}  // namespace

}  // namespace ui_primitives::gallery
