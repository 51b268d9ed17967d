#include "ui_primitives/cmdk/highlighted_text.hpp"

#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/cmdk/command_node.hpp"

namespace ui_primitives::cmdk {

namespace {

// The length of the whole character starting at `at`, or 0 when none starts there (a continuation byte, a
// sequence cut short by the end of the text, or past the end).
std::size_t character_length_at(const std::string& text, std::size_t at) {
    if (at >= text.size()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if ((lead & 0xc0) == 0x80) {
        return 0;  // inside a character
    }
    const std::size_t length = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : 1;
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// The byte ranges of the characters at `positions`, consecutive ones merged; positions that start no whole
// character, or that do not come after the previous one, are skipped.
std::vector<std::pair<std::size_t, std::size_t>> matched_ranges(const std::string& text,
                                                                const std::vector<std::size_t>& positions) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t p : positions) {
        const std::size_t length = character_length_at(text, p);
        if (length == 0 || (!ranges.empty() && p < ranges.back().second)) {
            continue;
        }
        if (!ranges.empty() && p == ranges.back().second) {
            ranges.back().second += length;
        } else {
            ranges.emplace_back(p, p + length);
        }
    }
    return ranges;
}

}  // namespace

std::vector<ui::Highlight> match_highlights(const std::string& text, const std::vector<std::size_t>& positions,
                                            std::optional<ui::Hsla> text_color,
                                            std::optional<ui::Hsla> highlight_color) {
    const ui::Hsla over = highlight_color.value_or(kDefaultHighlightColor);
    ui::HighlightStyle base;
    base.color = text_color;
    ui::HighlightStyle highlighted;
    highlighted.color = text_color ? text_color->blend(over) : over;

    std::vector<ui::Highlight> highlights;
    std::size_t cursor = 0;
    for (const auto& [start, end] : matched_ranges(text, positions)) {
        if (start > cursor && text_color) {
            highlights.push_back({cursor, start, base});
        }
        highlights.push_back({start, end, highlighted});
        cursor = end;
    }
    if (cursor < text.size() && text_color) {
        highlights.push_back({cursor, text.size(), base});
    }
    return highlights;
}

std::vector<ui::TextRun> highlighted_runs(const std::string& text, const std::vector<std::size_t>& positions,
                                          ui::TextStyle base, std::optional<ui::Hsla> text_color,
                                          std::optional<ui::Hsla> highlight_color) {
    return ui::runs_with_highlights(text, base, match_highlights(text, positions, text_color, highlight_color));
}

ui::AnyElement render_highlighted_text(const std::string& text, const std::vector<std::size_t>& positions,
                                       std::optional<ui::Hsla> text_color, std::optional<ui::Hsla> highlight_color,
                                       ui::Window&) {
    if (positions.empty()) {
        return ui::text(text);
    }
    // Highlights resolve against the style the text inherits where it is laid out (font, size and colour of the
    // row it sits in), which is not yet known while the row is being built.
    return ui::text(text).with_highlights(match_highlights(text, positions, text_color, highlight_color));
}

ui::AnyElement CommandItem::render_match_text(const std::string& text, const std::vector<std::size_t>& positions,
                                              std::optional<ui::Hsla> text_color,
                                              std::optional<ui::Hsla> highlight_color, ui::Window& window) const {
    return render_highlighted_text(text, positions, text_color, highlight_color, window);
}

}  // namespace ui_primitives::cmdk
