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

}  // namespace

std::vector<ui::TextRun> highlighted_runs(const std::string& text, const std::vector<std::size_t>& positions,
                                          ui::TextStyle base, std::optional<ui::Hsla> text_color,
                                          std::optional<ui::Hsla> highlight_color) {
    if (text_color) {
        base.color = *text_color;
    }
    ui::TextStyle highlighted = base;
    highlighted.color = base.color.blend(highlight_color.value_or(kDefaultHighlightColor));

    // Merge consecutive characters into ranges.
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
    std::vector<ui::TextRun> runs;
    std::size_t cursor = 0;
    for (const auto& [start, end] : ranges) {
        if (start > cursor) {
            runs.push_back(base.to_run(start - cursor));
        }
        runs.push_back(highlighted.to_run(end - start));
        cursor = end;
    }
    if (cursor < text.size()) {
        runs.push_back(base.to_run(text.size() - cursor));
    }
    return runs;
}

ui::AnyElement render_highlighted_text(const std::string& text, const std::vector<std::size_t>& positions,
                                       std::optional<ui::Hsla> text_color, std::optional<ui::Hsla> highlight_color,
                                       ui::Window& window) {
    if (positions.empty()) {
        return ui::text(text);
    }
    return ui::text(text).with_runs(
        highlighted_runs(text, positions, window.text_style(), text_color, highlight_color));
}

ui::AnyElement CommandItem::render_match_text(const std::string& text, const std::vector<std::size_t>& positions,
                                              std::optional<ui::Hsla> text_color,
                                              std::optional<ui::Hsla> highlight_color, ui::Window& window) const {
    return render_highlighted_text(text, positions, text_color, highlight_color, window);
}

}  // namespace ui_primitives::cmdk
