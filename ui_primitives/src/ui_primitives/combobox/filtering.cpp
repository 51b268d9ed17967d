/*
 * Picks what an open combo box matches, highlights and scrolls to, through three stateless
 * functions that work on plain values and a caller's predicate.
 */
#include "ui_primitives/combobox/filtering.hpp"

#include <algorithm>

#include "quorvane_core/lib/text.hpp"

namespace ui_primitives::combobox {

bool match_contains(std::string_view match_text, std::string_view lowered_query) {
    return quorvane_core::to_lower_full(match_text).find(lowered_query) != std::string::npos;
}

std::optional<std::size_t> find_selectable_relative(std::size_t count, const std::function<bool(std::size_t)>& is_item,
                                                    std::size_t start, int step) {
    if (count == 0) {
        return std::nullopt;
    }
    const long long n = static_cast<long long>(count);
    const long long s = static_cast<long long>(start);
    long long p = s;
    // The bound ends the walk when `start` lies outside the list, since p then never equals s.
    for (long long tries = 0; tries <= n; ++tries) {
        // Adding n before the second remainder keeps the position from going negative: with n 5, p
        // 0 and step -1, (-1 % 5 + 5) % 5 gives 4.
        p = ((p + step) % n + n) % n;
        if (p == s) {
            return std::nullopt;
        }
        if (is_item(static_cast<std::size_t>(p))) {
            return static_cast<std::size_t>(p);
        }
    }
    return std::nullopt;
}

std::optional<float> reveal_offset(float offset, float row_top, float row_height, float view_top, float view_height,
                                   float max_extent) {
    float next = offset;
    if (row_top + offset < view_top + kRevealMargin) {
        next = offset + ((view_top + kRevealMargin) - (row_top + offset));
    } else if (row_top + row_height + offset > view_top + view_height - kRevealMargin) {
        // With offset 0, a row from 300 to 328 and a view from 0 to 256, the row ends 76 below the
        // limit of 252, so next is -76.
        next = offset - ((row_top + row_height + offset) - (view_top + view_height - kRevealMargin));
    } else {
        return std::nullopt;
    }
    return std::clamp(next, -std::max(0.0f, max_extent), 0.0f);
}

}  // namespace ui_primitives::combobox
