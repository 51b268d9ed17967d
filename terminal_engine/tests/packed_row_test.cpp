// History rows are packed as they leave the screen: whatever reads them must get back the very cells that left.

#include "terminal_engine/packed_row.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace terminal_engine::testing {
namespace {

Cell plain(char32_t ch) {
    Cell c;
    c.ch = ch;
    return c;
}

Row row_of(std::vector<Cell> cells) {
    Row row;
    row.cells = std::move(cells);
    return row;
}

// Every look a cell can have, one per cell, on text and on blanks.
Row every_look() {
    std::vector<Cell> cells;
    for (std::uint16_t bit = 0; bit < 12; ++bit) {
        Cell c = plain(static_cast<char32_t>(U'a' + bit));
        c.flags = static_cast<std::uint16_t>(1u << bit);
        cells.push_back(c);
    }
    Cell c = plain(U'n');
    c.fg = Color::make_named(named::kDimBlack + 3);
    c.bg = Color::make_named(named::kCursor);
    cells.push_back(c);
    c = plain(U'i');
    c.fg = Color::make_indexed(196);
    c.bg = Color::make_indexed(0);
    cells.push_back(c);
    c = plain(U'r');
    c.fg = Color::make_rgb(Rgb{1, 2, 3});
    c.bg = Color::make_rgb(Rgb{255, 254, 253});
    cells.push_back(c);
    c = plain(U'o');
    c.decorations = decoration::kOverline | decoration::kUnderlineColor;
    c.underline_color = 201;
    c.flags = flag::kUndercurl | flag::kBold | flag::kInverse;
    cells.push_back(c);
    c = plain(U' ');
    c.bg = Color::make_indexed(4);  // a blank with a colour is kept as it is
    cells.push_back(c);
    c = plain(U' ');
    c.flags = flag::kUnderline;
    cells.push_back(c);
    cells.push_back(plain(U' '));
    return row_of(std::move(cells));
}

// Wide characters with their spacers (same look as the character), one cut from its spacer, a placeholder for a wide
// character that moved to the next line and the wrap flag.
Row wide_characters() {
    std::vector<Cell> cells;
    Cell pen;
    pen.fg = Color::make_indexed(2);
    for (char32_t ch : {U'界', U'🙂'}) {
        Cell wide = pen;
        wide.ch = ch;
        wide.flags = flag::kWideChar;
        Cell spacer = pen;
        spacer.flags = flag::kWideCharSpacer;
        cells.push_back(wide);
        cells.push_back(spacer);
    }
    Cell lone = plain(U'字');
    lone.flags = flag::kWideChar;
    cells.push_back(lone);
    cells.push_back(plain(U'x'));
    Cell placeholder;
    placeholder.flags = flag::kLeadingWideCharSpacer | flag::kWrapline;
    cells.push_back(placeholder);
    return row_of(std::move(cells));
}

// Combining marks on several columns, in the order they were attached (not sorted), one of them on a blank.
Row combining_characters() {
    Row row = row_of({plain(U'e'), plain(U'a'), plain(U'n'), plain(U' '), plain(U' ')});
    row.push_zero_width(2, U'\u0303');
    row.push_zero_width(0, U'\u0301');
    row.push_zero_width(0, U'\u0327');
    row.push_zero_width(3, U'\u20dd');
    return row;
}

TEST(PackedRow, UnpacksToTheCellsThatWerePacked) {
    std::vector<Cell> odd_characters = {plain(0),          plain(U'\x7f'), plain(0xd800), plain(0x10ffff),
                                        plain(0xffffffff), plain(0),       plain(U' ')};
    Cell cleared;
    cleared.bg = Color::make_rgb(Rgb{10, 20, 30});
    Row colored_tail = row_of({plain(U'$'), cleared, cleared, cleared});
    Row only_blanks(6, Cell{});
    Row wrapped_text = row_of({plain(U'a'), plain(U'b')});
    wrapped_text.set_wrapped(true);
    const struct {
        const char* name;
        Row row;
    } cases[] = {
        {"every look", every_look()},
        {"wide characters", wide_characters()},
        {"combining characters", combining_characters()},
        {"blank tail with a colour", colored_tail},
        {"blanks only", only_blanks},
        {"no columns", Row{}},
        {"wrapped", wrapped_text},
        {"characters outside plain text", row_of(odd_characters)},
        // U+1020's code ends in the byte of a space: it is not one of the spaces dropped at the end.
        {"a code ending in a space's byte", row_of({plain(U'a'), plain(U'\u1020')})},
        {"the same before blanks", row_of({plain(U'\u1020'), plain(U' '), plain(U' '), plain(U' ')})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedRow packed(c.row);
        EXPECT_EQ(packed.columns(), c.row.size());
        // Unpacked into a fresh row and into one that held something else.
        Row fresh;
        packed.unpack(fresh);
        EXPECT_EQ(fresh.cells, c.row.cells);
        EXPECT_EQ(fresh.zero_width, c.row.zero_width);
        Row reused = every_look();
        reused.push_zero_width(1, U'\u0308');
        packed.unpack(reused);
        EXPECT_EQ(reused.cells, c.row.cells);
        EXPECT_EQ(reused.zero_width, c.row.zero_width);
    }
}

TEST(PackedRow, PlainTextTakesAboutAByteACharacter) {
    const std::string text = "the quick brown fox jumps over the lazy dog 0123456789";
    Row row(200, Cell{});
    for (std::size_t i = 0; i < text.size(); ++i) row[i].ch = static_cast<char32_t>(text[i]);
    EXPECT_LE(PackedRow(row).heap_bytes(), text.size() + 16);

    Cell green;
    green.fg = Color::make_indexed(2);
    for (std::size_t i = 0; i < text.size(); ++i) row[i].take_pen(green);
    EXPECT_LE(PackedRow(row).heap_bytes(), text.size() + 24);
}

TEST(PackedRow, RepackingReusesABufferOfAboutTheRightSize) {
    Row long_text(200, plain(U'z'));
    PackedRow packed(long_text);
    const std::size_t before = packed.heap_bytes();
    long_text[7].ch = U'y';
    packed.pack(long_text);
    EXPECT_EQ(packed.heap_bytes(), before);
    // A much smaller row does not keep the large buffer.
    packed.pack(Row(3, Cell{}));
    EXPECT_LT(packed.heap_bytes(), before);
    Row back;
    packed.unpack(back);
    EXPECT_EQ(back.cells, Row(3, Cell{}).cells);
}

// Lines that scroll into history read back as they stood on the screen, through every reader's way in.
TEST(PackedHistory, ScrolledLinesReadBackCellForCell) {
    Config config;
    config.scrolling_history = 50;
    TestTerm t(12, 8, config);
    t.feed("\x1b[1;31;44mred\x1b[0m \x1b[3;4:3;58:5:200mcurl\x1b[0m\r\n");
    t.feed("界🙂e\xcc\x81n\xcc\x83\x1b[53mover\x1b[0m\r\n");
    t.feed("\x1b[48;2;1;2;3m\x1b[Kcolored tail\x1b[0m");  // a full line: the cursor waits at its end
    t.feed("\r\nabcdefghijk界\r\n");                      // the wide character moves to the next line
    t.feed("\x1b[7;9mend\x1b[0m");
    std::vector<Row> on_screen;
    for (std::int32_t line = 0; line < 6; ++line) on_screen.push_back(t.term.grid()[line]);

    t.feed(std::string(8, '\n'));
    ASSERT_EQ(t.term.grid().history_size(), 6u);
    for (std::int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Row& row = t.term.grid()[-6 + i];
        EXPECT_EQ(row.cells, on_screen[static_cast<std::size_t>(i)].cells);
        EXPECT_EQ(row.zero_width, on_screen[static_cast<std::size_t>(i)].zero_width);
    }
    EXPECT_EQ(t.line(-5), "界🙂e\xcc\x81n\xcc\x83over");
    EXPECT_TRUE(t.term.grid()[-3].wrapped());

    // Scrolled back, the text and the selection read the packed lines.
    t.term.scroll_display(6);
    t.term.selection = Selection(SelectionType::Lines, Point{-5, 0}, Side::Left);
    EXPECT_EQ(t.term.selection_text(), "界🙂e\xcc\x81n\xcc\x83over\n");
}

// A wide character that wrapped onto the top screen line, overwritten after the line it wrapped from went into
// history: the placeholder left there stops being one, in history too.
TEST(PackedHistory, OverwritingAWrappedWideCharacterEditsTheHistoryLineBefore) {
    TestTerm t(5, 2);
    t.feed("abcd界\r\n");
    ASSERT_EQ(t.term.grid().history_size(), 1u);
    ASSERT_TRUE(t.term.grid()[-1][4].has(flag::kLeadingWideCharSpacer));
    t.feed("\x1b[1;1Hx");
    EXPECT_FALSE(t.term.grid()[-1][4].has(flag::kLeadingWideCharSpacer));
    EXPECT_EQ(t.line(-1), "abcd");
    EXPECT_EQ(t.line(0), "x");
}

}  // namespace
}  // namespace terminal_engine::testing
