/*
 * Builds the text operations and background runs of each grid row and keeps them between frames,
 * so that only changed rows are built again. `prepare_pass` compares the inputs with the style,
 * cursor and links remembered from the last call, collects the rows to rebuild and moves their old
 * contents aside. Each such row goes through the text and background passes, then takes over
 * shaped text from old rows whose operations match. Remembered state and scratch vectors belong to
 * the object, so two passes on it must not overlap.
 */
#include "terminal_ui/grid/paint_cache.hpp"

#include <algorithm>
#include <bit>

#include "quorvane_core/lib/encoding.hpp"

namespace terminal_ui::grid {

namespace {

// Floats are compared as bit patterns, so a NaN matches the same NaN and does not force a rebuild
// each frame, while 0.0 and -0.0 differ.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

bool same_underline(const std::optional<TextUnderline>& a, const std::optional<TextUnderline>& b) {
    if (!a || !b) return !a && !b;
    return a->wavy == b->wavy && a->thickness == b->thickness && same_color_bits(a->color, b->color);
}

bool is_drawn(const CellRenderInfo& cell) {
    const char32_t c = cell.character;
    return cell.draw_glyph && c != 0 && c != 0x20 && c >= 0x20 && !(c >= 0x7f && c <= 0x9f);
}

// A cell that shows nothing and may stand as a space inside a run of text: not the right half of a wide character.
bool is_plain_blank(const CellRenderInfo& cell) {
    return cell.character == U' ' || cell.character == 0 ? cell.draw_glyph : false;
}

bool in_link(const std::vector<LinkRange>& links, std::size_t row, std::size_t column) {
    return std::any_of(links.begin(), links.end(),
                       [&](const LinkRange& l) { return l.row == row && column >= l.first && column <= l.last; });
}

// The columns an operation covers, first and last.
std::pair<std::size_t, std::size_t> op_columns(const TextDrawOp& op) {
    // A batch starting at column 4 with 3 cells covers 4..6. The minimum of 1 keeps a zero count
    // from putting the last column before the first.
    if (const auto* text = std::get_if<draw_op::Text>(&op))
        return {text->column, text->column + std::max<std::size_t>(text->cell_count, 1) - 1};
    return std::visit([](const auto& o) { return std::pair{o.column, o.column}; }, op);
}

// The rectangles of a glyph drawn as geometry, in the order the kinds are tried; none for text. A Braille
// pattern is drawn as dots only next to another one, so that a lone pattern keeps the font's look.
std::optional<BlockElementGeometry> glyph_geometry(char32_t c, bool braille_neighbour, const BoxBands& bands) {
    if (auto block = block_element_geometry(c)) return block;
    if (auto sextant = sextant_geometry(c)) return sextant;
    if (is_full_cell_square(c)) return full_cell_geometry();
    if (braille_neighbour)
        if (auto dots = braille_geometry(c)) return dots;
    if (const auto arms = box_drawing_arms(c)) return box_drawing_geometry(*arms, bands);
    return std::nullopt;
}

// Weight, style and features of the given font are overwritten, so they have no effect on these
// faces and the style key can leave them out.
ui::Font face_of(const ui::Font& font, ui::FontWeight weight, ui::FontStyle style = ui::FontStyle::normal) {
    ui::Font face = font;
    face.features = {ui::FontFeature{"calt", 0}};  // no contextual alternates: no ligatures in the grid
    face.weight = weight;
    face.style = style;
    return face;
}

}  // namespace

std::array<std::uint32_t, 4> color_bits(const ui::Hsla& c) { return {bits(c.h), bits(c.s), bits(c.l), bits(c.a)}; }

// A difference in this key rebuilds the whole grid and lends no shaped text. An input that affects
// all rows has to be added both here and to the comparison below.
GridPaintStyleKey GridPaintStyleKey::of(const TerminalGridInputs& in) {
    GridPaintStyleKey key;
    key.family = in.font.family;
    key.fallbacks = in.font.fallbacks;
    key.columns = in.columns;
    key.row_count = in.row_count;
    key.cell_width = bits(in.cell_width);
    key.line_height = bits(in.line_height);
    key.font_size = bits(in.font_size);
    key.colors = {color_bits(in.background_color), color_bits(in.selection_color), color_bits(in.find_highlight_color),
                  color_bits(in.current_match_color)};
    key.cursor_block = in.cursor_block;
    // Cached rows depend only on whether the corners are rounded, since highlight quads are then
    // left out; going from a radius of 4 to 6 keeps the cache.
    key.rounded_highlights = in.selection_corner_radius && *in.selection_corner_radius > 0;
    return key;
}

bool operator==(const GridPaintStyleKey& a, const GridPaintStyleKey& b) {
    // The lists are held by pointer: the same pointer or equal contents will do, so a new but
    // identical list does not force a full rebuild.
    const bool same_fallbacks =
        a.fallbacks == b.fallbacks || (a.fallbacks && b.fallbacks && *a.fallbacks == *b.fallbacks);
    return same_fallbacks && a.family == b.family && a.columns == b.columns && a.row_count == b.row_count &&
           a.cell_width == b.cell_width && a.line_height == b.line_height && a.font_size == b.font_size &&
           a.colors == b.colors && a.cursor_block == b.cursor_block && a.rounded_highlights == b.rounded_highlights;
}

// The row is ignored so that an operation still matches after scrolling; the column must agree.
// Kinds are compared first because `std::get` throws on a different one.
bool text_draw_ops_match_without_row(const TextDrawOp& a, const TextDrawOp& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<draw_op::Text>(&a)) {
        const auto& y = std::get<draw_op::Text>(b);
        const bool same_text = x->text == y.text || (x->text && y.text && *x->text == *y.text);
        return x->column == y.column && same_text && x->bold == y.bold && x->italic == y.italic &&
               same_color_bits(x->color, y.color) && same_underline(x->underline, y.underline) &&
               x->cell_count == y.cell_count;
    }
    if (const auto* x = std::get_if<draw_op::Block>(&a)) {
        const auto& y = std::get<draw_op::Block>(b);
        return x->column == y.column && x->geometry == y.geometry && same_color_bits(x->color, y.color);
    }
    if (const auto* x = std::get_if<draw_op::Arc>(&a)) {
        const auto& y = std::get<draw_op::Arc>(b);
        return x->column == y.column && x->character == y.character && same_color_bits(x->color, y.color);
    }
    // Whatever is none of the three kinds above must be a diagonal. A new kind of operation needs
    // its own branch before this point, or `std::get` throws.
    const auto& x = std::get<draw_op::Diagonal>(a);
    const auto& y = std::get<draw_op::Diagonal>(b);
    return x.column == y.column && x.character == y.character && same_color_bits(x.color, y.color);
}

bool cached_row_draw_ops_match_without_row(const CachedRowPaintOps& row, const CachedRowPaintOps& cached) {
    if (row.background_runs.size() != cached.background_runs.size() || row.ops.size() != cached.ops.size())
        return false;
    for (std::size_t i = 0; i < row.background_runs.size(); ++i) {
        const auto& a = row.background_runs[i];
        const auto& b = cached.background_runs[i];
        if (a.first != b.first || a.end != b.end || !same_color_bits(a.color, b.color)) return false;
    }
    for (std::size_t i = 0; i < row.ops.size(); ++i)
        if (!text_draw_ops_match_without_row(row.ops[i], cached.ops[i])) return false;
    return true;
}

// Does nothing when no batch is pending, so callers need not check. Blanks counted after the batch
// are not part of its text or cell count and are dropped here.
void push_pending_text_batch(std::optional<PendingTextBatch>& pending, std::vector<TextDrawOp>& ops) {
    if (!pending) return;
    ops.emplace_back(draw_op::Text{std::make_shared<const std::string>(std::move(pending->text)), pending->column,
                                   pending->row, pending->color, pending->cell_count, pending->underline, pending->bold,
                                   pending->italic});
    pending.reset();
}

// ---------------------------------------------------------------------------------------------- the cache

TerminalGridPaintCache::TerminalGridPaintCache() = default;

TerminalGridPaintCache::Pass TerminalGridPaintCache::prepare_pass(const TerminalGridInputs& in) {
    Pass pass;
    cached_rows.resize(in.row_count);
    row_spans.assign(in.row_count, std::nullopt);

    const GridPaintStyleKey key = GridPaintStyleKey::of(in);
    // No key is stored before the first pass, so that pass builds the whole grid. A changed row or
    // column count does the same through the key.
    const bool style_changed = !style_key || !(*style_key == key);
    if (style_changed) style_key = key;

    std::vector<std::size_t> dirty;
    auto add = [&](std::size_t row) {
        if (row < in.row_count) dirty.push_back(row);
    };
    if (in.damage.kind == TerminalGridPaintDamage::Kind::Full) {
        pass.full = true;
    } else if (in.damage.kind == TerminalGridPaintDamage::Kind::Spans && in.damage.spans) {
        for (const DamageSpan& span : *in.damage.spans) {
            if (span.row >= in.row_count) continue;
            add(span.row);
            auto& entry = row_spans[span.row];
            // Several spans of one row become the smallest range holding them all: 2..4 and 9..10
            // give 2..10. Columns 5..8 then count as damaged too, which only costs extra shaping.
            entry = entry ? std::pair{std::min(entry->first, span.first), std::max(entry->second, span.last)}
                          : std::pair{span.first, span.last};
        }
    }
    const Cursor cursor{in.cursor_shown, in.cursor_column, in.cursor_row};
    // The row the cursor left and the one it entered both need new text colours: a move from row 2
    // to row 7 marks both.
    if (last_cursor.shown && (!cursor.shown || last_cursor.column != cursor.column || last_cursor.row != cursor.row))
        add(last_cursor.row);
    if (cursor.shown && cursor != last_cursor) add(cursor.row);
    // Text turns dark only under an active block cursor, so a change of that state alters the row
    // even when the cursor stays put.
    if (in.cursor_block && in.cursor_active != last_cursor_active && cursor.shown) add(cursor.row);
    if (in.link_ranges != last_link_ranges) {
        // Rows of the old links are rebuilt as well, otherwise the underline would stay behind on
        // a link no longer hovered.
        for (const LinkRange& link : in.link_ranges) add(link.row);
        for (const LinkRange& link : last_link_ranges) add(link.row);
    }
    // Without cells there is nothing to build, even under full damage or a new style; the cursor
    // and links are still remembered below.
    if (in.row_count == 0 || in.columns == 0) {
        dirty.clear();
        pass.full = false;
    } else if (style_changed) {
        pass.full = true;
    }
    last_cursor = cursor;
    last_cursor_active = in.cursor_active;
    last_link_ranges = in.link_ranges;
    std::sort(dirty.begin(), dirty.end());
    // Duplicates must go before the rows are moved aside: a row listed twice would on its second
    // turn overwrite its saved contents with the empty row just put in its place.
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());

    if (style_changed || !regular_font) {
        regular_font = face_of(in.font, ui::FontWeight::normal());
        bold_font = face_of(in.font, ui::FontWeight::bold());
        italic_font = face_of(in.font, ui::FontWeight::normal(), ui::FontStyle::italic);
        bold_italic_font = face_of(in.font, ui::FontWeight::bold(), ui::FontStyle::italic);
    }

    std::optional<std::vector<CachedRowPaintOps>> previous;
    // Shaped text depends on the font and its size, so after a style change nothing is lent.
    if (!style_changed && !cached_rows.empty()) {
        if (pass.full) {
            previous = std::move(cached_rows);
            cached_rows.assign(in.row_count, CachedRowPaintOps{});
        } else {
            // Only dirty rows move out; the rest of `previous` stays empty. With rows 2 and 5
            // dirty, row 2 can borrow from old row 5 but not from row 3.
            previous.emplace(in.row_count);
            for (std::size_t row : dirty) {
                (*previous)[row] = std::move(cached_rows[row]);
                cached_rows[row] = CachedRowPaintOps{};
            }
        }
    }
    const auto* lender = previous ? &*previous : nullptr;
    if (pass.full) {
        for (std::size_t row = 0; row < in.row_count; ++row) rebuild_cached_rows_for_pass(in, row, lender);
        pass.rebuilt_rows.resize(in.row_count);
        for (std::size_t row = 0; row < in.row_count; ++row) pass.rebuilt_rows[row] = row;
    } else {
        for (std::size_t row : dirty) rebuild_cached_rows_for_pass(in, row, lender);
        pass.rebuilt_rows = std::move(dirty);
    }
    return pass;
}

// ---------------------------------------------------------------------------------------------- one row's passes
//
// A row is built by passes over its cells: text (runs of one style, and glyphs drawn as geometry), coloured by the
// cursor pass where a block cursor covers a cell and decorated by the link pass under the hovered link; then the
// background runs. Shaped text is lent from the rows before this pass last.

namespace {

// The cursor pass: text under a visible block cursor, or inside a find match, is drawn dark on its highlight.
ui::Hsla text_color(const TerminalGridInputs& in, bool cursor_here, const CellRenderInfo& cell) {
    if (cursor_here && cell.column == in.cursor_column) return ui::Hsla{0, 0, 0, 1};
    if (cell.current_match || cell.other_match) return ui::Hsla{0, 0, 0.08f, 1};
    return cell.foreground;
}

// The decoration pass: the hovered link's cells are underlined in their text colour.
std::optional<TextUnderline> link_underline(const TerminalGridInputs& in, std::size_t row, std::size_t column,
                                            const ui::Hsla& color) {
    if (in_link(in.link_ranges, row, column)) return TextUnderline{color, 1.0f, false};
    return std::nullopt;
}

// The background a cell paints as a quad; none where it shows the terminal's own.
std::optional<ui::Hsla> cell_background(const TerminalGridInputs& in, bool rounded, const CellRenderInfo& cell) {
    std::optional<ui::Hsla> color;
    const bool highlighted = cell.current_match || cell.other_match || cell.selected;
    // Where highlights overlap, the current match comes first, then other matches, then the
    // selection. With rounded corners a highlighted cell yields no colour at all, not even its own
    // background.
    if (highlighted) {
        if (!rounded)
            color = cell.current_match ? in.current_match_color
                    : cell.other_match ? in.find_highlight_color
                                       : in.selection_color;
    } else if (cell.background.a <= 0.01f) {
    } else if (!cell.default_background) {
        color = cell.background;
    } else {
        // A default background paints a quad only where it differs from the terminal's own.
        if (!same_color_bits(cell.background, in.background_color)) color = cell.background;
    }
    return color;
}

// Shaped text from the rows before this pass: the whole row's where the same operations sit on it or on a row
// nearby (scrolling), else each operation's outside the damaged columns that did not change.
void lend_shaped_text(CachedRowPaintOps& built, std::size_t r,
                      const std::optional<std::pair<std::size_t, std::size_t>>& span,
                      const std::vector<CachedRowPaintOps>& previous) {
    auto matches = [&](std::size_t p) {
        return p < previous.size() && cached_row_draw_ops_match_without_row(built, previous[p]);
    };
    std::optional<std::size_t> found;
    // The row's own old contents come first, then the row below, which held this text before a
    // scroll up by one, then the row above. At row 0, `r - 1` wraps and is skipped.
    for (std::size_t p : {r, r + 1, r - 1})
        if (p != static_cast<std::size_t>(-1) && matches(p)) {
            found = p;
            break;
        }
    // Longer scrolls are found by trying the remaining rows from the top and taking the first
    // match. Writing the test as `p + 1 != r` avoids the wrap at row 0.
    if (!found)
        for (std::size_t p = 0; p < previous.size(); ++p)
            if (p != r && p != r + 1 && p + 1 != r && matches(p)) {
                found = p;
                break;
            }
    if (found) {
        built.shaped = previous[*found].shaped;
        // `shaped` runs in step with `ops`, entry for entry, so its length is made to fit whatever
        // the lender held.
        built.shaped.resize(built.ops.size());
    } else if (span && r < previous.size()) {
        const CachedRowPaintOps& old = previous[r];
        // Operations are compared by index, so one inserted early can keep later ones from
        // matching. With damage in 10..12, a batch over 0..4 can keep its shaped text; one over
        // 8..11 cannot.
        for (std::size_t i = 0; i < built.ops.size() && i < old.ops.size(); ++i) {
            const auto [first, last] = op_columns(built.ops[i]);
            const bool outside = last < span->first || first > span->second;
            if (outside && i < old.shaped.size() && text_draw_ops_match_without_row(built.ops[i], old.ops[i]))
                built.shaped[i] = old.shaped[i];
        }
    }
}

}  // namespace

// Cells of one style gather in `pending`, which is written out when a style change, a gap, a glyph
// drawn as geometry or an undrawn cell that is no plain blank breaks the run. The right half of a
// wide character does so too, so text after it starts at its own column.
void TerminalGridPaintCache::build_text_ops(const TerminalGridInputs& in, std::size_t r, const RenderRow& cells) {
    const BoxBands bands = box_bands(in.cell_width, in.line_height, stroke_thickness(in.font_size));
    const bool cursor_here = in.cursor_shown && in.cursor_block && in.cursor_active && in.cursor_row == r;
    std::optional<PendingTextBatch> pending;
    // Blank cells after the pending batch: a batch of the same style on the far side takes them in as spaces,
    // so that a line of words is one run to shape rather than one run per word.
    std::size_t blanks = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellRenderInfo& cell = cells[i];
        if (!is_drawn(cell)) {
            // Only the blank's place counts, not its style: after "ab" at column 3, blanks are
            // taken at columns 5 and 6.
            if (pending && is_plain_blank(cell) && cell.column == pending->column + pending->cell_count + blanks) {
                ++blanks;
            } else {
                push_pending_text_batch(pending, op_scratch_);
                blanks = 0;
            }
            continue;
        }
        const ui::Hsla color = text_color(in, cursor_here, cell);

        const char32_t c = cell.character;
        if (is_rounded_corner(c)) {
            // `blanks` may stay above zero here. It is read only while a batch is pending, and
            // starting a batch sets it to zero.
            push_pending_text_batch(pending, op_scratch_);
            op_scratch_.emplace_back(draw_op::Arc{r, cell.column, color, c});
            continue;
        }
        if (is_diagonal(c)) {
            push_pending_text_batch(pending, op_scratch_);
            op_scratch_.emplace_back(draw_op::Diagonal{r, cell.column, color, c});
            continue;
        }
        const bool braille_neighbour = (i > 0 && is_braille(cells[i - 1].character)) ||
                                       (i + 1 < cells.size() && is_braille(cells[i + 1].character));
        if (const auto geometry = glyph_geometry(c, braille_neighbour, bands)) {
            push_pending_text_batch(pending, op_scratch_);
            op_scratch_.emplace_back(draw_op::Block{color, r, cell.column, *geometry});
            continue;
        }

        const std::optional<TextUnderline> underline = link_underline(in, r, cell.column, color);
        const bool continues = pending && pending->row == r &&
                               cell.column == pending->column + pending->cell_count + blanks &&
                               pending->bold == cell.bold && pending->italic == cell.italic &&
                               same_color_bits(pending->color, color) && same_underline(pending->underline, underline);
        if (continues) {
            // The counted blanks become real spaces now that text follows: "ab" at column 3, two
            // blanks and "c" at column 7 make one batch of 5 cells.
            pending->text.append(blanks, ' ');
            pending->cell_count += blanks;
            blanks = 0;
            quorvane_core::append_utf8(pending->text, c);
            ++pending->cell_count;
            continue;
        }
        push_pending_text_batch(pending, op_scratch_);
        blanks = 0;
        pending = PendingTextBatch{{}, cell.column, r, color, 1, underline, cell.bold, cell.italic};
        pending->text.reserve(16);
        quorvane_core::append_utf8(pending->text, c);
    }
    push_pending_text_batch(pending, op_scratch_);
}

// Joins adjacent cells of one colour into runs with an exclusive `end`: red in columns 2, 3 and 4
// gives first 2, end 5. A cell without a colour closes the run.
void TerminalGridPaintCache::build_background_runs(const TerminalGridInputs& in, const RenderRow& cells) {
    const bool rounded = in.selection_corner_radius && *in.selection_corner_radius > 0;
    std::optional<BackgroundRun> open;
    auto close = [&] {
        if (open) run_scratch_.push_back(*open);
        open.reset();
    };
    for (const CellRenderInfo& cell : cells) {
        const std::optional<ui::Hsla> color = cell_background(in, rounded, cell);
        if (!color) {
            close();
            continue;
        }
        if (open && same_color_bits(open->color, *color) && open->end == cell.column) {
            open->end = cell.column + 1;
            continue;
        }
        close();
        open = BackgroundRun{*color, cell.column, cell.column + 1};
    }
    close();
}

// Builds the row in a local value and stores it last. Where the inputs hold no cells for it, the
// cached row becomes empty rather than keeping old contents.
void TerminalGridPaintCache::rebuild_cached_rows_for_pass(const TerminalGridInputs& in, std::size_t r,
                                                          const std::vector<CachedRowPaintOps>* previous) {
    if (r >= in.row_count) return;
    const auto span = r < row_spans.size() ? row_spans[r] : std::nullopt;
    CachedRowPaintOps built;
    const RenderRow* cells = in.rows && r < in.rows->size() ? (*in.rows)[r].get() : nullptr;
    if (cells) {
        op_scratch_.clear();
        run_scratch_.clear();
        build_text_ops(in, r, *cells);
        build_background_runs(in, *cells);
        built.background_runs.assign(run_scratch_.begin(), run_scratch_.end());
        built.ops.assign(op_scratch_.begin(), op_scratch_.end());
        // One empty slot per operation has to exist before lending, which writes by index.
        built.shaped.resize(built.ops.size());
    }
    if (previous) lend_shaped_text(built, r, span, *previous);
    cached_rows[r] = std::move(built);
}

}  // namespace terminal_ui::grid
