// Grapheme clusters against the Unicode test file, the ASCII shortcuts against ICU on every short ASCII text, and
// the word rules of the editing widgets as one table.

#include "ui_primitives/text_utils/segmentation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane_core/lib/encoding.hpp"
#include "ui_primitives/text_utils/words.hpp"

namespace ui_primitives::text_utils {
namespace {

// Compares cluster boundaries, word ranges and deletion ranges with expected UTF-8 byte offsets
// from three sources: a data file, ICU and a table written by hand. read_grapheme_cases turns each
// data line into a text and its cluster starts, and the first test checks the full list, the count
// and caret steps in both directions against them. The second test generates its own texts and
// takes the ICU functions in detail as the reference for the public ones. The last test sends each
// table row to one of three word functions, chosen by its op.
struct BreakCase {
    std::string text;
    // Byte offsets into text, ascending. "÷ 0020 × 0308 ÷" gives a text of three bytes (one for
    // the space, two for U+0308) and the starts {0}.
    std::vector<std::size_t> starts;  // cluster starts, without the text's end
    std::string line;
};

// "÷ 0020 × 0308 ÷ # ..." : code points with the break opportunity (÷) or none (×) between them.
std::vector<BreakCase> read_grapheme_cases(const char* path) {
    std::vector<BreakCase> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find returns npos and substr keeps the whole line.
        const std::string rule = line.substr(0, line.find('#'));
        // Blank lines and lines holding only a comment would otherwise add a case with an empty
        // text.
        if (rule.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream words(rule);
        BreakCase c;
        c.line = line;
        std::string word;
        bool break_before = false;
        while (words >> word) {
            if (word == "\xC3\xB7") {
                break_before = true;
            } else if (word == "\xC3\x97") {
                break_before = false;
            } else {
                // The mark before a code point decides whether its offset, the size of the text so
                // far, is a start. The closing ÷ sets the flag too, but no code point follows it,
                // so the text's end is not recorded: "÷ 0020 ÷ 0020 ÷" gives {0, 1}.
                if (break_before) c.starts.push_back(c.text.size());
                quorvane_core::append_utf8(c.text, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
            }
        }
        out.push_back(std::move(c));
    }
    return out;
}

TEST(Graphemes, FollowTheUnicodeTestFileStepByStep) {
    const std::vector<BreakCase> cases = read_grapheme_cases("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    // A file that can't be opened yields no cases, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(cases.size(), 500u) << "GraphemeBreakTest.txt (Debian unicode-data) is missing or unreadable";
    for (const BreakCase& c : cases) {
        EXPECT_EQ(grapheme_starts(c.text), c.starts) << c.line;
        EXPECT_EQ(grapheme_count(c.text), c.starts.size()) << c.line;
        // Caret steps right from 0 and back from the end visit exactly the cluster starts.
        std::vector<std::size_t> forward;
        // Ends only if the steps keep moving past o. The end offset itself is not recorded, which
        // matches c.starts.
        for (std::size_t o = 0; o < c.text.size(); o = next_grapheme_boundary(c.text, o)) forward.push_back(o);
        EXPECT_EQ(forward, c.starts) << c.line;
        std::vector<std::size_t> backward;
        // Records the offset each step lands on, inserted in front so that the list comes out
        // ascending like c.starts.
        for (std::size_t o = c.text.size(); o > 0;) {
            o = previous_grapheme_boundary(c.text, o);
            backward.insert(backward.begin(), o);
        }
        EXPECT_EQ(backward, c.starts) << c.line;
    }
}

// Every ASCII text of up to four characters over an alphabet holding each word-break class of ASCII: the short
// path must segment exactly as ICU does.
TEST(Segmentation, AsciiShortcutsAgreeWithIcu) {
    // Holds both \r and \n, because that pair forms one cluster. Sixteen characters give 1 + 16 +
    // 256 + 4096 + 65536 = 69905 texts, so a longer alphabet or a greater length soon makes the
    // test slow.
    const std::string alphabet = "aZ09_ .':,;\t\r\n-\"";
    std::vector<std::string> texts = {""};
    std::vector<std::string> layer = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const std::string& prefix : layer)
            for (char c : alphabet) next.push_back(prefix + c);
        texts.insert(texts.end(), next.begin(), next.end());
        // Moved only after the copy into texts; this layer supplies the prefixes for the next
        // length.
        layer = std::move(next);
    }
    int word_mismatches = 0;
    int grapheme_mismatches = 0;
    for (const std::string& t : texts) {
        // The counter rises only on a mismatch and goes on past five, while messages stop there,
        // so a broad failure doesn't flood the log.
        if (word_ranges(t) != detail::word_ranges_icu(t) && ++word_mismatches <= 5)
            ADD_FAILURE() << "words of [" << t << "]";
        if (grapheme_starts(t) != detail::grapheme_starts_icu(t) && ++grapheme_mismatches <= 5)
            ADD_FAILURE() << "graphemes of [" << t << "]";
        // Goes one past the end, where the answer must still be the text's size, and also tries
        // offsets inside a cluster.
        for (std::size_t o = 0; o <= t.size() + 1; ++o) {
            const auto starts = detail::grapheme_starts_icu(t);
            // The expected step is the first start strictly after o, or the size if there is none.
            // For "a\r\nb" the starts are 0, 1 and 3: from 2, inside the pair, the step goes to 3,
            // and from 3 to 4.
            std::size_t want_next = t.size();
            for (std::size_t s : starts)
                if (s > o) {
                    want_next = s;
                    break;
                }
            if (next_grapheme_boundary(t, o) != want_next && ++grapheme_mismatches <= 5)
                ADD_FAILURE() << "next boundary of [" << t << "] at " << o;
        }
    }
    EXPECT_EQ(word_mismatches, 0);
    EXPECT_EQ(grapheme_mismatches, 0);
}

TEST(Words, WhatTheWordCommandsAndDoubleClicksTake) {
    enum Op { At, Forward, Backspace };
    struct Case {
        const char* what;
        Op op;
        std::string text;
        std::size_t offset;
        // Half-open byte range, or nullopt where there is nothing to delete.
        std::optional<ByteRange> want;
    };
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                // two regional indicators
    // 4 + 3 + 4 = 11 bytes, so behind an "a" the cluster covers 1..12.
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
    // Some literals are split after a hex escape because the next letter, e or b, is itself a hex
    // digit and would be read as part of the escape.
    const Case cases[] = {
        {"inside a word", At, "foo bar", 1, ByteRange{0, 3}},
        {"on the space: both at distance 1, the earlier wins", At, "foo bar", 3, ByteRange{0, 3}},
        {"start of the second word", At, "foo bar", 5, ByteRange{4, 7}},
        {"nearer word after two spaces", At, "foo  bar", 4, ByteRange{5, 8}},
        {"only spaces: the whole text", At, "   ", 1, ByteRange{0, 3}},
        {"only punctuation: the whole text", At, "-+!", 0, ByteRange{0, 3}},
        {"past the end: the last word", At, "foo bar", 40, ByteRange{4, 7}},
        {"empty text", At, "", 0, ByteRange{0, 0}},
        {"an apostrophe between letters joins", At, "don't stop", 1, ByteRange{0, 5}},
        {"a full stop between letters joins", At, "e.g. x", 0, ByteRange{0, 3}},
        {"digits with a comma join", At, "1,000 x", 2, ByteRange{0, 5}},
        {"non-ASCII letters", At,
         "gr\xC3\xBC\xC3\x9F"
         "e dich",
         2, ByteRange{0, 7}},
        {"forward before the space: the space alone", Forward, "foo bar", 3, ByteRange{3, 4}},
        {"forward at the word after it", Forward, "foo bar", 4, ByteRange{4, 7}},
        {"forward in the middle of a word", Forward, "hello", 2, ByteRange{2, 5}},
        {"forward on punctuation: one grapheme", Forward, "a,b", 1, ByteRange{1, 2}},
        {"forward at the end: none", Forward, "abc", 3, std::nullopt},
        {"forward over a flag: one cluster", Forward, flag + "a", 0, ByteRange{0, 8}},
        {"forward over a unicode space run", Forward,
         "a\xE3\x80\x80\xC2\xA0"
         "b",
         1, ByteRange{1, 6}},
        {"backspace after two spaces: the spaces alone", Backspace, "foo  ", 5, ByteRange{3, 5}},
        {"backspace after the word", Backspace, "foo", 3, ByteRange{0, 3}},
        {"backspace in the middle of a word", Backspace, "hello", 3, ByteRange{0, 3}},
        {"backspace after a comma: the comma alone", Backspace, "foo,", 4, ByteRange{3, 4}},
        {"backspace at 0: none", Backspace, "foo", 0, std::nullopt},
        {"backspace over a joined emoji: the whole cluster", Backspace, "a" + family, 12, ByteRange{1, 12}},
    };
    for (const Case& c : cases) {
        std::optional<ByteRange> got;
        switch (c.op) {
            case At:
                got = unicode_word_utf8_range_at(c.text, c.offset);
                break;
            case Forward:
                got = word_forward_deletion_range(c.text, c.offset);
                break;
            case Backspace:
                got = word_backspace_deletion_range(c.text, c.offset);
                break;
        }
        // Must be an ASSERT: it guards the dereference of c.want below. It also ends the test, so
        // the rows after a failing one are not run.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(*got, *c.want) << c.what << ": got " << got->start << ".." << got->end;
        }
    }
}

}  // namespace
}  // namespace ui_primitives::text_utils
