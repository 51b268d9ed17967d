#pragma once
// A selection in grid coordinates: two anchors, each a cell and the half of it the pointer was on. Anchors move
// with the text when lines scroll (into history or inside a scroll region); the range is computed on demand and
// widened to words (`Semantic`) or whole soft-wrapped lines (`Lines`).

#include <optional>
#include <string_view>

#include "terminal_engine/grid.hpp"

namespace terminal_engine {

enum class SelectionType : std::uint8_t { Simple, Block, Semantic, Lines };
enum class Side : std::uint8_t { Left, Right };

struct Anchor {
    Point point;
    Side side = Side::Left;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Inclusive cell range; for a block selection the columns bound every line.
struct SelectionRange {
    Point start;
    Point end;
    bool is_block = false;
};

class Selection {
public:
    Selection(SelectionType type, Point point, Side side) : type(type), start(Anchor{point, side}), end(start) {}

    void update(Point point, Side side) { end = Anchor{point, side}; }
    bool is_empty() const;

    // Follows lines [top, bottom) of the screen moving up by `delta` lines (down when negative). With `top` at 0
    // the lines leaving the screen went into history and the anchors follow them there (the owner drops the
    // selection once it lies above the oldest history line). Returns false when the selection no longer exists.
    bool rotate(const Grid& grid, std::int32_t top, std::int32_t bottom, std::int32_t delta);

    // The cells covered, or none when the selection is empty or entirely outside the grid.
    std::optional<SelectionRange> to_range(const Grid& grid, std::u32string_view word_characters) const;

    SelectionType type;
    Anchor start;
    Anchor end;
};

// Word and line boundaries used by semantic and line selection (and useful to anyone expanding a click).
Point semantic_search_left(const Grid& grid, Point point, std::u32string_view word_characters);
Point semantic_search_right(const Grid& grid, Point point, std::u32string_view word_characters);
Point line_search_left(const Grid& grid, Point point);
Point line_search_right(const Grid& grid, Point point);

}  // namespace terminal_engine
