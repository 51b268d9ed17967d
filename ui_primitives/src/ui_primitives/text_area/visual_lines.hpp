#pragma once
// The text area's rows: the content cut at line feeds into hard lines and each hard line soft-wrapped by the
// text area's own rule (line_wrapper.hpp), plus the mappings between content offsets, rows and points that the
// actions, the element and the input-method bridge share. Rows are built into one immutable list that is replaced
// whole, so a holder of an older list keeps a valid one. UI thread (shaping).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui_framework/text/font.hpp"
#include "ui_framework/text/shaped_line.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui_primitives::text_area {

// Row height while no layout has set one.
inline constexpr float kDefaultLineHeight = 16;

// One row of the text as drawn. Offsets in `shaped_line` are bytes from `start`; the line feed that ends a hard
// line belongs to no row.
struct VisualLine {
    std::shared_ptr<const ui::ShapedLine> shaped_line;
    std::size_t start = 0;
    std::size_t end = 0;
    float y = 0;  // top of the row from the top of the text, before scrolling
    float height = 0;
};

using VisualLines = std::shared_ptr<const std::vector<VisualLine>>;

// What the rows are built from. The runs cover their texts end to end; `empty_row_run` gives empty rows the text
// style's font and colour, so that they have a height and a caret position.
struct VisualLineSource {
    std::string_view content;
    std::span<const ui::TextRun> content_runs;
    std::string_view placeholder;
    std::span<const ui::TextRun> placeholder_runs;
    ui::TextRun empty_row_run;
    float font_size = 16;
    float line_height = kDefaultLineHeight;
    bool soft_wrap = true;
    float wrap_width = 0;  // used while `soft_wrap` is on
};

// The rows of hard lines from the last build, reused when a line comes back with the same text in the same style,
// font size and wrap width: typing into one line of a long text shapes and wraps only that line again. A line
// styled by more than one run (the composing text) is always built afresh. Keeps only the lines of the last build.
class HardLineCache {
public:
    struct Row {
        std::size_t start = 0;  // from the line's start
        std::size_t end = 0;
        std::shared_ptr<const ui::ShapedLine> shaped_line;
    };

private:
    friend class HardLineBuild;
    struct Key {
        ui::TextRun style;
        float font_size = 0;
        bool soft_wrap = false;
        float wrap_width = 0;
    };
    // Looked up by the line's text in place (no copy per line and keystroke).
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    using Lines = std::unordered_map<std::string, std::vector<Row>, TextHash, std::equal_to<>>;
    // What the last build made: its rows (by address), the length of its content, its row height, and whether
    // the whole content was one run in the key's style (so every hard line could come from the cache).
    struct LastBuild {
        const void* rows = nullptr;
        std::size_t row_count = 0;
        std::size_t content_size = 0;
        float line_height = 0;
        bool uniform = false;
    };
    std::optional<Key> key_;
    Lines lines_;
    LastBuild last_;
};

// The rows the cache's last build returned and the content they were built from.
struct PreviousRows {
    std::string_view content;
    std::span<const VisualLine> rows;
};

// The rows of `source`:
// - non-empty content: one or more rows per hard line (an empty hard line gives one empty row), then a final empty
//   row at the content's end, one row lower;
// - empty content with a placeholder: one row per line of the placeholder (never wrapped), each from 0 to the
//   piece's length, without a final row;
// - otherwise one empty row 0..0.
// Rows stack from y 0 by `line_height`.
// With a cache, unchanged hard lines reuse their rows of the last build (the result is the same). Given also that
// build's rows and content, and when the content is one run of the same style as then, only the hard lines an edit
// touched are looked at: the rows before them are kept, the rows after them moved by the edit (a keystroke in a
// long text costs about one line, not one lookup per line).
std::vector<VisualLine> build_visual_lines(ui::TextSystem& text_system, const VisualLineSource& source,
                                           HardLineCache* cache = nullptr,
                                           std::optional<PreviousRows> previous = std::nullopt);

// The height of the rows: the last row's bottom (0 without rows). It counts the final empty row.
float content_height(std::span<const VisualLine> rows);

// A caret offset placed on a row: the row's index and the byte column within it.
struct VisualPosition {
    std::size_t row = 0;
    std::size_t column = 0;
    friend bool operator==(const VisualPosition&, const VisualPosition&) = default;
};

// The row and column of `offset` in `content` laid out as `rows`; none without rows or when no row holds it. A caret
// at a soft-wrap position belongs to the lower row, a caret before a line feed to the row that ends there, a caret
// at the end of text that does not end in a line feed to the last row of text (never the final row).
std::optional<VisualPosition> resolve_caret_visual_position(std::span<const VisualLine> rows, std::string_view content,
                                                            std::size_t offset);

// The x of a caret at `offset` in its row (0 when it cannot be placed): the left edge of the first glyph at or after
// it, the row's width past the last glyph.
std::optional<float> caret_x(std::span<const VisualLine> rows, std::string_view content, std::size_t offset);

// The offset on the row below (above) the row of `offset` nearest to `x`; none when `offset` cannot be placed, and,
// going down, when its row is the last. Going up from the first row gives 0.
std::optional<std::size_t> visual_line_below(std::span<const VisualLine> rows, std::string_view content,
                                             std::size_t offset, float x);
std::optional<std::size_t> visual_line_above(std::span<const VisualLine> rows, std::string_view content,
                                             std::size_t offset, float x);

// The content offset under a point at `y` from the top of the text (after scrolling is undone) and `x` from the
// text's left edge: 0 for an empty content or above the rows, the content length below them, else the row's
// nearest glyph edge.
std::size_t offset_for_text_point(std::span<const VisualLine> rows, std::string_view content, float x, float y);

// Where a page step from the caret lands: the row whose middle is nearest `target_y` (the upper one on a tie),
// at its offset nearest `x`; `caret` when no row is nearer than a row giving back the caret itself.
std::size_t page_step_candidate(std::span<const VisualLine> rows, std::size_t caret, float target_y, float x);

}  // namespace ui_primitives::text_area
