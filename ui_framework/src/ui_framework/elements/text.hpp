#pragma once
// Text elements: plain text in the inherited text style, or styled text with explicit runs or with highlights
// (UTF-8 byte ranges whose style overrides the inherited one). Text wraps at the width it is given unless the
// style says no-wrap; with a text overflow (truncate) it stays on one line and is cut with "…". Newlines break
// lines.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui {

struct HighlightStyle {
    std::optional<Hsla> color;
    std::optional<Hsla> background_color;
    std::optional<FontWeight> font_weight;
    std::optional<FontStyle> font_style;
    std::optional<UnderlineStyle> underline;
    std::optional<StrikethroughStyle> strikethrough;
};

struct Highlight {
    std::size_t start = 0;  // UTF-8 byte offsets, end exclusive
    std::size_t end = 0;
    HighlightStyle style;
};

// The runs for `text` in `base` with the highlights applied. Highlights are clamped to the text; overlapping or
// empty ones are skipped.
std::vector<TextRun> runs_with_highlights(const std::string& text, const TextStyle& base,
                                          const std::vector<Highlight>& highlights);

class StyledText : public Element {
public:
    explicit StyledText(std::string text) : text_(std::move(text)) {}
    StyledText&& with_runs(std::vector<TextRun> runs) {
        runs_ = std::move(runs);
        return std::move(*this);
    }
    StyledText&& with_highlights(std::vector<Highlight> highlights) {
        highlights_ = std::move(highlights);
        return std::move(*this);
    }
    StyledText&& id(ElementId id) {
        id_ = std::move(id);
        return std::move(*this);
    }

    std::optional<ElementId> element_id() const override { return id_; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;

    struct Layout;

private:
    // What a driver checking layouts reads of this text (see AutomationText).
    void record_for_automation(Bounds bounds, Window& window) const;
    std::string text_;
    std::optional<std::vector<TextRun>> runs_;
    std::vector<Highlight> highlights_;
    std::optional<ElementId> id_;
    std::shared_ptr<Layout> layout_;
};

inline StyledText text(std::string s) { return StyledText(std::move(s)); }
inline StyledText styled_text(std::string s, std::vector<Highlight> highlights) {
    return StyledText(std::move(s)).with_highlights(std::move(highlights));
}

}  // namespace ui
