// Arbitrary input never breaks the grid: seeded random byte streams and escape-sequence soup run through the same
// driver as the fuzzer, with the grid's invariants checked after every step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine_driver.hpp"
#include "support.hpp"

namespace terminal_engine::testing {
namespace {

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Mostly well-formed pieces, so the random walk reaches deep into the sequence handlers.
std::vector<std::uint8_t> sequence_soup(std::mt19937& rng, std::size_t pieces) {
    static const char* const parts[] = {
        "\x1b[",
        "\x1b[?",
        "\x1b]",
        "\x1bP",
        "\x1b",
        ";",
        ":",
        "0",
        "1",
        "2",
        "5",
        "9",
        "38",
        "48",
        "2026",
        "1049",
        "h",
        "l",
        "m",
        "H",
        "J",
        "K",
        "L",
        "M",
        "P",
        "@",
        "X",
        "r",
        "S",
        "T",
        "b",
        "u",
        ">",
        "<",
        "=",
        "$p",
        " q",
        "\x07",
        "\x1b\\",
        "\r",
        "\n",
        "\t",
        "\b",
        "abc",
        "\xe4\xb8\xad",
        "\xcc\x81",
        "\xf0\x9f\x98\x80",
        "\xff",
        "4;1;?",
        "52;c;aGk=",
        "\x1b(0",
        "\x1b(B",
        "\x0e",
        "\x0f",
        "\x1b#8",
        "\x1b"
        "c",
        "\x1bM",
        "\x1b"
        "7",
        "\x1b"
        "8",
        "\x18",
    };
    std::vector<std::uint8_t> out;
    std::uniform_int_distribution<std::size_t> pick(0, std::size(parts) - 1);
    for (std::size_t i = 0; i < pieces; ++i)
        for (const char* p = parts[pick(rng)]; *p; ++p) out.push_back(static_cast<std::uint8_t>(*p));
    return out;
}

TEST(Robustness, RandomBytesKeepTheGridConsistent) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        const auto data = random_bytes(rng, 2000);
        const auto broken = fuzz::exercise(data);
        ASSERT_FALSE(broken.has_value()) << "seed " << seed << ": " << *broken;
    }
}

TEST(Robustness, SequenceSoupKeepsTheGridConsistent) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        auto data = sequence_soup(rng, 1500);
        // The driver reads sizes and options from the first bytes and operations from the chunk headers.
        const std::uint8_t header[] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                       static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        data.insert(data.begin(), std::begin(header), std::end(header));
        const auto broken = fuzz::exercise(data);
        ASSERT_FALSE(broken.has_value()) << "seed " << seed << ": " << *broken;
    }
}

// Text is laid down a row's stretch at a time when a whole run arrives in one read, and a character at a time when
// the reads split it; both must leave the same cells. Small screens put wide characters against the right edge,
// over halves of other wide pairs and under combining marks, in every mode the stretch path steps aside for.
TEST(Robustness, TextReadWholeOrByteByByteLeavesTheSameGrid) {
    static const char* const parts[] = {
        "a",
        "xyz",
        "\xe4\xb8\xad",
        "\xe6\x96\x87\xe5\xad\x97",
        "\xf0\x9f\x98\x80",
        "\xc3\xa9",
        "\xce\xa9",
        "\xcc\x81",
        "e\xcc\x81",
        "\xe2\x80\x8b",
        "\r",
        "\n",
        "\b",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?7l",
        "\x1b[?7h",
        "\x1b(0q",
        "\x1b(B",
        "\x1b[31m",
        "\x1b[m",
        "\x1b[2@",
        "\x1b[P",
        "\x1b[3;1r",
        "\x1b[r",
    };
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        const std::size_t columns = 2 + rng() % 9;
        const std::size_t lines = 2 + rng() % 4;
        std::string text;
        for (int i = 0; i < 300; ++i) {
            if (rng() % 6 == 0) {
                text += "\x1b[" + std::to_string(1 + rng() % lines) + ";" + std::to_string(1 + rng() % columns) + "H";
            } else {
                text += parts[rng() % std::size(parts)];
            }
        }
        Config config;
        config.scrolling_history = 20;
        TestTerm whole(columns, lines, config);
        TestTerm split(columns, lines, config);
        whole.feed(text);
        for (char c : text) split.feed(std::string_view(&c, 1));
        const Grid& a = whole.term.grid();
        const Grid& b = split.term.grid();
        ASSERT_EQ(a.topmost_line(), b.topmost_line()) << "seed " << seed;
        for (std::int32_t line = a.topmost_line(); line <= a.bottommost_line(); ++line) {
            ASSERT_TRUE(a[line].cells == b[line].cells)
                << "seed " << seed << " line " << line << ": \"" << line_text(a, line) << "\" against \""
                << line_text(b, line) << "\"";
            ASSERT_EQ(a[line].zero_width, b[line].zero_width) << "seed " << seed << " line " << line;
        }
        EXPECT_EQ(whole.cursor(), split.cursor()) << "seed " << seed;
        EXPECT_EQ(a.cursor.input_needs_wrap, b.cursor.input_needs_wrap) << "seed " << seed;
    }
}

// Inputs the fuzzer once broke the grid with, minimised; each file is one driver input.
TEST(Robustness, FuzzerRegressionsKeepTheGridConsistent) {
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUORVANE_ENGINE_REGRESSIONS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto broken = fuzz::exercise(data);
        EXPECT_FALSE(broken.has_value()) << entry.path().filename() << ": " << *broken;
        ++replayed;
    }
    EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace terminal_engine::testing
