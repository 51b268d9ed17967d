// The single-line input on the test platform: the default key table driven by keystrokes, typed text and input-
// method compositions, the fake clipboard, masking, the scroll rule, mouse clicks by count, focus and blur, submit,
// and the caret on the manual clock.

#include "ui_primitives/input/single_line_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/input/text_element.hpp"

namespace ui_primitives::input {
namespace {

using namespace std::chrono_literals;

const ui::Hsla kCaret = ui::rgb(0xff0000);
const ui::Hsla kSelection = ui::rgb(0x00ff00);
const ui::Hsla kPlaceholder = ui::rgb(0x0000ff);
constexpr float kLeft = 10;
constexpr float kTop = 10;

class InputTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    InputTest() {
        ui::install_windows(app(), platform_);  // the clipboard is reached through it
        ui::clear_key_bindings(app());
        bind_default_single_line_input_keys(app());
        input = app().make_entity<SingleLineInput>([this](ui::Context<SingleLineInput>& cx) {
            return SingleLineInput(cx)
                .on_change([this](const SharedText& t, ui::Window&, ui::App&) { changes.push_back(t.str()); })
                .on_submit([this](const SharedText& t, ui::Window&, ui::App&) { submits.push_back(t.str()); })
                .cursor_color([](ui::App&) { return kCaret; })
                .selection_color([](ui::App&) { return kSelection; })
                .placeholder_color([](ui::App&) { return kPlaceholder; });
        });
    }

    // Shows the input in a box `width` wide and 24 high at (10, 10), with an unrelated focusable beside it. With
    // `blur_on_press`, a press anywhere clears the focus unless prevented, as an application's root does so that a
    // press on nothing focusable leaves nothing focused (the press's default action then focuses what it landed on).
    void show(float width = 200, bool blur_on_press = false) {
        open([this, width, blur_on_press](ui::Window&, ui::App&) {
            ui::Div root = ui::div();
            if (blur_on_press) {
                root.on_mouse_down(ui::MouseButton::left, [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                    if (!w.default_prevented()) w.blur();
                });
            }
            return ui::AnyElement(std::move(root)
                                      .size_full()
                                      .child(ui::div()
                                                 .id("field")
                                                 .margin_left(ui::px(kLeft))
                                                 .margin_top(ui::px(kTop))
                                                 .w(ui::px(width))
                                                 .h(ui::px(24))
                                                 .child(ui::view(input)))
                                      .child(ui::div().id("other").w(ui::px(50)).h(ui::px(20)).track_focus(other)));
        });
        draw();
    }
    void draw() {
        test_.run_until_parked();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
        window_->draw_if_dirty(app());
    }
    void focus() {
        window_->focus(core().focus_handle);
        draw();
    }
    void keys(const char* k) {
        surface().simulate_keystrokes(k);
        draw();
    }
    void type(const char* text) {
        surface().simulate_typed_text(text);
        draw();
    }
    // Sets the text silently and selects start..end (the caret at `end`, or at `start` when reversed).
    void load(const char* text, std::size_t start, std::size_t end, bool reversed = false) {
        input.update(app(), [&](SingleLineInput& v, ui::Context<SingleLineInput>& cx) {
            v.set_content_silent(SharedText(text), cx);
            v.core.selected_range = {start, end};
            v.core.selection_reversed = reversed;
        });
        changes.clear();
        draw();
    }
    const TextInputCore& core() { return input.read(app()).core; }
    const SingleLineInput& view() { return input.read(app()); }
    std::string text() { return core().content.str(); }
    ByteRange selection() { return core().selected_range; }
    void put_clipboard(const char* text) { ui::write_to_clipboard(app(), ui::ClipboardItem{text, false}); }
    std::optional<std::string> clipboard() {
        auto item = ui::read_from_clipboard(app());
        return item ? std::optional<std::string>(item->text) : std::nullopt;
    }
    // The quads painted in `color` in the last frame.
    std::vector<ui::Quad> quads(ui::Hsla color) {
        std::vector<ui::Quad> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == color) out.push_back(*q);
        }
        return out;
    }
    ui::Point<float> at_offset(std::size_t display_offset) {
        const SingleLineInput& v = view();
        return {v.last_bounds->left() + v.last_layout->x_for_index(display_offset) - v.scroll_offset + 0.5f, kTop + 12};
    }

    ui::Entity<SingleLineInput> input;
    ui::FocusHandle other;
    std::vector<std::string> changes;
    std::vector<std::string> submits;
};

TEST_F(InputTest, TheDefaultKeysReachTheirCommands) {
    struct Case {
        const char* keys;
        const char* text;  // loaded before the keys
        ByteRange selection;
        bool reversed;
        const char* want_text;
        ByteRange want_selection;
        bool want_reversed;
    };
    // A deletion backwards first extends the selection over the grapheme before the caret (reversing it), and an
    // edit keeps the direction flag: the collapsed caret is left marked reversed.
    const Case cases[] = {
        {"backspace", "hello", {5, 5}, false, "hell", {4, 4}, true},
        {"shift-backspace", "hello", {5, 5}, false, "hell", {4, 4}, true},
        {"cmd-backspace", "abcdef", {3, 3}, false, "def", {0, 0}, false},
        {"ctrl-backspace", "foo bar", {7, 7}, false, "foo ", {4, 4}, false},
        {"alt-backspace", "foo bar", {7, 7}, false, "foo ", {4, 4}, false},
        {"delete", "hello", {0, 0}, false, "ello", {0, 0}, false},
        {"shift-delete", "hello", {0, 0}, false, "ello", {0, 0}, false},
        {"cmd-delete", "abcdef", {3, 3}, false, "abc", {3, 3}, false},
        {"ctrl-delete", "foo bar", {0, 0}, false, " bar", {0, 0}, false},
        {"alt-delete", "foo bar", {3, 3}, false, "foobar", {3, 3}, false},
        {"left", "abc", {2, 2}, false, "abc", {1, 1}, false},
        {"left", "abcdef", {2, 5}, false, "abcdef", {2, 2}, false},
        {"right", "abc", {1, 1}, false, "abc", {2, 2}, false},
        {"shift-left", "abc", {2, 2}, false, "abc", {1, 2}, true},
        {"shift-right", "abc", {1, 1}, false, "abc", {1, 2}, false},
        {"cmd-left", "abcdef", {2, 5}, false, "abcdef", {0, 0}, false},
        {"cmd-right", "abcdef", {2, 2}, false, "abcdef", {6, 6}, false},
        {"cmd-shift-left", "abcdef", {2, 5}, false, "abcdef", {0, 2}, true},
        {"cmd-shift-right", "abcdef", {2, 2}, false, "abcdef", {2, 6}, false},
        {"shift-home", "abcdef", {2, 5}, false, "abcdef", {0, 2}, true},
        {"shift-end", "abcdef", {2, 2}, false, "abcdef", {2, 6}, false},
        {"alt-left", "foo bar", {7, 7}, false, "foo bar", {4, 4}, false},
        {"alt-right", "foo bar", {0, 0}, false, "foo bar", {3, 3}, false},
        {"alt-shift-left", "foo bar", {7, 7}, false, "foo bar", {4, 7}, true},
        {"alt-shift-right", "foo bar", {4, 4}, false, "foo bar", {4, 7}, false},
        {"ctrl-left", "foo bar", {5, 5}, false, "foo bar", {4, 4}, false},
        {"ctrl-right", "foo bar", {3, 3}, false, "foo bar", {4, 4}, false},
        {"ctrl-shift-left", "foo bar", {3, 3}, false, "foo bar", {0, 3}, true},
        {"ctrl-shift-right", "foo bar", {0, 0}, false, "foo bar", {0, 3}, false},
        {"ctrl-a", "foo bar", {2, 2}, false, "foo bar", {0, 7}, false},
        {"home", "abc", {2, 2}, false, "abc", {0, 0}, false},
        {"end", "abc", {1, 1}, false, "abc", {3, 3}, false},
        {"backspace ctrl-z", "abc", {3, 3}, false, "abc", {3, 3}, false},
        {"backspace ctrl-z ctrl-shift-z", "abc", {3, 3}, false, "ab", {2, 2}, true},
        {"ctrl-backspace", "foo bar", {1, 3}, false, "f bar", {1, 1}, false},
        {"backspace", "e\xCC\x81", {3, 3}, false, "", {0, 0}, true},
    };
    show();
    focus();
    for (const Case& c : cases) {
        load(c.text, c.selection.start, c.selection.end, c.reversed);
        keys(c.keys);
        EXPECT_EQ(text(), c.want_text) << c.keys << " on " << c.text;
        EXPECT_EQ(selection(), c.want_selection) << c.keys << " on " << c.text;
        EXPECT_EQ(core().selection_reversed, c.want_reversed) << c.keys << " on " << c.text;
    }
    EXPECT_EQ(default_single_line_input_bindings().size(), 38u);
}

TEST_F(InputTest, EveryChangeCallsOnChangeOnceAndNothingElseDoes) {
    show();
    focus();
    type("ab");
    keys("left backspace backspace delete delete");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "ab", "b", ""}));
    changes.clear();
    keys("left right home end cmd-backspace");  // nothing to delete at 0 in an empty field
    input.update(app(), [](SingleLineInput& v, ui::Context<SingleLineInput>& cx) { v.set_content_silent("x", cx); });
    keys("ctrl-z");  // the silent load left no history
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(text(), "x");
}

TEST_F(InputTest, TypingGroupsIntoOneUndoStepAndADeletionRunIntoAnother) {
    show();
    focus();
    type("hello world");
    keys("backspace ctrl-backspace backspace");
    EXPECT_EQ(text(), "hello");
    keys("ctrl-z");
    EXPECT_EQ(text(), "hello world");
    keys("ctrl-z");
    EXPECT_EQ(text(), "");
    keys("ctrl-shift-z ctrl-shift-z");
    EXPECT_EQ(text(), "hello");
}

TEST_F(InputTest, CompositionsAreMarkedUnderlinedAndUndoneStepByStep) {
    show();
    focus();
    type("ab");
    surface().simulate_ime_preedit("k");
    draw();
    surface().simulate_ime_preedit("\xE3\x81\x8B");  // か
    draw();
    EXPECT_EQ(text(), "ab\xE3\x81\x8B");
    EXPECT_EQ(core().marked_range, (ByteRange{2, 5}));
    // The marked text is drawn with a 1 px underline in the text colour.
    const ui::ShapedLine& line = *view().last_layout;
    bool underlined = false;
    std::size_t at = 0;
    for (const ui::DecorationRun& d : line.decorations) {
        if (d.underline && at == 2 && d.len == 3) underlined = d.underline->thickness == 1 && !d.underline->wavy;
        at += d.len;
    }
    EXPECT_TRUE(underlined);

    auto& ime = window_->platform_input_handler();
    EXPECT_EQ(ime.marked_text_range(), (ui::Utf16Range{2, 3}));
    EXPECT_EQ(ime.selected_text_range(), (ui::Utf16Selection{{3, 3}, false}));

    surface().simulate_ime_commit("\xE8\x9A\x8A");  // 蚊
    draw();
    EXPECT_EQ(text(), "ab\xE8\x9A\x8A");
    EXPECT_FALSE(core().marked_range);
    keys("ctrl-z");
    EXPECT_EQ(text(), "ab\xE3\x81\x8B");
    keys("ctrl-z");
    EXPECT_EQ(text(), "abk");
    keys("ctrl-z");
    EXPECT_EQ(text(), "ab");
    keys("ctrl-z");
    EXPECT_EQ(text(), "");

    // Unmarking keeps the text and does not re-render.
    surface().simulate_ime_preedit("q");
    draw();
    const auto frames = window_->frame_count();
    ime.unmark_text();
    EXPECT_EQ(text(), "q");
    EXPECT_FALSE(core().marked_range);
    EXPECT_FALSE(window_->is_dirty());
    EXPECT_EQ(window_->frame_count(), frames);
}

TEST_F(InputTest, TheBridgeSpeaksUtf16) {
    show();
    focus();
    type("a\xF0\x9F\x98\x80");  // a, U+1F600
    auto& ime = window_->platform_input_handler();
    EXPECT_EQ(ime.selected_text_range(), (ui::Utf16Selection{{3, 3}, false}));
    std::optional<ui::Utf16Range> adjusted;
    EXPECT_EQ(ime.text_for_range({1, 2}, adjusted), "\xF0\x9F\x98\x80");
    EXPECT_EQ(adjusted, (ui::Utf16Range{1, 3}));
    // Replacing a range is an edit of its own, not typing.
    ime.replace_text_in_range(ui::Utf16Range{0, 1}, "b");
    draw();
    EXPECT_EQ(text(), "b\xF0\x9F\x98\x80");
    EXPECT_EQ(changes.back(), "b\xF0\x9F\x98\x80");
    // Character index ignores y; bounds move with the scroll.
    const auto idx_top = ime.character_index_for_point({at_offset(1).x, -500});
    const auto idx_mid = ime.character_index_for_point(at_offset(1));
    EXPECT_EQ(idx_top, 1u);
    EXPECT_EQ(idx_mid, 1u);
    const auto rect = ime.bounds_for_range({1, 1});
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->size.width, 0);
    EXPECT_FLOAT_EQ(rect->left(), kLeft + view().last_layout->x_for_index(1));
}

TEST_F(InputTest, PasteTurnsLineFeedsIntoSpacesAndNeverMerges) {
    show();
    focus();
    type("x");
    put_clipboard("a\nb\r\nc\t");
    keys("ctrl-v");
    EXPECT_EQ(text(), "xa b\r c\t");
    keys("ctrl-z");
    EXPECT_EQ(text(), "x");
    // Copy and cut of a selection; an empty selection leaves the clipboard alone.
    load("hello", 1, 3);
    keys("ctrl-c");
    EXPECT_EQ(clipboard(), "el");
    load("hello", 2, 2);
    keys("ctrl-c ctrl-x");
    EXPECT_EQ(clipboard(), "el");
    EXPECT_EQ(text(), "hello");
    load("hello", 0, 4);
    keys("ctrl-x");
    EXPECT_EQ(clipboard(), "hell");
    EXPECT_EQ(text(), "o");
    EXPECT_EQ(changes, (std::vector<std::string>{"o"}));
}

TEST_F(InputTest, AMaskedInputShowsOneMarkPerClusterAndKeepsItsSecret) {
    input.update(app(), [](SingleLineInput& v) { v.masked = true; });
    show();
    focus();
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone: one cluster
    type(("a" + thumb + "b").c_str());
    EXPECT_EQ(view().last_layout->text, "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(view().layout_byte_for_content_byte(9), 6u);

    put_clipboard("before");
    keys("ctrl-a ctrl-c ctrl-x");
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(text(), "a" + thumb + "b");
    keys("ctrl-v");  // pasting into a secret works
    EXPECT_EQ(text(), "before");

    auto& ime = window_->platform_input_handler();
    EXPECT_EQ(ime.input_hints(), (ui::InputHints{true, true}));
    std::optional<ui::Utf16Range> adjusted;
    EXPECT_EQ(ime.text_for_range({0, 3}, adjusted), "bef");
    // A point near the second mark maps back to the second cluster of the content.
    EXPECT_EQ(ime.character_index_for_point(at_offset(3)), 1u);

    struct Case {
        std::size_t display;
        std::size_t want;
    };
    const std::string content = "a" + thumb + "b";  // clusters at 0, 1, 9; length 10
    for (const Case c : {Case{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 9}, {9, 10}, {40, 10}, {SIZE_MAX, 10}})
        EXPECT_EQ(display_byte_to_content_byte(content, kMaskChar, c.display), c.want) << c.display;
}

TEST_F(InputTest, ThePlaceholderShowsWhileEmptyNeverMasked) {
    input.update(app(), [](SingleLineInput& v, ui::Context<SingleLineInput>& cx) {
        v.masked = true;
        v.set_placeholder("Password", cx);
    });
    show();
    EXPECT_EQ(view().last_layout->text, "Password");
    ASSERT_FALSE(view().last_layout->decorations.empty());
    EXPECT_EQ(view().last_layout->decorations.front().color, kPlaceholder);
    EXPECT_TRUE(quads(kCaret).empty());  // unfocused: no caret
    focus();
    const auto caret = quads(kCaret);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_FLOAT_EQ(caret[0].bounds.left(), kLeft);
    EXPECT_FLOAT_EQ(caret[0].bounds.size.width, 2);
}

TEST(ScrollRule, KeepsTheCaretInsideAndTheEndThreePixelsClear) {
    struct Case {
        const char* what;
        float scroll, width, line_width, caret;
        std::optional<float> sel_start, sel_end;
        float want;
    };
    const Case cases[] = {
        {"caret inside stays", 0, 100, 150, 50, {}, {}, 0},
        {"caret past the right edge", 0, 100, 150, 120, {}, {}, 23},
        {"caret left of the view", 40, 100, 150, 20, {}, {}, 19},
        {"caret at 0 scrolls home", 40, 100, 150, 0, {}, {}, 0},
        {"text shrank: clamped to width - W + 3", 60, 100, 120, 120, {}, {}, 23},
        {"short text never scrolls", 10, 100, 50, 50, {}, {}, 0},
        {"zero width keeps the offset", 17, 0, 150, 120, {}, {}, 17},
        {"a narrow selection is kept whole", 0, 100, 300, 130, 60, 130, 33},
        {"a selection left of the view", 100, 100, 300, 150, 80, 150, 79},
        {"a wide selection follows its caret", 0, 100, 300, 250, 20, 250, 153},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(scroll_to_show(c.scroll, c.width, c.line_width, c.caret, c.sel_start, c.sel_end), c.want)
            << c.what;
}

TEST_F(InputTest, TypingPastTheEdgeScrollsAndHomeScrollsBack) {
    show(120);
    focus();
    type("the quick brown fox jumps over");
    const SingleLineInput& v = view();
    ASSERT_FLOAT_EQ(v.last_bounds->size.width, 120);
    const float caret = v.last_layout->x_for_index(v.core.content.size());
    ASSERT_GT(caret, 120);
    EXPECT_FLOAT_EQ(v.scroll_offset, caret - 117);
    const auto drawn = quads(kCaret);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].bounds.left(), kLeft + 117);
    // The input method sees the scrolled geometry: the caret's rectangle where the caret is drawn, and a point
    // there maps back to the end of the text.
    auto& ime = window_->platform_input_handler();
    const std::size_t end16 = v.core.content.size();
    const auto rect = ime.bounds_for_range({end16, end16});
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->left(), kLeft + 117);
    EXPECT_EQ(ime.character_index_for_point({kLeft + 117, kTop + 12}), end16);
    keys("home");
    EXPECT_FLOAT_EQ(view().scroll_offset, 0);
    keys("end");
    const float scrolled = view().scroll_offset;
    // Deleting words at the end lowers the scroll with the text's width, down to 0 once it fits.
    keys("ctrl-backspace ctrl-backspace");
    EXPECT_LT(view().scroll_offset, scrolled);
    EXPECT_FLOAT_EQ(view().scroll_offset, std::max(view().last_layout->width - 117, 0.0f));
    keys("ctrl-backspace ctrl-backspace ctrl-backspace ctrl-backspace ctrl-backspace ctrl-backspace");
    EXPECT_EQ(text(), "the quick");
    EXPECT_FLOAT_EQ(view().scroll_offset, 0);
}

TEST_F(InputTest, ClicksByCount) {
    show();
    focus();
    load("foo bar baz", 0, 0);
    const auto click = [&](std::size_t offset, int count, ui::Modifiers mods = {}) {
        for (int i = 0; i < count; ++i) surface().simulate_click(at_offset(offset), ui::MouseButton::left, mods);
        draw();
    };
    click(5, 1);
    EXPECT_EQ(selection(), (ByteRange{5, 5}));
    EXPECT_FALSE(core().is_selecting);  // the release ended the drag
    test_.advance_clock(2s);
    click(5, 2);
    EXPECT_EQ(selection(), (ByteRange{4, 7}));
    test_.advance_clock(2s);
    ui::Modifiers shift;
    shift.shift = true;
    click(9, 2, shift);
    EXPECT_EQ(selection(), (ByteRange{4, 11}));
    test_.advance_clock(2s);
    click(1, 3);
    EXPECT_EQ(selection(), (ByteRange{0, 11}));
    test_.advance_clock(2s);
    click(2, 1);
    test_.advance_clock(2s);
    click(6, 1, shift);
    EXPECT_EQ(selection(), (ByteRange{2, 6}));
    test_.advance_clock(2s);
    // A right click outside the selection moves the caret there and opens the field's menu.
    surface().simulate_click(at_offset(9), ui::MouseButton::right);
    draw();
    EXPECT_EQ(selection(), (ByteRange{9, 9}));
    // The press that dismisses the open menu is the menu's.
    test_.advance_clock(2s);
    surface().simulate_click({kLeft + 0.5f, kTop + 12});
    draw();
    EXPECT_EQ(selection(), (ByteRange{9, 9}));

    // Left of the text start: 0. Below the box: the end; the view maps it even though no click lands there.
    test_.advance_clock(2s);
    surface().simulate_click({kLeft + 0.5f, kTop + 12});
    draw();
    EXPECT_EQ(selection(), (ByteRange{0, 0}));
    EXPECT_EQ(view().index_for_mouse_position({kLeft + 5, kTop + 200}), 11u);
    EXPECT_EQ(view().index_for_mouse_position({kLeft + 50, kTop - 5}), 0u);
}

TEST_F(InputTest, ClicksUnderARootThatClearsTheFocusOnEveryPress) {
    // The press blurs the field and its default action focuses it again within the same event: the field keeps
    // what the press selected.
    show(200, true);
    focus();
    struct Case {
        std::size_t at;  // the display offset clicked, inside "beta" or "alpha"
        int count;
        ByteRange want;
    };
    const Case cases[] = {
        {8, 1, {8, 8}},
        {8, 2, {6, 10}},
        {2, 2, {0, 5}},
        {8, 3, {0, 16}},
    };
    for (const Case& c : cases) {
        load("alpha beta gamma", 16, 16);
        test_.advance_clock(2s);
        for (int i = 0; i < c.count; ++i) surface().simulate_click(at_offset(c.at), ui::MouseButton::left);
        draw();
        EXPECT_EQ(selection(), c.want) << c.count << " click(s) at " << c.at;
        EXPECT_TRUE(window_->is_focused(core().focus_handle));
    }
    // A press beside the field still takes the focus away from it, and its selection with it.
    test_.advance_clock(2s);
    surface().simulate_click({300, 250});
    draw();
    EXPECT_FALSE(window_->focused());
    EXPECT_TRUE(selection().is_empty());
}

TEST_F(InputTest, ADragExtendsTheSelectionFromWhereItBegan) {
    show();
    focus();
    load("foo bar baz", 0, 0);
    surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::left, at_offset(8), {}, 1});
    draw();
    surface().simulate_mouse_move(at_offset(2), ui::MouseButton::left);
    draw();
    EXPECT_EQ(selection(), (ByteRange{2, 8}));
    EXPECT_TRUE(core().selection_reversed);
    // A right-button release does not end the drag; the left one does, wherever it happens.
    surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::right, {300, 250}, {}, 1});
    draw();
    EXPECT_TRUE(core().is_selecting);
    surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, {300, 250}, {}, 1});
    draw();
    EXPECT_FALSE(core().is_selecting);
}

TEST_F(InputTest, BlurCollapsesTheSelectionAndFocusMovesNothing) {
    std::vector<std::string> blurs;
    input.update(app(), [&](SingleLineInput& v) {
        v.core.on_blur = [&](const SharedText& t, ui::Window&, ui::App&) { blurs.push_back(t.str()); };
    });
    show();
    focus();
    load("abcdefg", 2, 5);
    EXPECT_EQ(quads(kSelection).size(), 1u);
    window_->focus(other);
    draw();
    EXPECT_EQ(selection(), (ByteRange{5, 5}));
    EXPECT_EQ(blurs, (std::vector<std::string>{"abcdefg"}));
    EXPECT_FALSE(core().focused);
    EXPECT_TRUE(core().cursor_visible);
    EXPECT_TRUE(quads(kCaret).empty());
    focus();
    EXPECT_EQ(selection(), (ByteRange{5, 5}));
    EXPECT_TRUE(core().focused);

    // Unfocused with a selection: neither selection nor caret is drawn.
    load("abcdefg", 1, 4);
    window_->focus(other);
    draw();
    input.update(app(), [](SingleLineInput& v, ui::Context<SingleLineInput>& cx) {
        v.core.selected_range = {1, 4};
        cx.notify();
    });
    draw();
    EXPECT_TRUE(quads(kSelection).empty());
    EXPECT_TRUE(quads(kCaret).empty());
}

TEST_F(InputTest, TheCaretBlinksWhileFocusedAndStaysDuringASelection) {
    show();
    focus();
    type("abc");
    EXPECT_EQ(quads(kCaret).size(), 1u);
    test_.advance_clock(500ms);
    draw();
    EXPECT_TRUE(quads(kCaret).empty());
    test_.advance_clock(500ms);
    draw();
    EXPECT_EQ(quads(kCaret).size(), 1u);
    test_.advance_clock(500ms);
    draw();
    ASSERT_TRUE(quads(kCaret).empty());
    keys("shift-left");  // a selection keeps the caret drawn whatever the phase
    test_.advance_clock(500ms);
    draw();
    EXPECT_FALSE(core().cursor_visible);
    EXPECT_EQ(quads(kCaret).size(), 1u);
    EXPECT_EQ(quads(kSelection).size(), 1u);
}

// A driver that holds the blinking cursors ("steady-cursor") sees the caret in every phase of the blink, so a
// picture of a focused field does not depend on when it is taken.
TEST_F(InputTest, ADriverHoldsTheCaretShownThroughTheBlink) {
    show();
    focus();
    type("abc");
    ui::handle_automation_request(app(), R"({"cmd": "steady-cursor", "on": true})");
    test_.advance_clock(500ms);
    draw();
    EXPECT_FALSE(core().cursor_visible);
    EXPECT_EQ(quads(kCaret).size(), 1u) << "held shown in the hidden phase";
}

TEST_F(InputTest, SelectionCornersFollowTheRadiusProvider) {
    input.update(app(), [](SingleLineInput& v) { v.core.selection_corner_radius = [](ui::App&) { return 6.0f; }; });
    show();
    focus();
    load("abcdefghijklmnop", 0, 8);
    auto sel = quads(kSelection);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_FLOAT_EQ(sel[0].corner_radii.top_left,
                    std::min({6.0f, sel[0].bounds.size.height / 2, sel[0].bounds.size.width / 2}));
    EXPECT_GT(sel[0].corner_radii.top_left, 0);
}

TEST_F(InputTest, EnterSubmitsAndChangesNothing) {
    show();
    focus();
    type("go");
    keys("enter");
    EXPECT_EQ(submits, (std::vector<std::string>{"go"}));
    EXPECT_EQ(text(), "go");
    EXPECT_EQ(core().undo_stack.size(), 1u);
    keys("ctrl-cmd-space");
    EXPECT_EQ(surface().system_requests(), (std::vector<std::string>{"character-palette"}));
}

TEST_F(InputTest, AutofocusFocusesOnceAfterTheFirstRender) {
    input.update(app(), [](SingleLineInput& v) { v.core.autofocus = true; });
    show();
    EXPECT_TRUE(window_->is_focused(core().focus_handle));
    EXPECT_TRUE(core().focused);
    window_->focus(other);
    draw();
    input.update(app(), [](SingleLineInput&, ui::Context<SingleLineInput>& cx) { cx.notify(); });
    draw();
    EXPECT_FALSE(window_->is_focused(core().focus_handle));
}

}  // namespace
}  // namespace ui_primitives::input
