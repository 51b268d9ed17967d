#pragma once
// The draw operations of every visible row kept between frames: background runs, text runs and geometric glyphs,
// with the shaped text of the runs. A paint pass rebuilds only the rows named by the frame's damage, the cursor
// and the hovered link, and shapes text only where a row's operations really changed: a row that merely moved
// (scrolling) finds its old operations one row away and keeps their shaped text.
//
// UI thread; the view owns one cache for its life and the grid element borrows it for one paint.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "terminal_ui/grid/block_geometry.hpp"
#include "terminal_ui/grid/cell_render_info.hpp"
#include "ui_framework/text/font.hpp"
#include "ui_framework/text/shaped_line.hpp"

namespace terminal_ui::grid {

// Cells of the hovered link on one viewport row, columns inclusive.
struct LinkRange {
    std::size_t row = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(const LinkRange&, const LinkRange&) = default;
};

// What the grid element is given each frame.
struct TerminalGridInputs {
    SharedRenderRows rows;
    TerminalGridPaintDamage damage;
    ui::Font font;  // family, fallbacks and style; the pass builds its regular and bold faces
    float font_size = 0;
    float cell_width = 0;
    float line_height = 0;
    std::size_t columns = 0;
    std::size_t row_count = 0;
    bool cursor_shown = false;
    std::size_t cursor_column = 0;
    std::size_t cursor_row = 0;
    bool cursor_active = false;  // in its visible blink phase
    bool cursor_block = false;   // a full-cell block rather than a thin bar
    std::vector<LinkRange> link_ranges;
    std::optional<float> selection_corner_radius;  // none or 0: square highlights as cell backgrounds
    ui::Hsla background_color;
    ui::Hsla cursor_color;
    ui::Hsla selection_color;
    ui::Hsla find_highlight_color;
    ui::Hsla current_match_color;
    // The visible text, for the automation tree while a driver can connect.
    std::optional<std::string> automation_text;
};

struct TextUnderline {
    ui::Hsla color;
    float thickness = 1;
    bool wavy = false;
};

namespace draw_op {
// Consecutive text cells of one style.
struct Text {
    std::shared_ptr<const std::string> text;
    std::size_t column = 0;
    std::size_t row = 0;
    ui::Hsla color;
    std::size_t cell_count = 0;
    std::optional<TextUnderline> underline;
    bool bold = false;
    bool italic = false;
};
// A glyph drawn as rectangles.
struct Block {
    ui::Hsla color;
    std::size_t row = 0;
    std::size_t column = 0;
    BlockElementGeometry geometry;
};
// A rounded corner U+256D..U+2570.
struct Arc {
    std::size_t row = 0;
    std::size_t column = 0;
    ui::Hsla color;
    char32_t character = 0;
};
// A diagonal U+2571..U+2573.
struct Diagonal {
    std::size_t row = 0;
    std::size_t column = 0;
    ui::Hsla color;
    char32_t character = 0;
};
}  // namespace draw_op

using TextDrawOp = std::variant<draw_op::Text, draw_op::Block, draw_op::Arc, draw_op::Diagonal>;

struct BackgroundRun {
    ui::Hsla color;
    std::size_t first = 0;
    std::size_t end = 0;  // exclusive
};

struct CachedRowPaintOps {
    std::vector<BackgroundRun> background_runs;  // left to right
    std::vector<TextDrawOp> ops;                 // in the order the row's cells produced them
    // One slot per operation; text runs are shaped when first painted and kept until the row is rebuilt.
    std::vector<std::shared_ptr<const ui::ShapedLine>> shaped;
};

// What the cached rows were built for; a different key rebuilds every row and reshapes all text.
struct GridPaintStyleKey {
    std::string family;
    std::shared_ptr<const std::vector<std::string>> fallbacks;
    std::size_t columns = 0;
    std::size_t row_count = 0;
    std::uint32_t cell_width = 0;  // bit patterns
    std::uint32_t line_height = 0;
    std::uint32_t font_size = 0;
    std::array<std::array<std::uint32_t, 4>, 4> colors{};  // background, selection, find highlight, current match
    bool cursor_block = false;
    // Whether highlights are rounded outlines or cell backgrounds (the radius itself is not part of the key): the
    // background runs of highlighted cells differ between the two.
    bool rounded_highlights = false;

    static GridPaintStyleKey of(const TerminalGridInputs& inputs);
    friend bool operator==(const GridPaintStyleKey& a, const GridPaintStyleKey& b);
};

// Equal apart from the row they sit on.
bool text_draw_ops_match_without_row(const TextDrawOp& a, const TextDrawOp& b);
bool cached_row_draw_ops_match_without_row(const CachedRowPaintOps& row, const CachedRowPaintOps& cached);

// The text run being collected while a row is built.
struct PendingTextBatch {
    std::string text;
    std::size_t column = 0;
    std::size_t row = 0;
    ui::Hsla color;
    std::size_t cell_count = 0;
    std::optional<TextUnderline> underline;
    bool bold = false;
    bool italic = false;
};
// Ends the pending batch as a text operation; nothing when none is pending.
void push_pending_text_batch(std::optional<PendingTextBatch>& pending, std::vector<TextDrawOp>& ops);

class TerminalGridPaintCache {
public:
    struct Cursor {
        bool shown = false;
        std::size_t column = 0;
        std::size_t row = 0;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    // What a pass rebuilt.
    struct Pass {
        bool full = false;
        std::vector<std::size_t> rebuilt_rows;  // ascending
    };

    TerminalGridPaintCache();

    // Brings the cached rows up to date for this frame's inputs.
    Pass prepare_pass(const TerminalGridInputs& inputs);
    // Builds one row's operations; `previous` (the rows before this pass, if kept) lends shaped text.
    void rebuild_cached_rows_for_pass(const TerminalGridInputs& inputs, std::size_t row,
                                      const std::vector<CachedRowPaintOps>* previous);

    std::vector<CachedRowPaintOps> cached_rows;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> row_spans;  // damaged columns this pass
    std::optional<GridPaintStyleKey> style_key;
    std::optional<ui::Font> regular_font;
    std::optional<ui::Font> bold_font;
    std::optional<ui::Font> italic_font;
    std::optional<ui::Font> bold_italic_font;
    Cursor last_cursor;
    bool last_cursor_active = false;
    std::vector<LinkRange> last_link_ranges;

private:
    // A row's passes into the scratch vectors: its text and geometric glyphs, then its background runs.
    void build_text_ops(const TerminalGridInputs& inputs, std::size_t row, const RenderRow& cells);
    void build_background_runs(const TerminalGridInputs& inputs, const RenderRow& cells);

    std::vector<BackgroundRun> run_scratch_;
    std::vector<TextDrawOp> op_scratch_;
};

// Bit patterns of a colour, and equality on them (what caches compare).
std::array<std::uint32_t, 4> color_bits(const ui::Hsla& color);
inline bool same_color_bits(const ui::Hsla& a, const ui::Hsla& b) { return color_bits(a) == color_bits(b); }

}  // namespace terminal_ui::grid
