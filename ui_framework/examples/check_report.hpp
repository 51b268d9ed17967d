#pragma once
// The demo checks' reporting: each failed check prints one line; the process exits 1 when any failed.

#include <cstdio>
#include <string>

namespace ui::demo {

inline int failed_checks = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failed_checks;
    }
}

}  // namespace ui::demo
