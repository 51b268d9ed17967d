#pragma once
// One shaped line of text: glyphs positioned along a baseline, each carrying the UTF-8 byte offset of the
// cluster it renders, plus the decorations (colour, background, underline, strikethrough) by byte range.

#include <QRawFont>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/font.hpp"

namespace ui {

struct ShapedGlyph {
    std::uint32_t id = 0;
    Point<float> position;  // relative to the line's start on the baseline (y grows downwards)
    std::size_t index = 0;  // UTF-8 byte offset of the cluster in the line's text
    bool is_emoji = false;
};

// Consecutive glyphs of one font face at the line's size.
struct ShapedRun {
    QRawFont font;
    std::vector<ShapedGlyph> glyphs;
};

struct DecorationRun {
    std::size_t len = 0;
    Hsla color;
    std::optional<Hsla> background;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

struct ShapedLine {
    // Where a cluster starts: its byte offset and the pen position of its first glyph.
    struct Boundary {
        std::size_t index = 0;
        float x = 0;
    };

    std::string text;
    float font_size = 0;
    float width = 0;
    float ascent = 0;
    float descent = 0;
    std::vector<ShapedRun> runs;
    std::vector<Boundary> boundaries;  // ascending by index and by x
    std::vector<DecorationRun> decorations;

    std::size_t len() const { return text.size(); }

    // The left edge of the first glyph whose cluster starts at or after byte `index`; the width when there is none.
    float x_for_index(std::size_t index) const;

    // Where the line's characters end with the spaces it ends in left out.
    float width_without_trailing_spaces() const;

    // The byte offset of the glyph edge nearest to `x` (the earlier one on a tie); the length past the end.
    std::size_t closest_index_for_x(float x) const;

    // The byte offset of the cluster whose glyph spans `x`; none outside the glyphs.
    std::optional<std::size_t> index_for_x(float x) const;

    // Paints the line into `scene` with its top-left at `origin`, its glyphs vertically centred in a box of
    // `line_height`. Backgrounds first, then glyphs, then underlines and strikethroughs.
    void paint(Point<float> origin, float line_height, Scene& scene, const PrimitiveBase& common = {}) const;

    // The baseline's distance from the top of a box of `line_height`.
    float baseline_offset(float line_height) const { return (line_height - (ascent + descent)) / 2 + ascent; }

private:
    // The glyphs grouped into Qt glyph runs by font and colour, built on the first paint and reused after (cached
    // lines are painted every frame). UI thread only, like everything that paints.
    struct PaintRun {
        std::shared_ptr<const QGlyphRun> run;
        Hsla color;
    };
    mutable std::vector<PaintRun> paint_runs_;
    mutable bool paint_runs_built_ = false;
    void build_paint_runs() const;
};

}  // namespace ui
