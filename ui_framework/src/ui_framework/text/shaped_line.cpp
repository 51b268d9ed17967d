/*
 * Converts between byte offsets and x positions in a shaped line, and paints the line into a
 * scene. The lookups rely on `boundaries` being sorted by byte index, with x not decreasing along
 * it. Painting inserts backgrounds first, then glyphs, then underlines and strikethroughs.
 * Decoration runs store only lengths, so their byte ranges come from a running sum. The glyph runs
 * are built on the first paint and reused while `paint_runs_built_` is set.
 */
#include "ui_framework/text/shaped_line.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

float ShapedLine::width_without_trailing_spaces() const {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    // With nothing trimmed the full width is returned without a lookup. For "ab" followed by two
    // spaces, `end` is 2 and the result is the x where the first space starts.
    return end == text.size() ? width : x_for_index(end);
}

float ShapedLine::x_for_index(std::size_t index) const {
    // Finds the first boundary at or after the index, so an index inside a cluster moves to the
    // next edge: with boundaries at bytes 0, 3 and 4, index 1 gives the x of byte 3. Past the last
    // boundary it is the line's width.
    auto it = std::lower_bound(boundaries.begin(), boundaries.end(), index,
                               [](const Boundary& b, std::size_t i) { return b.index < i; });
    return it == boundaries.end() ? width : it->x;
}

std::size_t ShapedLine::closest_index_for_x(float x) const {
    if (x >= width) {
        return len();
    }
    // Candidate edges: every cluster start, and the end of the line.
    std::size_t best = len();
    float best_distance = std::abs(width - x);
    for (const Boundary& b : boundaries) {
        float d = std::abs(b.x - x);
        // On a tie the lower index wins. With clusters at x 0 and 10 and a width of 20, x 5 gives
        // the first cluster and x 15 the second, not the end of the line.
        if (d < best_distance || (d == best_distance && b.index < best)) {
            best = b.index;
            best_distance = d;
        }
    }
    return best;
}

std::optional<std::size_t> ShapedLine::index_for_x(float x) const {
    if (x < 0 || x >= width || boundaries.empty()) {
        return std::nullopt;
    }
    // Finds the first cluster starting to the right of x; the one before it contains x. With
    // starts at 0 and 10, x 10 already belongs to the second cluster. The first check fails only
    // when the line's first cluster starts right of x.
    auto it =
        std::upper_bound(boundaries.begin(), boundaries.end(), x, [](float v, const Boundary& b) { return v < b.x; });
    if (it == boundaries.begin()) {
        return std::nullopt;
    }
    return std::prev(it)->index;
}

void ShapedLine::build_paint_runs() const {
    paint_runs_.clear();
    paint_runs_.reserve(runs.size());
    std::vector<std::pair<std::size_t, const DecorationRun*>> ends;  // (end byte, run)
    ends.reserve(decorations.size());
    std::size_t offset = 0;
    for (const DecorationRun& d : decorations) {
        // Turns lengths into exclusive ends: lengths 3 and 2 give 3 and 5, so byte 3 takes the
        // second run's colour. Bytes beyond the last end keep the last colour, and a line without
        // decorations is black.
        offset += d.len;
        ends.emplace_back(offset, &d);
    }
    auto color_at = [&](std::size_t index) {
        for (const auto& [end, run] : ends) {
            if (index < end) {
                return run->color;
            }
        }
        return ends.empty() ? black() : ends.back().second->color;
    };
    for (const ShapedRun& run : runs) {
        std::size_t i = 0;
        while (i < run.glyphs.size()) {
            Hsla color = color_at(run.glyphs[i].index);
            QVector<quint32> ids;
            QVector<QPointF> positions;
            ids.reserve(static_cast<qsizetype>(run.glyphs.size() - i));
            positions.reserve(static_cast<qsizetype>(run.glyphs.size() - i));
            std::size_t j = i;
            // Extends the run while the colour stays equal, even across decoration borders, so
            // neighbouring decorations that differ only in their underline share one glyph run. A
            // font run is split only where the colour changes.
            for (; j < run.glyphs.size() && color_at(run.glyphs[j].index) == color; ++j) {
                ids.push_back(run.glyphs[j].id);
                positions.push_back(QPointF(run.glyphs[j].position.x, run.glyphs[j].position.y));
            }
            QGlyphRun glyphs;
            glyphs.setRawFont(run.font);
            glyphs.setGlyphIndexes(ids);
            glyphs.setPositions(positions);
            paint_runs_.push_back({std::make_shared<const QGlyphRun>(std::move(glyphs)), color});
            i = j;
        }
    }
    paint_runs_built_ = true;
}

void ShapedLine::paint(Point<float> origin, float line_height, Scene& scene, const PrimitiveBase& common) const {
    const float baseline = origin.y + baseline_offset(line_height);
    // Backgrounds cover ascent plus descent around the baseline, not the whole line height.
    const float top = baseline - ascent;
    const float height = ascent + descent;

    // Decorations cover consecutive byte ranges; only those that draw something are measured.
    std::size_t offset = 0;
    for (const DecorationRun& d : decorations) {
        const std::size_t start = offset;
        // The offset must advance before the `continue`, or every later decoration would be placed
        // too far left.
        offset += d.len;
        if (!d.background) continue;
        const float x0 = x_for_index(start);
        const float x1 = x_for_index(offset);
        if (x1 > x0) {
            Quad q;
            static_cast<PrimitiveBase&>(q) = common;
            q.bounds = {{origin.x + x0, top}, {x1 - x0, height}};
            q.background = Background::color(*d.background);
            scene.insert(q);
        }
    }

    // Glyphs: one glyph run per font run and colour.
    if (!paint_runs_built_) {
        build_paint_runs();
    }
    for (const PaintRun& p : paint_runs_) {
        // The origin is on the baseline, so the stored glyph positions are relative to it and the
        // cached runs can be reused when the line is painted elsewhere.
        scene.insert(GlyphRunPrimitive{common, {origin.x, baseline}, p.run, p.color});
    }

    // A second pass over the same ranges, so that these lines enter the scene after all the
    // glyphs.
    offset = 0;
    for (const DecorationRun& d : decorations) {
        const std::size_t start = offset;
        offset += d.len;
        if (!d.underline && !d.strikethrough) continue;
        const float x0 = x_for_index(start);
        const float x1 = x_for_index(offset);
        if (x1 <= x0) {
            continue;
        }
        if (const auto& u = d.underline) {
            Underline line;
            static_cast<PrimitiveBase&>(line) = common;
            // The underline lies at least 1 below the baseline and is rounded to a whole
            // coordinate: baseline 20 and descent 4 give 21.2, which becomes 21.
            line.origin = {origin.x + x0, std::round(baseline + std::max(1.0f, descent * 0.3f))};
            line.width = x1 - x0;
            line.thickness = u->thickness;
            line.color = u->color;
            line.wavy = u->wavy;
            scene.insert(line);
        }
        if (const auto& s = d.strikethrough) {
            Underline line;
            static_cast<PrimitiveBase&>(line) = common;
            // Half the thickness is taken off so the stroke is centred at 0.35 of the ascent:
            // baseline 20, ascent 10 and thickness 1 give 16. Unlike the underline, this is not
            // rounded.
            line.origin = {origin.x + x0, baseline - ascent * 0.35f - s->thickness / 2};
            line.width = x1 - x0;
            line.thickness = s->thickness;
            line.color = s->color;
            scene.insert(line);
        }
    }
}

}  // namespace ui
