// The text area on the test platform with a monospace font: keystrokes through the default key table, typed text
// and input-method compositions, the fake clipboard, the pointer and the wheel, the caret kept in view, and the
// manual clock for the blink.

#include "ui_primitives/text_area/text_area.hpp"

#include <gtest/gtest.h>

#include <set>

#include "test_support.hpp"
#include "text_metrics.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"

namespace ui_primitives::text_area {
namespace {

using namespace std::chrono_literals;

constexpr float kWidth = 200;
// The text starts at the window's top-left corner; the scrollbar strip takes the right 12 px.
constexpr float kWrapWidth = kWidth - 12;

class TextAreaTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        w_ = platform_.text_system().advance(platform_.text_system().font_id(ui::font("Hack")), kFontSize, U'M');
        ASSERT_GT(w_, 0);
        bind_default_text_area_keys(app());
        ui::install_windows(app(), platform_);  // the clipboard is reached through it
    }

    // A text area of `rows` rows holding `text`, focused, with the caret at the end.
    void show(std::string text = "", unsigned rows = 3, std::string placeholder = "") {
        area_ = app().make_entity<TextArea>(app());
        area_->update(app(), [&](TextArea& v, ui::Context<TextArea>& cx) {
            v.rows = rows;
            v.core.placeholder = SharedText(std::move(placeholder));
            v.core.on_change = [this](const SharedText& t, ui::Window&, ui::App&) { changes_.push_back(t.str()); };
            v.core.on_submit = [this](const SharedText& t, ui::Window&, ui::App&) { submits_.push_back(t.str()); };
            v.set_content_silent(std::move(text), cx);
        });
        open([this](ui::Window&, ui::App&) {
            return ui::AnyElement(
                ui::div()
                    .id("outer")
                    .size_full()
                    .font_family("Hack")
                    .text_size(ui::px(kFontSize))
                    .on_scroll_wheel([this](const ui::ScrollWheelEvent&, ui::Window&, ui::App&) { ++outer_wheels_; })
                    .child(ui::div().w(ui::px(kWidth)).child(ui::view(*area_))));
        });
        window_->focus(view().core.focus_handle);
        draw();
    }
    void draw() {
        for (int i = 0; i < 4 && window_->draw_if_dirty(app()); ++i) {
        }
    }
    const TextArea& view() { return area_->read(app()); }
    std::string content() { return view().core.content.str(); }
    std::size_t caret() { return view().core.cursor_offset(); }
    ByteRange selection() { return view().core.selected_range; }
    void keys(std::string_view k) {
        surface().simulate_keystrokes(k);
        draw();
    }
    void type(std::string_view text) {
        surface().simulate_typed_text(text);
        draw();
    }
    // Puts the caret at `offset` (a silent move: no edit).
    void caret_to(std::size_t offset) {
        area_->update(app(), [&](TextArea& v, ui::Context<TextArea>& cx) {
            v.core.move_to(offset);
            cx.notify();
        });
        draw();
    }
    void select(std::size_t start, std::size_t end, bool reversed = false) {
        area_->update(app(), [&](TextArea& v, ui::Context<TextArea>& cx) {
            v.core.selected_range = {start, end};
            v.core.selection_reversed = reversed;
            cx.notify();
        });
        draw();
    }
    // `clicks` presses and releases at one point (the window counts them), after a pause that ends any earlier
    // run of clicks; the last press is left down.
    void press(ui::Point<float> at, int clicks = 1, ui::Modifiers modifiers = {}) {
        test_.advance_clock(1s);
        for (int i = 0; i < clicks; ++i) {
            if (i > 0) surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, at, modifiers, 1});
            surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::left, at, modifiers, 1});
        }
        draw();
    }
    void release(ui::Point<float> at) {
        surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, at, {}, 1});
        draw();
    }
    ui::Point<float> at_column(std::size_t column, std::size_t row) {
        return {column * w_ + 0.2f, row * kRowHeight + kRowHeight / 2};
    }
    std::vector<std::pair<std::size_t, std::size_t>> rows() {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const VisualLine& l : *view().visual_lines) out.emplace_back(l.start, l.end);
        return out;
    }
    // The caret quad drawn in the last frame: 2 px wide.
    std::optional<ui::Quad> caret_quad() {
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p);
                q && q->bounds.size.width == 2 && q->corner_radii.top_left == 1)
                return *q;
        }
        return std::nullopt;
    }
    std::size_t undo_steps() {
        std::size_t steps = 0;
        while (area_->update(app(), [](TextArea& v) { return v.core.undo(); })) ++steps;
        return steps;
    }

    float w_ = 0;
    std::optional<ui::Entity<TextArea>> area_;
    std::vector<std::string> changes_;
    std::vector<std::string> submits_;
    int outer_wheels_ = 0;
};

TEST_F(TextAreaTest, TypingEnterAndEditingKeys) {
    show();
    type("ab");
    keys("enter");
    type("cd");
    EXPECT_EQ(content(), "ab\ncd");
    EXPECT_EQ(changes_, (std::vector<std::string>{"a", "ab", "ab\n", "ab\nc", "ab\ncd"}));

    keys("shift-enter");
    EXPECT_EQ(submits_, std::vector<std::string>{"ab\ncd"}) << "shift-enter submits";
    EXPECT_EQ(content(), "ab\ncd") << "and inserts nothing";

    keys("backspace");
    keys("ctrl-backspace");
    EXPECT_EQ(content(), "ab\n") << "backspace, then backspace-word over what is left of the line";
    keys("ctrl-z");
    EXPECT_EQ(content(), "ab\ncd") << "one undo step for the run of deletions";
    keys("ctrl-shift-z");
    EXPECT_EQ(content(), "ab\n");

    keys("ctrl-a");
    EXPECT_EQ(selection(), (ByteRange{0, 3}));
    keys("ctrl-x");
    EXPECT_EQ(content(), "");
    EXPECT_EQ(ui::read_from_clipboard(app())->text, "ab\n");
    ui::write_to_clipboard(app(), ui::ClipboardItem{"x\r\ny", false});
    keys("ctrl-v");
    EXPECT_EQ(content(), "x\r\ny");
    const std::size_t before = changes_.size();
    keys("ctrl-c");
    EXPECT_EQ(changes_.size(), before) << "copying with nothing selected changes nothing";
    EXPECT_EQ(ui::read_from_clipboard(app())->text, "x\r\ny");

    keys("ctrl-super-space");
    EXPECT_EQ(surface().system_requests(), std::vector<std::string>{"character-palette"});
    EXPECT_EQ(content(), "x\r\ny");
}

TEST_F(TextAreaTest, NewlineReplacesTheSelectionAsAStepOfItsOwn) {
    show("abcde");
    select(1, 4);
    keys("enter");
    EXPECT_EQ(content(), "a\ne");
    EXPECT_EQ(caret(), 2u);
    keys("ctrl-z");
    EXPECT_EQ(content(), "abcde");
    EXPECT_EQ(selection(), (ByteRange{1, 4}));
}

TEST_F(TextAreaTest, VerticalMovesFollowVisualRows) {
    // "foo bar " rows of 8 columns: wrapped at the area's width.
    const std::size_t columns = static_cast<std::size_t>(kWrapWidth / w_);
    std::string line;
    while (line.size() + 4 <= columns * 2) line += "abc ";
    show(line + "\nxy");
    const auto r = rows();
    ASSERT_GE(r.size(), 4u) << "the long line wraps";
    const std::size_t second_row = r[1].first;
    caret_to(2);
    keys("down");
    EXPECT_EQ(caret(), second_row + 2) << "the same column on the soft-wrapped row below";
    keys("home");
    EXPECT_EQ(caret(), second_row) << "home goes to the start of the visual row, not of the line";
    keys("end");
    EXPECT_EQ(caret(), r[1].second);
    ASSERT_EQ(r[1].second, r[2].first);
    keys("down");
    EXPECT_EQ(caret(), content().size() - 2) << "the end of a wrapped row is the start of the next: one row on";
    keys("end");
    keys("down");
    keys("down");
    EXPECT_EQ(caret(), content().size()) << "on the last row of text, down goes to the end";
    keys("cmd-up");
    EXPECT_EQ(caret(), 0u) << "super-up: the start of the text";
    keys("shift-down");
    EXPECT_EQ(selection(), (ByteRange{0, second_row}));
    keys("up");
    EXPECT_EQ(caret(), 0u) << "up with a selection collapses to its start";
}

TEST_F(TextAreaTest, UpAimsAtWhereTheCaretIsEachTime) {
    show("first long line\nab\nthird long line");
    keys("up");
    EXPECT_EQ(caret(), 18u) << "the end of the short line";
    keys("up");
    EXPECT_EQ(caret(), 2u) << "the short line's column, not the third line's";
    keys("up");
    EXPECT_EQ(caret(), 0u) << "up on the first row goes to the start";
}

TEST_F(TextAreaTest, PageStepsInATextShorterThanAPage) {
    show("abc\ndef\nghi", 6);
    caret_to(9);  // third row, column 1
    keys("pageup");
    EXPECT_EQ(caret(), 1u) << "the first row at the caret's x";
    keys("pageup");
    EXPECT_EQ(caret(), 0u) << "already nearest: the start";
    caret_to(5);
    keys("pagedown");
    EXPECT_EQ(caret(), content().size()) << "the final row is nearest";
}

TEST_F(TextAreaTest, LineDeletionsStopAtVisualRowsAndLineBreaks) {
    show("ab\ncd");
    caret_to(2);
    keys("cmd-delete");
    EXPECT_EQ(content(), "ab\ncd") << "the line break stays";
    caret_to(3);
    keys("cmd-backspace");
    EXPECT_EQ(content(), "ab\ncd") << "at the start of a row nothing is deleted";
    caret_to(5);
    keys("cmd-backspace");
    EXPECT_EQ(content(), "ab\n");
    EXPECT_TRUE(changes_.size() == 1 && changes_.back() == "ab\n");
}

TEST_F(TextAreaTest, TheCaretIsKeptTwoPixelsInsideTheBox) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line\n";
    text.pop_back();  // ten lines: rows at 0 .. 108 and the final row
    show(text);
    const float box = 3 * kRowHeight;
    EXPECT_FLOAT_EQ(view().scroll_offset, 10 * kRowHeight - (box - 2)) << "the last row's bottom 2 px above the edge";
    EXPECT_FLOAT_EQ(view().scroll_metrics->content_height, 11 * kRowHeight) << "the final row counts";
    EXPECT_FLOAT_EQ(view().scroll_metrics->viewport_height, box);
    EXPECT_FLOAT_EQ(view().scroll_metrics->scroll_position, view().scroll_offset);
    for (int i = 0; i < 5; ++i) keys("up");
    EXPECT_FLOAT_EQ(view().scroll_offset, 4 * kRowHeight - 2) << "moving up past the top: the row's top 2 px below it";
    keys("cmd-up");
    EXPECT_FLOAT_EQ(view().scroll_offset, 0) << "at the start";

    // The wheel scrolls away from the caret and is not undone until the caret moves.
    surface().simulate_scroll({20, 10}, {0, -2}, true);
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, 2 * kRowHeight);
    EXPECT_EQ(outer_wheels_, 0) << "a wheel that scrolled stops at the text area";
    type("x");
    EXPECT_FLOAT_EQ(view().scroll_offset, 0) << "an edit reveals the caret again";
}

TEST_F(TextAreaTest, TheWheelStopsAtTheLimitsAndBubblesOn) {
    show("a\nb\nc\nd\ne\nf");  // 7 rows in a box of 3
    const float max = 7 * kRowHeight - 3 * kRowHeight;
    EXPECT_FLOAT_EQ(view().scroll_offset, 6 * kRowHeight - (3 * kRowHeight - 2)) << "the caret's row revealed";
    surface().simulate_scroll({20, 10}, {0, -40});
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, max) << "down to the limit, the final row included";
    EXPECT_EQ(outer_wheels_, 0);
    surface().simulate_scroll({20, 10}, {0, -40});
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, max);
    EXPECT_EQ(outer_wheels_, 1) << "at the limit the wheel reaches the enclosing area";
    surface().simulate_scroll({20, 10}, {0, 1}, true);
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, max - kRowHeight);
    EXPECT_EQ(outer_wheels_, 1);

    show("short");
    surface().simulate_scroll({20, 10}, {0, -40});
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, 0) << "a text shorter than the box never scrolls";
}

TEST_F(TextAreaTest, ThePressOnTheScrollbarScrollsTheText) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line\n";
    show(text);
    keys("cmd-up");
    keys("down");  // a vertical step remembers its column
    ASSERT_FLOAT_EQ(view().scroll_offset, 0);
    ASSERT_TRUE(view().preferred_x);
    test_.advance_clock(50ms);  // the bar has faded in
    draw();
    // A press low on the strip (the right 12 px) centres the thumb there.
    surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::left, {kWidth - 6, 3 * kRowHeight - 4}, {}, 1});
    surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, {kWidth - 6, 3 * kRowHeight - 4}, {}, 1});
    draw();
    EXPECT_GT(view().scroll_offset, 0);
    EXPECT_FALSE(view().preferred_x) << "scrolling by the bar forgets the column";
    EXPECT_EQ(caret(), 5u) << "the caret stays where it was";
}

TEST_F(TextAreaTest, PointerPressesDragsAndClickCounts) {
    show("foo bar\nbaz");
    press(at_column(5, 0));
    release(at_column(5, 0));
    EXPECT_EQ(caret(), 5u);
    press(at_column(1, 0), 2);
    EXPECT_EQ(selection(), (ByteRange{0, 3})) << "a double click selects the word";
    press(at_column(1, 1), 2, ui::Modifiers{.shift = true});
    EXPECT_EQ(selection(), (ByteRange{0, 11})) << "a shift double click extends over the word";
    press(at_column(1, 0), 3);
    EXPECT_EQ(selection(), (ByteRange{0, 11}));
    EXPECT_EQ(caret(), 11u);

    press(at_column(1, 0));
    surface().simulate_mouse_move({50, 500}, ui::MouseButton::left);
    draw();
    EXPECT_EQ(selection(), (ByteRange{1, 11})) << "a drag below the rows selects to the end";
    surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, {300, 500}, {}, 1});
    draw();
    EXPECT_FALSE(view().core.is_selecting) << "a release outside ends the drag";
    surface().simulate_mouse_move({0, 0});
    draw();
    EXPECT_EQ(selection(), (ByteRange{1, 11}));

    press({50, 3 * kRowHeight - 1});
    EXPECT_EQ(caret(), 11u) << "a press below the last row of text: the end";
}

TEST_F(TextAreaTest, CompositionOverWrappedRowsAndTypedLineBreaks) {
    // Words that wrap onto three rows.
    std::string text;
    while (text.size() * w_ < kWrapWidth * 2.5f) text += "word ";
    show(text);
    ASSERT_GE(rows().size(), 4u);
    caret_to(0);
    surface().simulate_ime_preedit("にほ");
    draw();
    EXPECT_EQ(view().core.marked_range, (ByteRange{0, 6}));
    EXPECT_TRUE(std::any_of(window_->scene().primitives().begin(), window_->scene().primitives().end(),
                            [](const ui::Primitive& p) { return std::holds_alternative<ui::Underline>(p); }))
        << "the composing text is underlined";
    surface().simulate_ime_commit("日本");
    draw();
    EXPECT_EQ(content().substr(0, 6), "日本");
    EXPECT_FALSE(view().core.marked_range);
    // Committing exactly the composed text still draws the line anew, without the underline.
    surface().simulate_ime_preedit("語");
    draw();
    surface().simulate_ime_commit("語");
    draw();
    EXPECT_EQ(content().substr(0, 9), "日本語");
    EXPECT_FALSE(std::any_of(window_->scene().primitives().begin(), window_->scene().primitives().end(),
                             [](const ui::Primitive& p) { return std::holds_alternative<ui::Underline>(p); }));

    // The rectangle of a range over three visual rows spans from the first row's top to the third's bottom.
    ui::PlatformInputHandler* handler = &window_->platform_input_handler();
    const auto r = rows();
    const std::size_t end16 = area_->read(app()).core.offset_to_utf16(r[2].first + 2);
    const auto box = handler->bounds_for_range(ui::Utf16Range{1, end16});
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->origin.y, 0);
    EXPECT_FLOAT_EQ(box->size.height, 3 * kRowHeight);
    const auto caret_box = handler->bounds_for_range(ui::Utf16Range{1, 1});
    ASSERT_TRUE(caret_box);
    EXPECT_FLOAT_EQ(caret_box->size.width, 0);
    EXPECT_FLOAT_EQ(caret_box->size.height, kRowHeight);

    // A line feed from the input method is a step of its own; two characters of it are typing.
    show("");
    surface().simulate_ime_commit("a");
    surface().simulate_ime_commit("\n");
    surface().simulate_ime_commit("b");
    draw();
    EXPECT_EQ(content(), "a\nb");
    EXPECT_EQ(undo_steps(), 3u);
    show("");
    surface().simulate_ime_commit("a");
    surface().simulate_ime_commit("\n\n");
    draw();
    EXPECT_EQ(undo_steps(), 1u) << "\"\\n\\n\" is typing and merges";
}

TEST_F(TextAreaTest, AnInputMethodEditScrollsTheCaretBackIntoView) {
    show("a\nb\nc\nd\ne\nf");
    surface().simulate_scroll({20, 10}, {0, 10}, true);
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, 0);
    surface().simulate_ime_commit("g");
    draw();
    EXPECT_FLOAT_EQ(view().scroll_offset, 6 * kRowHeight - (3 * kRowHeight - 2));
}

TEST_F(TextAreaTest, CaretBlinksOnTheManualClockAndHidesWithoutFocus) {
    show("abc");
    ASSERT_TRUE(caret_quad());
    EXPECT_FLOAT_EQ(caret_quad()->bounds.origin.x, 3 * w_ - 0.5f);
    test_.advance_clock(500ms);
    draw();
    EXPECT_FALSE(caret_quad()) << "hidden after one interval";
    keys("left");
    EXPECT_TRUE(caret_quad()) << "a move shows it again";
    window_->blur();
    draw();
    EXPECT_FALSE(caret_quad()) << "no caret without focus";
    EXPECT_TRUE(view().core.cursor_visible);
}

TEST_F(TextAreaTest, ADriverHoldsTheCaretShownThroughTheBlink) {
    show("abc");
    ui::handle_automation_request(app(), R"({"cmd": "steady-cursor", "on": true})");
    test_.advance_clock(500ms);
    draw();
    EXPECT_FALSE(view().core.cursor_visible);
    EXPECT_TRUE(caret_quad()) << "held shown in the hidden phase";
}

TEST_F(TextAreaTest, ABlurCollapsesTheSelectionToTheCaret) {
    std::vector<std::string> blurred;
    show("abcdef");
    area_->update(app(), [&](TextArea& v) {
        v.core.on_blur = [&](const SharedText& t, ui::Window&, ui::App&) { blurred.push_back(t.str()); };
    });
    select(2, 5);
    window_->blur();
    draw();
    EXPECT_EQ(selection(), (ByteRange{5, 5}));
    EXPECT_EQ(blurred, std::vector<std::string>{"abcdef"});
}

TEST_F(TextAreaTest, EmptyTextShowsThePlaceholderAndKeepsTheCaretAtZero) {
    show("", 3, "Paste the key\nhere");
    EXPECT_EQ(rows(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 13}, {0, 4}}));
    for (const char* k : {"end", "shift-end", "down", "pagedown", "cmd-delete"}) {
        keys(k);
        EXPECT_EQ(selection(), (ByteRange{0, 0})) << k;
    }
    EXPECT_TRUE(changes_.empty());
}

TEST_F(TextAreaTest, DrawsThePlaceholderFaintAndTheSelectionSquareOrRounded) {
    const auto glyph_alphas = [&] {
        std::vector<float> alphas;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* g = std::get_if<ui::GlyphRunPrimitive>(&p)) alphas.push_back(g->color.a);
        }
        return alphas;
    };
    const auto selection_quads = [&] {
        std::vector<ui::Bounds> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* q = std::get_if<ui::Quad>(&p); q && std::abs(q->background.solid.a - 0.18f) < 1e-4f)
                out.push_back(q->bounds);
        }
        return out;
    };
    const auto paths = [&] {
        return std::count_if(window_->scene().primitives().begin(), window_->scene().primitives().end(),
                             [](const ui::Primitive& p) { return std::holds_alternative<ui::PathPrimitive>(p); });
    };

    show("", 3, "Paste here");
    EXPECT_EQ(glyph_alphas(), std::vector<float>{0.35f}) << "the placeholder in 35 % of the text's alpha";

    show("abc\n\ndef");
    select(0, 6);
    ASSERT_EQ(selection_quads().size(), 3u) << "the first line, the empty line and the last";
    EXPECT_FLOAT_EQ(selection_quads()[0].size.width, 3 * w_ + 0.3f * kRowHeight);
    EXPECT_FLOAT_EQ(selection_quads()[1].size.width, 0.3f * kRowHeight) << "a block on the empty line";
    EXPECT_EQ(paths(), 0);

    area_->update(app(), [](TextArea& v, ui::Context<TextArea>& cx) {
        v.core.selection_corner_radius = [](ui::App&) { return 4.0f; };
        cx.notify();
    });
    draw();
    EXPECT_TRUE(selection_quads().empty());
    EXPECT_EQ(paths(), 1) << "one rounded shape";

    window_->blur();
    draw();
    EXPECT_EQ(paths(), 0) << "no selection drawn without focus";
    EXPECT_FALSE(caret_quad());
}

TEST_F(TextAreaTest, ASecretTextIsHiddenFromTheInputMethodOnlyWhenAsked) {
    show("-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(window_->platform_input_handler().input_hints(), (ui::InputHints{false, false}));
    area_->update(app(), [](TextArea& v) { v.sensitive_input = true; });
    EXPECT_EQ(window_->platform_input_handler().input_hints(), (ui::InputHints{true, true}));
}

TEST_F(TextAreaTest, TheKeyTableBindsFortyNineKeysOnceEach) {
    const ui::Keymap& map = ui::keymap(app());
    ASSERT_EQ(map.size(), 49u);
    std::set<std::string> seen;
    for (const ui::KeyBinding& b : map.bindings()) {
        EXPECT_TRUE(seen.insert(b.keystroke().match_key()).second) << b.keystroke().text() << " bound twice";
        EXPECT_TRUE(b.action().name().starts_with("ui_primitives_textarea::TextArea")) << b.action().name();
    }
    // On Linux `secondary` is Ctrl and `cmd` the Super key.
    const std::pair<const char*, const char*> linux_forms[] = {
        {"ctrl-a", "ui_primitives_textarea::TextAreaSelectAll"},
        {"ctrl-shift-z", "ui_primitives_textarea::TextAreaRedo"},
        {"super-left", "ui_primitives_textarea::TextAreaHome"},
        {"super-shift-down", "ui_primitives_textarea::TextAreaSelectDocumentEnd"},
        {"ctrl-super-space", "ui_primitives_textarea::TextAreaShowCharacterPalette"},
        {"pagedown", "ui_primitives_textarea::TextAreaPageDown"},
        {"shift-enter", "ui_primitives_textarea::TextAreaSubmit"},
    };
    ui::ContextStack inside;
    inside.push(ui::KeyContext(kTextAreaKeyContext));
    for (const auto& [keys, action] : linux_forms) {
        const auto found = map.bindings_for(*ui::Keystroke::parse(keys), inside);
        ASSERT_EQ(found.size(), 1u) << keys;
        EXPECT_EQ(found[0]->action().name(), action) << keys;
        EXPECT_TRUE(map.bindings_for(*ui::Keystroke::parse(keys), ui::ContextStack{}).empty())
            << keys << " applies only inside a text area";
    }
}

}  // namespace
}  // namespace ui_primitives::text_area
