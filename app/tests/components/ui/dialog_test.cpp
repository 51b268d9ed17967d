// The dialog chrome in a headless window: the scrolling body limited to the window height minus 240 px at every
// render, and the header's subtitle line present only when there is a subtitle, beside a wrapping title.

#include "quorvane/components/ui/dialog.hpp"

#include <string>
#include <vector>

#include "kit_fixture.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;

class DialogChromeTest : public KitTest {};

TEST_F(DialogChromeTest, TheBodyIsLimitedByTheWindowHeightAtEveryRender) {
    show(
        [](::ui::Window& w, ::ui::App& a) {
            ::ui::Div body = ::ui::div();
            body.child(::ui::div().h(::ui::px(1000)).w(::ui::px(200)));
            return ::ui::AnyElement(::ui::div()
                                        .flex()
                                        .flex_col()
                                        .w(::ui::px(375))
                                        .child(scrollable_dialog_content_key(std::move(body), kDialogScrollKey, w, a)));
        },
        {800, 800});
    const ::ui::ElementId body = ::ui::ElementId::child(::ui::ElementId(kDialogScrollKey), "overflow-y-scrollbar-root");
    struct Case {
        float window_height;
        float body_height;
    };
    for (const Case c : {Case{800, 560}, Case{600, 360}, Case{1400, 1000}, Case{900, 660}, Case{200, 0}}) {
        SCOPED_TRACE(c.window_height);
        surface().simulate_resize({800, c.window_height});
        frames();
        const ::ui::Bounds b = bounds(body).value_or(::ui::Bounds{});
        EXPECT_EQ(b.size.height, c.body_height);
        EXPECT_EQ(b.size.width, 375) << "the full width of the dialog";
    }
}

TEST_F(DialogChromeTest, AnEmptySubtitleAddsNoLine) {
    std::string subtitle;
    show([&subtitle](::ui::Window&, ::ui::App& a) {
        const theme::Theme& t = theme::app_theme(a);
        return ::ui::AnyElement(
            ::ui::div()
                .w(::ui::px(375))
                .child(::ui::div().id("header").child(dialog_header(
                    "brackets-curly", {.background = t.palette.foreground.to_hsla(), .foreground = t.surface.to_hsla()},
                    "Delete the host group and every host in it", subtitle, a))));
    });
    const float without = bounds("header").value_or(::ui::Bounds{}).size.height;
    subtitle = "Saved to the vault";
    window().refresh();
    frames();
    const float with = bounds("header").value_or(::ui::Bounds{}).size.height;
    // The long title wraps beside the tile instead of pushing it (the title column is the taller one), and the
    // subtitle adds exactly its line: 0.875 rem at 1.25 times.
    EXPECT_GT(without, 16 + 36 + 2);
    EXPECT_FLOAT_EQ(with - without, 14 * 1.25f);
}

}  // namespace
}  // namespace quorvane::components::ui
