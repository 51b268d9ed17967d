#pragma once
// Dragging a non-fixed tab onto another to reorder them: the payload, and the small view the framework draws under
// the pointer while the drag lasts (the tab's icon and title over the active tab's look).

#include "quorvane/components/tabs/tab_manager.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {
class Window;
}

namespace quorvane::components::tab_bar {

struct TabDrag {
    tabs::TabIcon icon;
    tabs::SharedString title;
    tabs::TabId id = 0;
};

struct DragTabPreview {
    tabs::TabIcon icon;
    tabs::SharedString title;

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<DragTabPreview>& cx);
};

}  // namespace quorvane::components::tab_bar
