#include "support.hpp"

#include "quorvane_core/utf8/utf8.hpp"

namespace terminal_engine::testing {

std::string to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) quorvane_core::append_utf8(out, c);
    return out;
}

std::string line_text(const Grid& grid, std::int32_t line) {
    const Row& row = grid[line];
    std::u32string text;
    for (std::size_t col = 0; col < row.size(); ++col) {
        const Cell& c = row[col];
        if (c.has(flag::kWideCharSpacer | flag::kLeadingWideCharSpacer)) continue;
        // An untouched cell holds 0 and counts as a blank, so it pads inside a line and is cut at
        // its end.
        text.push_back(c.ch == 0 ? U' ' : c.ch);
        text += row.zero_width_at(col);
    }
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return to_utf8(text);
}

// The Recorder gets the same vector that the tests read; events is declared before term, so it
// exists by then. Sizes must fit 16 bits.
TestTerm::TestTerm(std::size_t columns, std::size_t lines, Config config,
                   std::function<Processor::Clock::time_point()> now, std::size_t string_cap)
    : term(std::move(config),
           TerminalSize{0, 0, static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(lines)},
           std::make_unique<Recorder>(events)),
      processor(std::move(now), string_cap) {}

std::vector<std::string> TestTerm::screen() const {
    std::vector<std::string> out;
    for (std::int32_t line = 0; line < static_cast<std::int32_t>(term.screen_lines()); ++line)
        out.push_back(line_text(term.grid(), line));
    return out;
}

std::string TestTerm::replies() const {
    std::string out;
    for (const auto& e : *events)
        if (const auto* w = std::get_if<event::PtyWrite>(&e)) out += w->text;
    return out;
}

}  // namespace terminal_engine::testing
