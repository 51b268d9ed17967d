// Key and action dispatch on a small tree (root "Workspace" > "Dialog" > "SingleLineInput"): binding precedence,
// the key-down order (interceptor, bindings, capture, bubble, text input), observers, action propagation,
// application handlers, modifier changes and keyboard clicks.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_framework/elements/canvas.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/test_app.hpp"

namespace ui {
namespace {

// Feeds simulated platform input to a Window and compares the callbacks that ran, written as
// strings to a log, with an expected sequence. KeyDispatchTest rebuilds a three-level tree through
// root(); its listeners append to log and consult stop_at and propagate_at, which a test sets
// along with focus and bindings before it sends a key. RecordingInput plays the text field, so
// typed text lands in the same log after the listeners. The click and typed-text tests build their
// own trees through WindowHarness. Focus moves are normally followed by a draw, except where the
// undrawn frame is what the test is about.
UI_ACTION(ActionA, "key_dispatch_test::A");
UI_ACTION(ActionB, "key_dispatch_test::B");
UI_ACTION(ActionC, "key_dispatch_test::C");
UI_ACTION(ActionD, "key_dispatch_test::D");
UI_ACTION(Unhandled, "key_dispatch_test::Unhandled");

// Records typed text as an input method handler would receive it.
class RecordingInput final : public InputHandler {
public:
    // Borrows the log, so the vector must live as long as text can still reach this handler.
    // Destroying the handler does not touch it, which matters because the fixture's log is
    // destroyed before its window_.
    explicit RecordingInput(std::vector<std::string>& log) : log_(log) {}
    // No text is kept here, so this query answers with a default selection and the other queries
    // answer with nothing.
    std::optional<Utf16Selection> selected_text_range(Window&, App&) override { return Utf16Selection{}; }
    std::optional<Utf16Range> marked_text_range(Window&, App&) override { return std::nullopt; }
    std::optional<std::string> text_for_range(Utf16Range, std::optional<Utf16Range>&, Window&, App&) override {
        return std::nullopt;
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window&, App&) override {
        // The suffix makes an expected plain "text:x" also assert that the text came without a
        // range to replace.
        log_.push_back("text:" + std::string(text) + (range ? " (range)" : ""));
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view text, std::optional<Utf16Range>,
                                        Window&, App&) override {
        // The separate prefix keeps marked text from passing for inserted text in an expected log.
        log_.push_back("mark:" + std::string(text));
    }
    void unmark_text(Window&, App&) override {}
    std::optional<Bounds> bounds_for_range(Utf16Range, Window&, App&) override { return std::nullopt; }
    std::optional<std::size_t> character_index_for_point(Point<float>, Window&, App&) override { return std::nullopt; }

private:
    std::vector<std::string>& log_;
};

class KeyDispatchTest : public ::testing::Test {
protected:
    // The first frame is drawn here so that a test starts with a tree to dispatch through. The
    // root callback captures the fixture, which owns the window and so outlives it.
    void SetUp() override {
        ui::testing::ensure_gui_application();
        WindowOptions options;
        options.bounds.size = {300, 200};
        options.client_side_decorations = false;
        window_ = std::make_unique<Window>(app(), platform_, platform_.open_window(options), options,
                                           [this](Window&, App&) { return root(); });
        window_->draw(app());
    }

    // Every node listens to every action and to keys in both phases, logging "<node>:<what>".
    template <typename... Actions>
    Div listening(Div d, const std::string& name) {
        // Logs the bare key without its modifiers: ctrl-u shows up as "capture:root u", while an
        // interceptor that logs the keystroke's text writes "ctrl-u".
        d.capture_key_down(
            [this, name](const KeyDownEvent& e, Window& w, App&) { record("capture:" + name + " " + e.key, w); });
        d.on_key_down(
            [this, name](const KeyDownEvent& e, Window& w, App&) { record("bubble:" + name + " " + e.key, w); });
        d.on_modifiers_changed([this, name](const ModifiersChangedEvent& e, Window&, App&) {
            // One node reports, and only on request. Otherwise each modifier change would add
            // three lines, and the expected logs of tests that send ctrl keys would have to list
            // them.
            if (name == "input" && log_modifiers) {
                log.push_back(std::string("modifiers shift=") + (e.modifiers.shift ? "1" : "0"));
            }
        });
        (d.on_action<Actions>([this, name](const Actions& a, Window& w, App&) {
            // Strips the namespace: in "key_dispatch_test::A" the "::" is at index 17, so the text
            // from index 19 on, "A", is logged.
            log.push_back(name + ":" + std::string(a.name().substr(a.name().find("::") + 2)));
            // Actions and keys have opposite defaults. An action ends at the first listener that
            // runs unless that listener calls propagate_action, whereas a key goes on until a
            // listener calls stop_propagation.
            if (name == propagate_at) {
                w.propagate_action();
            }
        }),
         ...);
        return d;
    }
    // Logs before it stops the event, so the listener that stopped a key is the last key listener
    // in the log. An empty stop_at matches nothing, as the entries passed in all carry a phase
    // prefix.
    void record(const std::string& what, Window& w) {
        log.push_back(what);
        if (what == stop_at) {
            w.stop_propagation();
        }
    }
    // Called by the window for its content, so the listeners and the text input handler are made
    // anew on each call. The outermost node tracks no focus handle: focus is on the dialog, on the
    // input or nowhere.
    AnyElement root() {
        Div input = listening<ActionA, ActionB, ActionC, ActionD>(
            div().w(px(100)).h(px(30)).key_context("SingleLineInput").track_focus(input_handle), "input");
        // The first callback has nothing to prepare and returns a dummy int, which the second
        // receives as its int& argument. The second registers the text handler under input_handle,
        // so that text reaches it only while the input has the focus.
        input.child(canvas([](Bounds, Window&, App&) { return 0; },
                           [this](Bounds, int&, Window& w, App&) {
                               w.handle_input(input_handle, std::make_shared<RecordingInput>(log));
                           })
                        .size_full());
        Div dialog = listening<ActionA, ActionB, ActionC, ActionD>(
            div().w(px(200)).h(px(100)).key_context("Dialog").track_focus(dialog_handle), "dialog");
        dialog.child(std::move(input));
        return listening<ActionA, ActionB, ActionC, ActionD>(div().size_full().key_context("Workspace"), "root")
            .child(std::move(dialog));
    }

    App& app() { return test_.app(); }
    TestWindow& surface() { return *platform_.last_window(); }
    // Draws afterwards if the keys left the window dirty, so that the next keystroke meets an
    // up-to-date tree.
    void keys(std::string_view text) {
        surface().simulate_keystrokes(text);
        window_->draw_if_dirty(app());
    }

    // Declaration order matters: window_ is built from the application and the platform, and as a
    // later member it is destroyed before both.
    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
    FocusHandle input_handle;
    FocusHandle dialog_handle;
    std::vector<std::string> log;
    // The full log entry at which a key stops, such as "bubble:input x"; empty lets keys run their
    // whole course.
    std::string stop_at;
    // The name of the one node whose action listener passes the action on; empty means that the
    // first listener ends it.
    std::string propagate_at;
    bool log_modifiers = false;
};

// An entry such as "input:C" shows two things at once: which binding won and from which node its
// action was dispatched. With the input focused, all three predicates of the first case hold and
// the deepest wins. With the dialog focused there is no "SingleLineInput" on the path, so B wins.
// In the last case no binding applies, and enter walks through the key listeners without producing
// text.
TEST_F(KeyDispatchTest, BindingsMatchedDeeperFirstThenTheLaterOne) {
    struct Binding {
        const char* action;
        const char* predicate;
    };
    struct Case {
        std::vector<Binding> bindings;  // all on "enter", in the order added
        bool focus_input;               // else the dialog
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {{{"A", ""}, {"B", "Dialog"}, {"C", "SingleLineInput"}}, true, {"input:C"}},
        {{{"A", ""}, {"B", "Dialog"}, {"C", "SingleLineInput"}}, false, {"dialog:B"}},
        {{{"C", "SingleLineInput"}, {"D", "SingleLineInput"}}, true, {"input:D"}},
        {{{"C", "SingleLineInput"}, {"A", ""}}, true, {"input:C"}},
        {{{"A", ""}, {"B", "Workspace && !Dialog"}}, true, {"input:A"}},
        {{{"B", "Workspace"}, {"A", ""}}, true, {"input:B"}},  // a context that holds outranks none
        {{{"B", "!Terminal"}, {"A", ""}}, true, {"input:A"}},  // both hold from the root: the later one
        {{{"A", "Terminal"}},
         true,
         {"capture:root enter", "capture:dialog enter", "capture:input enter", "bubble:input enter",
          "bubble:dialog enter", "bubble:root enter"}},
    };
    for (const Case& c : cases) {
        // Bindings belong to the application, not to the window, so those of the previous case
        // would still compete.
        clear_key_bindings(app());
        std::vector<KeyBinding> bindings;
        for (const Binding& b : c.bindings) {
            // The table holds single letters; the registered name is put together here, so "A"
            // becomes "key_dispatch_test::A".
            auto action = build_action(std::string("key_dispatch_test::") + b.action);
            ASSERT_TRUE(action);
            // The order of these pushes decides the ties: of two bindings that match equally deep,
            // the later one wins.
            bindings.push_back(*KeyBinding::parse("enter", std::move(*action), b.predicate));
        }
        bind_keys(app(), std::move(bindings));
        window_->focus(c.focus_input ? input_handle : dialog_handle);
        window_->draw_if_dirty(app());
        // Cleared after the focus change and the draw, so the log holds just what the keystroke
        // causes.
        log.clear();
        keys("enter");
        EXPECT_EQ(log, c.want) << "first binding " << c.bindings.front().action;
    }
}

TEST_F(KeyDispatchTest, AKeyDownTravelsInterceptorsBindingsCaptureBubbleThenTextInput) {
    std::vector<std::string> observed;
    bool consume = false;
    // The callbacks capture locals by reference. Both Subscriptions are declared after `observed`
    // and `consume`, so they are destroyed before the variables their callbacks use.
    Subscription interceptor = intercept_keystrokes(app(), [&](const KeystrokeEvent& e, Window& w, App&) {
        log.push_back("interceptor " + e.keystroke.text());
        if (consume) {
            w.stop_propagation();
        }
    });
    Subscription observer = observe_keystrokes(app(), [&](const KeystrokeEvent& e, Window&, App&) {
        // Goes to a list of its own, because observers also run for consumed keys and would blur
        // the dispatch order checked in log.
        observed.push_back(e.keystroke.text() + (e.action ? " -> " + std::string(e.action->name()) : ""));
    });
    // No node listens to Unhandled. The ctrl-u binding therefore matches but finds no handler,
    // which is the case where a bound key still has to reach the key listeners.
    bind_keys(app(), {KeyBinding::of<ActionA>("ctrl-k", "SingleLineInput"),
                      KeyBinding::of<Unhandled>("ctrl-u", "SingleLineInput")});
    window_->focus(input_handle);
    window_->draw_if_dirty(app());

    struct Case {
        std::string keys;
        bool consume;
        std::string stop_at;
        std::vector<std::string> want;
    };
    // Capture runs from the root to the focused node and bubble runs back, so the input is visited
    // twice in a row in the middle.
    const std::vector<std::string> walk = {"capture:root x", "capture:dialog x", "capture:input x",
                                           "bubble:input x", "bubble:dialog x",  "bubble:root x"};
    // Takes the vector by value, so `walk` stays unchanged between cases. with(walk, {"text:x"})
    // gives eight entries: the interceptor, the six of the walk, then the text.
    auto with = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
        v.insert(v.begin(), "interceptor x");
        v.insert(v.end(), more);
        return v;
    };
    // Each step can cut off those after it. A consuming interceptor leaves just its own line, a
    // stop at "bubble:input x" loses the outer bubble listeners and the text, and a handled
    // binding such as ctrl-k keeps the key from all listeners.
    const Case cases[] = {
        {"x", false, "", with(walk, {"text:x"})},
        {"x", true, "", {"interceptor x"}},
        {"x",
         false,
         "bubble:input x",
         {"interceptor x", "capture:root x", "capture:dialog x", "capture:input x", "bubble:input x"}},
        {"x", false, "capture:root x", {"interceptor x", "capture:root x"}},
        {"ctrl-k", false, "", {"interceptor ctrl-k", "input:A"}},
        {"ctrl-u",
         false,
         "",  // bound, but no one handles the action: the key goes on
         {"interceptor ctrl-u", "capture:root u", "capture:dialog u", "capture:input u", "bubble:input u",
          "bubble:dialog u", "bubble:root u"}},
        {"ctrl-x",
         false,
         "",  // no text while ctrl is held
         {"interceptor ctrl-x", "capture:root x", "capture:dialog x", "capture:input x", "bubble:input x",
          "bubble:dialog x", "bubble:root x"}},
    };
    for (const Case& c : cases) {
        consume = c.consume;
        stop_at = c.stop_at;
        log.clear();
        observed.clear();
        keys(c.keys);
        EXPECT_EQ(log, c.want) << c.keys;
        ASSERT_EQ(observed.size(), 1u) << "observers see every keystroke, consumed or not: " << c.keys;
    }
    // The last case left consume false and stop_at empty, so the key reaches its binding and the
    // observer is told which action it became.
    keys("ctrl-k");
    EXPECT_EQ(observed.back(), "ctrl-k -> key_dispatch_test::A");

    // Control characters never become text, whatever the platform put in key_char.
    log.clear();
    stop_at.clear();
    // Sent as raw events because the test has to choose key_char itself. The modifiers are empty,
    // so it is the character alone that keeps the text out, not a held ctrl.
    surface().simulate_input(KeyDownEvent{"a", "\x01", {}, false});
    surface().simulate_input(KeyDownEvent{"b", "\x7f", {}, false});
    // Counts just the "text:" entries, since the key listeners still log these two keys as usual.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("text:"); }), 0);
}

// Pressing shift alone counts both as a keystroke, which interceptors see, and as a modifier
// change. The change is logged before any key listener runs, and the release adds another change
// but no second keystroke.
TEST_F(KeyDispatchTest, LoneModifiersAreKeyDownsAndChangeTheModifiers) {
    window_->focus(input_handle);
    window_->draw_if_dirty(app());
    std::vector<std::string> intercepted;
    Subscription interceptor = intercept_keystrokes(
        app(), [&](const KeystrokeEvent& e, Window&, App&) { intercepted.push_back(e.keystroke.text()); });
    Modifiers shift;
    shift.shift = true;
    log_modifiers = true;
    log.clear();
    // Each event carries the modifiers as they are after it: the press already has shift set, the
    // release has none.
    surface().simulate_input(KeyDownEvent{"shift", "", shift, false});
    surface().simulate_input(KeyUpEvent{"shift", {}});
    EXPECT_EQ(intercepted, (std::vector<std::string>{"shift"}));
    EXPECT_EQ(log.front(), "modifiers shift=1");
    EXPECT_EQ(log.back(), "modifiers shift=0");
    EXPECT_FALSE(window_->modifiers().shift);
}

TEST_F(KeyDispatchTest, ActionsBubbleFromTheFocusUntilHandledThenReachTheApplication) {
    std::vector<std::string> app_handled;
    // Listens to ActionD, so the ActionA cases below cannot reach it.
    on_app_action<ActionD>(app(), [&](const ActionD&, App&) { app_handled.push_back("D"); });
    struct Case {
        std::optional<bool> focus_input;  // none: nothing focused
        std::string propagate_at;
        std::vector<std::string> want;
        bool handled;
    };
    // An action starts at the focused node, or at the root when nothing has the focus. The last
    // case sets propagate_at to the dialog without effect: the input handles the action first and
    // does not pass it on.
    const Case cases[] = {
        {true, "", {"input:A"}, true},        {false, "", {"dialog:A"}, true},
        {std::nullopt, "", {"root:A"}, true}, {true, "input", {"input:A", "dialog:A"}, true},
        {true, "dialog", {"input:A"}, true},
    };
    for (const Case& c : cases) {
        if (c.focus_input) {
            window_->focus(*c.focus_input ? input_handle : dialog_handle);
        } else {
            window_->blur();
        }
        window_->draw_if_dirty(app());
        propagate_at = c.propagate_at;
        log.clear();
        EXPECT_EQ(window_->dispatch_action(ActionA{}), c.handled);
        EXPECT_EQ(log, c.want);
    }
    // Propagating all the way up reaches the application's handler.
    propagate_at = "root";
    window_->blur();
    window_->draw_if_dirty(app());
    log.clear();
    EXPECT_TRUE(window_->dispatch_action(ActionD{}));
    EXPECT_EQ(log, (std::vector<std::string>{"root:D"}));
    EXPECT_EQ(app_handled, (std::vector<std::string>{"D"}));
    // Neither a node nor the application listens to this type, so the result is false.
    EXPECT_FALSE(window_->dispatch_action(Unhandled{}));
    // Building by name gives the registered type, and an unregistered name gives an empty result
    // rather than some default action.
    auto built = build_action("key_dispatch_test::C");
    ASSERT_TRUE(built);
    EXPECT_TRUE((*built)->is<ActionC>());
    EXPECT_FALSE(build_action("key_dispatch_test::Missing"));
}

class KeyboardClickTest : public ::testing::Test, protected ui::testing::WindowHarness {};

// A keyboard click needs the press and the release on the same focused element, with enter or
// space and no modifier.
TEST_F(KeyboardClickTest, EnterOrSpaceReleasedOnTheFocusedElementClicksIt) {
    // Declared before the window is opened, because the callbacks that build the tree and handle
    // clicks use them by reference.
    FocusHandle button, other;
    std::vector<bool> clicks;  // is_keyboard of each click
    Window& window = open([&](Window&, App&) {
        return AnyElement(div()
                              .size_full()
                              .child(div().id("button").w(px(50)).h(px(20)).track_focus(button).on_click(
                                  [&](const ClickEvent& e, Window&, App&) { clicks.push_back(e.is_keyboard); }))
                              .child(div().w(px(50)).h(px(20)).track_focus(other)));
    });
    // `this->` is required: inside its own initializer, the plain name would mean the new
    // reference and not the method.
    TestWindow& surface = this->surface();
    window.focus(button);
    window.draw_if_dirty(app());
    // Two keystrokes separated by a blank; "space" is the name of the key.
    surface.simulate_keystrokes("enter space");
    EXPECT_EQ(clicks, (std::vector<bool>{true, true}));
    surface.simulate_keystrokes("ctrl-enter shift-space a");
    EXPECT_EQ(clicks.size(), 2u) << "modified keys and other keys do not click";
    // Pressed while another element had the focus: its release on the button is no click.
    window.focus(other);
    // Press and release are sent separately so that the focus can move between them.
    surface.simulate_input(KeyDownEvent{"enter", "", {}, false});
    window.focus(button);
    // With this frame drawn, the button is the focused element when the release arrives, so a
    // missing click comes from the missing press and not from a stale frame.
    window.draw_if_dirty(app());
    surface.simulate_input(KeyUpEvent{"enter", {}});
    EXPECT_EQ(clicks.size(), 2u);
    // The point lies within the 50 by 20 button, the first child. The mouse click goes through the
    // same handler and adds false for is_keyboard.
    surface.simulate_input(MouseDownEvent{MouseButton::left, {10, 10}, {}, 1});
    surface.simulate_input(MouseUpEvent{MouseButton::left, {10, 10}, {}, 1});
    EXPECT_EQ(clicks, (std::vector<bool>{true, true, false}));
}

// Text typed straight after the focus moved (a click on another field, a dialog that focused its field) reaches
// the element that has the focus now, also before a frame was drawn with it: not the one the last frame drew
// focused, whose text input handler that frame registered.
class TypedTextTest : public ::testing::Test, protected ui::testing::WindowHarness {};

// The one frame drawn on request has the first field focused. "a" goes there, "b" follows the
// undrawn move to the second field, and "c" reaches neither log because the focus was dropped.
TEST_F(TypedTextTest, TextTypedBeforeTheNextFrameGoesToTheFieldThatHasTheFocusNow) {
    FocusHandle first, second;
    std::vector<std::string> first_log, second_log;
    // Both parameters are references, so the callback's captures refer to the test's own handle
    // and log and stay valid after this lambda returns.
    const auto field = [](FocusHandle& handle, std::vector<std::string>& log) {
        return div().w(px(50)).h(px(20)).track_focus(handle).child(
            canvas([](Bounds, Window&, App&) { return 0; },
                   [&handle, &log](Bounds, int&, Window& w, App&) {
                       w.handle_input(handle, std::make_shared<RecordingInput>(log));
                   })
                .size_full());
    };
    Window& window = open([&](Window&, App&) {
        return AnyElement(div().size_full().child(field(first, first_log)).child(field(second, second_log)));
    });
    window.focus(first);
    window.draw_if_dirty(app());
    surface().simulate_typed_text("a");
    window.focus(second);  // no frame drawn since
    surface().simulate_typed_text("b");
    window.blur();
    surface().simulate_typed_text("c");
    EXPECT_EQ(first_log, (std::vector<std::string>{"text:a"}));
    EXPECT_EQ(second_log, (std::vector<std::string>{"text:b"})) << "nothing has the focus when c is typed";

    // Text an input method commits follows the focus the same way.
    window.focus(first);
    // Makes the first field the focused one in the last drawn frame again, so that "d" would land
    // there if the drawn focus decided. "e" then checks the way back.
    window.draw_if_dirty(app());
    window.focus(second);
    surface().simulate_ime_commit("d");
    window.focus(first);
    surface().simulate_ime_commit("e");
    EXPECT_EQ(first_log, (std::vector<std::string>{"text:a", "text:e"}));
    EXPECT_EQ(second_log, (std::vector<std::string>{"text:b", "text:d"}));
}

// A click that opens a view whose field focuses itself once it is first drawn, and keys typed at once, before the
// next frame: the pending frame is drawn before the keys go anywhere, so they reach that field and none is lost.
TEST_F(TypedTextTest, TextTypedBeforeAnOpenedFieldWasDrawnReachesItOnceItTakesTheFocus) {
    FocusHandle first, opened;
    std::vector<std::string> first_log, opened_log;
    // A plain local that the window knows nothing about: changing it shows nothing until refresh()
    // asks for a frame.
    bool shown = false;
    bool focus_asked = false;
    Window& window = open([&](Window&, App&) {
        // Kept as a Div until the end so that the second field can be added when shown is set.
        Div root = div().size_full().child(div().w(px(50)).h(px(20)).track_focus(first).child(
            canvas([](Bounds, Window&, App&) { return 0; },
                   [&](Bounds, int&, Window& w, App&) {
                       w.handle_input(first, std::make_shared<RecordingInput>(first_log));
                   })
                .size_full()));
        if (shown) {
            root.child(div().w(px(50)).h(px(20)).track_focus(opened).child(
                canvas([](Bounds, Window&, App&) { return 0; },
                       [&](Bounds, int&, Window& w, App& a) {
                           // Registered while the first field still has the focus, so the handler
                           // is already in place when the deferred call moves the focus here.
                           w.handle_input(opened, std::make_shared<RecordingInput>(opened_log));
                           // As an autofocused field does: it takes the focus after its first frame.
                           if (!focus_asked) {
                               // This callback runs whenever the field is painted. Without the
                               // flag, each frame would ask for the focus again.
                               focus_asked = true;
                               w.defer(a, [&](Window& w2, App&) { w2.focus(opened); });
                           }
                       })
                    .size_full()));
        }
        return AnyElement(std::move(root));
    });
    window.focus(first);
    window.draw_if_dirty(app());
    surface().simulate_typed_text("a");
    // Lands outside the first field and has no handler here; the line below does what a handler
    // would. The click itself still counts, because once it is long past, typed text no longer
    // draws the pending frame, as the end of this test checks.
    surface().simulate_click({200, 200});
    shown = true;  // what the click's handler changes; the frame that shows it is not drawn yet
    window.refresh();
    // This key draws the pending frame, which paints the new field and lets its deferred focus
    // call run, and only then is "b" delivered. "c" finds the focus already there.
    surface().simulate_typed_text("b");
    surface().simulate_typed_text("c");
    EXPECT_EQ(first_log, (std::vector<std::string>{"text:a"}));
    EXPECT_EQ(opened_log, (std::vector<std::string>{"text:b", "text:c"}));

    // Long after the click, typed text draws no frame of its own: a burst of keys is not a frame per key.
    test_.advance_clock(std::chrono::seconds(5));
    // Settles whatever is still pending, so that the count taken next is a firm baseline.
    window.draw_if_dirty(app());
    const std::uint64_t frames = window.frame_count();
    for (const char* key : {"d", "e", "f", "g", "h"}) {
        // Leaves a frame pending before each key, so an unchanged count shows that the key did not
        // draw it.
        window.refresh();  // as the field does when a key changes its text
        surface().simulate_typed_text(key);
    }
    EXPECT_EQ(window.frame_count(), frames);
    // "b" and "c" from before plus these five keys: skipping the frames loses no text.
    EXPECT_EQ(opened_log.size(), 7u);
}

}  // namespace
}  // namespace ui
