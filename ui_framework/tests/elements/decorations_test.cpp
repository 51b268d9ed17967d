// Client-side decorations on the test platform: resize edges hand the drag to the window manager, the window
// buttons act on the window, a title bar press moves it; and the Qt adapter's pure mappings.

#include <gtest/gtest.h>

#include <QDBusVariant>

#include "test_support.hpp"
#include "ui_framework/elements/window_controls.hpp"
#include "ui_framework/platform/qt_platform.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/windows.hpp"

namespace ui {
namespace {

// Checks how a window with client-side decorations turns pointer input into window-manager
// requests, and how the Qt adapter maps desktop replies, keys, modifiers and buttons. The fixture
// builds a Window over TestPlatform, feeds events to the platform's latest TestWindow, and
// compares the requests, cursor or state recorded there. Ids and bounds come from a drawn frame,
// so the tests draw before they look anything up. Later tests cover the set of open windows, link
// filtering, and simulated keystrokes.
class DecorationsTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::ensure_gui_application(); }

    // Makes a new window and surface and draws one frame, so bounds and handlers exist before the
    // first press. A second call in one test replaces the window, and surface() then refers to the
    // new one.
    Window& open(bool client_side = true) {
        WindowOptions options;
        // The edge presses are written against this size: {398, 298} lies 2 px from both the right
        // and the bottom side.
        options.bounds.size = {400, 300};
        options.client_side_decorations = client_side;
        window_ = std::make_unique<Window>(
            test_.app(), platform_, platform_.open_window(options), options, [](Window& w, App&) {
                return AnyElement(div()
                                      .size_full()
                                      .flex_row()
                                      .items_start()
                                      .child(div().id("title").flex_1().h(px(28)).on_mouse_down(MouseButton::left,
                                                                                                move_window_on_press()))
                                      .child(window_controls(w)));
            });
        window_->draw(test_.app());
        return *window_;
    }
    TestWindow& surface() { return *platform_.last_window(); }
    // Nothing is drawn here, so a test that needs the layout after a press must draw again itself.
    void press(Point<float> p) {
        surface().simulate_input(MouseDownEvent{MouseButton::left, p, {}, 1});
        surface().simulate_input(MouseUpEvent{MouseButton::left, p, {}, 1});
        test_.advance_clock(std::chrono::seconds(1));  // keep presses from counting as multi-clicks
    }

    // Members are destroyed in reverse order, so the window goes before the platform and the app
    // it was built with.
    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
};

TEST_F(DecorationsTest, EdgesResizeAndTheTitleBarMoves) {
    open();
    // This point is also inside the 28 px title strip. Getting a resize and no move shows that the
    // edge is tried before the content.
    press({200, 2});
    press({2, 150});
    press({398, 298});
    // Where two sides meet, one corner request is expected instead of one for each side.
    press({1, 1});
    press({100, 15});  // the title bar, away from the edges
    EXPECT_EQ(surface().system_requests(), (std::vector<std::string>{"resize:top", "resize:left", "resize:bottom_right",
                                                                     "resize:top_left", "move"}));
}

TEST_F(DecorationsTest, ResizeCursorShowsOnTheEdges) {
    open();
    // 1 px from the right of a 400 px window and halfway down, so just the horizontal resize
    // applies.
    surface().simulate_input(MouseMoveEvent{{399, 150}, std::nullopt, {}});
    window_->draw(test_.app());
    EXPECT_EQ(surface().cursor(), Cursor::resize_left_right);
    // Back in the middle the arrow must return, so the edge cursor may not outlast the hover.
    surface().simulate_input(MouseMoveEvent{{200, 150}, std::nullopt, {}});
    window_->draw(test_.app());
    EXPECT_EQ(surface().cursor(), Cursor::arrow);
}

TEST_F(DecorationsTest, NoResizeEdgesWithSystemDecorationsOrWhenMaximized) {
    open(false);
    press({200, 2});
    EXPECT_EQ(surface().system_requests(), (std::vector<std::string>{"move"})) << "the press reaches the title bar";
    EXPECT_EQ(window_->resize_edge_at({200, 2}), std::nullopt);
    open(true);
    // Maximized on the surface itself, not through the button. Client-side decorations are on
    // again, so only this state can account for the missing edge.
    surface().toggle_maximized();
    EXPECT_EQ(window_->resize_edge_at({200, 2}), std::nullopt);
}

TEST_F(DecorationsTest, WindowButtonsActOnTheWindow) {
    open();
    // The bounds are dereferenced unchecked, so the id must be in the latest frame. They are
    // looked up at each call because maximizing can move the buttons.
    auto centre = [&](const char* id) { return window_->bounds_for_id(id)->center(); };
    ASSERT_TRUE(window_->bounds_for_id("window-close"));
    EXPECT_EQ(window_->bounds_for_id("window-close")->right(), 400);
    press(centre("window-minimize"));
    press(centre("window-maximize"));
    EXPECT_TRUE(surface().is_maximized());
    // A fresh frame gives the close button's place in the maximized layout, which the next lookup
    // needs.
    window_->draw(test_.app());
    press(centre("window-close"));
    // Maximizing shows up as surface state, so the request list holds just the other two.
    EXPECT_EQ(surface().system_requests(), (std::vector<std::string>{"minimize", "close"}));
}

TEST(QtPlatformMappingTest, PortalRepliesMapToAppearance) {
    struct Case {
        QVariant reply;
        Appearance want;
    };
    // The number may sit inside one or two QDBusVariant layers, and both forms must be unwrapped.
    // Only 1 means dark here: 2, 0, a plain string and an empty reply all give light, even when
    // the string says "dark".
    const Case cases[] = {
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u))))), Appearance::dark},
        {QVariant::fromValue(QDBusVariant(QVariant(1u))), Appearance::dark},
        {QVariant::fromValue(QDBusVariant(QVariant(2u))), Appearance::light},
        {QVariant::fromValue(QDBusVariant(QVariant(0u))), Appearance::light},
        {QVariant(QString("dark")), Appearance::light},
        {QVariant(), Appearance::light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(appearance_from_portal_reply(c.reply), c.want) << c.reply.typeName();
    }
}

TEST(QtPlatformMappingTest, KeysAndModifiersUseBindingNames) {
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_A, "a"), "a");
    // The name stays lower case when the typed text is "A", since shift is reported among the
    // modifiers.
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_A, "A"), "a");
    // The text is a control character here, so the name has to come from the key code.
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_Return, "\r"), "enter");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_F5, ""), "f5");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_Left, ""), "left");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_Shift, ""), "shift");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_Meta, ""), "platform");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_5, "5"), "5");
    EXPECT_EQ(key_name_for_qt_key(Qt::Key_Slash, "/"), "/");
    Modifiers m = modifiers_from_qt(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m.control && m.shift && !m.alt && !m.platform);
    EXPECT_EQ(mouse_button_from_qt(Qt::BackButton), MouseButton::navigate_back);
    // No button maps to an empty optional, not to some default button.
    EXPECT_EQ(mouse_button_from_qt(Qt::NoButton), std::nullopt);
}

TEST(QtPlatformTest, OpensAWindowAndPresentsFrames) {
    ui::testing::ensure_gui_application();
    QtPlatform platform;
    TestApp test;
    WindowOptions options;
    options.bounds.size = {320, 200};
    Window window(test.app(), platform, platform.open_window(options), options,
                  [](Window&, App&) { return AnyElement(div().size_full().bg(rgb(0x336699))); });
    EXPECT_EQ(window.viewport_size(), (Size<float>{320, 200}));
    window.draw(test.app());
    // The root is one filled div without children, so the frame holds a single primitive.
    EXPECT_EQ(window.scene().size(), 1u);
    EXPECT_FALSE(platform.supports_screen_capture_blocking());
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(WindowsTest, OpensTracksTheActiveOneAndQuitsAfterTheLast) {
    ui::testing::ensure_gui_application();
    TestApp test;
    TestPlatform platform;
    // Must come before open_window, which is given the app but no platform.
    install_windows(test.app(), platform);
    auto root = [](Window& w, App&) { return AnyElement(div().size_full().child(window_controls(w))); };
    std::shared_ptr<Window> first = open_window(test.app(), WindowOptions{}, root);
    // Read straight after each opening, because the next window changes what last_window()
    // returns.
    TestWindow* first_surface = platform.last_window();
    std::shared_ptr<Window> second = open_window(test.app(), WindowOptions{}, root);
    TestWindow* second_surface = platform.last_window();
    EXPECT_EQ(first->frame_count(), 1u) << "a new window draws its first frame";
    EXPECT_EQ(first->viewport_size(), (Size<float>{800, 630})) << "the default size";
    EXPECT_EQ(first->options().minimum_size, (Size<float>{550, 350}));
    first_surface->set_active(false);
    EXPECT_EQ(active_window(test.app()), second);
    second_surface->set_active(false);
    first_surface->set_active(true);
    EXPECT_EQ(active_window(test.app()), first);

    EXPECT_EQ(test.app().global<Windows>().draw_dirty(test.app()), 2u) << "activation changes redraw both";
    // The previous call drew both windows and left them clean, so nothing is left to draw until
    // refresh() marks one again.
    EXPECT_EQ(test.app().global<Windows>().draw_dirty(test.app()), 0u);
    first->refresh();
    EXPECT_EQ(test.app().global<Windows>().draw_dirty(test.app()), 1u);

    second_surface->close();
    EXPECT_EQ(test.app().global<Windows>().all().size(), 1u);
    EXPECT_FALSE(test.quit_requested());
    Point<float> close = first->bounds_for_id("window-close")->center();
    first_surface->simulate_input(MouseDownEvent{MouseButton::left, close, {}, 1});
    first_surface->simulate_input(MouseUpEvent{MouseButton::left, close, {}, 1});
    // The local pointers still hold both windows, so this checks that the set has let go of them,
    // not that they are destroyed.
    EXPECT_TRUE(test.app().global<Windows>().all().empty());
    EXPECT_TRUE(test.quit_requested()) << "closing the last window quits";
    test.run_until_parked();  // the closed windows are released on the next turn
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(OpenUrlTest, OnlyWebAndMailLinksReachTheDesktop) {
    TestPlatform platform;
    // The scheme is matched without regard to case, and a host may be an address with a port.
    for (const char* ok :
         {"https://example.com/a?b=c", "http://127.0.0.1:8787/", "HTTPS://EXAMPLE.COM", "mailto:someone@example.com"}) {
        EXPECT_TRUE(platform.open_url(ok)) << ok;
    }
    // Besides other schemes, this covers allowed schemes with too little after them ("https:",
    // "https:/x", "mailto:"), text with no scheme, and a line break inside an otherwise good link.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ssh://host", "https:", "https:/x",
                                "mailto:", "example.com", "", "https://example.com/\nrm"}) {
        auto result = platform.open_url(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error().message(),
                  fmt::format("refused to open \"{}\": only http, https and mailto links are opened", refused));
    }
    // The four accepted links are recorded, and none of the nine refused ones.
    EXPECT_EQ(platform.opened_urls().size(), 4u);
    EXPECT_TRUE(platform.reveal_path("/tmp/x"));
    EXPECT_EQ(platform.revealed_paths(), (std::vector<std::string>{"/tmp/x"}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(SimulatedKeysTest, KeystrokesAndTypedTextBecomeKeyEvents) {
    ui::testing::ensure_gui_application();
    TestApp test;
    TestPlatform platform;
    WindowOptions options;
    std::vector<KeyDownEvent> downs;
    int ups = 0;
    Window window(test.app(), platform, platform.open_window(options), options, [&](Window& w, App&) {
        // The handler is registered while the root is built, so a frame must be drawn before keys
        // are sent.
        w.on_key_event([&](const InputEvent& e, DispatchPhase phase, Window&, App&) {
            // The handler runs for more than one dispatch phase; keeping one phase records each
            // event once.
            if (phase != DispatchPhase::bubble) {
                return;
            }
            if (const auto* down = std::get_if<KeyDownEvent>(&e)) {
                downs.push_back(*down);
            } else if (std::holds_alternative<KeyUpEvent>(e)) {
                ++ups;
            }
        });
        return AnyElement(div());
    });
    window.draw(test.app());
    // In "ctrl--" the first dash separates the modifier and the second is the key itself.
    platform.last_window()->simulate_keystrokes("ctrl-shift-p shift-a enter ctrl--");
    platform.last_window()->simulate_typed_text("Hé ");
    struct Want {
        std::string key;
        std::string key_char;
        bool control;
        bool shift;
    };
    // Control combinations and enter carry no typed text. A typed "H" becomes key "h" with shift,
    // "é" stays one key although it takes two bytes in UTF-8, and a blank is named "space".
    const std::vector<Want> want = {
        {"p", "", true, true},   {"a", "A", false, true},  {"enter", "", false, false},  {"-", "", true, false},
        {"h", "H", false, true}, {"é", "é", false, false}, {"space", " ", false, false},
    };
    ASSERT_EQ(downs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(downs[i].key, want[i].key) << i;
        EXPECT_EQ(downs[i].key_char, want[i].key_char) << i;
        EXPECT_EQ(downs[i].modifiers.control, want[i].control) << i;
        EXPECT_EQ(downs[i].modifiers.shift, want[i].shift) << i;
    }
    // Four keystrokes and three typed characters each end in a release.
    EXPECT_EQ(ups, 7);
}

}  // namespace
}  // namespace ui
