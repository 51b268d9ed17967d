#pragma once
// The component gallery: one window showing the components of the library, section by section, for the checks that
// drive it under Xvfb and for looking at them by hand. Each section lives in its own file and registers itself:
//
//     const bool registered = ui_primitives::gallery::register_section({"text-widgets", "Text widgets", 10, make});
//
// `make` runs once, when the gallery opens, and returns the section's render function (it keeps the section's
// entities). Sections are shown by `order`, then by id.

#include <functional>
#include <string>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/element.hpp"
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

// The gallery's root, with every section made.
ui::Window::RootBuilder gallery_root(ui::App& app);

inline constexpr float kWindowWidth = 720;
inline constexpr float kWindowHeight = 1300;

}  // namespace ui_primitives::gallery
