#pragma once
// Small helpers shared by the parser fuzzers: a failed property aborts the run with a message, so that libFuzzer
// records the input as a crash just as it does for a sanitizer report.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_fuzz {

[[noreturn]] inline void property_failed(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

#define QUORVANE_FUZZ_CHECK(condition)                                  \
    do {                                                                \
        if (!(condition)) ::quorvane_fuzz::property_failed(#condition); \
    } while (false)

using quorvane_core::as_bytes;
using quorvane_core::as_text;

}  // namespace quorvane_fuzz
