// The terminal view in a headless window over a real terminal: what keys, pointer gestures, paste, the input
// method and the program's own requests make the view write to the backend, and what they leave in the view.

#include "terminal_ui/view/terminal_view.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "terminal_view_fixture.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/platform/automation.hpp"

namespace terminal_ui::testing {
namespace {

using view::SelectionKind;

// Adds nothing to the fixture but gives the tests below their suite name. The test framework
// builds a new fixture per test, so platform, clipboard and record start empty there. Tests that
// loop over cases call open_view again on the same fixture instead: view, host and window are
// replaced, while the platform with its clipboard and the record of written bytes carry over from
// case to case.
class TerminalViewTest : public TerminalViewFixture {};

// The expected sizes are worked out from the font rather than fixed, so the test holds for
// whatever advance the loaded font reports. It needs the frame that open_view draws while
// settling, since the metrics are unset until the grid has been laid out.
TEST_F(TerminalViewTest, LaysTheGridOutFromTheAdvanceOfM) {
    open_view();
    ASSERT_TRUE(view().grid_metrics().has_value());
    ui::TextSystem& text = platform_.text_system();
    const float advance = text.advance(text.font_id(view::terminal_font_with_fallbacks("Hack")), 14, U'M');
    const auto& metrics = *view().grid_metrics();
    EXPECT_FLOAT_EQ(metrics.cell_width, advance);
    // A line is 14 * 1.2 = 16.8 pixels high, so the 384 usable pixels hold 22.86 lines, cut to 22.
    // Several tests below depend on this count when they fill the history.
    EXPECT_FLOAT_EQ(metrics.cell_height, 14 * 1.2f);
    // 800 - 16 padding - 16 scrollbar lane; 400 - 16 padding.
    EXPECT_EQ(metrics.columns, static_cast<std::uint16_t>(768 / advance));
    EXPECT_EQ(metrics.lines, static_cast<std::uint16_t>(384 / (14 * 1.2f)));
    // The terminal was created as 80 x 24 with cells of 8 x 16, so equality here shows that
    // drawing the view resized it.
    EXPECT_EQ(terminal().size(), metrics);
    // The record is shared with the backend, which has its own reference to it, so it is read
    // under its mutex. The lock lasts to the end of the test; take_written locks the same mutex
    // and must not be called below.
    std::lock_guard lock(record_->mutex);
    // Checked before back(), which is undefined on an empty container.
    ASSERT_FALSE(record_->resizes.empty());
    EXPECT_EQ(record_->resizes.back(), metrics);
}

// A parameterised case's name as a test name: its words joined by underscores.
constexpr auto case_name = [](const auto& info) {
    // Test names may hold letters, digits and underscores, so any other character is replaced one
    // for one: "arrow, application cursor keys" becomes "arrow__application_cursor_keys", with two
    // underscores for the comma and the space. Names that differ in punctuation alone would
    // collide, and the names within a suite must be unique.
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
};

// One key press and the exact bytes it must send. The expectation is a C string, so it ends at the
// first zero byte; a key that writes a zero byte can't be described here.
struct KeyCase {
    const char* name;
    const char* setup;  // output fed first
    const char* keys;
    const char* written;
};

class TerminalViewKeyTest : public TerminalViewFixture, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalViewKeyTest, WritesTheEncodedKey) {
    const KeyCase& c = GetParam();
    open_view();
    feed(c.setup);
    // Drops whatever opening the view and the setup output caused to be written, so that the
    // comparison below sees the key's bytes alone.
    take_written();
    keys(c.keys);
    EXPECT_EQ(take_written(), c.written) << c.name;
}

// Control letters send the letter's low five bits: c is 0x63 and gives 0x03, v is 0x76 and gives
// 0x16. The expectation for alt-left is split into two literals because a hex escape takes in
// every hex digit that follows, so the b would otherwise become part of the escape.
INSTANTIATE_TEST_SUITE_P(Keys, TerminalViewKeyTest,
                         ::testing::Values(KeyCase{"letter", "", "a", "a"},
                                           KeyCase{"shifted letter", "", "shift-a", "A"},
                                           KeyCase{"enter", "", "enter", "\r"},
                                           KeyCase{"control letter", "", "ctrl-c", "\x03"},
                                           KeyCase{"control v reaches the shell", "", "ctrl-v", "\x16"},
                                           KeyCase{"arrow", "", "up", "\x1b[A"},
                                           KeyCase{"arrow, application cursor keys", "\x1b[?1h", "up", "\x1bOA"},
                                           KeyCase{"alt word left", "", "alt-left",
                                                   "\x1b"
                                                   "b"},
                                           KeyCase{"escape", "", "escape", "\x1b"},
                                           KeyCase{"ctrl-shift-c copies, writes nothing", "", "ctrl-shift-c", ""},
                                           KeyCase{"ctrl-shift-k clears, writes nothing", "", "ctrl-shift-k", ""},
                                           KeyCase{"super without a special sequence does nothing", "", "super-x", ""},
                                           KeyCase{"super-left is line start", "", "super-left", "\x01"}),
                         case_name);

TEST_F(TerminalViewTest, TypingReturnsToTheLiveScreenAndKeepsTheCursorSolid) {
    open_view();
    // With 22 lines on the screen, 60 fed lines and the empty cursor line make 61 rows, so 39 are
    // in the history and a scroll by 5 isn't cut short.
    for (int i = 0; i < 60; ++i) feed("line\r\n");
    // The flag after the delta says that it counts lines; with false it is in pixels, as in
    // PixelWheelDeltasCarryTheirRemainder. A positive delta moves back into the history.
    input(ui::ScrollWheelEvent{cell_center(3, 3), {0, 5}, true, {}});
    ASSERT_EQ(terminal().scroll_state().display_offset, 5u);

    // Time stands still in these tests until the clock is advanced, so the cursor's phase is known
    // exactly. The settle afterwards runs what has become due and draws it.
    test_.advance_clock(view::kCursorBlinkInterval);
    settle();
    EXPECT_FALSE(view().cursor_visible()) << "the cursor blinks off after one interval without input";

    keys("x");
    EXPECT_EQ(take_written(), "x");
    EXPECT_EQ(terminal().scroll_state().display_offset, 0u);
    EXPECT_TRUE(view().cursor_visible());
    // A fraction of a line left over from scrolling would be added to the next wheel movement, so
    // going back to the live screen must leave none.
    EXPECT_EQ(view().scroll_remainder(), 0);
}

// A modifier pressed alone is the start of a chord (Ctrl+Shift+C over a selection, Shift+PageUp in the history):
// the selection and the scrolled-back view stay. Every other key, also one that sends nothing, ends both.
TEST_F(TerminalViewTest, ModifierPressedAloneKeepsTheSelectionAndTheHistoryView) {
    // Key events as the platform reports a keyboard's: a modifier's own flag is set while it goes down.
    const auto down = [](const char* key, ui::Modifiers held) { return ui::KeyDownEvent{key, {}, held, false}; };
    ui::Modifiers ctrl, shift, alt, super, ctrl_shift;
    ctrl.control = ctrl_shift.control = true;
    shift.shift = ctrl_shift.shift = true;
    alt.alt = true;
    super.platform = true;
    // The field kept covers two results at once, the selection and the scrolled-back position, as
    // both must survive or end together. The field writes is separate: a modifier may be reported
    // to the program and still keep both.
    struct Case {
        const char* name;
        const char* modes;
        std::vector<ui::InputEvent> events;
        bool kept;
        bool writes;
    };
    // The sequence ending in ">8u" asks the terminal to report all keys as escape codes, which
    // makes a lone modifier write bytes. Those two cases show that keeping the selection depends
    // on which key it is and not on whether something was sent; the key that sends nothing shows
    // the same from the other side.
    const std::vector<Case> cases = {
        {"control", "", {down("control", ctrl), ui::KeyUpEvent{"control", {}}}, true, false},
        {"shift", "", {down("shift", shift), ui::KeyUpEvent{"shift", {}}}, true, false},
        {"alt", "", {down("alt", alt), ui::KeyUpEvent{"alt", {}}}, true, false},
        {"super", "", {down("platform", super), ui::KeyUpEvent{"platform", {}}}, true, false},
        {"control, then shift with control held", "", {down("control", ctrl), down("shift", ctrl_shift)}, true, false},
        {"shift reported in the all-keys mode", "\x1b[>8u", {down("shift", shift)}, true, true},
        {"super reported in the all-keys mode", "\x1b[>8u", {down("platform", super)}, true, true},
        {"a key that sends nothing", "", {down("f35", {})}, false, false},
        {"a letter", "", {down("x", {})}, false, true},
    };
    for (const Case& c : cases) {
        open_view();
        std::string output;
        // The numbers make each row's word different. Of the 61 rows 39 are in the history, so
        // after scrolling back 5 the top row is row 34 and the double click below selects
        // "word34". The output is gathered into one string so that a case settles once instead of
        // 60 times.
        for (int i = 0; i < 60; ++i) output += "word" + std::to_string(i) + " tail\r\n";
        feed(output + c.modes);
        input(ui::ScrollWheelEvent{cell_center(3, 3), {0, 5}, true, {}});
        // Two clicks at one spot with no clock advance in between count as a double click, which
        // selects a word.
        surface().simulate_click(cell_center(1, 0));
        surface().simulate_click(cell_center(1, 0));
        settle();
        // Kept as a copy, since the events below may clear the selection while the text is still
        // needed to check the clipboard.
        const std::optional<std::string> word = view().selected_text();
        ASSERT_TRUE(word && word->starts_with("word")) << c.name << ": the double click selects a word";
        ASSERT_EQ(terminal().scroll_state().display_offset, 5u) << c.name;
        // Must come before the events: the check after them asks merely whether anything was
        // written, so leftover bytes would count as the key's.
        take_written();

        for (const ui::InputEvent& event : c.events) input(event);
        EXPECT_EQ(!take_written().empty(), c.writes) << c.name;
        EXPECT_EQ(view().selection().selection.has_value(), c.kept) << c.name;
        // A kept view stays 5 lines back; otherwise the key has returned it to the live screen at
        // offset 0.
        EXPECT_EQ(terminal().scroll_state().display_offset, c.kept ? 5u : 0u) << c.name;
        if (c.kept) {
            // Completes the chord that the lone modifier began. The selection must still be there
            // for the copy to yield the word.
            keys("ctrl-shift-c");
            const auto copied = platform_.read_from_clipboard();
            EXPECT_EQ(copied ? copied->text : "", *word) << c.name << ": the chord copies the selection";
        }
    }
}

TEST_F(TerminalViewTest, CtrlShiftKClearsScreenAndHistory) {
    open_view();
    // 40 lines and the cursor's line make 41 rows, so 19 go to the history. Both places then hold
    // "text", and the checks below cover the history by its size and the screen by its content.
    for (int i = 0; i < 40; ++i) feed("text\r\n");
    ASSERT_GT(terminal().scroll_state().history_size, 0u);
    keys("ctrl-shift-k");
    EXPECT_EQ(terminal().scroll_state().history_size, 0u);
    EXPECT_EQ(view().screen_text().find("text"), std::string::npos);
}

// The clear key is the keymap's: moved to another key, Ctrl+Shift+K clears nothing and reaches the program as any
// unbound chord does, while the new key clears. The terminal's own table still holds its keys back from the program.
TEST_F(TerminalViewTest, TheClearKeyIsWhereTheKeymapPutsIt) {
    open_view();
    // Has to follow open_view, which installs the default bindings. If they stayed, Ctrl+Shift+K
    // would still clear next to the new key, and the first check below would fail.
    ui::clear_key_bindings(app());
    const std::string_view moved[] = {"secondary-j"};
    ui::bind_keys(app(), view::terminal_key_bindings(moved));
    for (int i = 0; i < 40; ++i) feed("text\r\n");
    take_written();
    keys("ctrl-shift-k");
    // What the chord is encoded as doesn't matter here, just that it reached the program.
    EXPECT_FALSE(take_written().empty()) << "an unbound Ctrl+Shift+K goes to the program";
    EXPECT_GT(terminal().scroll_state().history_size, 0u) << "Ctrl+Shift+K no longer clears";
    keys("ctrl-shift-j");
    EXPECT_EQ(take_written(), "");
    EXPECT_EQ(terminal().scroll_state().history_size, 0u) << "the key the keymap names clears";
    // These keys come from the terminal itself and not from the bindings replaced above, so they
    // must write nothing although the keymap has changed.
    for (const char* own : {"ctrl-shift-c", "ctrl-shift-f", "shift-pageup"}) {
        keys(own);
        EXPECT_EQ(take_written(), "") << own << " is the terminal's own";
    }
}

// Shift+PageUp and Shift+PageDown page through the history; Ctrl+= / Ctrl+- / Ctrl+0 change this terminal's font.
TEST_F(TerminalViewTest, PagingAndFontSizeKeys) {
    open_view();
    for (int i = 0; i < 100; ++i) feed("line\r\n");
    // A page is one line less than the screen, so one row stays in sight across a step: with 22
    // lines the offsets are 21, 42 and 21 again. The 100 lines fed leave 79 rows of history, so
    // the second page isn't cut off at the oldest row.
    const auto lines = terminal().size().lines;
    keys("shift-pageup");
    EXPECT_EQ(terminal().scroll_state().display_offset, static_cast<std::size_t>(lines - 1));
    keys("shift-pageup");
    EXPECT_EQ(terminal().scroll_state().display_offset, static_cast<std::size_t>(2 * (lines - 1)));
    keys("shift-pagedown");
    EXPECT_EQ(terminal().scroll_state().display_offset, static_cast<std::size_t>(lines - 1));
    EXPECT_EQ(take_written(), "") << "paging sends nothing";

    // Zoom is judged by the column count of the drawn grid: wider cells in the same window mean
    // fewer columns. The comparisons are inequalities because the exact count depends on the
    // font's advance, while the reset must give back exactly the starting count.
    const auto columns = view().grid_metrics()->columns;
    keys("ctrl-=");
    keys("ctrl-=");
    settle();
    EXPECT_EQ(view().font_zoom(), 2);
    EXPECT_LT(view().grid_metrics()->columns, columns);
    keys("ctrl-0");
    settle();
    EXPECT_EQ(view().grid_metrics()->columns, columns);
    keys("ctrl--");
    settle();
    EXPECT_GT(view().grid_metrics()->columns, columns);
    EXPECT_EQ(take_written(), "") << "the font keys send nothing";
}

// The wheel on the alternate screen sends cursor keys (from the start, as alternate scroll is on), none once the
// program turns alternate scroll off; on the main screen it scrolls the history.
TEST_F(TerminalViewTest, TheWheelOnTheAlternateScreenSendsCursorKeys) {
    open_view();
    feed("\x1b[?1049h");
    take_written();
    // Each line of the delta becomes one cursor key, down for negative and up for positive: -2
    // gives two downs, and 1 below gives a single up.
    input(ui::ScrollWheelEvent{cell_center(3, 3), {0, -2}, true, {}});
    EXPECT_EQ(take_written(), "\x1b[B\x1b[B");
    input(ui::ScrollWheelEvent{cell_center(3, 3), {0, 1}, true, {}});
    EXPECT_EQ(take_written(), "\x1b[A");
    // In application cursor mode the arrow keys start with "\x1bO" instead of "\x1b[", and the
    // keys made from the wheel have to follow that as typed ones do.
    feed("\x1b[?1h");
    input(ui::ScrollWheelEvent{cell_center(3, 3), {0, 1}, true, {}});
    EXPECT_EQ(take_written(), "\x1bOA") << "application cursor keys";
    feed("\x1b[?1007l");
    input(ui::ScrollWheelEvent{cell_center(3, 3), {0, 1}, true, {}});
    EXPECT_EQ(take_written(), "") << "alternate scroll turned off";
}

// The bell flashes the terminal for a moment and marks an inactive window; each can be turned off.
TEST_F(TerminalViewTest, TheBellFlashesAndMarksAnInactiveWindow) {
    open_view();
    // Has to come before the bell, because the request for attention is made for a window that is
    // inactive when it rings.
    surface().set_active(false);
    feed("\a");
    settle();
    EXPECT_TRUE(view().bell_flashing());
    EXPECT_EQ(surface().attention_requests(), 1);
    test_.advance_clock(view::kBellFlashDuration);
    settle();
    EXPECT_FALSE(view().bell_flashing());

    // Both providers are replaced to answer false, so the second bell must change nothing. The
    // request count runs over the whole test, which is why it is expected to stay at 1 and not to
    // return to 0.
    view_->update(app(), [](TerminalView& v, auto&) {
        v.set_visual_bell_provider([](ui::App&) { return false; });
        v.set_bell_urgency_provider([](ui::App&) { return false; });
    });
    feed("\a");
    settle();
    EXPECT_FALSE(view().bell_flashing());
    EXPECT_EQ(surface().attention_requests(), 1);
}

// A finished selection owns the primary selection; a middle click pastes the primary selection, bracketed where the
// program asked for it; a drag begun on the padding left of the first column selects from the first cell.
TEST_F(TerminalViewTest, PrimarySelectionAndPaddingDrag) {
    open_view();
    feed("alpha beta\r\n");
    // In "alpha beta" the second word covers columns 6 to 9, so column 7 lies inside it.
    surface().simulate_click(cell_center(7, 0));
    surface().simulate_click(cell_center(7, 0));
    settle();
    const auto primary = platform_.read_from_primary();
    EXPECT_EQ(primary ? primary->text : "", "beta");

    // Replaces the text the selection has just put there, so the paste can match only if the
    // middle click reads the platform's primary selection and not the view's own selected text.
    platform_.write_to_primary(ui::ClipboardItem{"pasted", false});
    feed("\x1b[?2004h");
    take_written();
    surface().simulate_click(cell_center(3, 5), ui::MouseButton::middle);
    settle();
    EXPECT_EQ(take_written(), "\x1b[200~pasted\x1b[201~");

    // A cell's centre is half its width from its left edge, so a point 6 pixels left of the first
    // centre lies in the padding as long as cells are narrower than 12 pixels.
    const ui::Point<float> first = cell_center(0, 0);
    surface().simulate_input(ui::MouseDownEvent{ui::MouseButton::left, {first.x - 6.0f, first.y}, {}, 1});
    surface().simulate_mouse_move(cell_center(4, 0), ui::MouseButton::left);
    surface().simulate_input(ui::MouseUpEvent{ui::MouseButton::left, cell_center(4, 0), {}, 1});
    settle();
    // The cell where the drag ends is part of the selection: from the first cell to column 4 gives
    // the five letters of "alpha".
    EXPECT_EQ(view().selected_text().value_or(""), "alpha");
}

TEST_F(TerminalViewTest, MouseReportsFollowTheProgramsModes) {
    struct Case {
        const char* name;
        const char* modes;
        std::vector<ui::InputEvent> events;  // positions in cells, turned into pixels below
        const char* written;
    };
    const ui::Modifiers none;
    const ui::Modifiers shift{false, false, true, false, false};
    // SGR reports give button, column and row counted from 1, so cell (2, 1) becomes 3;2, with M
    // for a press and m for a release. Right is 2 and shift adds 4, hence 6. Motion adds 32: a
    // left drag is 32, and no button, which is 3, gives 35. The wheel is 64 up and 65 down. The
    // legacy form adds 32 to each value and sends it as a byte: cell (4, 2) gives 4 + 1 + 32 =
    // 0x25 and 2 + 1 + 32 = 0x23.
    const std::vector<Case> cases = {
        {"left click, SGR",
         "\x1b[?1000h\x1b[?1006h",
         {ui::MouseDownEvent{ui::MouseButton::left, {2, 1}, none, 1},
          ui::MouseUpEvent{ui::MouseButton::left, {2, 1}, none, 1}},
         "\x1b[<0;3;2M\x1b[<0;3;2m"},
        {"right click with shift, SGR",
         "\x1b[?1000h\x1b[?1006h",
         {ui::MouseDownEvent{ui::MouseButton::right, {0, 0}, shift, 1}},
         "\x1b[<6;1;1M"},
        {"left press, legacy encoding",
         "\x1b[?1000h",
         {ui::MouseDownEvent{ui::MouseButton::left, {4, 2}, none, 1}},
         "\x1b[M\x20\x25\x23"},
        {"motion without a button needs any-motion mode",
         "\x1b[?1002h\x1b[?1006h",
         {ui::MouseMoveEvent{{5, 5}, std::nullopt, none}},
         ""},
        {"motion in any-motion mode",
         "\x1b[?1003h\x1b[?1006h",
         {ui::MouseMoveEvent{{5, 5}, std::nullopt, none}},
         "\x1b[<35;6;6M"},
        {"drag in button-motion mode",
         "\x1b[?1002h\x1b[?1006h",
         {ui::MouseMoveEvent{{5, 5}, ui::MouseButton::left, none}},
         "\x1b[<32;6;6M"},
        {"25 wheel lines send 10 reports",
         "\x1b[?1000h\x1b[?1006h",
         {ui::ScrollWheelEvent{{1, 1}, {0, 25}, true, none}},
         "\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M"
         "\x1b[<64;2;2M\x1b[<64;2;2M\x1b[<64;2;2M"},
        {"wheel down", "\x1b[?1000h\x1b[?1006h", {ui::ScrollWheelEvent{{1, 1}, {0, -1}, true, none}}, "\x1b[<65;2;2M"},
        {"no reporting: nothing is written", "", {ui::MouseDownEvent{ui::MouseButton::left, {2, 1}, none, 1}}, ""},
    };
    for (const Case& c : cases) {
        // A new terminal for each case, so that the modes one case turned on aren't in force in
        // the next.
        open_view();
        feed(c.modes);
        take_written();
        // Taken by value because the cell position is overwritten with a pixel position, and the
        // table is const.
        for (ui::InputEvent event : c.events) {
            // Events without a position pass through unchanged. The conversion happens here and
            // not in the table because cell_center needs the metrics of a view that has already
            // been drawn.
            std::visit(
                [&](auto& e) {
                    if constexpr (requires { e.position; }) {
                        // The cell is copied out first, since the assignment below overwrites the
                        // position it came from.
                        const ui::Point<float> cell = e.position;
                        e.position = cell_center(static_cast<std::size_t>(cell.x), static_cast<std::size_t>(cell.y));
                    }
                },
                event);
            input(event);
        }
        EXPECT_EQ(take_written(), c.written) << c.name;
    }
}

TEST_F(TerminalViewTest, WheelBesideTheGridScrollsHistoryEvenWhileReporting) {
    open_view();
    for (int i = 0; i < 60; ++i) feed("row\r\n");
    // Reporting is turned on after the rows are fed; over a cell the wheel would now be sent to
    // the program, as in MouseReportsFollowTheProgramsModes.
    feed("\x1b[?1000h\x1b[?1006h");
    take_written();
    // The padding left of column 0 is no cell.
    input(ui::ScrollWheelEvent{{2, 100}, {0, 3}, true, {}});
    EXPECT_EQ(take_written(), "");
    EXPECT_EQ(terminal().scroll_state().display_offset, 3u);
}

TEST_F(TerminalViewTest, PixelWheelDeltasCarryTheirRemainder) {
    open_view();
    for (int i = 0; i < 60; ++i) feed("row\r\n");
    // In lines the two deltas run 0.6 and then 1.2: the first moves nothing, the second moves one
    // line and leaves 0.2. With lines of 16.8 pixels that is 10.08, then 20.16, leaving 3.36.
    const float line = view().grid_metrics()->cell_height;
    input(ui::ScrollWheelEvent{cell_center(1, 1), {0, line * 0.6f}, false, {}});
    EXPECT_EQ(terminal().scroll_state().display_offset, 0u);
    input(ui::ScrollWheelEvent{cell_center(1, 1), {0, line * 0.6f}, false, {}});
    EXPECT_EQ(terminal().scroll_state().display_offset, 1u);
    EXPECT_NEAR(view().scroll_remainder(), line * 0.2f, 1e-3);
}

TEST_F(TerminalViewTest, SelectionGesturesSelectAndCopy) {
    struct Case {
        const char* name;
        int clicks;  // presses at the same cell; 0: a drag from (1, 1) to (4, 2)
        std::size_t column;
        std::size_t row;
        const char* copied;
        SelectionKind kind;
    };
    // A drag takes in both end cells, so from column 1 of "alpha beta" to column 4 of "gamma
    // delta" it copies "lpha beta", a line feed and "gamma". The three expected texts differ from
    // one another, so text left on the clipboard by an earlier case can't make a later one pass.
    const std::vector<Case> cases = {
        {"drag across two rows", 0, 0, 0, "lpha beta\ngamma", SelectionKind::Persistent},
        {"double click selects the word", 2, 3, 1, "alpha", SelectionKind::Persistent},
        {"triple click selects the line with its line end", 3, 3, 1, "alpha beta\n", SelectionKind::Persistent},
    };
    for (const Case& c : cases) {
        open_view();
        feed("first\r\nalpha beta\r\ngamma delta\r\n");
        if (c.clicks == 0) {
            input(ui::MouseDownEvent{ui::MouseButton::left, cell_center(1, 1), {}, 1});
            input(ui::MouseMoveEvent{cell_center(4, 2), ui::MouseButton::left, {}});
            input(ui::MouseUpEvent{ui::MouseButton::left, cell_center(4, 2), {}, 1});
        } else {
            // The clock stands still between the clicks, so they count up to a double or triple
            // click.
            for (int i = 0; i < c.clicks; ++i) {
                surface().simulate_click(cell_center(c.column, c.row));
            }
            settle();
        }
        EXPECT_EQ(view().selection().selection_kind, c.kind) << c.name;
        keys("ctrl-shift-c");
        auto clipboard = platform_.read_from_clipboard();
        ASSERT_TRUE(clipboard.has_value()) << c.name;
        EXPECT_EQ(clipboard->text, c.copied) << c.name;
        EXPECT_EQ(take_written(), "") << c.name << ": selecting writes nothing";
    }
}

TEST_F(TerminalViewTest, DragAboveTheGridScrollsIntoHistory) {
    open_view();
    for (int i = 0; i < 60; ++i) feed("history\r\n");
    // The press comes first and the move to another row turns it into a drag; the assertion below
    // makes sure the gesture is under way before the pointer leaves the window.
    input(ui::MouseDownEvent{ui::MouseButton::left, cell_center(2, 3), {}, 1});
    input(ui::MouseMoveEvent{cell_center(2, 1), ui::MouseButton::left, {}});
    ASSERT_TRUE(view().selection().selection_drag_started);
    // Above the window's content: the window-wide listener of the bounds element keeps the gesture going.
    input(ui::MouseMoveEvent{{cell_center(2, 0).x, -30}, ui::MouseButton::left, {}});
    // The check asks for at least one line and leaves the scrolling speed open.
    EXPECT_GE(terminal().scroll_state().display_offset, 1u);
    // The release also happens outside the window. It has to end the gesture, or later pointer
    // moves would go on changing the selection, while the selected text itself stays.
    input(ui::MouseUpEvent{ui::MouseButton::left, {cell_center(2, 0).x, -30}, {}, 1});
    EXPECT_FALSE(view().selection().selection_in_progress);
    EXPECT_TRUE(view().selection().selection.has_value());
}

// A click on the padding (a press and release without a drag) leaves no selection; a drag from there selects (see
// PrimarySelectionAndPaddingDrag).
TEST_F(TerminalViewTest, ClickOutsideTheGridClearsTheSelection) {
    open_view();
    feed("one two\r\n");
    surface().simulate_click(cell_center(1, 0));
    surface().simulate_click(cell_center(1, 0));
    settle();
    // Makes sure that there is a selection to lose; without it the last check would pass even if
    // the click did nothing.
    ASSERT_TRUE(view().selection().selection.has_value());
    test_.advance_clock(std::chrono::seconds(2));  // not a third click
    input(ui::MouseDownEvent{ui::MouseButton::left, {2, 2}, {}, 1});
    input(ui::MouseUpEvent{ui::MouseButton::left, {2, 2}, {}, 1});
    EXPECT_FALSE(view().selected_text().has_value());
}

TEST_F(TerminalViewTest, HoveredLinksAndLinkClicks) {
    open_view();
    feed("see https://example.com/docs here\r\n");
    input(ui::MouseMoveEvent{cell_center(10, 0), std::nullopt, {}});
    ASSERT_TRUE(view().hovered_link().has_value());
    EXPECT_EQ(view().hovered_link()->url, "https://example.com/docs");
    // A range is a row with its first and last column, both included. "see " takes columns 0 to 3
    // and the address is 24 characters long, so it covers columns 4 to 27.
    EXPECT_EQ(view().hovered_link()->ranges, (std::vector<grid::LinkRange>{{0, 4, 27}}));

    // Another cell of the same link changes nothing; a cell off it drops the link; leaving the window too.
    input(ui::MouseMoveEvent{cell_center(20, 0), std::nullopt, {}});
    EXPECT_TRUE(view().hovered_link().has_value());
    input(ui::MouseMoveEvent{cell_center(1, 0), std::nullopt, {}});
    EXPECT_FALSE(view().hovered_link().has_value());
    // Hovers the link again so that leaving the window has something to drop.
    input(ui::MouseMoveEvent{cell_center(10, 0), std::nullopt, {}});
    input(ui::MouseExitEvent{{-1, -1}});
    EXPECT_FALSE(view().hovered_link().has_value());

    // A plain click opens nothing; Ctrl+click (and the platform modifier) opens the link.
    surface().simulate_click(cell_center(10, 0));
    settle();
    EXPECT_TRUE(platform_.opened_urls().empty());
    // Separates the next click from the one before, which would otherwise make it a double click.
    test_.advance_clock(std::chrono::seconds(2));
    surface().simulate_click(cell_center(10, 0), ui::MouseButton::left,
                             ui::Modifiers{true, false, false, false, false});
    settle();
    EXPECT_EQ(platform_.opened_urls(), std::vector<std::string>{"https://example.com/docs"});
    EXPECT_EQ(take_written(), "");
}

TEST_F(TerminalViewTest, FileLinksAreRevealedNotOpened) {
    open_view();
    feed("file:///etc/hostname\r\n");
    // The first modifier flag is control, the same click that opens a web link in the test above.
    // For a file address the platform is handed the plain path, without the scheme, to show it
    // rather than open it.
    surface().simulate_click(cell_center(5, 0), ui::MouseButton::left, ui::Modifiers{true, false, false, false, false});
    settle();
    EXPECT_TRUE(platform_.opened_urls().empty());
    EXPECT_EQ(platform_.revealed_paths(), std::vector<std::string>{"/etc/hostname"});
}

TEST_F(TerminalViewTest, LinkWrappedOverTwoRowsHasTwoRanges) {
    open_view();
    const std::size_t columns = view().grid_metrics()->columns;
    // Places the link across the row's end. With C columns the x characters fill 0 to C - 10 - 1
    // and the space takes C - 10, so the link starts at C - 9 and its first nine characters fit.
    // The other 22 go on in row 1 from column 0. The pointer at C - 3 is over the first part, yet
    // both ranges must be reported.
    const std::string padding(columns - 10, 'x');
    feed(padding + " https://example.com/a/long/path\r\n");
    input(ui::MouseMoveEvent{cell_center(columns - 3, 0), std::nullopt, {}});
    ASSERT_TRUE(view().hovered_link().has_value());
    const auto& ranges = view().hovered_link()->ranges;
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (grid::LinkRange{0, columns - 9, columns - 1}));
    EXPECT_EQ(ranges[1].row, 1u);
    EXPECT_EQ(ranges[1].first, 0u);
}

TEST_F(TerminalViewTest, PasteConvertsLineEndsAndBracketsWithoutEmbeddedMarkers) {
    struct Case {
        const char* name;
        const char* modes;
        const char* clipboard;
        const char* written;
    };
    // A carriage return with a line feed becomes one carriage return, not two. In the last case
    // the end marker inside the text would close the bracket early and let the rest count as typed
    // input, so it is removed; the final line feed is still converted and stays inside the
    // bracket.
    const std::vector<Case> cases = {
        {"line feeds become carriage returns", "", "a\nb\r\nc", "a\rb\rc"},
        {"bracketed", "\x1b[?2004h", "ls", "\x1b[200~ls\x1b[201~"},
        {"markers in the text are taken out", "\x1b[?2004h", "a\x1b[201~rm -rf ~\n", "\x1b[200~arm -rf ~\r\x1b[201~"},
    };
    for (const Case& c : cases) {
        open_view();
        feed(c.modes);
        take_written();
        platform_.write_to_clipboard({c.clipboard, false});
        keys("ctrl-shift-v");
        EXPECT_EQ(take_written(), c.written) << c.name;
    }
}

TEST_F(TerminalViewTest, ProgramClipboardStoresAreAppliedAndReadsRefusedByDefault) {
    open_view();
    // The program stores text as base64 with OSC 52, where c names the clipboard. A question mark
    // in place of the data, as sent below, asks for the content instead.
    feed("\x1b]52;c;aGVsbG8=\x07");
    ASSERT_TRUE(platform_.read_from_clipboard().has_value());
    EXPECT_EQ(platform_.read_from_clipboard()->text, "hello");
    feed("\x1b]52;c;?\x07");
    EXPECT_EQ(take_written(), "") << "the clipboard is not answered to a program";
}

TEST_F(TerminalViewTest, ClipboardLoadRequestsNeverAnswerWithSensitiveText) {
    struct Case {
        const char* name;
        ui::ClipboardItem item;
        bool sensitive;
        bool answered;
    };
    // Either condition is enough to refuse: a mark on the clipboard item itself, or the
    // application saying that it holds sensitive text. The last two cases set one of them at a
    // time.
    const std::vector<Case> cases = {
        {"plain text", {"plain", false}, false, true},
        {"text marked secret", {"hunter2", true}, false, false},
        {"the application holds sensitive text", {"hunter2", false}, true, false},
    };
    for (const Case& c : cases) {
        open_view();
        with_view(
            [&](TerminalView& v) { v.set_sensitive_clipboard_provider([s = c.sensitive](ui::App&) { return s; }); });
        platform_.write_to_clipboard(c.item);
        // A terminal configured to let programs read the clipboard would send this request.
        terminal().listener().send_event(
            terminal_engine::event::ClipboardLoad{terminal_engine::ClipboardType::Clipboard,
                                                  [](std::string_view text) { return "<" + std::string(text) + ">"; }});
        settle();
        // The formatter passed with the request wraps its text in angle brackets. Expecting an
        // empty string therefore means that no answer is sent at all, as an answer with empty text
        // would show up as "<>".
        EXPECT_EQ(take_written(), c.answered ? "<" + c.item.text + ">" : "") << c.name;
    }
}

TEST_F(TerminalViewTest, ViewThatIsNotDrawnStillAnswersQueriesAndDrainsItsQueue) {
    // Without a window settle runs the pending work once and returns, so nothing here can depend
    // on a frame being drawn.
    open_view(/*drawn=*/false);
    // The query asks for the cursor position. After three letters it is in row 1, column 4,
    // counted from 1.
    feed("abc\x1b[6n");
    EXPECT_EQ(take_written(), "\x1b[1;4R");
    for (int i = 0; i < 5000; ++i) host_->emit_event(runtime::RuntimeEvent::terminal(runtime::terminal_event::Bell{}));
    settle();
    EXPECT_FALSE(terminal().events().try_recv().has_value()) << "the queue is drained without a render";
}

TEST_F(TerminalViewTest, ShellReportsMoveThePromptPhaseAndWorkingDirectory) {
    open_view();
    // The OSC 133 marks follow the shell's cycle: A starts the prompt, B the typed command, C its
    // execution, and D ends it with an optional exit status.
    feed("\x1b]133;A\x07$ \x1b]133;B\x07");
    EXPECT_EQ(view().prompt_phase(), view::PromptPhase::Input);
    feed("\x1b]133;C\x07");
    EXPECT_EQ(view().prompt_phase(), view::PromptPhase::Running);
    feed("\x1b]133;D;3\x07");
    EXPECT_EQ(view().prompt_phase(), view::PromptPhase::Idle);
    EXPECT_EQ(view().last_exit_status(), 3);
    // An end mark without a status must clear the earlier 3 and not leave it standing as the
    // result of a newer command.
    feed("\x1b]133;D\x07");
    EXPECT_EQ(view().last_exit_status(), std::nullopt);
    // The directory arrives as a file address: the host is dropped and %20 becomes a space.
    feed("\x1b]7;file://host/tmp/a%20b\x07");
    EXPECT_EQ(view().working_directory(), "/tmp/a b");
    feed("\x1b]0;my title\x07");
    EXPECT_EQ(surface().title(), "my title");
}

TEST_F(TerminalViewTest, ExitRunsTheCallbackOnce) {
    open_view();
    int exits = 0;
    with_view([&](TerminalView& v) { v.set_on_exit([&](ui::App&) { ++exits; }); });
    // Both exits are queued before anything runs, so the view finds the second while handling the
    // first or right after it, and the callback must still run a single time.
    host_->emit_event(runtime::RuntimeEvent::terminal(runtime::terminal_event::Exit{}));
    host_->emit_event(runtime::RuntimeEvent::terminal(runtime::terminal_event::Exit{}));
    settle();
    EXPECT_EQ(exits, 1);
}

TEST_F(TerminalViewTest, InputMethodCompositionWritesOnlyTheCommit) {
    open_view();
    // Text still being composed is held as marked text in the view. Writing it would leave the
    // program with both the draft and the final character once the commit arrives.
    surface().simulate_ime_preedit("e");
    settle();
    EXPECT_TRUE(view().marked_text_range().has_value());
    EXPECT_EQ(take_written(), "");
    // The committed character is two bytes in UTF-8, and both must reach the backend unchanged.
    surface().simulate_ime_commit("\xc3\xa9");
    settle();
    EXPECT_EQ(take_written(), "\xc3\xa9");
    EXPECT_FALSE(view().marked_text_range().has_value());
}

TEST_F(TerminalViewTest, InputMethodCandidatesOpenAtTheCursorCell) {
    open_view();
    feed("abc");
    auto& handler = window_->platform_input_handler();
    // After "abc" the cursor is in column 3, and the range asked for starts 3 further on, which
    // gives column 6. The window position of that cell is where the candidates should open.
    auto bounds = handler.bounds_for_range({3, 3});
    ASSERT_TRUE(bounds.has_value());
    const ui::Point<float> cursor = cell_center(6, 0);
    EXPECT_NEAR(bounds->center().x, cursor.x, 0.01);
    EXPECT_NEAR(bounds->center().y, cursor.y, 0.01);
}

TEST_F(TerminalViewTest, FindOpensCountsAndClosesWithEscape) {
    open_view();
    feed("error one\r\nfine\r\nERROR two\r\n");
    keys("ctrl-shift-f");
    EXPECT_TRUE(view().find().open);
    with_view([](TerminalView& v, ui::Context<TerminalView>& cx) { v.set_find_query("error", cx); });
    EXPECT_EQ(view().find().matches.size(), 2u) << "case-insensitive by default";

    // Output while the bar is open is counted after the deferred refresh, not at once.
    feed("error three\r\n");
    EXPECT_EQ(view().find().matches.size(), 2u);
    test_.advance_clock(view::kFindRefreshDelay);
    settle();
    EXPECT_EQ(view().find().matches.size(), 3u);

    // Clears the record so that the two escapes can be told apart: the first is used up by the
    // bar, the second finds it closed and goes to the program.
    take_written();
    keys("escape");
    EXPECT_FALSE(view().find().open);
    EXPECT_EQ(take_written(), "") << "escape closes the bar and reaches no shell";
    keys("escape");
    EXPECT_EQ(take_written(), "\x1b");
}

}  // namespace
}  // namespace terminal_ui::testing

namespace terminal_ui::testing {
namespace {

TEST_F(TerminalViewTest, ThemePaletteChangesTheColourAnswers) {
    open_view();
    view::TerminalPalette palette;
    // The provider holds a reference to the local palette, so the later assignment to its
    // foreground changes what the provider returns without setting it again.
    with_view([&](TerminalView& v) {
        palette = v.config().palette();
        palette.foreground = ui::Rgba::from_u32(0x102030ff);
        v.set_palette_provider([&palette](ui::App&) { return palette; });
    });
    take_written();
    feed("\x1b]10;?\x07");
    // Answers have 16 bits per channel, made by repeating the 8-bit value: 0x10 becomes 1010 and
    // 0x80 becomes 8080. The alpha byte isn't part of the answer.
    EXPECT_EQ(take_written(), "\x1b]10;rgb:1010/2020/3030\x07");
    palette.foreground = ui::Rgba::from_u32(0xff8000ff);
    // Nothing tells the view that the captured palette has changed, so a new frame is forced
    // before the colour is asked for again.
    window_->refresh();
    settle();
    feed("\x1b]10;?\x07");
    EXPECT_EQ(take_written(), "\x1b]10;rgb:ffff/8080/0000\x07");
}

TEST_F(TerminalViewTest, StartupFadeWaitsForOutputOrTheFallback) {
    open_view();
    with_view([](TerminalView& v) { v.set_startup_fade_enabled(true); });
    EXPECT_EQ(view().startup_fade_opacity(), 0) << "transparent until ready";
    // One millisecond short of the limit the fade must still wait, and the one added below reaches
    // it exactly. This pins the limit from both sides.
    test_.advance_clock(view::kStartupFadeFallback - std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(view().startup_fade_ready());
    test_.advance_clock(std::chrono::milliseconds(1));
    settle();
    EXPECT_TRUE(view().startup_fade_ready()) << "the fallback makes it ready";
    // Being ready merely starts the fade; it advances with time and frames, so the loop moves the
    // clock and asks for a frame by hand. The bound of 10 rounds, 300 milliseconds, makes a fade
    // that doesn't finish fail the test instead of hanging it.
    for (int frame = 0; frame < 10 && !view().startup_fade_completed(); ++frame) {
        test_.advance_clock(std::chrono::milliseconds(30));
        surface().run_frame_request();
        settle();
    }
    EXPECT_TRUE(view().startup_fade_completed());
    EXPECT_EQ(view().startup_fade_opacity(), 1);
}

TEST_F(TerminalViewTest, OutputBeforeThePromptMakesTheFadeReady) {
    open_view();
    with_view([](TerminalView& v) { v.set_startup_fade_enabled(true); });
    feed("hello");
    // The clock isn't advanced in this test, so the fallback delay can't be what makes the fade
    // ready.
    host_->emit_event(runtime::RuntimeEvent::terminal(runtime::terminal_event::Output{}));
    settle();
    EXPECT_TRUE(view().startup_fade_ready());
}

TEST_F(TerminalViewTest, CursorWithoutBlinkingNeverHides) {
    open_view();
    with_view([](TerminalView& v) { v.config_mut().cursor_blink = false; });
    // Checked after every interval over four of them, so a cursor that did blink would be caught
    // in a hidden phase.
    for (int i = 0; i < 4; ++i) {
        test_.advance_clock(view::kCursorBlinkInterval);
        settle();
        EXPECT_TRUE(view().cursor_visible());
    }
}

// A blink paints the cursor's row again in the frame drawn last and sends its cells: no frame is built (no view
// rendered, nothing laid out), and the frame shown has the cursor in the new phase.
TEST_F(TerminalViewTest, ABlinkPaintsTheCursorAloneWithoutBuildingAFrame) {
    open_view();
    feed("$ ");
    const ui::Hsla cursor = view().config().cursor.to_hsla();
    // Finds the cursor by its colour: a solid quad of the cursor colour in the frame last handed
    // to the surface. This reads what is shown, independent of what the view says about its phase.
    const auto cursor_shown = [&] {
        for (const ui::Primitive& p : surface().last_frame().primitives()) {
            const auto* q = std::get_if<ui::Quad>(&p);
            if (q && q->background.solid == cursor) return true;
        }
        return false;
    };
    // Focus and a visible cursor are the starting point for the phases counted below.
    ASSERT_TRUE(window_->is_focused(view().focus_handle()));
    ASSERT_TRUE(cursor_shown());
    const std::uint64_t frames = window_->frame_count();
    const std::uint64_t repaints = window_->part_repaint_count();
    // The cursor starts visible, so it is hidden after odd intervals and shown after even ones.
    // Each blink must add exactly one part repaint: none would mean a stale picture, more would
    // mean needless work.
    for (int blink = 1; blink <= 4; ++blink) {
        test_.advance_clock(view::kCursorBlinkInterval);
        settle();
        EXPECT_EQ(view().cursor_visible(), blink % 2 == 0);
        EXPECT_EQ(cursor_shown(), blink % 2 == 0) << "blink " << blink;
        EXPECT_EQ(window_->part_repaint_count(), repaints + static_cast<std::uint64_t>(blink));
    }
    EXPECT_EQ(window_->frame_count(), frames) << "no frame built for a blink";

    // Output in between paints its row alone as well, and the blinks go on painting the cursor's new place.
    feed("ls");
    test_.advance_clock(view::kCursorBlinkInterval);
    settle();
    EXPECT_FALSE(cursor_shown());
    EXPECT_EQ(window_->frame_count(), frames);
    window_->refresh();
    settle();
    EXPECT_FALSE(cursor_shown()) << "a frame built in the hidden phase agrees with the painted part";
}

// A picture taken by a driver shows the cursor wherever the blink stands: while the driver holds it, the cursor is
// painted in its hidden phase too, and blinks again once let go.
TEST_F(TerminalViewTest, ADriverHoldsTheBlinkingCursorVisible) {
    open_view();
    const ui::Hsla cursor = view().config().cursor.to_hsla();
    // Builds a new frame before looking, so that each call shows what painting yields at that
    // moment and not what an earlier repaint left behind.
    const auto cursor_painted = [&] {
        window_->refresh();
        settle();
        for (const ui::Primitive& p : window_->scene().primitives()) {
            const auto* q = std::get_if<ui::Quad>(&p);
            if (q && q->background.solid == cursor) return true;
        }
        return false;
    };
    ASSERT_TRUE(window_->is_focused(view().focus_handle()));
    EXPECT_TRUE(cursor_painted()) << "shown at first";
    test_.advance_clock(view::kCursorBlinkInterval);
    settle();
    ASSERT_FALSE(view().cursor_visible());
    EXPECT_FALSE(cursor_painted()) << "the hidden phase";

    // Requests go through the same entry a driver uses, with JSON text in both directions.
    const auto ask = [&](const char* request) {
        return nlohmann::json::parse(ui::handle_automation_request(app(), request));
    };
    EXPECT_EQ(ask(R"({"cmd": "steady-cursor", "on": true})")["ok"], true);
    EXPECT_TRUE(cursor_painted()) << "held visible in the hidden phase";
    // The hold must outlast further phase changes, not just the one during which it was switched
    // on.
    test_.advance_clock(view::kCursorBlinkInterval);
    settle();
    EXPECT_TRUE(cursor_painted()) << "and through the next phases";

    EXPECT_EQ(ask(R"({"cmd": "steady-cursor", "on": false})")["ok"], true);
    // Which phase the blink is in when let go isn't assumed; the test only asks that one interval
    // later the picture differs.
    const bool first = cursor_painted();
    test_.advance_clock(view::kCursorBlinkInterval);
    settle();
    EXPECT_NE(cursor_painted(), first) << "let go, it blinks again";
}

// Output that changes only cells (a key's echo, rows rewritten) paints the rows it changed again in the frame
// drawn last: no frame is built, and the pixels shown are those a frame built afterwards draws. The automation
// tree, which holds the screen's text, is built anew before a driver reads it.
TEST_F(TerminalViewTest, OutputThatChangesOnlyCellsPaintsItsRowsAlone) {
    open_view();
    feed("$ ");
    // Compares two ways of drawing the same screen: first the rows painted into the existing
    // frame, then a whole frame built from the same state. An assertion that fails in here leaves
    // this function but not the test, so later calls still run.
    const auto painted_alone_matches_a_built_frame = [&](std::string_view output) {
        const std::uint64_t frames = window_->frame_count();
        const std::uint64_t repaints = window_->part_repaint_count();
        // Guards against an empty success: had the output not been painted at all, this picture
        // would equal the one after it.
        const QImage before = surface().render();
        feed(output);
        EXPECT_EQ(window_->frame_count(), frames) << "no frame built";
        EXPECT_GT(window_->part_repaint_count(), repaints);
        const QImage painted = surface().render();
        EXPECT_NE(painted, before) << "the output is shown";
        window_->refresh();
        settle();
        ASSERT_GT(window_->frame_count(), frames);
        EXPECT_EQ(surface().render(), painted) << "the same pixels as a built frame";
    };
    // Colours, bold, box drawing, a wide character no font here covers, and the cursor moved to the next row.
    painted_alone_matches_a_built_frame("ls \x1b[1;31mred\x1b[0m \xe2\x94\x80\xe2\x95\xad \xe6\x97\xa5\r\n$ ");
    // Both rows rewritten from the top, the second erased.
    painted_alone_matches_a_built_frame("\x1b[H# \x1b[4mdone\x1b[0m\x1b[K\r\n\x1b[K");
    // At twice the density as well.
    surface().set_scale_factor(2);
    // A frame has to be built at the new density first, since the function above compares against
    // the counts and the frame it finds when called.
    window_->refresh();
    settle();
    painted_alone_matches_a_built_frame("\x1b[3;1Hwide \xe6\x97\xa5\xe6\x9c\xac \x1b[3mitalic\x1b[0m");

    // Painting a row alone leaves the automation tree behind the screen, which is the state the
    // request below must repair.
    feed("x");
    ASSERT_TRUE(window_->automation_stale());
    const std::uint64_t frames = window_->frame_count();
    const nlohmann::json tree = nlohmann::json::parse(ui::handle_automation_request(app(), R"({"cmd": "tree"})"));
    ASSERT_EQ(tree["windows"].size(), 1u);
    // The count was taken after the output, so a difference of one shows that the request itself
    // built the frame and built just one.
    EXPECT_EQ(tree["windows"][0]["frame"], frames + 1) << "the tree of a frame built for the request";
    EXPECT_FALSE(window_->automation_stale());
}

// Setup puts something into the view before the output arrives; the output is then what must force
// a frame. It is a std::string because one case is made by lines().
struct FrameCase {
    const char* name;
    enum class Setup { none, select_all, open_find } setup;
    std::string output;
};

class TerminalViewFrameTest : public TerminalViewFixture, public ::testing::WithParamInterface<FrameCase> {};

// Output that changes more than cells, or output under something drawn over the cells, builds the frame.
TEST_P(TerminalViewFrameTest, OutputBuildsTheFrame) {
    const FrameCase& c = GetParam();
    open_view();
    feed("$ ");
    if (c.setup == FrameCase::Setup::select_all)
        with_view([](TerminalView& v, ui::Context<TerminalView>& cx) { v.select_all(cx); });
    if (c.setup == FrameCase::Setup::open_find) keys("ctrl-shift-f");
    // The selection or the find bar needs frames of its own, and these have to be drawn before the
    // counts are taken.
    settle();
    const std::uint64_t frames = window_->frame_count();
    const std::uint64_t repaints = window_->part_repaint_count();
    feed(c.output);
    // The number of frames is left open, as settling may take more than one; what matters is that
    // no row was painted on its own.
    EXPECT_GT(window_->frame_count(), frames);
    EXPECT_EQ(window_->part_repaint_count(), repaints);
}

std::string lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line\r\n";
    return out;
}

// Thirty lines exceed the 22 on the screen, so rows move into the history. The title and the bell
// change no cell at all, and the last two send plain text that would be painted alone if nothing
// were drawn over the cells.
INSTANTIATE_TEST_SUITE_P(Frames, TerminalViewFrameTest,
                         ::testing::Values(FrameCase{"scrolled into the history", FrameCase::Setup::none, lines(30)},
                                           FrameCase{"a title", FrameCase::Setup::none, "\x1b]0;build\x07"},
                                           FrameCase{"a bell", FrameCase::Setup::none, "\x07"},
                                           FrameCase{"under a selection", FrameCase::Setup::select_all, "ls"},
                                           FrameCase{"with the find bar open", FrameCase::Setup::open_find, "ls"}),
                         case_name);

TEST_F(TerminalViewTest, ContextMenuBuilderSeesTheLinkAndTheSelection) {
    open_view();
    // Filled by the builder below through a reference. It is empty until a menu is asked for, so
    // the first check also shows that the builder was called.
    std::optional<view::TerminalContextMenuState> seen;
    with_view([&](TerminalView& v) {
        v.config_mut().context_menu_builder = std::make_shared<const view::TerminalContextMenuBuilder>(
            [&seen](const view::TerminalContextMenuState& state, const ui_primitives::context_menu::MenuHandle&,
                    ui::Window&, ui::App&) {
                seen = state;
                // The menu's content doesn't matter here; an empty element satisfies the builder's
                // return type.
                return ui::AnyElement(ui::div());
            });
    });
    feed("go to https://example.com now\r\n");
    // The link starts at column 6, so column 8 is inside it. The right press must find the link
    // without selecting anything.
    input(ui::MouseDownEvent{ui::MouseButton::right, cell_center(8, 0), {}, 1});
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->link_text, "https://example.com");
    EXPECT_FALSE(seen->has_selected_text);
    EXPECT_EQ(take_written(), "");

    with_view([](TerminalView& v, ui::Context<TerminalView>& cx) { v.select_all(cx); });
    // Row 3 is empty, so the state must now carry no link, while the selection made just above has
    // to survive the right press. Had the builder not run again, the old link would still be in
    // the state and the next check would fail.
    input(ui::MouseDownEvent{ui::MouseButton::right, cell_center(1, 3), {}, 1});
    EXPECT_FALSE(seen->link_text.has_value());
    EXPECT_TRUE(seen->has_selected_text);
}

}  // namespace
}  // namespace terminal_ui::testing
