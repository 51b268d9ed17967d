#pragma once
// Small helpers shared by the parser fuzzers: a failed property aborts the run with a message, so that libFuzzer
// records the input as a crash just as it does for a sanitizer report.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace quorvane_fuzz {

[[noreturn]] inline void property_failed(const char* what) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

#define QUORVANE_FUZZ_CHECK(condition) \
    do {                               \
        if (!(condition)) ::quorvane_fuzz::property_failed(#condition); \
    } while (false)

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorvane_fuzz
