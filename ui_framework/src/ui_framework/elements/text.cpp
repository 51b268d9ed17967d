#include "ui_framework/elements/text.hpp"

#include <algorithm>

#include "ui_framework/platform/automation.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

std::vector<TextRun> runs_with_highlights(const std::string& text, const TextStyle& base,
                                          const std::vector<Highlight>& highlights) {
    std::vector<TextRun> runs;
    std::size_t position = 0;
    auto plain_until = [&](std::size_t end) {
        if (end > position) {
            runs.push_back(base.to_run(end - position));
            position = end;
        }
    };
    for (const Highlight& h : highlights) {
        std::size_t start = std::min(h.start, text.size());
        std::size_t end = std::min(h.end, text.size());
        if (start >= end || start < position) {
            continue;
        }
        plain_until(start);
        TextStyle styled = base;
        if (h.style.color) {
            styled.color = *h.style.color;
        }
        if (h.style.background_color) {
            styled.background_color = h.style.background_color;
        }
        if (h.style.font_weight) {
            styled.font_weight = *h.style.font_weight;
        }
        if (h.style.font_style) {
            styled.font_style = *h.style.font_style;
        }
        if (h.style.underline) {
            styled.underline = h.style.underline;
        }
        if (h.style.strikethrough) {
            styled.strikethrough = h.style.strikethrough;
        }
        runs.push_back(styled.to_run(end - start));
        position = end;
    }
    plain_until(text.size());
    return runs;
}

namespace {

// A wrapped line's width without the spaces it ends in: the wrap lets them hang past the edge, so they take no room
// in the box (nor count in centring or right alignment).
float shown_width(const ShapedLine& line) {
    std::size_t end = line.text.size();
    while (end > 0 && (line.text[end - 1] == ' ' || line.text[end - 1] == '\t')) {
        --end;
    }
    return end == line.text.size() ? line.width : line.x_for_index(end);
}

}  // namespace

// What the layout measured and the paint draws: the text's lines at one width.
struct StyledText::Layout {
    TextSystem* text_system = nullptr;
    std::string text;
    std::vector<TextRun> runs;
    std::vector<Highlight> highlights;
    TextStyle style;  // the inherited style the runs were made from (none for explicit runs)
    bool explicit_runs = false;
    float font_size = 16;
    float line_height = 20;
    bool wrap = true;
    bool anywhere = false;  // wrap between any two characters
    std::optional<std::string> ellipsis;
    TextAlign align = TextAlign::left;

    std::optional<float> laid_width;  // none: unconstrained

    // A line's width in its box: a wrapping text's spaces at a line's end hang past it.
    float width_of(const ShapedLine& line) const { return wrap ? shown_width(line) : line.width; }
    bool laid = false;
    std::vector<std::shared_ptr<const ShapedLine>> lines;
    // The lines at the other widths asked lately, the most recent first: a flex layout measures a text at a few
    // widths by turns (its content sizes, then the width it gets), and each would lay the text out again.
    struct Laid {
        std::optional<float> width;
        std::vector<std::shared_ptr<const ShapedLine>> lines;
    };
    static constexpr std::size_t kEarlierWidths = 3;
    std::vector<Laid> earlier;
    // Paragraphs split at newlines, each with its runs (computed once).
    std::vector<std::pair<std::string, std::vector<TextRun>>> paragraphs;

    void split_paragraphs() {
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find('\n', start);
            std::size_t stop = end == std::string::npos ? text.size() : end;
            if (start == 0 && end == std::string::npos) {
                paragraphs.emplace_back(text, runs);
                break;
            }
            paragraphs.emplace_back(text.substr(start, stop - start), TextSystem::slice_runs(runs, start, stop));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }

    const std::vector<std::shared_ptr<const ShapedLine>>& layout(std::optional<float> width) {
        if (laid && laid_width == width) {
            return lines;
        }
        if (laid) {
            const auto found =
                std::find_if(earlier.begin(), earlier.end(), [&](const Laid& e) { return e.width == width; });
            Laid current{laid_width, std::move(lines)};
            if (found != earlier.end()) {
                lines = std::move(found->lines);
                earlier.erase(found);
                earlier.insert(earlier.begin(), std::move(current));
                laid_width = width;
                return lines;
            }
            earlier.insert(earlier.begin(), std::move(current));
            if (earlier.size() > kEarlierWidths) {
                earlier.pop_back();
            }
        }
        lines.clear();
        for (auto& [paragraph, paragraph_runs] : paragraphs) {
            if (ellipsis && width) {
                lines.push_back(
                    text_system->truncate_line(paragraph, font_size, paragraph_runs, *width, *ellipsis).line);
            } else {
                WrappedText wrapped = text_system->shape_wrapped(paragraph, font_size, paragraph_runs,
                                                                 wrap ? width : std::nullopt, anywhere);
                for (auto& l : wrapped.lines) {
                    lines.push_back(std::move(l));
                }
            }
        }
        laid = true;
        laid_width = width;
        return lines;
    }

    // The first line's baseline from the top, at the width last measured.
    float first_baseline() {
        const auto& laid_lines = layout(laid ? laid_width : std::nullopt);
        return laid_lines.empty() ? line_height : laid_lines.front()->baseline_offset(line_height);
    }

    Size<float> measure(Size<std::optional<float>> known, Size<AvailableSpace> available) {
        std::optional<float> width = known.width;
        if (!width && available.width.is_definite()) {
            width = available.width.value;
        }
        if (!width && available.width.kind == AvailableSpace::Kind::min_content) {
            // The narrowest the text can be: its widest unbreakable piece, or nothing when it truncates.
            if (ellipsis) {
                return {known.width.value_or(0.0f),
                        known.height.value_or(line_height * static_cast<float>(paragraphs.size()))};
            }
            if (wrap) {
                width = 0.0f;
            }
        }
        const auto& laid_lines = layout(width);
        float widest = 0;
        for (const auto& l : laid_lines) {
            widest = std::max(widest, width_of(*l));
        }
        return {known.width.value_or(widest),
                known.height.value_or(line_height * static_cast<float>(laid_lines.size()))};
    }
};

namespace {

// The inherited style at paint time differs from the one at layout only in what is drawn, not in what is measured:
// colours and lines that a hover, active or focus style of an enclosing element set.
bool decoration_differs(const TextStyle& laid, const TextStyle& painted) {
    return laid.color != painted.color || laid.background_color != painted.background_color ||
           laid.underline != painted.underline || laid.strikethrough != painted.strikethrough;
}

}  // namespace

LayoutId StyledText::request_layout(Window& window, App&) {
    const TextStyle& style = window.text_style();
    layout_ = std::make_shared<Layout>();
    layout_->text_system = &window.text_system();
    layout_->text = text_;
    layout_->runs = runs_ ? *runs_ : runs_with_highlights(text_, style, highlights_);
    layout_->highlights = highlights_;
    layout_->style = style;
    layout_->explicit_runs = runs_.has_value();
    layout_->font_size = style.font_size_pixels(window.rem_size());
    layout_->line_height = style.line_height_pixels(window.rem_size());
    layout_->wrap = style.white_space != WhiteSpace::nowrap;
    layout_->anywhere = style.white_space == WhiteSpace::anywhere;
    layout_->ellipsis = style.text_overflow;
    layout_->align = style.text_align;
    layout_->split_paragraphs();
    std::shared_ptr<Layout> layout = layout_;
    return window.request_measured_layout(
        Style{},
        [layout](Size<std::optional<float>> known, Size<AvailableSpace> available) {
            return layout->measure(known, available);
        },
        [layout] { return layout->first_baseline(); });
}

void StyledText::prepaint(Bounds bounds, Window& window, App& app) {
    const auto& lines = layout_->layout(bounds.size.width);
    if (automation_running(app)) {
        // For a driver checking layouts: text that does not fit the box the layout gave it (a line wider than the
        // box, or more lines than its height holds) shows in the tree as an entry "text-overflow" of its own, over
        // the box the text needs. Text cut with an ellipsis fits by construction. A pixel of slack is the layout's
        // rounding.
        constexpr float kSlack = 1.0f;
        float widest = 0;
        for (const auto& line : lines) widest = std::max(widest, layout_->width_of(*line));
        const float needed = layout_->line_height * static_cast<float>(lines.size());
        if (widest > bounds.size.width + kSlack || needed > bounds.size.height + kSlack) {
            GlobalElementId id = window.global_id();
            id.path.emplace_back("text-overflow");
            window.begin_automation_entry(
                id, Bounds{bounds.origin, {std::max(widest, bounds.size.width), std::max(needed, bounds.size.height)}});
            window.add_automation_text(text_);
            window.end_automation_entry();
            return;
        }
    }
    window.add_automation_text(text_);
}

void StyledText::paint(Bounds bounds, Window& window, App&) {
    if (!layout_->explicit_runs && decoration_differs(layout_->style, window.text_style())) {
        // Drawn in the decorations in force now (a hovered link's underline, a pressed button's colour), at the
        // size and place the layout gave.
        auto restyled = std::make_shared<Layout>(*layout_);
        TextStyle style = layout_->style;
        style.color = window.text_style().color;
        style.background_color = window.text_style().background_color;
        style.underline = window.text_style().underline;
        style.strikethrough = window.text_style().strikethrough;
        restyled->style = style;
        restyled->runs = runs_with_highlights(text_, style, layout_->highlights);
        restyled->paragraphs.clear();
        restyled->split_paragraphs();
        restyled->laid = false;
        restyled->earlier.clear();
        layout_ = std::move(restyled);
    }
    const auto& lines = layout_->layout(bounds.size.width);
    float y = bounds.origin.y;
    for (const auto& shared : lines) {
        const ShapedLine& line = *shared;
        float x = bounds.origin.x;
        if (layout_->align == TextAlign::center) {
            x += (bounds.size.width - layout_->width_of(line)) / 2;
        } else if (layout_->align == TextAlign::right) {
            x += bounds.size.width - layout_->width_of(line);
        }
        window.paint_shaped_line(line, {x, y}, layout_->line_height);
        y += layout_->line_height;
    }
}

}  // namespace ui
