#pragma once
// What changed on the screen since the owner last reset the record: everything, or per screen line the span of
// columns written.

#include <cstddef>
#include <vector>

namespace terminal_engine {

struct LineDamageBounds {
    std::size_t line = 0;
    std::size_t left = 0;
    std::size_t right = 0;  // inclusive
    friend bool operator==(const LineDamageBounds&, const LineDamageBounds&) = default;
};

struct TermDamage {
    bool full = false;
    std::vector<LineDamageBounds> lines;  // only damaged lines, top to bottom; empty when full
};

class Damage {
public:
    void resize(std::size_t lines, std::size_t columns);
    void damage_line(std::size_t line, std::size_t left, std::size_t right);
    void damage_whole_line(std::size_t line) { damage_line(line, 0, columns_ == 0 ? 0 : columns_ - 1); }
    void damage_lines(std::size_t first, std::size_t last_exclusive);
    void set_full() { full_ = true; }
    TermDamage report() const;
    void reset();

private:
    struct Span {
        std::size_t left;
        std::size_t right;
    };
    std::vector<Span> spans_;
    std::size_t columns_ = 0;
    bool full_ = true;
};

}  // namespace terminal_engine
