/*
 * Runs the text helpers over tables of inputs and expected results: white space, splitting,
 * cutting for the log, case mapping and the program name taken from SHELL. Two kinds of case
 * mapping stand side by side, one that touches ASCII letters alone and one with the full Unicode
 * mappings, which can change the length of a text. Several tables hold ill-formed UTF-8; it has to
 * come through unchanged, except in the SHELL lookup, where it yields no name. The tests share no
 * state, and their loops use EXPECT, so a failing row is reported and the rows after it still run.
 */
#include "quorvane_core/lib/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane_core {
namespace {

TEST(TrimTest, UnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"nothing to trim", "a b", "a b"},
        {"empty", "", ""},
        {"ASCII white space", " \t\n\v\f\ra b\r\n", "a b"},
        {"only white space", " \u3000\t", ""},
        {"next line and no-break space", "\u0085\u00a0x\u00a0", "x"},
        {"ogham space mark", "\u1680x\u1680", "x"},
        {"narrow no-break space", "\u202fx\u202f", "x"},
        {"medium mathematical space", "\u205fx\u205f", "x"},
        {"en quad to hair space", "\u2000\u200ax\u2005", "x"},
        {"line and paragraph separators", "\u2028x\u2029", "x"},
        {"ideographic space", "\u3000x\u3000", "x"},
        {"inner white space stays", " a\u00a0\u3000b ", "a\u00a0\u3000b"},
        {"zero width space is not white space", "\u200bx\u200b", "\u200bx\u200b"},
        {"byte order mark is not white space", "\ufeffx", "\ufeffx"},
        {"invalid bytes are kept", " \xa0x\xc2 ", "\xa0x\xc2"},
        {"only ASCII white space", "   ", ""},
        {"a shell path", " \t\n\r\v\f /bin/bash \t", "/bin/bash"},
        {"a font name", "\u00a0Inter\u0085", "Inter"},
        {"the rest of White_Space", "\u1680\u2000\u200a x \u2028\u2029\u202f\u205f\u3000", "x"},
        {"a stray continuation byte alone", " \xa0 ", "\xa0"},
        {"a cut sequence alone", "\xc2", "\xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.text), c.trimmed) << c.name;
        // Ties the two helpers together: a text is blank exactly when trimming leaves nothing. The
        // empty text is blank, a lone ill-formed byte is not.
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.name;
    }
}

TEST(SplitAtWhiteSpaceTest, WordsBetweenRunsOfUnicodeWhiteSpace) {
    struct Case {
        const char* name;
        std::string text;
        // These views point at string literals, which live as long as the program. The row keeps
        // its text as a string, so views into that stay valid through the comparison too.
        std::vector<std::string_view> words;
    };
    // A run of separators counts as one, and runs at the ends add no empty words: "  idle \t\n
    // timeout " gives two words, not more. Blank text gives an empty list, not a list with one
    // empty word.
    const Case cases[] = {
        {"empty", "", {}},
        {"only white space", " \t\u3000 ", {}},
        {"one word", "font", {"font"}},
        {"runs and ends", "  idle \t\n timeout ", {"idle", "timeout"}},
        {"non-ASCII separators", "ssh\u00a0server\u3000x", {"ssh", "server", "x"}},
        {"zero width space joins", "a\u200bb c", {"a\u200bb", "c"}},
        {"invalid bytes are word bytes", "\xa0 b\xc2", {"\xa0", "b\xc2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_at_white_space(c.text), c.words) << c.name;
    }
}

TEST(WhiteSpaceTest, IsUnicodeWhiteSpace) {
    // Ranges are checked at their ends, 0x09 to 0x0d and 0x2000 to 0x200a, and the code points
    // that stand alone one by one.
    for (char32_t c : {0x09u, 0x0au, 0x0du, 0x20u, 0x85u, 0xa0u, 0x1680u, 0x2000u, 0x200au, 0x2028u, 0x2029u, 0x202fu,
                       0x205fu, 0x3000u})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    // 0x08, 0x0e and 0x200b lie directly beside those ranges and catch a bound that is off by one.
    // 0xffffffff is far above the last code point, 0x10ffff, and must simply answer no.
    for (char32_t c : {U'\x08', U'\x0e', U'\u200b', U'\u180e', U'\ufeff', U'a', char32_t{0xffffffff}})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(TruncateForLogTest, TrimsAndCutsAt200Characters) {
    std::string accented_201;
    // The two bytes are one character, so the text has 201 characters in 402 bytes. The first 400
    // bytes below are then exactly 200 characters, and a limit counted in bytes would cut far too
    // early.
    for (int i = 0; i < 201; ++i) accented_201 += "\xc3\xa9";
    const std::string accented_200 = accented_201.substr(0, 400);
    struct Case {
        const char* name;
        std::string text;
        std::string logged;
    };
    // The limit is on the kept text, not on the result: 200 characters pass unmarked, while 201
    // become 200 plus three dots, 203 in all. The last row has 204 characters with its spaces, but
    // 200 once trimmed, so it gets no dots.
    const Case cases[] = {
        {"trimmed", "  short \n", "short"},
        {"200 ASCII characters kept", std::string(200, 'a'), std::string(200, 'a')},
        {"201 ASCII characters cut", std::string(201, 'a'), std::string(200, 'a') + "..."},
        {"200 two-byte characters kept", accented_200, accented_200},
        {"201 two-byte characters cut on a character", accented_201, accented_200 + "..."},
        {"trimmed before counting", "  " + std::string(200, 'b') + "  ", std::string(200, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_for_log(c.text), c.logged) << c.name;
}

// Only ASCII letters change case: bytes of other characters are compared and kept as they are.
TEST(AsciiCaseTest, LowersAndComparesOnlyAsciiLetters) {
    EXPECT_EQ(to_ascii_lower("HTTPS://Host.EXAMPLE:80/"), "https://host.example:80/");
    EXPECT_EQ(to_ascii_lower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");  // "ÉTÉ": only the T
    struct Case {
        std::string a, b;
        bool equal;
    };
    // Upper and lower case ASCII letters differ by the bit 0x20, but so do "@" and "`", and the
    // last bytes of \xc3\x89 and \xc3\xa9. Ignoring that bit in every byte would call those pairs
    // equal. The characters @ [ ` { are the direct neighbours of A to Z and a to z.
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"UTF-8", "utf-8", true},
        {"", "", true},
        {"utf8", "utf-8", false},
        {"a", "b", false},
        {"\xc3\x89", "\xc3\xa9", false},
        {"@[`{", "@[`{", true},
        {"@", "`", false},
        {"Z", "z", true},
    };
    for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_TRUE(starts_with_ignoring_ascii_case("URN:UUID:0191", "urn:uuid:"));
    // The text has 6 characters and the prefix 9: a text that ends inside the prefix is no match,
    // although everything it has agrees.
    EXPECT_FALSE(starts_with_ignoring_ascii_case("urn:uu", "urn:uuid:"));
}

TEST(CurrentProcessTest, ProgramNameOfTheShell) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> name;
    };
    // The name is the last part of the path, after trailing slashes and a trailing "." are
    // dropped, so "/usr/bin/zsh/." still gives zsh. A path ending in ".." is not resolved to its
    // parent: it gives no name, like a root, an empty value or a name that is not valid UTF-8.
    const Case cases[] = {
        {{{"SHELL", "/usr/bin/zsh"}}, "zsh"},
        {{{"SHELL", "/opt/homebrew/bin/fish"}}, "fish"},
        {{{"SHELL", "fish"}}, "fish"},
        {{{"SHELL", "/usr/bin/zsh/"}}, "zsh"},
        {{{"SHELL", "/usr/bin/zsh//"}}, "zsh"},
        {{{"SHELL", "/usr/bin/zsh/."}}, "zsh"},
        {{{"SHELL", "./zsh"}}, "zsh"},
        {{{"SHELL", "/usr/bin/\xc3\xa9sh"}}, "\xc3\xa9sh"},
        {{{"SHELL", "/usr/bin/.."}}, std::nullopt},
        {{{"SHELL", "/bin/.."}}, std::nullopt},
        {{{"SHELL", ".."}}, std::nullopt},
        {{{"SHELL", "."}}, std::nullopt},
        {{{"SHELL", "/"}}, std::nullopt},
        {{{"SHELL", ""}}, std::nullopt},
        {{{"SHELL", "/usr/bin/\xffsh"}}, std::nullopt},
        {{{"HOME", "/root"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto shell = c.environment.find("SHELL");
        // The environment is passed in as a map, so the result does not depend on the shell of
        // whoever runs the test. The message must look for the missing entry first, because the
        // last two rows have no SHELL to print.
        EXPECT_EQ(current_process_from_env(c.environment), c.name)
            << (shell == c.environment.end() ? "<no SHELL>" : shell->second);
    }
}

TEST(TextTest, LowerCasesWithTheFullUnicodeMappings) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    // Mapping one character at a time is not enough: the same U+03A3 becomes U+03C2 at the end of
    // a word and U+03C3 when it stands alone.
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"Open Settings", "open settings"},
             {"\u00c9T\u00c9", "\u00e9t\u00e9"},                        // ÉTÉ
             {"\u0130stanbul", "i\u0307stanbul"},                       // İ: one-to-many, the text grows by a byte
             {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // ΟΔΟΣ: final sigma
             {"\u03a3", "\u03c3"},                                      // a lone sigma is not final
             {"Stra\u00dfe", "stra\u00dfe"},                            // ß stays (lower case already)
             {"\xff\xfe", "\xff\xfe"},                                  // ill-formed bytes pass through
         }) {
        EXPECT_EQ(to_lower_full(c.text), c.lowered) << c.text;
    }
}

TEST(TextTest, UpperCasesWithTheFullUnicodeMappings) {
    // Upper-casing cannot be undone by lower-casing: "SS" would come back as "ss", and both sigmas
    // share one capital.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc-1", "ABC-1"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9"},  // été
        {"\u00df", "SS"},                    // ß: one character becomes two
        {"\u03c3\u03c2", "\u03a3\u03a3"},    // both sigmas
    };
    for (const auto& [text, upper] : cases) {
        EXPECT_EQ(to_upper_full(text), upper) << text;
    }
}

}  // namespace
}  // namespace quorvane_core
