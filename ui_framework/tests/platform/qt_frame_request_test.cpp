// When the Qt window draws a frame it was asked for: after a quiet spell on the next turn of the event loop (a key's
// echo must not wait out Qt's update interval), several requests before that turn as one frame, and a request right
// after a frame still answered, at Qt's pace.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <memory>

#include "test_support.hpp"
#include "ui_framework/platform/qt_platform.hpp"

namespace ui {
namespace {

TEST(QtFrameRequestTest, AFrameAskedForAfterAQuietSpellIsDrawnOnTheNextTurnOfTheLoop) {
    ui::testing::ensure_gui_application();
    QtPlatform platform;
    WindowOptions options;
    options.bounds.size = {120, 80};
    options.title = "frame request test";
    std::unique_ptr<PlatformWindow> window = platform.open_window(options);
    int frames = 0;
    PlatformWindowCallbacks callbacks;
    callbacks.request_frame = [&frames] { ++frames; };
    window->set_callbacks(std::move(callbacks));
    // Whatever showing the window asked for is drawn and over.
    QCoreApplication::processEvents();
    frames = 0;

    // No frame was drawn on an update request yet: this one comes after the longest quiet spell.
    window->request_animation_frame();
    window->request_animation_frame();
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1) << "two requests on one turn of the loop are one frame, drawn on that turn";

    // Straight after that frame, a request waits for Qt's update interval but is still answered.
    window->request_animation_frame();
    const QDeadlineTimer deadline(10000);
    while (frames < 2 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(frames, 2);
}

}  // namespace
}  // namespace ui
