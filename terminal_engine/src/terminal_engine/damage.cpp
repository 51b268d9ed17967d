/*
 * Merges the writes to each line into one column span and lists the spans on request. While the
 * full flag is set, single writes are not recorded; only a reset clears it, and a resize sets it
 * again.
 */
#include "terminal_engine/damage.hpp"

#include <algorithm>
#include <limits>

namespace terminal_engine {
namespace {
// Paired with a right edge of 0 this makes an empty span (left > right), which the first write
// replaces through min and max.
constexpr std::size_t kUndamagedLeft = std::numeric_limits<std::size_t>::max();
}

void Damage::resize(std::size_t lines, std::size_t columns) {
    columns_ = columns;
    spans_.assign(lines, Span{kUndamagedLeft, 0});
    full_ = true;
}

void Damage::damage_line(std::size_t line, std::size_t left, std::size_t right) {
    if (full_ || line >= spans_.size()) return;
    right = std::min(right, columns_ == 0 ? 0 : columns_ - 1);
    Span& s = spans_[line];
    s.left = std::min(s.left, left);
    // Writes to columns 5..7 and 20..22 become 5..22, so untouched columns between them are
    // reported too.
    s.right = std::max(s.right, right);
}

void Damage::damage_lines(std::size_t first, std::size_t last_exclusive) {
    for (std::size_t line = first; line < last_exclusive && line < spans_.size(); ++line) damage_whole_line(line);
}

TermDamage Damage::report() const {
    TermDamage out;
    out.full = full_;
    if (full_) return out;
    for (std::size_t line = 0; line < spans_.size(); ++line)
        if (spans_[line].left <= spans_[line].right)
            out.lines.push_back(LineDamageBounds{line, spans_[line].left, spans_[line].right});
    return out;
}

void Damage::reset() {
    full_ = false;
    std::fill(spans_.begin(), spans_.end(), Span{kUndamagedLeft, 0});
}

}  // namespace terminal_engine
