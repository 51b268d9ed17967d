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

// Where a line's characters begin with the spaces it starts with left out.
float start_without_leading_spaces(const ShapedLine& line) {
    std::size_t start = 0;
    while (start < line.text.size() && (line.text[start] == ' ' || line.text[start] == '\t')) {
        ++start;
    }
    return start == 0 ? 0.0f : line.x_for_index(start);
}

}  // namespace

// What the layout measured and the paint draws: the text's lines at one width. The lines themselves are the text
// system's, kept between frames for every element showing the same text in the same style.
struct StyledText::Layout {
    TextSystem* text_system = nullptr;
    std::string text;
    std::vector<TextRun> runs;
    std::vector<Highlight> highlights;
    TextStyle style;  // the inherited style the runs were made from (none for explicit runs)
    bool explicit_runs = false;
    float font_size = 16;
    float line_height = 20;
    TextWrap wrap = TextWrap::words;
    std::optional<std::string> ellipsis;
    TextAlign align = TextAlign::left;
    std::shared_ptr<LaidText> laid;
    // The width this element last laid its text out at (none: unconstrained); none before the first.
    std::optional<std::optional<float>> laid_width;

    void lay_out_runs() {
        laid = text_system->laid_text(text, font_size, runs, wrap,
                                      ellipsis ? std::optional<std::string_view>(*ellipsis) : std::nullopt);
    }

    const std::vector<std::shared_ptr<const ShapedLine>>& layout(std::optional<float> width) {
        laid_width = width;
        return laid->lines_at(width);
    }

    // A line's width in its box, of the lines last laid out (see LaidText::width_of).
    float width_of(std::size_t line) const { return laid->width_of(line); }

    // How far right of the box's left edge a line starts under the text's alignment.
    float line_offset(std::size_t line, float box_width) const {
        if (align == TextAlign::center) return (box_width - width_of(line)) / 2;
        if (align == TextAlign::right) return box_width - width_of(line);
        return 0;
    }

    // The first line's baseline from the top, at the width last measured.
    float first_baseline() {
        const auto& laid_lines = layout(laid_width.value_or(std::nullopt));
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
                        known.height.value_or(line_height * static_cast<float>(laid->paragraph_count()))};
            }
            if (wrap != TextWrap::none) {
                width = 0.0f;
            }
        }
        const auto& laid_lines = layout(width);
        float widest = 0;
        for (std::size_t i = 0; i < laid_lines.size(); ++i) {
            widest = std::max(widest, width_of(i));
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
    layout_->wrap = style.white_space == WhiteSpace::nowrap     ? TextWrap::none
                    : style.white_space == WhiteSpace::anywhere ? TextWrap::anywhere
                                                                : TextWrap::words;
    layout_->ellipsis = style.text_overflow;
    layout_->align = style.text_align;
    layout_->lay_out_runs();
    std::shared_ptr<Layout> layout = layout_;
    return window.request_measured_layout(
        Style{},
        [layout](Size<std::optional<float>> known, Size<AvailableSpace> available) {
            return layout->measure(known, available);
        },
        [layout] { return layout->first_baseline(); });
}

void StyledText::record_for_automation(Bounds bounds, Window& window) const {
    const auto& lines = layout_->layout(bounds.size.width);
    AutomationText record;
    record.bounds = bounds;
    record.lines = lines.size();
    record.breaks = text_.find('\n') != std::string::npos;
    record.text = text_;
    if (!lines.empty()) {
        const float offset = layout_->line_offset(0, bounds.size.width);
        record.ink_left = offset + start_without_leading_spaces(*lines.front());
        record.ink_right = offset + lines.front()->width_without_trailing_spaces();
    }
    // A space in the font of the text's first run.
    std::vector<TextRun> space_run{layout_->runs.empty() ? layout_->style.to_run(1) : layout_->runs.front()};
    space_run.front().len = 1;
    record.space_width = layout_->text_system->shape_line_shared(" ", layout_->font_size, space_run)->width;
    window.add_automation_text_box(std::move(record));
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
        for (std::size_t i = 0; i < lines.size(); ++i) widest = std::max(widest, layout_->width_of(i));
        record_for_automation(bounds, window);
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
        restyled->lay_out_runs();
        layout_ = std::move(restyled);
    }
    const auto& lines = layout_->layout(bounds.size.width);
    float y = bounds.origin.y;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        window.paint_shaped_line(*lines[i], {bounds.origin.x + layout_->line_offset(i, bounds.size.width), y},
                                 layout_->line_height);
        y += layout_->line_height;
    }
}

}  // namespace ui
