// The Qt window's pointer input as Qt delivers it from the window system: clicks entered through Qt's own event
// path (which makes its double-click events from the presses' times, as it does for a real mouse) and wheel events
// in notches, counted and measured by what reaches the window's elements.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {
namespace {

class QtPointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        wheel_lines_ = QGuiApplication::styleHints()->wheelScrollLines();
        WindowOptions options;
        options.bounds.size = {200, 100};
        options.title = "qt pointer test";
        std::unique_ptr<PlatformWindow> surface = platform_.open_window(options);
        qt_window_ = dynamic_cast<QWindow*>(surface.get());
        ASSERT_NE(qt_window_, nullptr);
        window_ = std::make_unique<Window>(test_.app(), platform_, std::move(surface), options, [this](Window&, App&) {
            return AnyElement(
                div()
                    .id("target")
                    .size_full()
                    .on_mouse_down(MouseButton::left, [this](const MouseDownEvent& e, Window&,
                                                             App&) { presses_.push_back(e.click_count); })
                    .on_scroll_wheel([this](const ScrollWheelEvent& e, Window&, App&) { wheels_.push_back(e); }));
        });
        window_->draw(test_.app());
    }
    void TearDown() override { QGuiApplication::styleHints()->setWheelScrollLines(wheel_lines_); }

    TestApp test_;
    QtPlatform platform_;
    QWindow* qt_window_ = nullptr;
    std::unique_ptr<Window> window_;
    std::vector<int> presses_;
    std::vector<ScrollWheelEvent> wheels_;
    int wheel_lines_ = 3;  // the setting before the test, given back after it
};

TEST_F(QtPointerTest, QtsDoubleClickEventsAddNoPress) {
    // The application's clock stands still: every press follows the last within the window's double-click time.
    const QPoint at(50, 50);
    QTest::mouseDClick(qt_window_, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(presses_, (std::vector<int>{1, 2})) << "a double click is two presses";
    QTest::mouseClick(qt_window_, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(presses_, (std::vector<int>{1, 2, 3})) << "a third click makes it a triple click";
}

TEST_F(QtPointerTest, AWheelNotchScrollsTheDesktopsLines) {
    struct Case {
        int lines_setting;
        QPoint angle;   // eighths of a degree: 120 is one notch
        QPoint pixels;  // what a touchpad reports instead
        Point<float> delta;
        bool in_lines;
    };
    const Case cases[] = {
        {3, {0, 120}, {}, {0, 3}, true},       // the usual desktop: three lines a notch, away from the user scrolls up
        {3, {0, -240}, {}, {0, -6}, true},     // two notches towards the user
        {5, {0, 120}, {}, {0, 5}, true},       // the user's own setting
        {3, {0, 40}, {}, {0, 1}, true},        // a fine-grained wheel's third of a notch
        {1, {-120, 0}, {}, {-1, 0}, true},     // sideways
        {3, {0, 120}, {0, 7}, {0, 7}, false},  // pixels stay pixels, whatever the setting
    };
    for (const Case& c : cases) {
        QGuiApplication::styleHints()->setWheelScrollLines(c.lines_setting);
        wheels_.clear();
        QWheelEvent event(QPointF(50, 50), QPointF(50, 50), c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          c.pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(qt_window_, &event);
        ASSERT_EQ(wheels_.size(), 1u);
        EXPECT_EQ(wheels_[0].in_lines, c.in_lines);
        const std::string name = std::to_string(c.lines_setting) + " lines a notch, angle " +
                                 std::to_string(c.angle.x()) + "," + std::to_string(c.angle.y());
        EXPECT_FLOAT_EQ(wheels_[0].delta.x, c.delta.x) << name;
        EXPECT_FLOAT_EQ(wheels_[0].delta.y, c.delta.y) << name;
    }
}

// Fine-grained wheels and touchpads turn a fraction of a notch at a time. The views that scroll by lines count
// whole lines, so the window hands them whole lines and carries the rest of a line to the next turn the same way.
TEST_F(QtPointerTest, TurnsFinerThanANotchAddUpToWholeLines) {
    struct Case {
        const char* name;
        int lines_setting;
        std::vector<QPoint> angles;        // the turns, eighths of a degree each
        std::vector<Point<float>> deltas;  // the lines that reach the element, one wheel event each
    };
    const Case cases[] = {
        {"quarter lines reach the element as whole lines",
         3,
         {{0, 30}, {0, 30}, {0, 30}, {0, 30}, {0, 30}, {0, 30}, {0, 30}, {0, 30}},
         {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}},
        {"towards the user as well", 3, {{0, -15}, {0, -15}, {0, -15}}, {{0, -1}}},
        {"a turn back drops what the other way left",
         3,
         {{0, 30}, {0, 30}, {0, 30}, {0, -40}},
         {{0, 1}, {0, 1}, {0, -1}}},
        {"each axis keeps its own remainder", 3, {{60, 0}, {0, 20}, {20, 0}, {0, 20}}, {{1, 0}, {1, 0}, {0, 1}}},
        {"a whole notch and a half on a one-line setting", 1, {{0, 180}, {0, 60}}, {{0, 1}, {0, 1}}},
        {"an exact line leaves nothing over", 3, {{0, 40}, {0, -40}}, {{0, 1}, {0, -1}}},
    };
    for (const Case& c : cases) {
        QGuiApplication::styleHints()->setWheelScrollLines(c.lines_setting);
        // Each case starts afresh: a pixel event (another device) drops what a wheel left over.
        QWheelEvent pixels(QPointF(50, 50), QPointF(50, 50), QPoint(0, 1), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::ScrollUpdate, false);
        QCoreApplication::sendEvent(qt_window_, &pixels);
        wheels_.clear();
        for (const QPoint angle : c.angles) {
            QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(qt_window_, &event);
        }
        const auto text = [](const std::vector<Point<float>>& deltas) {
            std::string out;
            for (const Point<float>& d : deltas) out += "(" + std::to_string(d.x) + ", " + std::to_string(d.y) + ") ";
            return out;
        };
        std::vector<Point<float>> deltas;
        for (const ScrollWheelEvent& wheel : wheels_) {
            EXPECT_TRUE(wheel.in_lines) << c.name;
            deltas.push_back(wheel.delta);
        }
        EXPECT_EQ(text(deltas), text(c.deltas)) << c.name;
    }
}

}  // namespace
}  // namespace ui
