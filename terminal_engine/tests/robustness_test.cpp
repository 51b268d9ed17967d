// Arbitrary input never breaks the grid: seeded random byte streams and escape-sequence soup run through the same
// driver as the fuzzer, with the grid's invariants checked after every step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine_driver.hpp"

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
