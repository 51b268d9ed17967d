/*
 * Turns text into a stack of shaped rows and maps carets and points to offsets on them. A build
 * first tries to keep the previous rows around an edit; otherwise it walks the hard lines one by
 * one, taking their rows from the cache or shaping and wrapping them. Both ways push rows through
 * one builder that holds the running y, so rows must be pushed from top to bottom. What a build
 * returns is noted in the cache, and the next build checks the rows it is handed against that note
 * before it reuses them. The caret and point queries at the end work on finished rows alone.
 */
#include "ui_primitives/text_area/visual_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui_primitives/text_area/line_wrapper.hpp"

namespace ui_primitives::text_area {
namespace {

// The tab is excepted, so it keeps its glyph and width. Every byte of a multi-byte UTF-8 character
// is 0x80 or more, so testing single bytes cannot hit part of one; the parameter is unsigned so
// that such bytes do not turn negative and pass as below 0x20.
bool is_hidden_control(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// Control characters (a carriage return left from a pasted CR LF, an escape) stay in the row's text so that
// offsets hold, but fonts draw most of them as boxes or blanks: they are dropped from the glyphs and take no width.
std::shared_ptr<const ui::ShapedLine> hide_control_characters(std::shared_ptr<const ui::ShapedLine> line) {
    // A line without such characters comes back as the same shared object, with no copy made.
    if (std::none_of(line->text.begin(), line->text.end(),
                     [](char c) { return is_hidden_control(static_cast<unsigned char>(c)); })) {
        return line;
    }
    // The shaped line is shared and const, so the changes go into a copy. `line` stays as it was
    // and is still read below for its text, its width and its cluster indexes.
    auto hidden = std::make_shared<ui::ShapedLine>(*line);
    auto& boundaries = hidden->boundaries;
    // The width removed before each cluster, and in all.
    std::vector<float> shift_before(boundaries.size(), 0);
    float shift = 0;
    // The widths are measured here while no boundary has moved yet, which is why the moving is a
    // second loop. With boundaries at x 0, 8 and 14, a width of 22 and a control character in the
    // middle, the shifts are 0, 0 and 6: the boundaries become 0, 8 and 8, and the width 16.
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const float next_x = i + 1 < boundaries.size() ? boundaries[i + 1].x : line->width;
        shift_before[i] = shift;
        if (is_hidden_control(static_cast<unsigned char>(line->text[boundaries[i].index]))) {
            // Clamped at zero: a boundary lying left of the one before it would otherwise give a
            // negative shift and push the later clusters to the right.
            shift += std::max(0.0f, next_x - boundaries[i].x);
        }
    }
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        boundaries[i].x -= shift_before[i];
    }
    hidden->width -= shift;
    for (ui::ShapedRun& run : hidden->runs) {
        std::vector<ui::ShapedGlyph> kept;
        kept.reserve(run.glyphs.size());
        for (ui::ShapedGlyph glyph : run.glyphs) {
            if (glyph.index < line->text.size() &&
                is_hidden_control(static_cast<unsigned char>(line->text[glyph.index]))) {
                continue;
            }
            // The search finds the first cluster that starts after the glyph's byte, so the one
            // before it holds the glyph, and the glyph moves left by that cluster's shift. This
            // needs boundaries in ascending index order. A glyph ahead of the first boundary stays
            // where it is.
            auto at = std::upper_bound(line->boundaries.begin(), line->boundaries.end(), glyph.index,
                                       [](std::size_t i, const ui::ShapedLine::Boundary& b) { return i < b.index; });
            if (at != line->boundaries.begin()) {
                glyph.position.x -= shift_before[static_cast<std::size_t>(at - line->boundaries.begin()) - 1];
            }
            kept.push_back(glyph);
        }
        run.glyphs = std::move(kept);
    }
    return hidden;
}

// Collects the rows of one build. `y_` is the top of the next row and grows by the line height
// with each push, so the order of the calls is the order on screen. The text system and the source
// are held by reference and must outlive the builder.
class RowBuilder {
public:
    RowBuilder(ui::TextSystem& text_system, const VisualLineSource& source)
        : text_system_(text_system), source_(source) {}

    void push(std::shared_ptr<const ui::ShapedLine> shaped, std::size_t start, std::size_t end) {
        rows_.push_back(VisualLine{std::move(shaped), start, end, y_, source_.line_height});
        y_ += source_.line_height;
    }

    // The empty line is shaped when the first empty row is needed and then shared by the later
    // empty rows of the build. Its run keeps the style but gets length 0, to match the empty text.
    void push_empty(std::size_t at) {
        if (!empty_line_) {
            ui::TextRun run = source_.empty_row_run;
            run.len = 0;
            empty_line_ = text_system_.shape_line_without_cache("", source_.font_size, std::span(&run, 1));
        }
        push(empty_line_, at, at);
    }

    // `text` is `runs_text` from byte `offset`; the row keeps content offsets `start` + offset.
    std::shared_ptr<const ui::ShapedLine> shape(std::string_view runs_text, std::span<const ui::TextRun> runs,
                                                std::size_t from, std::size_t to) {
        // Runs and text are cut at the same two offsets, so each style stays with its bytes.
        const std::vector<ui::TextRun> piece = ui::TextSystem::slice_runs(runs, from, to);
        return hide_control_characters(
            text_system_.shape_line_without_cache(runs_text.substr(from, to - from), source_.font_size, piece));
    }

    // Measured on the first call and kept for the rest of the build. The width is that of a space
    // in the empty rows' font, even when the line being wrapped uses other fonts.
    float space_advance() {
        if (!space_advance_) {
            space_advance_ =
                text_system_.advance(text_system_.font_id(source_.empty_row_run.font), source_.font_size, U' ');
        }
        return *space_advance_;
    }

    // Moves the rows out and leaves `y_` as it is, so this is the last call on a builder.
    std::vector<VisualLine> take() { return std::move(rows_); }

private:
    ui::TextSystem& text_system_;
    const VisualLineSource& source_;
    std::vector<VisualLine> rows_;
    float y_ = 0;
    std::shared_ptr<const ui::ShapedLine> empty_line_;
    std::optional<float> space_advance_;
};

// The rows of one non-empty hard line, relative to its start.
std::vector<HardLineCache::Row> hard_line_rows(RowBuilder& rows, const VisualLineSource& source, std::size_t start,
                                               std::size_t end) {
    // The line is shaped whole first because wrapping needs the advance of its characters. When
    // wrapping is off or finds no break, this shaping is used as the only row and nothing is
    // shaped twice.
    std::shared_ptr<const ui::ShapedLine> whole = rows.shape(source.content, source.content_runs, start, end);
    std::vector<std::size_t> breaks;
    if (source.soft_wrap) {
        breaks = wrap_line_breaks(whole->text, character_advances(*whole), rows.space_advance(), source.wrap_width);
    }
    if (breaks.empty()) {
        return {HardLineCache::Row{0, end - start, std::move(whole)}};
    }
    std::vector<HardLineCache::Row> out;
    std::size_t from = 0;
    // Each break ends one row and starts the next; the extra pass with `i` equal to the number of
    // breaks closes the last row at the line's end. Breaks 5 and 9 in a line of 12 bytes give rows
    // 0..5, 5..9 and 9..12. Each piece is shaped anew, so its positions count from its own start.
    for (std::size_t i = 0; i <= breaks.size(); ++i) {
        const std::size_t to = i < breaks.size() ? breaks[i] : end - start;
        out.push_back({from, to, rows.shape(source.content, source.content_runs, start + from, start + to)});
        from = to;
    }
    return out;
}

// `len` is not compared, so runs of different lengths match when these five fields agree.
bool same_style(const ui::TextRun& a, const ui::TextRun& b) {
    return a.font == b.font && a.color == b.color && a.background == b.background && a.underline == b.underline &&
           a.strikethrough == b.strikethrough;
}

const VisualLine* row_at(std::span<const VisualLine> rows, std::size_t index) {
    return index < rows.size() ? &rows[index] : nullptr;
}

float row_x(const VisualLine& row, std::size_t column) {
    return row.shaped_line ? row.shaped_line->x_for_index(column) : 0.0f;
}

// The shaped line counts bytes from the start of its row, so `row.start` is added to get a content
// offset. A row without a shaped line gives its start.
std::size_t row_offset_for_x(const VisualLine& row, float x) {
    return row.start + (row.shaped_line ? row.shaped_line->closest_index_for_x(x) : 0);
}

}  // namespace

// One build's use of the cache: the rows of the last build are looked up, the rows of this one collected, and they
// replace the old ones when the build ends (when it builds only the edited lines, they replace the lines edited).
class HardLineBuild {
public:
    // Without a cache the object just builds lines. Lines made under another style, size or wrap
    // are dropped before the new key is set, so what `lines_` holds always fits `key_`.
    HardLineBuild(HardLineCache* cache, const VisualLineSource& source) : cache_(cache), source_(source) {
        if (!cache_) return;
        if (!same_key(*cache_, source)) {
            cache_->lines_.clear();
        }
        cache_->key_ = key_of(source);
    }
    // The destructor writes to the cache, so a copy would write its rows there a second time.
    HardLineBuild(const HardLineBuild&) = delete;
    HardLineBuild& operator=(const HardLineBuild&) = delete;
    // The cache changes over here and not during the build, so lookups still see the last build's
    // lines until this object goes out of scope. After a full build, a line that did not come up
    // again is gone with the old map.
    ~HardLineBuild() {
        if (!cache_) return;
        if (!replaced_) {
            cache_->lines_ = std::move(next_);
            return;
        }
        // A build of some lines only: the lines it replaced leave the cache, the others stay.
        for (const std::string_view text : *replaced_) {
            // A miss is normal: two replaced lines may hold the same text, and empty lines are
            // never stored. The entry is erased by iterator because erasing by a `string_view` key
            // needs C++23.
            if (const auto found = cache_->lines_.find(text); found != cache_->lines_.end()) {
                cache_->lines_.erase(found);
            }
        }
        // Inserted after the erasing, so a text that is among both the replaced and the new lines
        // ends up in the cache.
        for (auto& [text, pieces] : next_) {
            cache_->lines_.insert_or_assign(text, std::move(pieces));
        }
    }

    static HardLineCache::Key key_of(const VisualLineSource& source) {
        return {source.empty_row_run, source.font_size, source.soft_wrap, source.wrap_width};
    }
    // Whether rows in the cache were built for this source's style, size and wrap.
    static bool same_key(const HardLineCache& cache, const VisualLineSource& source) {
        const HardLineCache::Key key = key_of(source);
        const auto& old = cache.key_;
        // The wrap width counts only while wrapping is on, so with it off a change of width keeps
        // the cache. A cache without a key matches nothing.
        return old && same_style(old->style, key.style) && old->font_size == key.font_size &&
               old->soft_wrap == key.soft_wrap && (!key.soft_wrap || old->wrap_width == key.wrap_width);
    }
    // This build covers only some hard lines; `texts` are the old lines they replace.
    void replacing(std::vector<std::string_view> texts) { replaced_ = std::move(texts); }

    // Adds the rows of the hard line `start`..`end`. Cached rows are relative to their line, so
    // they fit wherever the text turns up: a row 0..5 of a line at 40 becomes 40..45. A found
    // entry is copied, not moved, as the same text may come up again in this build; the copies
    // share their shaped lines.
    void push(RowBuilder& rows, std::size_t start, std::size_t end) {
        if (start == end) {
            rows.push_empty(start);
            return;
        }
        const std::string_view text = source_.content.substr(start, end - start);
        const std::vector<ui::TextRun> runs = ui::TextSystem::slice_runs(source_.content_runs, start, end);
        // The map is keyed by text alone, so a line may use it only in the key's style; otherwise
        // equal words in two colours would share one set of rows.
        const bool cacheable = cache_ && runs.size() == 1 && same_style(runs.front(), source_.empty_row_run);
        std::vector<HardLineCache::Row> pieces;
        if (cacheable) {
            const auto found = cache_->lines_.find(text);
            if (found != cache_->lines_.end()) pieces = found->second;
        }
        // Empty means not found or not cacheable, since a stored line has at least one row.
        if (pieces.empty()) pieces = hard_line_rows(rows, source_, start, end);
        for (const HardLineCache::Row& piece : pieces) {
            rows.push(piece.shaped_line, start + piece.start, start + piece.end);
        }
        // Comes after the pushes because it moves `pieces` away. For a text repeated within the
        // build the first entry stays.
        if (cacheable) next_.try_emplace(std::string(text), std::move(pieces));
    }

    // Whether the content is one run in the style of the empty rows: every hard line is then cacheable.
    static bool uniform_content(const VisualLineSource& source) {
        // An empty content with a single run of length 0 passes this test too, which is why
        // `record` checks for empty content separately.
        return source.content_runs.size() == 1 && source.content_runs.front().len == source.content.size() &&
               same_style(source.content_runs.front(), source.empty_row_run);
    }

    // The rows of `source` built from `previous` (see `build_visual_lines`), or none when they cannot be.
    static std::optional<std::vector<VisualLine>> rebuild_edited_lines(ui::TextSystem& text_system,
                                                                       const VisualLineSource& source,
                                                                       HardLineCache& cache,
                                                                       const PreviousRows& previous);
    // Notes what a build returned, for the next one.
    static void record(HardLineCache& cache, const VisualLineSource& source, const std::vector<VisualLine>& rows) {
        cache.last_ = {rows.data(), rows.size(), source.content.size(), source.line_height,
                       !source.content.empty() && uniform_content(source)};
    }

private:
    HardLineCache* cache_;
    const VisualLineSource& source_;
    // Rows collected by this build, handed to the cache in the destructor.
    HardLineCache::Lines next_;
    // Unset while the build covers the whole content. The views point into the old text, which
    // must therefore live until the destructor has run.
    std::optional<std::vector<std::string_view>> replaced_;
};

// Pushes the rows before the edit as they are, rebuilds the hard lines it touched and pushes the
// later rows with moved offsets. Take "ab\ncd\nef" becoming "ab\ncxd\nef": prefix and suffix are 4
// bytes each, the touched line starts at 3, and its feed is at 6 in the new text and 5 in the old.
// Row 0..2 is kept, 3..6 is built, and the old row 6..8 becomes 7..9.
std::optional<std::vector<VisualLine>> HardLineBuild::rebuild_edited_lines(ui::TextSystem& text_system,
                                                                           const VisualLineSource& source,
                                                                           HardLineCache& cache,
                                                                           const PreviousRows& previous) {
    const HardLineCache::LastBuild& last = cache.last_;
    const std::string_view old_text = previous.content;
    const std::string_view new_text = source.content;
    // The rows must be the very ones last recorded, with style, size, wrap and row height
    // unchanged, because kept rows carry all of that with them. The old content is compared by
    // length only, so the caller must pass the text those rows were built from.
    if (!last.uniform || last.rows != previous.rows.data() || last.row_count != previous.rows.size() ||
        last.content_size != old_text.size() || last.line_height != source.line_height || old_text.empty() ||
        new_text.empty() || !uniform_content(source) || !same_key(cache, source)) {
        return std::nullopt;
    }
    // The edit: what lies between the longest common prefix and the longest common suffix that do not overlap.
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t prefix = 0;
    while (prefix < shorter && old_text[prefix] == new_text[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The bound keeps the suffix out of the prefix. For "aa" becoming "aaa" the prefix takes both
    // bytes, the suffix is 0, and the edit counts as an insert at the end.
    while (suffix < shorter - prefix &&
           old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
        ++suffix;
    }
    // The hard lines it touches: from the start of the line holding the first changed byte to the line feed at or
    // after the last one (the same feed in both texts, as it lies in the common suffix), or to the end.
    const std::size_t first_start = prefix == 0 ? 0 : new_text.rfind('\n', prefix - 1) + 1;  // npos + 1 == 0
    // With an empty suffix the search starts at the text's end and finds nothing, so the rebuild
    // runs to the end.
    const std::size_t new_feed = new_text.find('\n', new_text.size() - suffix);
    // The feed lies equally far from the end in both texts. The subtraction may wrap below zero,
    // and adding the old size brings it back: 6 - 9 + 8 gives 5.
    const std::size_t old_feed =
        new_feed == std::string_view::npos ? std::string_view::npos : new_feed - new_text.size() + old_text.size();
    const auto by_start = [](const VisualLine& row, std::size_t at) { return row.start < at; };
    // Binary search works because row starts never decrease. `first_start` was found in the new
    // text but holds for the old one too, as the feed before it lies in the common prefix.
    const auto kept_before = std::lower_bound(previous.rows.begin(), previous.rows.end(), first_start, by_start);
    const auto kept_after = old_feed == std::string_view::npos
                                ? previous.rows.end()
                                : std::lower_bound(kept_before, previous.rows.end(), old_feed + 1, by_start);

    RowBuilder rows(text_system, source);
    for (auto row = previous.rows.begin(); row != kept_before; ++row) {
        rows.push(row->shaped_line, row->start, row->end);
    }
    {
        // The block ends the life of `lines` once the touched lines are built, and that is when
        // the cache is updated.
        HardLineBuild lines(&cache, source);
        std::vector<std::string_view> replaced;
        // Gathers the old lines from the edit's start up to `old_feed`. The count may differ from
        // the loop below: deleting a line feed replaces two old lines with one new line.
        for (std::size_t start = first_start;;) {
            const std::size_t feed = old_text.find('\n', start);
            replaced.push_back(
                old_text.substr(start, (feed == std::string_view::npos ? old_text.size() : feed) - start));
            if (feed == std::string_view::npos || feed == old_feed) break;
            start = feed + 1;
        }
        lines.replacing(std::move(replaced));
        for (std::size_t start = first_start;;) {
            const std::size_t feed = new_text.find('\n', start);
            lines.push(rows, start, feed == std::string_view::npos ? new_text.size() : feed);
            if (feed == std::string_view::npos || feed == new_feed) break;
            start = feed + 1;
        }
    }
    // When the rebuild ran to the end, the old final empty row was not kept, so a new one is
    // added. Otherwise it is the last of the kept rows and moves with them.
    if (new_feed == std::string_view::npos) {
        rows.push_empty(new_text.size());
    }
    const std::size_t shift = new_text.size() - old_text.size();  // modular: a shorter text moves rows back
    for (auto row = kept_after; row != previous.rows.end(); ++row) {
        rows.push(row->shaped_line, row->start + shift, row->end + shift);
    }
    return rows.take();
}

namespace {

// Text after the last feed counts as a hard line even when it is empty, so "a\n" gives the rows
// 0..1, 2..2 and the final 2..2.
std::vector<VisualLine> build_all_lines(ui::TextSystem& text_system, const VisualLineSource& source,
                                        HardLineCache* cache) {
    RowBuilder rows(text_system, source);
    if (!source.content.empty()) {
        HardLineBuild lines(cache, source);
        std::size_t start = 0;
        while (true) {
            const std::size_t feed = source.content.find('\n', start);
            const std::size_t end = feed == std::string_view::npos ? source.content.size() : feed;
            lines.push(rows, start, end);
            if (feed == std::string_view::npos) {
                break;
            }
            start = feed + 1;
        }
        rows.push_empty(source.content.size());
    } else if (!source.placeholder.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t feed = source.placeholder.find('\n', start);
            const std::size_t end = feed == std::string_view::npos ? source.placeholder.size() : feed;
            if (start == end) {
                rows.push_empty(0);
            } else {
                // Placeholder text is not content, so its rows each start from 0 and do not touch
                // the cache. The lines "ab" and "cde" give rows 0..2 and 0..3.
                rows.push(rows.shape(source.placeholder, source.placeholder_runs, start, end), 0, end - start);
            }
            if (feed == std::string_view::npos) {
                break;
            }
            start = feed + 1;
        }
    } else {
        rows.push_empty(0);
    }
    return rows.take();
}

}  // namespace

// Tries the edit path, falls back to a full build and then records the result. Either way of
// building gives at least one row, so an empty `built` means that the edit path was not tried or
// declined.
std::vector<VisualLine> build_visual_lines(ui::TextSystem& text_system, const VisualLineSource& source,
                                           HardLineCache* cache, std::optional<PreviousRows> previous) {
    std::vector<VisualLine> built;
    if (cache && previous) {
        if (std::optional<std::vector<VisualLine>> edited =
                HardLineBuild::rebuild_edited_lines(text_system, source, *cache, *previous)) {
            built = std::move(*edited);
        }
    }
    if (built.empty()) {
        built = build_all_lines(text_system, source, cache);
    }
    if (cache) {
        // The rows are noted by address. Returning `built` keeps its buffer, so a caller that
        // holds on to this vector passes the check next time, while a copy of it leads to a full
        // build.
        HardLineBuild::record(*cache, source, built);
    }
    return built;
}

float content_height(std::span<const VisualLine> rows) {
    return rows.empty() ? 0.0f : rows.back().y + rows.back().height;
}

// A caret at the end or on a line feed is looked up by the rows' ends, and any other by the
// half-open range start..end. With wrapped rows 0..5 and 5..9, caret 5 fails 5 < 5 on the first
// row and lands on the second at column 0.
std::optional<VisualPosition> resolve_caret_visual_position(std::span<const VisualLine> rows, std::string_view content,
                                                            std::size_t offset) {
    if (rows.empty()) {
        return std::nullopt;
    }
    const std::size_t n = content.size();
    const std::size_t c = std::min(offset, n);
    std::optional<std::size_t> found;
    // The test against `n` comes first, so `content[c]` is read only for an offset inside the
    // content.
    if (offset >= n || content[c] == '\n') {
        std::size_t candidates = rows.size();
        const VisualLine& last = rows.back();
        // For "ab" the rows are 0..2 and 2..2. Without this step a caret at 2 would match the
        // final row; with it the caret goes to row 0, column 2. A single row stays a candidate, as
        // empty content has no other.
        if (rows.size() > 1 && last.start == n && last.end == n) {
            --candidates;  // the final row
        }
        for (std::size_t i = candidates; i-- > 0;) {
            if (rows[i].end == c) {
                found = i;
                break;
            }
        }
    }
    if (!found) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const VisualLine& row = rows[i];
            // An empty row can never pass the half-open test, so it is matched by its start.
            if ((row.start <= c && c < row.end) || (row.start == row.end && row.start == c)) {
                found = i;
                break;
            }
        }
    }
    if (!found) {
        return std::nullopt;
    }
    const VisualLine& row = rows[*found];
    return VisualPosition{*found, c >= row.start ? c - row.start : 0};
}

std::optional<float> caret_x(std::span<const VisualLine> rows, std::string_view content, std::size_t offset) {
    const auto at = resolve_caret_visual_position(rows, content, offset);
    if (!at) {
        return std::nullopt;
    }
    return row_x(rows[at->row], at->column);
}

// The caller supplies `x`, so repeated steps can hold one column across a short row. From the last
// row of text the step goes to the final empty row, which starts at the content's end.
std::optional<std::size_t> visual_line_below(std::span<const VisualLine> rows, std::string_view content,
                                             std::size_t offset, float x) {
    const auto at = resolve_caret_visual_position(rows, content, offset);
    if (!at) {
        return std::nullopt;
    }
    const VisualLine* target = row_at(rows, at->row + 1);
    if (!target) {
        return std::nullopt;
    }
    return row_offset_for_x(*target, x);
}

std::optional<std::size_t> visual_line_above(std::span<const VisualLine> rows, std::string_view content,
                                             std::size_t offset, float x) {
    const auto at = resolve_caret_visual_position(rows, content, offset);
    if (!at) {
        return std::nullopt;
    }
    if (at->row == 0) {
        return 0;
    }
    return row_offset_for_x(rows[at->row - 1], x);
}

// Empty content is answered first because placeholder rows carry offsets that are not content
// offsets. Rows are half-open in y, so with a height of 16 a point at y 16 belongs to the second
// row.
std::size_t offset_for_text_point(std::span<const VisualLine> rows, std::string_view content, float x, float y) {
    if (content.empty()) {
        return 0;
    }
    for (const VisualLine& row : rows) {
        if (row.y <= y && y < row.y + row.height) {
            return std::min(row_offset_for_x(row, x), content.size());
        }
    }
    return y < 0 ? 0 : content.size();
}

std::size_t page_step_candidate(std::span<const VisualLine> rows, std::size_t caret, float target_y, float x) {
    float best = std::numeric_limits<float>::max();
    std::size_t candidate = caret;
    for (const VisualLine& row : rows) {
        const float distance = std::abs(row.y + row.height * 0.5f - target_y);
        // Strictly less, so the earlier row wins a tie: rows 16 high have their middles at 8 and
        // 24, and a target of 16 picks the first.
        if (distance < best) {
            best = distance;
            candidate = row_offset_for_x(row, x);
        }
    }
    return candidate;
}

}  // namespace ui_primitives::text_area
