// libFuzzer entry: arbitrary bytes through the parser and grid, with the owner's operations in between.

#include <cstdio>
#include <cstdlib>

#include "engine_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto broken = terminal_engine::fuzz::exercise(std::span(data, size))) {
        std::fprintf(stderr, "invariant broken: %s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
