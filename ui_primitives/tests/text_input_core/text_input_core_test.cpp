// The editing core without a window: undo grouping, the UTF-16 mapping around characters outside the BMP, range
// sanitizing, compositions and selection moves, on a clock the test sets.

#include "ui_primitives/text_input_core/text_input_core.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ui_primitives::text_input_core {
namespace {

// Holds one core, the clock it reads and the helpers that drive it. Tests mostly change the core
// through run() scripts and then read its public fields, so a script sets up text, caret and
// history together. The core calls back into the fixture for the time, which stands still unless a
// test moves clock.
class CoreTest : public ::testing::Test {
protected:
    // Declared before core so that it is initialised first, as the core's callback reads it
    // through this.
    ui::Instant clock = ui::Instant::from_nanoseconds(1'000'000'000);
    TextInputCore core{ui::FocusHandle(), [this] { return clock; }};

    // Typing as the input-method bridge does it: Insert when nothing is selected or composed, else Replace.
    bool type(std::string_view text) {
        const bool insert = core.is_plain_insert(std::nullopt, text);
        // The snapshot is taken before the edit and is what an undo goes back to. The kind decides
        // grouping: Inserts in a row can join one undo step, while a Replace stands alone.
        return core.apply_edit_from_snapshot(core.snapshot(), insert ? EditKind::Insert : EditKind::Replace,
                                             std::nullopt, text);
    }
    // Backspace and Delete as the actions run them.
    bool erase(bool backward) { return core.erase_grapheme(backward); }
    // Runs a script of steps separated by ";": "type X", "bs", "del", "left", "right", "move N", "sel A B",
    // "set X", "undo".
    void run(const std::string& script) {
        // Steps are split at every ";" and the rest of a step after its first word is the
        // argument. Typed text may therefore hold inner spaces, as in "set x yz", but no semicolon
        // and no leading space. A bare "set " leaves arg empty and so empties the content.
        std::istringstream steps(script);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::istringstream words(step);
            std::string op;
            words >> op;
            std::string arg;
            std::getline(words >> std::ws, arg);
            if (op == "type") {
                type(arg);
            } else if (op == "bs") {
                erase(true);
            } else if (op == "del") {
                erase(false);
            } else if (op == "left") {
                core.move_left();
            } else if (op == "right") {
                core.move_right();
            } else if (op == "move") {
                core.move_to(std::stoul(arg));
            } else if (op == "sel") {
                std::istringstream ends(arg);
                std::size_t a = 0;
                std::size_t b = 0;
                ends >> a >> b;
                // move_to drops any earlier selection and puts the anchor at a; select_to then
                // moves the caret. "sel 1 3" gives 1..3 with the caret at 3, while a larger first
                // number would give a reversed selection.
                core.move_to(a);
                core.select_to(b);
            } else if (op == "set") {
                core.replace_content(SharedText(arg));
            } else if (op == "undo") {
                core.undo();
            } else {
                // FAIL returns from run, so the remaining steps are skipped, but the calling test
                // goes on with its own checks.
                FAIL() << "unknown step " << step;
            }
        }
    }
    // The contents after each undo until there is nothing left to undo.
    std::vector<std::string> undo_all() {
        // Newest first: the last entry is the oldest content the history reaches. The core is left
        // there, so check the content before calling this.
        std::vector<std::string> out;
        while (core.undo()) out.push_back(core.content.str());
        return out;
    }
};

TEST_F(CoreTest, EditsGroupIntoUndoSteps) {
    struct Case {
        const char* what;
        const char* script;
        const char* content;
        std::vector<std::string> undos;
    };
    // The undos column lists what undo_all returns. In the backspace-then-delete case, "abcd" with
    // the caret at 2 loses b to give "acd" with the caret at 1, then loses c to give "ad"; the
    // undos are "acd" and "abcd".
    const Case cases[] = {
        {"typing forms one step", "type a;type b;type c", "abc", {""}},
        {"a caret that leaves and comes back keeps the group", "type a;type b;left;right;type c", "abc", {""}},
        {"a caret put elsewhere starts a new group", "type a;type b;move 0;type c", "cab", {"ab", ""}},
        {"backspaces in a row form one step", "set abcd;bs;bs;bs", "a", {"abcd"}},
        {"forward deletes in a row form one step", "set abcd;move 0;del;del;del", "d", {"abcd"}},
        {"a backspace then a delete are two steps", "set abcd;move 2;bs;del", "ad", {"acd", "abcd"}},
        {"typing over a selection replaces, then typing groups anew",
         "set abcd;sel 1 3;type x;type y;type z",
         "axyzd",
         {"axd", "abcd"}},
        {"a backspace at 0 records nothing", "set ab;move 0;bs", "ab", {}},
        {"replacing the content drops the history", "type a;type b;set xyz", "xyz", {}},
        {"typing after an undo starts a new group", "type a;type b;undo;type c", "c", {""}},
        {"a backspace after typing is a new step", "type a;type b;bs", "a", {"ab", ""}},
    };
    for (const Case& c : cases) {
        // A new core per case, because a script that starts with "type" relies on empty content
        // and an empty history.
        core = TextInputCore(ui::FocusHandle(), [this] { return clock; });
        run(c.script);
        EXPECT_EQ(core.content.str(), c.content) << c.what;
        EXPECT_EQ(undo_all(), c.undos) << c.what;
    }
}

TEST_F(CoreTest, UndoRestoresTheSelectionAndRedoTheCaret) {
    run("set abcd;sel 1 3;type x;type y;type z");
    ASSERT_TRUE(core.undo());
    // The first undo removes the group "yz", the second the replacement of "bc" by "x", which
    // brings back the selection 1..3 it was typed over.
    ASSERT_TRUE(core.undo());
    EXPECT_EQ(core.content.str(), "abcd");
    EXPECT_EQ(core.selected_range, (ByteRange{1, 3}));

    core = TextInputCore(ui::FocusHandle(), [this] { return clock; });
    run("type a;type b;type c");
    ASSERT_TRUE(core.undo());
    // Undo closes the open group, so text typed next cannot merge into a step that was already
    // undone.
    EXPECT_FALSE(core.pending_history.has_value());
    ASSERT_TRUE(core.redo());
    EXPECT_EQ(core.content.str(), "abc");
    EXPECT_EQ(core.selected_range, (ByteRange{3, 3}));
    EXPECT_FALSE(core.redo());

    // An edit after an undo empties the redo list.
    ASSERT_TRUE(core.undo());
    type("q");
    EXPECT_FALSE(core.redo());
    EXPECT_EQ(core.content.str(), "q");
}

TEST_F(CoreTest, AnEditThatChangesNothingRecordsNothingButPausesTheBlink) {
    run("set ab;move 0");
    // Hidden by hand and with the clock moved on, so that the checks below can tell a fresh blink
    // pause from the state the script left: the deadline has to be counted from the new time.
    core.cursor_visible = false;
    clock += std::chrono::seconds(3);
    EXPECT_FALSE(core.apply_edit_from_snapshot(core.snapshot(), EditKind::Backspace, ui::Utf16Range{0, 0}, ""));
    EXPECT_TRUE(core.undo_stack.empty());
    // Still the kind left by the "set" step: the Backspace that removed nothing did not open a
    // group.
    EXPECT_EQ(core.pending_history->kind, EditKind::SetContent);
    EXPECT_TRUE(core.cursor_visible);
    EXPECT_EQ(core.blink_deadline, clock + kBlinkInterval);
}

TEST_F(CoreTest, ReplacingTheContentPutsTheCaretAtTheEnd) {
    run("type a;set hello");
    EXPECT_EQ(core.selected_range, (ByteRange{5, 5}));
    EXPECT_FALSE(core.selection_reversed);
    EXPECT_FALSE(core.undo());
    EXPECT_EQ(core.content.str(), "hello");
}

TEST_F(CoreTest, SnapshotsShareTheTextInsteadOfCopyingIt) {
    run("set abc");
    const SharedText before = core.content;
    type("d");
    ASSERT_EQ(core.undo_stack.size(), 1u);
    EXPECT_TRUE(core.undo_stack.back().content.shares_with(before));
    // The edit gave the content its own storage, so the text held by the undo entry stays as it
    // was.
    EXPECT_FALSE(core.content.shares_with(before));
}

TEST_F(CoreTest, SelectToKeepsTheAnchorAndSwapsWhenTheCaretCrossesIt) {
    struct Case {
        ByteRange start;
        bool reversed;
        std::size_t to;
        ByteRange want;
        bool want_reversed;
    };
    // The anchor is the end opposite the caret: the start normally, the end when reversed. From
    // 2..5 reversed the anchor is 5, so moving to 6 crosses it and gives 5..6, no longer reversed.
    const Case cases[] = {
        {{2, 5}, false, 1, {1, 2}, true},
        {{2, 5}, false, 4, {2, 4}, false},
        {{2, 5}, true, 6, {5, 6}, false},
        {{2, 5}, true, 3, {3, 5}, true},
    };
    for (const Case& c : cases) {
        run("set abcdefg");
        core.selected_range = c.start;
        core.selection_reversed = c.reversed;
        core.select_to(c.to);
        EXPECT_EQ(core.selected_range, c.want) << c.to;
        EXPECT_EQ(core.selection_reversed, c.want_reversed) << c.to;
    }
}

TEST_F(CoreTest, MovesCollapseSelectionsAndStepOverClusters) {
    run("set e\xCC\x81x yz");  // e + combining acute (one cluster), x, space, y, z
    core.move_to(0);
    core.move_right();
    EXPECT_EQ(core.cursor_offset(), 3u);
    core.move_left();
    EXPECT_EQ(core.cursor_offset(), 0u);
    core.move_left();
    EXPECT_EQ(core.cursor_offset(), 0u);

    // With 1..5 selected, a move goes to the selection's edge and does not step further: left
    // gives 1, right gives 5.
    core.move_to(1);
    core.select_to(5);
    core.move_left();
    EXPECT_EQ(core.selected_range, (ByteRange{1, 1}));
    core.select_to(5);
    core.move_right();
    EXPECT_EQ(core.selected_range, (ByteRange{5, 5}));

    core.word_right();
    EXPECT_EQ(core.cursor_offset(), 7u);
    core.word_right();
    EXPECT_EQ(core.cursor_offset(), 7u);
    core.word_left();
    EXPECT_EQ(core.cursor_offset(), 5u);
    core.select_word_left();
    // The word step from 5 stops at 4, so the space counts as a segment of its own.
    EXPECT_EQ(core.selected_range, (ByteRange{4, 5}));
    EXPECT_TRUE(core.selection_reversed);

    core.select_all();
    EXPECT_EQ(core.selected_range, (ByteRange{0, 7}));
    EXPECT_FALSE(core.selection_reversed);
}

TEST_F(CoreTest, Utf16MappingAroundACharacterOutsideTheBasicPlane) {
    run("set \xF0\x9F\x98\x80"
        "a");  // U+1F600 (4 bytes, 2 units), a
    struct ToUtf16 {
        std::size_t byte;
        std::size_t units;
    };
    // A byte offset inside the emoji counts as its end, so bytes 1 and 3 both give 2 units; an
    // offset past the text gives the full length, 3.
    for (const ToUtf16 c : {ToUtf16{0, 0}, {1, 2}, {3, 2}, {4, 2}, {5, 3}, {99, 3}})
        EXPECT_EQ(core.offset_to_utf16(c.byte), c.units) << c.byte;
    struct FromUtf16 {
        std::size_t a, b;
        ByteRange want;
    };
    // Unit 1 falls between the two halves of the surrogate pair and moves forward to byte 4, the
    // end of the character.
    for (const FromUtf16 c : {FromUtf16{1, 1, {4, 4}}, {0, 2, {0, 4}}, {2, 3, {4, 5}}, {0, 9, {0, 5}}})
        EXPECT_EQ(core.range_from_utf16(c.a, c.b), c.want) << c.a << ".." << c.b;

    // The returned range tells the caller what was really read: 1..3 starts inside the pair, so
    // the text is "a" and the range 2..3.
    const auto [text, actual] = core.text_for_range({1, 3});
    EXPECT_EQ(text, "a");
    EXPECT_EQ(actual, (ui::Utf16Range{2, 3}));
    const auto [all, whole] = core.text_for_range({0, 40});
    EXPECT_EQ(all,
              "\xF0\x9F\x98\x80"
              "a");
    EXPECT_EQ(whole, (ui::Utf16Range{0, 3}));
}

TEST_F(CoreTest, SanitizeRangeClampsToTheTextAndToCharacterBoundaries) {
    struct Case {
        const char* text;
        std::size_t s, e;
        ByteRange want;
    };
    // The start is clamped first and an end before it is raised to it, never swapped: 10..3 in six
    // bytes becomes 6..6. Offsets inside a character go down here, whereas the UTF-16 mapping
    // moves them up.
    const Case cases[] = {
        {"abcdef", 10, 3, {6, 6}},    {"abcdef", 2, 1, {2, 2}},     {"abcdef", 1, 4, {1, 4}},
        {"abcdef", 0, 99, {0, 6}},    {"a\xC3\xA9z", 2, 3, {1, 3}},  // inside é: lowered to its start
        {"a\xC3\xA9z", 1, 2, {1, 1}}, {"", 3, 5, {0, 0}},
    };
    for (const Case& c : cases) {
        run(std::string("set ") + c.text);
        EXPECT_EQ(core.sanitize_range(c.s, c.e), c.want) << c.text << " " << c.s << ".." << c.e;
    }
}

TEST_F(CoreTest, CompositionsMarkTheirTextAndNeverMerge) {
    run("set ab");
    const std::string ni = "\xE3\x81\xAB";  // U+306B
    // The selection is in UTF-16 units relative to the new text. Unit 1 is the end of this
    // one-unit, three-byte character, so the caret lands at 2 + 3 = 5.
    ASSERT_TRUE(core.apply_marked_edit(std::nullopt, ni, ui::Utf16Range{1, 1}));
    EXPECT_EQ(core.marked_range, (ByteRange{2, 5}));
    EXPECT_EQ(core.selected_range, (ByteRange{5, 5}));

    // A second composition step replaces the marked text; the selection is placed inside the new text.
    ASSERT_TRUE(core.apply_marked_edit(std::nullopt, "xy", ui::Utf16Range{1, 1}));
    EXPECT_EQ(core.content.str(), "abxy");
    EXPECT_EQ(core.marked_range, (ByteRange{2, 4}));
    EXPECT_EQ(core.selected_range, (ByteRange{3, 3}));

    // The commit replaces the marked text and ends the composition.
    EXPECT_TRUE(type("z"));
    EXPECT_EQ(core.content.str(), "abz");
    EXPECT_FALSE(core.marked_range);
    EXPECT_EQ(core.pending_history->kind, EditKind::Replace);
    // Each composition step and the commit has its own undo entry, and "set ab" dropped whatever
    // came before.
    EXPECT_EQ(undo_all(), (std::vector<std::string>{"abxy", "ab" + ni, "ab"}));

    // An empty composition removes the marked text and leaves no marked range.
    run("set ab");
    ASSERT_TRUE(core.apply_marked_edit(std::nullopt, "q", std::nullopt));
    ASSERT_TRUE(core.apply_marked_edit(std::nullopt, "", std::nullopt));
    EXPECT_EQ(core.content.str(), "ab");
    EXPECT_FALSE(core.marked_range);
    EXPECT_EQ(core.selected_range, (ByteRange{2, 2}));
}

}  // namespace
}  // namespace ui_primitives::text_input_core
