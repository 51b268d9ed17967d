// The automation requests a driver sends (element tree, keys, typing, clicks, drags and wheel by element id, errors) on
// the test platform, the automation entries (text under an element, disabled and focused flags), and picture
// comparison against committed references.

#include "ui_framework/platform/automation.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/windows.hpp"

namespace ui {
namespace {

using nlohmann::json;

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kInterRegularPath)));
        install_windows(app(), platform_);
        WindowOptions options;
        options.bounds.size = {300, 200};
        options.client_side_decorations = false;
        options.title = "driven";
        window_ = open_window(app(), options, [this](Window&, App&) {
            return AnyElement(
                div()
                    .id("root")
                    .size_full()
                    .flex_col()
                    .font_family("Inter")
                    .child(div().id("spacer").h(px(spacer_)))
                    .child(div()
                               .id("save")
                               .w(px(80))
                               .h(px(30))
                               .track_focus(save_)
                               .on_click([this](const ClickEvent& e, Window&, App&) {
                                   ++clicks_;
                                   last_count_ = e.click_count();
                               })
                               .child(text("Save"))
                               .child(text("now")))
                    .child(div().id("delete").w(px(80)).h(px(30)).disabled_attribute(true).child(text("Delete")))
                    .child(
                        div()
                            .id("notes")
                            .w(px(80))
                            .h(px(40))
                            .on_scroll_wheel([this](const ScrollWheelEvent& e, Window&, App&) { wheel_ += e.delta.y; })
                            .on_mouse_move(
                                [this](const MouseMoveEvent& e, Window&, App&) { moves_.push_back(e.pressed_button); })
                            .on_key_down([this](const KeyDownEvent& e, Window&, App&) { keys_ += e.key + " "; }))
                    .child(rows()));
        });
    }
    // A 60 px list of five 30 px rows that scrolls, right of the buttons, at `rows_top_`.
    Div rows() {
        Div list = div()
                       .id("rows")
                       .absolute()
                       .left(px(100))
                       .top(px(rows_top_))
                       .w(px(80))
                       .h(px(60))
                       .flex_col()
                       .overflow_y_scroll()
                       .track_scroll(scroll_);
        for (int i = 0; i < 5; ++i) {
            list.child(div()
                           .id(ElementId("row", i))
                           .h(px(30))
                           .flex_shrink_0()
                           .on_click([this, i](const ClickEvent&, Window&, App&) { clicked_rows_.push_back(i); }));
        }
        return list;
    }
    App& app() { return test_.app(); }
    json ask(const std::string& request) { return json::parse(handle_automation_request(app(), request)); }
    json element(const json& tree, const std::string& id) {
        for (const json& e : tree["windows"][0]["elements"]) {
            if (e["id"] == id) {
                return e;
            }
        }
        return {};
    }

    TestApp test_;
    TestPlatform platform_;
    std::shared_ptr<Window> window_;
    FocusHandle save_;
    int clicks_ = 0;
    float spacer_ = 0;  // pushes everything below it down
    int last_count_ = 0;
    float wheel_ = 0;
    std::string keys_;
    std::vector<std::optional<MouseButton>> moves_;  // over the notes box: the button held during each move
    ScrollHandle scroll_;
    float rows_top_ = 100;
    std::vector<int> clicked_rows_;
};

TEST_F(AutomationTest, TheTreeTellsIdsBoundsTextAndFlags) {
    json tree = ask(R"({"cmd": "tree"})");
    ASSERT_EQ(tree["ok"], true) << tree.dump();
    EXPECT_EQ(tree["windows"][0]["title"], "driven");
    json save = element(tree, "root / save");
    EXPECT_EQ(save["bounds"], json::array({0, 0, 80, 30}));
    EXPECT_EQ(save["text"], "Save now");
    EXPECT_EQ(save["focused"], false);
    EXPECT_EQ(element(tree, "root / delete")["disabled"], true);
    EXPECT_EQ(element(tree, "root")["text"], "Save now Delete") << "text under an element includes its children's";

    EXPECT_EQ(ask(R"({"cmd": "click", "id": "save"})")["ok"], true);
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(element(ask(R"({"cmd": "tree"})"), "root / save")["focused"], true) << "the click focused it";
    // Away from the last press, so that it does not continue that click.
    EXPECT_EQ(ask(R"({"cmd": "click", "x": 8, "y": 4, "count": 2})")["ok"], true);
    EXPECT_EQ(clicks_, 3);
    EXPECT_EQ(last_count_, 2) << "the second press of a double click";
}

TEST_F(AutomationTest, InputGoesToTheActiveWindowByElementOrCoordinates) {
    window_->focus(save_);
    EXPECT_EQ(ask(R"({"cmd": "wheel", "id": "notes", "dy": -48})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd": "wheel", "x": 10, "y": 80, "dy": -2, "lines": true})")["ok"], true);
    EXPECT_EQ(wheel_, -50);
    EXPECT_EQ(ask(R"({"cmd": "keys", "keys": "tab shift-a"})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd": "type", "text": "ok"})")["ok"], true);
    EXPECT_EQ(keys_, "") << "keys go to the focused path, which is not the notes box";
    EXPECT_EQ(ask(R"({"cmd": "click", "x": 40, "y": 15, "button": "right"})")["ok"], true);
    EXPECT_EQ(clicks_, 0) << "a right click is no click";
    EXPECT_EQ(ask(R"({"cmd": "sync"})")["ok"], true);
}

TEST_F(AutomationTest, PressHeldMoveAndReleaseMakeADragOrAClick) {
    // Pressed and released on one element: a click, as a click command makes.
    EXPECT_EQ(ask(R"({"cmd": "press", "id": "save"})")["ok"], true);
    EXPECT_EQ(clicks_, 0) << "nothing until the button comes up";
    EXPECT_EQ(ask(R"({"cmd": "release", "id": "save"})")["ok"], true);
    EXPECT_EQ(clicks_, 1);
    // Pressed on it and released elsewhere: a drag, no click; the moves between carry the held button.
    EXPECT_EQ(ask(R"({"cmd": "press", "id": "save"})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd": "move", "id": "notes", "held": "left"})")["ok"], true);
    EXPECT_EQ(ask(R"({"cmd": "release", "x": 40, "y": 75})")["ok"], true);
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(ask(R"({"cmd": "move", "id": "notes"})")["ok"], true);
    EXPECT_EQ(moves_, (std::vector<std::optional<MouseButton>>{MouseButton::left, MouseButton::left, std::nullopt}));
    EXPECT_EQ(ask(R"({"cmd": "move", "id": "notes", "held": "thumb"})")["error"], "unknown button \"thumb\"");
}

// The layout changes after a frame (as a resize or a new title does) while nothing has drawn yet: the tree shows
// the new places, and a click aimed with the numbered frame of a tree lands or is refused, never elsewhere.
TEST_F(AutomationTest, ClicksAreAimedAtTheFrameTheDriverSaw) {
    const json before = ask(R"({"cmd": "tree"})");
    const std::uint64_t seen = before["windows"][0]["frame"];
    spacer_ = 100;
    window_->refresh();
    const json after = ask(R"({"cmd": "tree"})");
    EXPECT_EQ(element(after, "root / save")["bounds"], json::array({0, 100, 80, 30})) << "the tree drew the change";
    const std::uint64_t now = after["windows"][0]["frame"];
    EXPECT_GT(now, seen);

    // The save button's centre as the older tree drew it: refused, and nothing is clicked.
    json stale = ask(json{{"cmd", "click"}, {"x", 40}, {"y", 15}, {"frame", seen}}.dump());
    EXPECT_EQ(stale["ok"], false);
    EXPECT_EQ(stale["stale"], true);
    EXPECT_EQ(clicks_, 0);
    // Aimed from the current tree, the click lands.
    EXPECT_EQ(ask(json{{"cmd", "click"}, {"x", 40}, {"y", 115}, {"frame", now}}.dump())["ok"], true);
    EXPECT_EQ(clicks_, 1);
}

// A row scrolled out of its list keeps its laid-out bounds in the tree, but shows as clipped away, and a click
// aimed at it by id is refused instead of landing on what covers its place; a row half out is aimed at in its
// shown half.
TEST_F(AutomationTest, TheTreeTellsWhatOfAnElementShowsAndClicksAimThere) {
    struct Case {
        float scrolled;  // how far the list is scrolled down
        float top;       // where the list is: at 180 its rows cross the window's bottom edge
        int row;         // the row clicked by id
        json bounds;     // its laid-out bounds
        json visible;    // what of it shows
        bool clicked;    // whether the click reaches it
    };
    const Case cases[] = {
        {0, 100, 0, {100, 100, 80, 30}, {100, 100, 80, 30}, true},
        {0, 100, 3, {100, 190, 80, 30}, {100, 190, 80, 0}, false},
        {45, 100, 1, {100, 85, 80, 30}, {100, 100, 80, 15}, true},
        {45, 100, 0, {100, 55, 80, 30}, {100, 100, 80, 0}, false},
        {90, 100, 4, {100, 130, 80, 30}, {100, 130, 80, 30}, true},
        // Past the window's bottom (200 px): the part inside the window shows.
        {0, 180, 0, {100, 180, 80, 30}, {100, 180, 80, 20}, true},
        {0, 180, 1, {100, 210, 80, 30}, {100, 210, 80, 0}, false},
    };
    for (const Case& c : cases) {
        const std::string name =
            "row " + std::to_string(c.row) + " scrolled " + std::to_string(c.scrolled) + " at " + std::to_string(c.top);
        rows_top_ = c.top;
        scroll_.set_offset({0, -c.scrolled});
        window_->refresh();
        const json tree = ask(R"({"cmd": "tree"})");
        const json row = element(tree, "root / rows / row/" + std::to_string(c.row));
        EXPECT_EQ(row["bounds"], c.bounds) << name;
        EXPECT_EQ(row["visible"], c.visible) << name;

        clicked_rows_.clear();
        const json reply = ask(json{{"cmd", "click"}, {"id", "row/" + std::to_string(c.row)}}.dump());
        EXPECT_EQ(reply["ok"], c.clicked) << name << ": " << reply;
        EXPECT_EQ(clicked_rows_, c.clicked ? std::vector<int>{c.row} : std::vector<int>{}) << name;
        if (!c.clicked) {
            EXPECT_NE(reply.value("error", "").find("clipped out of view"), std::string::npos) << name << reply;
        }
    }
    EXPECT_EQ(element(ask(R"({"cmd": "tree"})"), "root / save")["visible"], json::array({0, 0, 80, 30}))
        << "an element nothing clips shows whole";
}

TEST_F(AutomationTest, BadRequestsAreAnsweredWithErrors) {
    struct Case {
        std::string request;
        std::string error_part;
    };
    const Case cases[] = {
        {"not json", "one JSON object per line"},
        {R"([1, 2])", "one JSON object per line"},
        {R"({"cmd": "dance"})", "unknown command \"dance\""},
        {R"({"cmd": "click", "id": "missing"})", "no element is drawn with id \"missing\""},
        {R"({"cmd": "click"})", "needs \"id\" or \"x\" and \"y\""},
        {R"({"cmd": "click", "x": 1, "y": 1, "button": "fourth"})", "unknown button"},
        {R"({"cmd": "keys", "keys": "foo-k"})", "not a modifier"},
        {R"({"cmd": "click", "x": "left", "y": 1})", "malformed request"},
        {R"({"cmd": "screenshot"})", "needs a \"path\""},
        {R"({"cmd": "screenshot", "path": "/nonexistent/dir/a.png"})", "/nonexistent/dir/a.png"},
#if QUORVANE_AUTOMATION
        // Input-method traffic needs a Qt window; the test platform's windows answer so instead of failing quietly.
        {R"({"cmd": "input-method", "commit": "a"})", "no input method (not a Qt window)"},
        {R"({"cmd": "input-method-query"})", "no input method (not a Qt window)"},
#endif
    };
    for (const Case& c : cases) {
        json reply = ask(c.request);
        EXPECT_EQ(reply["ok"], false) << c.request;
        EXPECT_NE(reply.value("error", "").find(c.error_part), std::string::npos) << c.request << " -> " << reply;
    }
}

TEST_F(AutomationTest, AScreenshotIsTheLastFrameOverWhite) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("shot.png").toStdString();
    ASSERT_EQ(ask(R"({"cmd": "screenshot", "path": ")" + path + R"("})")["ok"], true);
    QImage shot(QString::fromStdString(path));
    ASSERT_EQ(shot.size(), QSize(300, 200));
    QImage want(300, 200, QImage::Format_ARGB32_Premultiplied);
    want.fill(Qt::white);
    {
        QPainter painter(&want);
        ScenePainter().paint(window_->scene(), painter, 1);
    }
    EXPECT_TRUE(compare_pictures(shot.convertToFormat(QImage::Format_ARGB32),
                                 want.convertToFormat(QImage::Format_ARGB32), 0, "the window's scene"));
    EXPECT_NE(ui::testing::pixel(shot, 20, 10), 0xffffffffu) << "the text of \"Save\" is drawn";
}

// "idle" is what a driver waits for before it compares a picture: nothing that changes the window may be under way.
TEST(AutomationIdleTest, IdleWaitsForAnimationsQueuedWorkAndShortTimersOnly) {
    ui::testing::ensure_gui_application();
    TestApp test;
    TestPlatform platform;
    App& app = test.app();
    install_windows(app, platform);
    bool animating = true;
    bool spinning = false;
    WindowOptions options;
    options.bounds.size = {100, 100};
    options.title = "idle";
    open_window(app, options, [&](Window&, App&) {
        // A spinner repeats until it goes: waiting for it would never end, so it alone leaves the window idle.
        const auto spinner = [&] {
            return AnyElement(with_animation(ElementId("spinner"), Animation{std::chrono::seconds(1)}.repeat(),
                                             [](float t) { return AnyElement(div().size_full().opacity(t)); }));
        };
        if (!animating) return spinning ? spinner() : AnyElement(div().size_full());
        if (spinning) {
            return AnyElement(div().size_full().child(spinner()).child(
                with_animation(ElementId("fade"), Animation{std::chrono::milliseconds(200)},
                               [](float t) { return AnyElement(div().size_full().opacity(t)); })));
        }
        return AnyElement(with_animation(ElementId("fade"), Animation{std::chrono::milliseconds(200)},
                                         [](float t) { return AnyElement(div().size_full().opacity(t)); }));
    });
    const auto idle = [&] { return json::parse(handle_automation_request(app, R"({"cmd": "idle"})")); };

    json reply = idle();
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["idle"], false) << "an animation runs";
    EXPECT_NE(reply.value("busy", "").find("frame pending"), std::string::npos) << reply.dump();
    test.advance_clock(std::chrono::milliseconds(100));
    EXPECT_EQ(idle()["idle"], false) << "halfway through";
    test.advance_clock(std::chrono::milliseconds(150));
    reply = idle();
    EXPECT_EQ(reply["idle"], true) << "the animation ended: " << reply.dump();
    EXPECT_FALSE(reply.contains("busy"));
    EXPECT_EQ(idle()["idle"], true) << "an ended animation asks for no more frames";

    app.dispatcher().post([] {});
    reply = idle();
    EXPECT_EQ(reply["idle"], false);
    EXPECT_NE(reply.value("busy", "").find("queued"), std::string::npos) << reply.dump();
    test.run_until_parked();
    EXPECT_EQ(idle()["idle"], true);

    struct Case {
        const char* what;
        Timer timer;
        bool keeps_busy;
    };
    const Case cases[] = {
        {"a menu's dismissal delay", Timer::after(std::chrono::milliseconds(140)), true},
        {"a wait of exactly the short limit", Timer::after(kShortTimer), true},
        {"a reconnection's back-off", Timer::after(std::chrono::seconds(5)), false},
        {"a blink's pace", Timer::pacing(std::chrono::milliseconds(500)), false},
    };
    for (const Case& c : cases) {
        bool fired = false;
        auto task = app.spawn([&, timer = c.timer](App&) -> Task<void> {
            co_await timer;
            fired = true;
        });
        test.run_until_parked();
        reply = idle();
        EXPECT_EQ(reply["idle"], !c.keeps_busy) << c.what << ": " << reply.dump();
        if (c.keeps_busy) {
            EXPECT_NE(reply.value("busy", "").find("1 short timer is armed"), std::string::npos) << reply.dump();
        }
        test.advance_clock(c.timer.duration());
        EXPECT_TRUE(fired) << c.what;
        EXPECT_EQ(idle()["idle"], true) << c.what << ": fired";
    }

    animating = false;  // a change that needs a frame, with no animation: "idle" draws it first
    active_window(app)->refresh();
    EXPECT_EQ(idle()["idle"], true);
    EXPECT_FALSE(active_window(app)->is_dirty());

    spinning = true;
    active_window(app)->refresh();
    EXPECT_EQ(idle()["idle"], true) << "a spinner alone";
    EXPECT_TRUE(active_window(app)->is_dirty()) << "the spinner still asks for frames";
    animating = true;  // a fade beside the spinner: busy until the fade ends
    active_window(app)->refresh();
    EXPECT_EQ(idle()["idle"], false);
    test.advance_clock(std::chrono::milliseconds(250));
    EXPECT_EQ(idle()["idle"], true) << "the fade ended, the spinner goes on";
}

class ReferencePictureTest : public ::testing::Test, protected ui::testing::WindowHarness {};

TEST_F(ReferencePictureTest, PicturesMatchTheirCommittedReferenceWithinTheTolerance) {
    FocusHandle focused;
    Window& window = open(
        [&](Window&, App&) {
            StyleRefinement ring = style_refinement().outline(rgb(0x2563eb));
            return AnyElement(div()
                                  .size_full()
                                  .padding(px(16))
                                  .bg(rgb(0xf1f5f9))
                                  .child(div()
                                             .size_full()
                                             .rounded(px(10))
                                             .bg(white())
                                             .border(1)
                                             .border_color(rgb(0xcbd5e1))
                                             .shadow_md()
                                             .track_focus(focused)
                                             .focus(ring)));
        },
        {120, 80});
    window.focus(focused);
    window.draw(app());
    QImage picture = surface().render();
    const std::string reference = std::string(UI_FRAMEWORK_TEST_DIR) + "/platform/references/focused_card.png";
    auto compared = compare_with_reference_png(picture, reference, 2);
    EXPECT_TRUE(compared) << compared.error().message();

    // A changed picture fails, naming the first pixel that differs.
    QImage changed = picture.copy();
    changed.setPixelColor(60, 40, QColor(255, 0, 0));
    auto failed = compare_pictures(changed, picture, 2, "the card");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("1 pixels differ from the card"), std::string::npos)
        << failed.error().message();
    EXPECT_NE(failed.error().message().find("(60, 40)"), std::string::npos);
    // The diff counts it and marks where it lies, and only there.
    auto diff = diff_pictures(changed, picture, 2);
    ASSERT_TRUE(diff) << diff.error().message();
    EXPECT_EQ(diff->differing, 1u);
    EXPECT_NE(diff->first.find("(60, 40)"), std::string::npos) << diff->first;
    ASSERT_EQ(diff->marked.size(), picture.size());
    EXPECT_EQ(diff->marked.pixel(60, 40), qRgb(255, 0, 0));
    EXPECT_NE(diff->marked.pixel(59, 40), qRgb(255, 0, 0));
    EXPECT_FALSE(diff_pictures(picture.copy(0, 0, 100, 80), picture, 2)) << "a different size is an error";
    const QColor c = picture.pixelColor(60, 40);
    changed.setPixelColor(60, 40,
                          QColor(std::max(0, c.red() - 2), std::max(0, c.green() - 2), std::max(0, c.blue() - 2)));
    // Two per channel is within the tolerance.
    EXPECT_TRUE(compare_pictures(changed, picture, 2, "the card"));
    EXPECT_FALSE(compare_pictures(picture.copy(0, 0, 100, 80), picture, 2, "the card")) << "a different size fails";
    if (!std::getenv("QUORVANE_UPDATE_REFERENCES")) {
        QTemporaryDir dir;
        EXPECT_FALSE(compare_with_reference_png(picture, dir.filePath("none.png").toStdString(), 2));
    }
}

// The rule every running program's picture is judged by: a pixel counts when a channel strays more than 8, and up to
// 24 such pixels pass. The committed reference is written into a temporary directory and compared against.
TEST(PictureToleranceTest, AtMostTwentyFourPixelsMayStrayMoreThanEightPerChannel) {
    if (std::getenv("QUORVANE_UPDATE_REFERENCES")) GTEST_SKIP() << "references are being written, not compared";
    QImage reference(40, 20, QImage::Format_ARGB32);
    reference.fill(QColor(100, 120, 140));
    QTemporaryDir dir;
    const std::string path = dir.filePath("reference.png").toStdString();
    ASSERT_TRUE(reference.save(QString::fromStdString(path), "PNG"));
    struct Case {
        const char* what;
        int pixels;  // changed, left to right along the first rows
        int by;      // added to the red channel
        bool passes;
    };
    const Case cases[] = {
        {"the same picture", 0, 0, true},
        {"every pixel 8 apart: noise", 800, 8, true},
        {"24 pixels 9 apart", 24, 9, true},
        {"25 pixels 9 apart", 25, 9, false},
        {"25 pixels a glyph apart", 25, 100, false},
    };
    for (const Case& c : cases) {
        QImage changed = reference.copy();
        for (int i = 0; i < c.pixels; ++i) changed.setPixelColor(i % 40, i / 40, QColor(100 + c.by, 120, 140));
        auto compared = compare_with_reference_png(changed, path, PictureTolerance{});
        EXPECT_EQ(compared.has_value(), c.passes) << c.what << (compared ? "" : ": " + compared.error().message());
        if (!compared) {
            EXPECT_NE(compared.error().message().find(std::to_string(c.pixels) + " pixels differ"), std::string::npos)
                << compared.error().message();
        }
    }
    EXPECT_FALSE(compare_with_reference_png(reference.copy(0, 0, 20, 20), path, PictureTolerance{}))
        << "a picture of another size fails";
}

// A picture that fails is kept beside its reference for a look, with its differing pixels marked; one that then
// matches takes away what the failure left.
TEST(PictureToleranceTest, AFailedPictureIsKeptBesideItsReferenceUntilOneMatches) {
    if (std::getenv("QUORVANE_UPDATE_REFERENCES")) GTEST_SKIP() << "references are being written, not compared";
    QImage reference(40, 20, QImage::Format_ARGB32);
    reference.fill(QColor(100, 120, 140));
    QTemporaryDir dir;
    const std::string path = dir.filePath("grid.png").toStdString();
    ASSERT_TRUE(reference.save(QString::fromStdString(path), "PNG"));
    const QString actual = dir.filePath("grid.actual.png");
    const QString marked = dir.filePath("grid.diff.png");

    QImage changed = reference.copy();
    for (int x = 0; x < 30; ++x) changed.setPixelColor(x, 5, QColor(250, 0, 0));
    const auto failed = compare_with_reference_png(changed, path, PictureTolerance{});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("drawn: " + actual.toStdString()), std::string::npos)
        << failed.error().message();
    EXPECT_EQ(QImage(actual).convertToFormat(QImage::Format_ARGB32), changed);
    const QImage diff(marked);
    ASSERT_EQ(diff.size(), reference.size());
    EXPECT_EQ(diff.pixel(10, 5), qRgb(255, 0, 0)) << "a differing pixel is marked";
    EXPECT_NE(diff.pixel(10, 6), qRgb(255, 0, 0));

    EXPECT_TRUE(compare_with_reference_png(reference, path, PictureTolerance{}));
    EXPECT_FALSE(QFile::exists(actual)) << "a match removes what the failure kept";
    EXPECT_FALSE(QFile::exists(marked));

    // Another size cannot be marked; the picture is kept all the same. The exact comparison keeps it too.
    const QImage smaller = reference.copy(0, 0, 20, 20);
    ASSERT_FALSE(compare_with_reference_png(smaller, path, PictureTolerance{}));
    EXPECT_EQ(QImage(actual).size(), smaller.size());
    EXPECT_FALSE(QFile::exists(marked));
    ASSERT_FALSE(compare_with_reference_png(changed, path, 0));
    EXPECT_EQ(QImage(actual).convertToFormat(QImage::Format_ARGB32), changed);
    EXPECT_EQ(QImage(marked).pixel(10, 5), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace ui
