#pragma once
// The strip of tabs in the main window's title bar: the fixed tabs, a divider, and a horizontally scrolling row of
// every other tab. A click activates a tab, its close button or a middle press closes it, a right press toggles its
// context menu at the pointer, and non-fixed tabs drag onto one another to reorder. The row reveals a tab once
// each time it becomes active; the user may then scroll it away.
//
// The strip is described anew at every frame from a snapshot of the model (ids, titles and icons only, never the
// content views); what must last across frames is element state: the row's scroll handle and the last revealed tab
// under "tab-bar-scroll", and each tab's menu handle under ("tab-context-menu", id).

#include <cstddef>
#include <optional>
#include <vector>

#include "quorvane/components/tabs/tab_manager.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"

namespace quorvane::components::tab_bar {

// What the strip copies from the model each frame.
struct TabSnapshot {
    tabs::TabId id = 0;
    tabs::SharedString title;
    tabs::TabIcon icon;
};

struct StripSnapshot {
    std::vector<TabSnapshot> tabs;
    std::size_t active = 0;  // may be out of range: no tab active
    std::size_t fixed = 0;

    static StripSnapshot of(const tabs::TabManager& model);
};

// The looks of a tab, from the theme: the active one over the foreground at 20 %, the others at 7 % (12 % hovered);
// text and icon in the foreground when active, else the 50 % mix.
struct TabColours {
    ::ui::Hsla background;
    ::ui::Hsla hover_background;
    ::ui::Hsla text;
};
TabColours tab_colours(const theme::Theme& theme, bool active);

// What the row's edges fade into: the 10 % mix while a fixed tab is active, else the theme background.
::ui::Hsla strip_backdrop(const theme::Theme& theme, bool fixed_tab_active);

// The reveal rule, run once per frame: the index in the scrolling row to bring into view (when the active tab is a
// non-fixed tab other than the one revealed last), and what to remember as the last revealed tab.
struct RevealStep {
    std::optional<std::size_t> reveal_row_item;
    std::optional<tabs::TabId> last_revealed;
};
RevealStep reveal_active_tab(const StripSnapshot& snapshot, std::optional<tabs::TabId> last_revealed);

// The tab's icon in `colour`: a named icon of the embedded set 1 rem square, or a host's icon.
::ui::AnyElement render_tab_icon(const tabs::TabIcon& icon, ::ui::Hsla colour);

class TabBar : public ::ui::Element, public ::ui::Styled<TabBar> {
public:
    explicit TabBar(::ui::Entity<tabs::TabManager> model) : model_(std::move(model)) {}
    TabBar(TabBar&&) = default;

    ::ui::StyleRefinement& style() { return style_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    ::ui::Entity<tabs::TabManager> model_;
    ::ui::StyleRefinement style_;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::tab_bar
