#pragma once
// The component gallery: one window showing the components of the library, section by section, for the checks that
// drive it under Xvfb and for looking at them by hand. Each section lives in its own file and registers itself:
//
//     const bool text_widgets_section_registered =
//         ui_primitives::gallery::register_section({"text-widgets", "Text widgets", 10, make_text_widgets_section});
//
// Each section's names are its own (a unity build compiles several sections as one file). The make function runs once,
// when the gallery opens, and returns the section's render function (it keeps the section's entities). Sections are
// shown by `order`, then by id.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::gallery {

using RenderSection = std::function<ui::AnyElement(ui::Window&, ui::App&)>;

struct Section {
    std::string id;     // the element id of the section's box
    std::string title;  // shown above it
    int order = 0;
    std::function<RenderSection(ui::App&)> make;
};

bool register_section(Section section);
// The registered sections in display order.
const std::vector<Section>& sections();

// Restyles the gallery's root (its background and text colours) at every render, after the library's own look.
using RootStyle = std::function<ui::Div(ui::Div, ui::App&)>;

// The gallery's root, with every section made, or only the section whose id is `only` when it is not empty.
ui::Window::RootBuilder gallery_root(ui::App& app, RootStyle style = {}, std::string_view only = {});

inline constexpr float kWindowWidth = 720;
inline constexpr float kWindowHeight = 1300;

// The colours several sections share: the primary action's, a destructive action's, and the focus ring's.
inline const ui::Hsla kAccent = ui::rgb(0x2f6fde);
inline const ui::Hsla kDanger = ui::rgb(0xc53030);
inline const ui::Hsla kRing = ui::rgb(0xf59e0b);

}  // namespace ui_primitives::gallery
