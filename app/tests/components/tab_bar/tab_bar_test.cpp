#include "quorvane/components/tab_bar/tab_bar.hpp"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <algorithm>
#include <string>
#include <vector>

#include "quorvane/components/tab_bar/tab_drag.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/shared/assets/assets.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

namespace quorvane::components::tab_bar {
namespace {

struct Page {
    ui::AnyElement render(ui::Window&, ui::Context<Page>&) { return ui::AnyElement(ui::div()); }
};

// A strip 40 px high of a given width over the dark theme, on a model with the fixed "Vault" tab, at the top of a
// window tall enough for a tab's menu.
class TabStripTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void SetUp() override {
        // The program's icons with the component library's own (the close mark) behind them, as the program installs
        // them.
        platform_.set_asset_source(std::make_unique<shared::assets::Assets>(
            std::make_unique<ui_primitives::asset_overlay::BundledPrimitivesIcons>()));
        app().set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme::Theme::default_dark())});
        services::app_settings::install_app_settings(app(), services::app_settings::AppSettings{});
        model_ = app().make_entity<tabs::TabManager>([&](ui::Context<tabs::TabManager>&) {
            return tabs::TabManager(
                {tabs::Tab{tabs::TabIcon::named("vault"), tabs::shared_string("Vault"), page(), 0}});
        });
        tabs::install_tab_manager(model_, app());
    }

    void show(float width) {
        open(
            [model = model_](ui::Window&, ui::App&) {
                return ui::AnyElement(
                    ui::div().w_full().h(ui::px(40)).flex().items_center().child(ui::AnyElement(TabBar(model))));
            },
            {width, 300});
    }
    ui::AnyView page() {
        return ui::AnyView(app().make_entity<Page>([](ui::Context<Page>&) { return Page{}; }));
    }
    tabs::TabId open_tab(const std::string& title) {
        const tabs::TabId id = tabs::TabExt::tab_manager(app()).open(
            tabs::shared_string(title), tabs::TabIcon::named("square-terminal"), page(), app());
        redraw();
        return id;
    }
    void redraw() {
        test_.run_until_parked();
        window_->draw_if_dirty(app());
    }
    void press(ui::Point<float> p, ui::MouseButton button = ui::MouseButton::left) {
        surface().simulate_input(ui::MouseDownEvent{button, p, {}, 1});
        redraw();
    }
    void release(ui::Point<float> p, ui::MouseButton button = ui::MouseButton::left) {
        surface().simulate_input(ui::MouseUpEvent{button, p, {}, 1});
        redraw();
    }
    void move(ui::Point<float> p, std::optional<ui::MouseButton> held = std::nullopt) {
        surface().simulate_input(ui::MouseMoveEvent{p, held, {}});
        redraw();
    }
    ui::Bounds tab_bounds(tabs::TabId id) {
        const std::optional<ui::Bounds> bounds = window_->bounds_for_id(ui::ElementId("tab", id));
        EXPECT_TRUE(bounds.has_value()) << "tab " << id << " is not drawn";
        return bounds.value_or(ui::Bounds{});
    }
    ui::Point<float> centre(tabs::TabId id) { return tab_bounds(id).center(); }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const tabs::Tab& tab : model_.read().tabs()) out.push_back(*tab.title);
        return out;
    }
    tabs::TabId active_id() { return model_.read().active_tab()->id; }
    // The glyphs drawn inside `area` in the last frame, and their colours.
    std::vector<std::pair<std::size_t, ui::Hsla>> glyph_runs_in(ui::Bounds area) {
        std::vector<std::pair<std::size_t, ui::Hsla>> runs;
        for (const ui::Primitive& primitive : surface().last_frame().primitives()) {
            const auto* run = std::get_if<ui::GlyphRunPrimitive>(&primitive);
            if (!run || !area.contains(run->origin)) continue;
            runs.emplace_back(static_cast<std::size_t>(run->run->glyphIndexes().size()), run->color);
        }
        return runs;
    }
    // The widths of the visible single-colour icons drawn inside `area` in the last frame.
    std::vector<float> visible_icon_widths(ui::Bounds area) {
        std::vector<float> widths;
        for (const ui::Primitive& primitive : surface().last_frame().primitives()) {
            const auto* sprite = std::get_if<ui::MonochromeSprite>(&primitive);
            if (!sprite || sprite->opacity <= 0.01f || sprite->color.a <= 0.01f) continue;
            if (!area.contains(sprite->bounds.center())) continue;
            widths.push_back(sprite->bounds.size.width);
        }
        return widths;
    }
    // Which edges of the row show a fade in the last frame: (left, right).
    std::pair<bool, bool> fades() {
        const std::optional<ui::Bounds> row = window_->bounds_for_id(ui::ElementId("tab-bar-scroll"));
        std::pair<bool, bool> shown{false, false};
        if (!row) return shown;
        for (const ui::Primitive& primitive : surface().last_frame().primitives()) {
            const auto* quad = std::get_if<ui::Quad>(&primitive);
            if (!quad || quad->background.kind != ui::Background::Kind::linear_gradient) continue;
            if (quad->bounds.left() == row->left()) shown.first = true;
            if (quad->bounds.right() == row->right()) shown.second = true;
        }
        return shown;
    }
    // The menu row showing `label`, from the automation tree of the last frame.
    std::optional<ui::AutomationEntry> menu_row(const std::string& label) {
        for (const ui::AutomationEntry& entry : window_->automation_tree()) {
            if (entry.text == label && !entry.id.path.empty() &&
                entry.id.path.back() == ui::ElementId("context-menu-entry", entry.id.path.back().integer())) {
                return entry;
            }
        }
        return std::nullopt;
    }

    ui::Entity<tabs::TabManager> model_;
};

TEST_F(TabStripTest, HoverShowsTheCloseMarkOnTerminalTabsOnly) {
    show(600);
    const tabs::TabId a = open_tab("Terminal");
    const float xmark = 12;  // 0.75 rem; the tab icons are 1 rem
    const auto shows_xmark = [&](tabs::TabId id) {
        const std::vector<float> widths = visible_icon_widths(tab_bounds(id));
        return std::find(widths.begin(), widths.end(), xmark) != widths.end();
    };
    move({590, 30});
    EXPECT_FALSE(shows_xmark(a));
    move(centre(a));
    EXPECT_EQ(visible_icon_widths(tab_bounds(a)), std::vector<float>{xmark}) << "the mark takes the icon's place";
    move(centre(0));
    EXPECT_FALSE(shows_xmark(0));
    EXPECT_FALSE(shows_xmark(a)) << "leaving the tab hides the mark";
}

TEST_F(TabStripTest, ClicksActivateAndMiddleClickOrTheCloseMarkClose) {
    show(600);
    const tabs::TabId a = open_tab("A");
    const tabs::TabId b = open_tab("B");
    const tabs::TabId c = open_tab("C");
    surface().simulate_click(centre(a));
    redraw();
    EXPECT_EQ(active_id(), a);
    // A middle press on the active tab closes it; its right neighbour becomes active.
    const ui::Point<float> over_a = centre(a);
    press(over_a, ui::MouseButton::middle);
    release(over_a, ui::MouseButton::middle);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "B", "C"}));
    EXPECT_EQ(active_id(), b);
    // The Vault tab does not close.
    press(centre(0), ui::MouseButton::middle);
    release(centre(0), ui::MouseButton::middle);
    EXPECT_EQ(titles().size(), 3u);
    // The close mark closes its own tab without activating it.
    move(centre(c));
    const std::optional<ui::Bounds> close = window_->bounds_for_id(ui::ElementId("tab-close", c));
    ASSERT_TRUE(close.has_value());
    surface().simulate_click(close->center());
    redraw();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "B"}));
    EXPECT_EQ(active_id(), b);
}

TEST_F(TabStripTest, ADragReordersAndTheVaultTabNeverDrags) {
    show(600);
    const tabs::TabId a = open_tab("A");
    open_tab("B");
    const tabs::TabId c = open_tab("C");
    surface().simulate_click(centre(a));
    redraw();
    // Dragging the inactive C activates it at once, then dropping it on A puts it before A.
    const ui::Point<float> from = centre(c);
    const ui::Point<float> onto = centre(a);
    press(from);
    move({from.x + 10, from.y}, ui::MouseButton::left);
    ASSERT_TRUE(window_->has_active_drag());
    EXPECT_EQ(active_id(), c);
    move(onto, ui::MouseButton::left);
    release(onto);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "C", "A", "B"}));
    EXPECT_EQ(active_id(), c);
    // Released over the Vault tab: no change.
    press(centre(a));
    move({centre(a).x + 10, centre(a).y}, ui::MouseButton::left);
    move(centre(0), ui::MouseButton::left);
    release(centre(0));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "C", "A", "B"}));
    // Pressing on Vault and moving starts no drag.
    press(centre(0));
    move({centre(0).x + 40, centre(0).y}, ui::MouseButton::left);
    EXPECT_FALSE(window_->has_active_drag());
    release({centre(0).x + 40, centre(0).y});
}

TEST_F(TabStripTest, RightPressTogglesTheMenuWithItsRows) {
    show(600);
    const tabs::TabId a = open_tab("A");
    const tabs::TabId b = open_tab("B");
    open_tab("C");
    press(centre(b), ui::MouseButton::right);
    release(centre(b), ui::MouseButton::right);
    redraw();
    const std::optional<ui::AutomationEntry> others = menu_row("Close Other Tabs");
    ASSERT_TRUE(others.has_value()) << "the menu opened";
    EXPECT_FALSE(others->disabled);
    surface().simulate_click(others->bounds.center());
    test_.advance_clock(std::chrono::milliseconds(200));  // the menu's exit
    redraw();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Vault", "B"}));
    EXPECT_EQ(active_id(), b);
    EXPECT_FALSE(menu_row("Close Other Tabs").has_value()) << "choosing closes the menu";
    EXPECT_EQ(model_.read().index_of(a), tabs::TabManager::npos);

    // On Vault, three rows are disabled; a second right press closes the menu.
    press(centre(0), ui::MouseButton::right);
    release(centre(0), ui::MouseButton::right);
    redraw();
    int disabled = 0;
    for (const char* label : {"Close Tab", "Close Tabs to the Left", "Close Tabs to the Right", "Close Other Tabs",
                              "Close All Tabs", "Duplicate Tab"}) {
        const std::optional<ui::AutomationEntry> row = menu_row(label);
        ASSERT_TRUE(row.has_value()) << label;
        if (row->disabled) ++disabled;
    }
    EXPECT_EQ(disabled, 3);
    press(centre(0), ui::MouseButton::right);
    release(centre(0), ui::MouseButton::right);
    test_.advance_clock(std::chrono::milliseconds(200));
    redraw();
    EXPECT_FALSE(menu_row("Close Tab").has_value()) << "a second right press closes the menu";

    // With one tab's menu open, a right press on another opens that one's menu (B is the only terminal: its
    // "Close Tab" is enabled, unlike Vault's).
    press(centre(0), ui::MouseButton::right);
    release(centre(0), ui::MouseButton::right);
    redraw();
    ASSERT_TRUE(menu_row("Close Tab").has_value());
    ASSERT_TRUE(menu_row("Close Tab")->disabled);
    press(centre(b), ui::MouseButton::right);
    release(centre(b), ui::MouseButton::right);
    test_.advance_clock(std::chrono::milliseconds(200));
    redraw();
    const std::optional<ui::AutomationEntry> close_b = menu_row("Close Tab");
    ASSERT_TRUE(close_b.has_value());
    EXPECT_FALSE(close_b->disabled);
}

TEST_F(TabStripTest, TheActiveTabIsRevealedOnceEachTimeItBecomesActive) {
    show(400);
    std::vector<tabs::TabId> ids;
    ids.push_back(open_tab("Terminal 0"));
    EXPECT_EQ(fades(), std::make_pair(false, false)) << "no fade while the tabs fit";
    for (int i = 1; i < 12; ++i) ids.push_back(open_tab("Terminal " + std::to_string(i)));
    redraw();
    redraw();
    EXPECT_EQ(fades(), std::make_pair(true, false)) << "scrolled to the newest, at the row's end";
    const std::optional<ui::Bounds> row = window_->bounds_for_id(ui::ElementId("tab-bar-scroll"));
    ASSERT_TRUE(row.has_value());
    const auto visible = [&](tabs::TabId id) {
        const ui::Bounds tab = tab_bounds(id);
        return tab.left() >= row->left() - 0.5f && tab.right() <= row->right() + 0.5f;
    };
    EXPECT_TRUE(visible(ids.back())) << "the newest tab is scrolled into view";
    EXPECT_FALSE(visible(ids.front()));
    // The user scrolls back to the start; redrawing does not scroll the active tab back in.
    surface().simulate_scroll(row->center(), {0, 2000});
    redraw();
    EXPECT_TRUE(visible(ids.front()));
    EXPECT_FALSE(visible(ids.back()));
    redraw();
    EXPECT_EQ(fades(), std::make_pair(false, true)) << "at the row's start";
    move(centre(ids.front()));
    EXPECT_FALSE(visible(ids.back()));
    // Another tab active, then this one again: revealed again.
    tabs::TabExt::tab_manager(app()).activate(0, app());
    redraw();
    tabs::TabExt::tab_manager(app()).activate(ids.back(), app());
    redraw();
    redraw();
    EXPECT_TRUE(visible(ids.back()));
}

TEST_F(TabStripTest, DraggingNearTheRowsEdgeScrollsItPerMove) {
    show(400);
    std::vector<tabs::TabId> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(open_tab("Terminal " + std::to_string(i)));
    const std::optional<ui::Bounds> row = window_->bounds_for_id(ui::ElementId("tab-bar-scroll"));
    ASSERT_TRUE(row.has_value());
    // Start at the row's beginning with the first terminal tab dragged (which reveals it).
    surface().simulate_scroll(row->center(), {0, 2000});
    redraw();
    const ui::Point<float> grab = centre(ids.front());
    press(grab);
    move({grab.x + 10, grab.y}, ui::MouseButton::left);
    ASSERT_TRUE(window_->has_active_drag());
    redraw();
    const float start = tab_bounds(ids.front()).left();
    // Beyond the right edge (and below the strip): 8 px per move.
    move({row->right() + 30, 200}, ui::MouseButton::left);
    EXPECT_NEAR(tab_bounds(ids.front()).left(), start - 8, 0.01f);
    move({row->right() + 31, 200}, ui::MouseButton::left);
    EXPECT_NEAR(tab_bounds(ids.front()).left(), start - 16, 0.01f);
    // In the middle nothing scrolls.
    move(row->center(), ui::MouseButton::left);
    EXPECT_NEAR(tab_bounds(ids.front()).left(), start - 16, 0.01f);
    release(row->center());
}

TEST(TabStripLooksTest, RevealRuleAndColours) {
    StripSnapshot snapshot;
    for (tabs::TabId id : {0, 4, 7}) snapshot.tabs.push_back(TabSnapshot{id, tabs::shared_string("t"), {}});
    snapshot.fixed = 1;
    snapshot.active = 2;
    EXPECT_EQ(reveal_active_tab(snapshot, std::nullopt).reveal_row_item, std::optional<std::size_t>(1));
    EXPECT_EQ(reveal_active_tab(snapshot, 7).reveal_row_item, std::nullopt);
    EXPECT_EQ(reveal_active_tab(snapshot, 4).last_revealed, std::optional<tabs::TabId>(7));
    snapshot.active = 0;
    EXPECT_EQ(reveal_active_tab(snapshot, 7).reveal_row_item, std::nullopt);
    EXPECT_EQ(reveal_active_tab(snapshot, 7).last_revealed, std::optional<tabs::TabId>(0));
    snapshot.active = 5;
    EXPECT_EQ(reveal_active_tab(snapshot, 7).last_revealed, std::nullopt);

    const theme::Theme theme = theme::Theme::default_dark();
    EXPECT_EQ(strip_backdrop(theme, true), theme.border.to_hsla());
    EXPECT_EQ(strip_backdrop(theme, false), theme.palette.background.to_hsla());
    EXPECT_EQ(tab_colours(theme, false).text, theme.text_muted.to_hsla());
    EXPECT_NEAR(tab_colours(theme, true).background.a, 0.2f * theme.palette.foreground.a, 1e-5);
    EXPECT_NEAR(tab_colours(theme, false).hover_background.a, 0.12f * theme.palette.foreground.a, 1e-5);
}

// Short titles are drawn whole while the strip has room to spare, in the program's font, where a title laid out a
// rounding error narrower than its text used to be cut to an ellipsis ("iota" drawn as "io…"); the active tab's
// title is in the theme's foreground.
TEST_F(TabStripTest, ShortTitlesAreDrawnWholeInAnEmptyStrip) {
    ASSERT_TRUE(platform_.text_system().add_font(::ui::testing::read_file(::ui::testing::kInterRegularPath)));
    open(
        [model = model_](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div()
                                      .font_family("Inter")
                                      .w_full()
                                      .h(ui::px(40))
                                      .flex()
                                      .items_center()
                                      .child(ui::AnyElement(TabBar(model))));
        },
        {1280, 300});
    const theme::Theme& theme = theme::app_theme(app());
    for (const std::string title : {"dead", "theta", "iota", "box", "web", "delta", "kappa", "omega", "upsilon"}) {
        SCOPED_TRACE(title);
        const tabs::TabId id = open_tab(title);
        const auto runs = glyph_runs_in(tab_bounds(id));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].first, title.size()) << "one glyph a letter, no ellipsis";
        EXPECT_EQ(runs[0].second, theme.palette.foreground.to_hsla()) << "the active tab's text";
    }
}

}  // namespace
}  // namespace quorvane::components::tab_bar
