#pragma once
// Matched characters of a label drawn in a highlight colour.

#include <optional>
#include <string>
#include <vector>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/scene/color.hpp"

namespace ui_primitives::cmdk {

// The highlight colour when none is given: pure blue.
inline constexpr ui::Hsla kDefaultHighlightColor{0.6666667f, 1.0f, 0.5f, 1.0f};

// The runs over `text` in `base`, as a text element resolves `match_highlights` where it is laid out: base runs
// in `text_color` when given (else in `base`'s colour), and highlighted runs over the characters at `positions`
// (consecutive ones merged) in `highlight_color`, laid over `text_color` when given. A position that is not the
// start of a whole character inside the text, or that does not come after the previous one, is skipped: the
// palette's positions index the lower-cased label, which for a few characters is longer than the label shown.
std::vector<ui::TextRun> highlighted_runs(const std::string& text, const std::vector<std::size_t>& positions,
                                          ui::TextStyle base, std::optional<ui::Hsla> text_color,
                                          std::optional<ui::Hsla> highlight_color);

// The highlights a text element resolves where it is laid out: the characters at `positions` in `highlight_color`
// (laid over `text_color` when given), the others in `text_color`, or in the inherited colour without one.
std::vector<ui::Highlight> match_highlights(const std::string& text, const std::vector<std::size_t>& positions,
                                            std::optional<ui::Hsla> text_color,
                                            std::optional<ui::Hsla> highlight_color);

// `text` with the characters at `positions` highlighted (`match_highlights`) over the style it inherits where it is
// laid out; without positions the plain text in the inherited style (the colours are then not used).
ui::AnyElement render_highlighted_text(const std::string& text, const std::vector<std::size_t>& positions,
                                       std::optional<ui::Hsla> text_color, std::optional<ui::Hsla> highlight_color,
                                       ui::Window& window);

}  // namespace ui_primitives::cmdk
