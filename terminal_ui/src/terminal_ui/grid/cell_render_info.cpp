/*
 * Reduces raw damage spans to a sorted list without touching neighbours; rows outside the viewport
 * go first, and after the sort one pass that compares each span with the last one kept is enough
 * to merge.
 */
#include "terminal_ui/grid/cell_render_info.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace terminal_ui::grid {

TerminalGridPaintDamage paint_damage_from_spans(std::span<const DamageSpan> spans, std::size_t rows) {
    std::vector<DamageSpan> kept;
    kept.reserve(spans.size());
    for (const DamageSpan& span : spans)
        if (span.row < rows) kept.push_back(span);
    if (kept.empty()) return TerminalGridPaintDamage::none();
    std::sort(kept.begin(), kept.end(), [](const DamageSpan& a, const DamageSpan& b) {
        return std::tie(a.row, a.first, a.last) < std::tie(b.row, b.first, b.last);
    });
    auto merged = std::make_shared<std::vector<DamageSpan>>();
    for (const DamageSpan& span : kept) {
        if (!merged->empty()) {
            DamageSpan& previous = merged->back();
            // Stays at the largest value instead of wrapping to 0 when a span ends there. Normally
            // 2..4 followed by 5..7 on one row has reach 5 and joins into 2..7.
            const std::size_t reach =
                previous.last == std::numeric_limits<std::size_t>::max() ? previous.last : previous.last + 1;
            if (previous.row == span.row && reach >= span.first) {
                previous.first = std::min(previous.first, span.first);
                previous.last = std::max(previous.last, span.last);
                continue;
            }
        }
        merged->push_back(span);
    }
    return TerminalGridPaintDamage{TerminalGridPaintDamage::Kind::Spans, std::move(merged)};
}

}  // namespace terminal_ui::grid
