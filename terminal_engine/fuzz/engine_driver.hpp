/*
 * Decodes the input into a small terminal and a series of steps: four header bytes set its size,
 * history cap and keyboard option, then each step feeds one chunk to the parser and may run one
 * group of owner operations. The same Term and Processor live through all steps, so each step acts
 * on what the earlier ones left. The grid check reads the Term after each step, and its first
 * message ends the run and goes back to the caller. An empty result means that nothing broke or
 * that the input was shorter than the header.
 */
#pragma once
// Drives the engine with arbitrary bytes: the stream is cut into chunks, and between chunks the owner's operations
// (resize, selection, display scrolling, damage, ending a synchronized update) run on the state the bytes left.
// After every step the grid's invariants are checked. Shared by the libFuzzer target and the unit tests.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine::fuzz {

// Answers every request the way an owner would, so the reply formatters run too.
class AnsweringListener final : public EventListener {
public:
    void send_event(Event event) override {
        if (auto* c = std::get_if<event::ColorRequest>(&event))
            sink_ += c->format(Rgb{1, 2, 3});
        else if (auto* s = std::get_if<event::TextAreaSizeRequest>(&event))
            sink_ += s->format(WindowSize{3, 4, 5, 6});
        else if (auto* l = std::get_if<event::ClipboardLoad>(&event))
            sink_ += l->format("clip");
        // Replies pile up across events, so the text is dropped past 4096 characters to keep
        // memory bounded on long inputs.
        if (sink_.size() > 4096) sink_.clear();
    }

private:
    std::string sink_;
};

// The first broken invariant, if any.
inline std::optional<std::string> check_invariants(const Term& term) {
    const Grid& g = term.grid();
    const std::size_t columns = g.columns();
    if (g.cursor.point.line < 0 || static_cast<std::size_t>(g.cursor.point.line) >= g.screen_lines())
        return "cursor line out of the screen";
    // The column must stay below the width even after a character is printed in the last cell;
    // column == columns counts as broken.
    if (g.cursor.point.column >= columns) return "cursor column out of the grid";
    if (g.display_offset() > g.history_size()) return "display offset beyond history";
    if (g.history_size() > g.max_history()) return "history beyond its cap";
    for (std::int32_t line = g.topmost_line(); line <= g.bottommost_line(); ++line) {
        const Row& row = g[line];
        // Must come before the cell loop: Row's operator[] does no bounds check, so a short row
        // would be read past its end.
        if (row.size() != columns) return "row width differs from the grid at line " + std::to_string(line);
        for (std::size_t col = 0; col < columns; ++col) {
            const Cell& cell = row[col];
            // The bounds test comes first so that the neighbour is not read past the row; a wide
            // character in the last column is therefore broken too.
            if (cell.has(flag::kWideChar) && (col + 1 >= columns || !row[col + 1].has(flag::kWideCharSpacer)))
                return "wide character without its spacer at line " + std::to_string(line);
            if (cell.has(flag::kWideCharSpacer) && (col == 0 || !row[col - 1].has(flag::kWideChar)))
                return "spacer without its wide character at line " + std::to_string(line);
            if (cell.has(flag::kWrapline) && col + 1 != columns) return "wrap flag off the last column";
        }
        for (const auto& [col, chars] : row.zero_width)
            if (col >= columns || chars.empty()) return "zero-width entry out of the row";
    }
    return std::nullopt;
}

inline std::optional<std::string> exercise(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return std::nullopt;
    Config config;
    config.scrolling_history = data[2] % 40;
    config.kitty_keyboard = (data[3] & 1) != 0;
    config.osc52 = Osc52::CopyPaste;
    Term term(config,
              TerminalSize{0, 0, static_cast<std::uint16_t>(data[0] % 40), static_cast<std::uint16_t>(data[1] % 12)},
              std::make_unique<AnsweringListener>());
    Processor processor({}, 128);
    data = data.subspan(4);
    while (!data.empty()) {
        const std::uint8_t op = data[0];
        // The low six bits give a length of 1 to 64, capped by what is left, and the top two bits
        // pick the operation. Op 0x85 feeds 6 bytes, then makes a selection (0x85 >> 6 is 2). A
        // lone final op byte gives an empty chunk.
        const std::size_t len = std::min<std::size_t>(data.size() - 1, (op & 0x3f) + 1u);
        processor.advance(term, data.subspan(1, len));
        data = data.subspan(1 + len);
        // Only peeked at, not consumed: the same byte is the op of the next step.
        const std::uint8_t arg = data.empty() ? 0 : data[0];
        switch (op >> 6) {
            case 1:
                term.resize(
                    TerminalSize{0, 0, static_cast<std::uint16_t>(arg % 40), static_cast<std::uint16_t>(len % 12)});
                break;
            case 2: {
                const auto top = term.grid().topmost_line();
                // Columns run up to 49 while the requested width stops at 39, so selections can
                // also reach outside the grid.
                Selection s(static_cast<SelectionType>(arg % 4), Point{top + (arg % 7), arg % 50u},
                            (arg & 8) ? Side::Left : Side::Right);
                s.update(Point{static_cast<std::int32_t>(len % 14) - 2, (arg * 7u) % 50},
                         (arg & 16) ? Side::Left : Side::Right);
                term.selection = s;
                (void)term.selection_text();
                break;
            }
            case 3:
                // One byte drives the whole case: 7 scrolls by 3 (7 % 9 - 4), ends the
                // synchronized update and clears the history.
                term.scroll_display(static_cast<std::int32_t>(arg % 9) - 4);
                (void)term.damage();
                term.reset_damage();
                if (arg & 1) processor.stop_sync(term);
                if (arg & 2) term.clear_history();
                break;
            default:
                break;
        }
        if (auto broken = check_invariants(term)) return broken;
    }
    return std::nullopt;
}

}  // namespace terminal_engine::fuzz
