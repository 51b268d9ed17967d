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

TEST_F(DialogChromeTest, TheBodyIsInsetLikeTheHeaderAndTheFooter) {
    // A full-width row in the body, a header and a footer with one button in a 375 px panel: the row's edges line
    // up with the header's text start side and the footer's button, 1 rem in from the panel's sides.
    show([](::ui::Window& w, ::ui::App& a) {
        const theme::Theme& t = theme::app_theme(a);
        ::ui::Div body = ::ui::div().flex().flex_col();
        body.child(::ui::div().id("row").w_full().h(::ui::px(40)));
        return ::ui::AnyElement(
            ::ui::div()
                .id("panel")
                .flex()
                .flex_col()
                .w(::ui::px(375))
                .child(dialog_header("brackets-curly",
                                     {.background = t.palette.foreground.to_hsla(), .foreground = t.surface.to_hsla()},
                                     "New snippet", "", a)
                           .child(::ui::div().id("header-end").flex_grow().h(::ui::px(4))))
                .child(scrollable_dialog_content_key(std::move(body), kDialogScrollKey, w, a))
                .child(dialog_footer(a).child(::ui::div().id("save").w(::ui::px(80)).h(::ui::px(32)))));
    });
    const ::ui::Bounds panel = bounds("panel").value();
    const ::ui::Bounds row = bounds("row").value();
    const float inset = window().rem_size();
    EXPECT_FLOAT_EQ(row.origin.x - panel.origin.x, inset) << "the body's left side";
    EXPECT_FLOAT_EQ(panel.right() - row.right(), inset) << "the body's right side";
    EXPECT_FLOAT_EQ(row.right(), bounds("header-end").value().right()) << "flush with the header";
    EXPECT_FLOAT_EQ(row.right(), bounds("save").value().right()) << "flush with the footer's button";
}

}  // namespace
}  // namespace quorvane::components::ui
