// The segmented control: which segments answer clicks, what they report, their equal shares of the row and the
// three style hooks.

#include "ui_primitives/tab_switcher/tab_switcher.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ui_primitives::tab_switcher {
namespace {

enum class Mode { Generate, Import, Other };

const ui::Hsla kTab = ui::rgb(0x111111);
const ui::Hsla kChosen = ui::rgb(0x2222ff);
const ui::Hsla kOther = ui::rgb(0x999999);

class TabSwitcherTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void show(std::optional<Mode> selected, bool with_handler, bool styled = true, int tabs = 2) {
        open([=, this](ui::Window&, ui::App&) {
            TabSwitcher<Mode> switcher;
            switcher.w(ui::px(300)).h(ui::px(40));
            if (tabs > 0) switcher.tab("Generate", Mode::Generate);
            if (tabs > 1) switcher.tab("Import", Mode::Import);
            switcher.selected(selected);
            if (with_handler) {
                switcher.on_change([this](const Mode& m, ui::Window&, ui::App&) { changes.push_back(m); });
            }
            if (styled) {
                auto paint = [](ui::Hsla c) {
                    return [c](ui::StyleRefinement s, ui::App&) {
                        return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(c));
                    };
                };
                switcher.tab_style(paint(kTab)).selected_tab_style(paint(kChosen)).unselected_tab_style(paint(kOther));
            }
            return ui::AnyElement(ui::div().size_full().child(std::move(switcher)));
        });
    }
    void click_segment(int index) {
        surface().simulate_click(
            window_->bounds_for_id(ui::ElementId("tab-switcher-" + std::to_string(index)))->center());
        window_->draw_if_dirty(app());
    }
    std::vector<ui::Hsla> fills() {
        std::vector<ui::Hsla> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p)) out.push_back(q->background.solid);
        }
        return out;
    }
    std::vector<Mode> changes;
};

TEST_F(TabSwitcherTest, OnlyUnselectedSegmentsReportTheirValue) {
    struct Case {
        const char* name;
        std::optional<Mode> selected;
        bool handler;
        std::vector<Mode> want;  // after clicking segment 0 then 1
        std::vector<ui::Hsla> fills;
    };
    const std::vector<Case> cases = {
        {"second selected", Mode::Import, true, {Mode::Generate}, {kOther, kChosen}},
        {"none selected", std::nullopt, true, {Mode::Generate, Mode::Import}, {kOther, kOther}},
        {"a value no tab has", Mode::Other, true, {Mode::Generate, Mode::Import}, {kOther, kOther}},
        {"no handler", Mode::Import, false, {}, {kOther, kChosen}},
    };
    for (const Case& c : cases) {
        changes.clear();
        show(c.selected, c.handler);
        EXPECT_EQ(fills(), c.fills) << c.name << ": the selected or other style comes after the tab style";
        click_segment(0);
        click_segment(1);
        EXPECT_EQ(changes, c.want) << c.name;
    }
}

TEST_F(TabSwitcherTest, SegmentsShareTheRowEquallyAndShowTheirLabels) {
    show(Mode::Generate, true, false);
    const auto first = *window_->bounds_for_id("tab-switcher-0");
    const auto second = *window_->bounds_for_id("tab-switcher-1");
    EXPECT_EQ(first.size.width, 150);
    EXPECT_EQ(second.size.width, 150);
    EXPECT_EQ(second.origin.x, 150);
    EXPECT_TRUE(fills().empty()) << "no style providers: nothing but the labels";
    for (const auto& e : window_->automation_tree()) {
        if (e.id.path.back() == ui::ElementId("tab-switcher-1")) {
            EXPECT_EQ(e.text, "Import");
        }
    }

    show(std::nullopt, true, true, 0);
    EXPECT_FALSE(window_->bounds_for_id("tab-switcher-0").has_value()) << "an empty row";
}

}  // namespace
}  // namespace ui_primitives::tab_switcher
