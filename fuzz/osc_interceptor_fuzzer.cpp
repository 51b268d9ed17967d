// The remote side's output through the OSC interceptor. The first bytes choose where the stream is cut into reads:
// however it is cut, the bytes passed on and the reports taken out must be the same as for the stream in one read.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"

namespace osc = terminal_ui::osc_intercept;
using quorvane_fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t cut_seed = data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    osc::OscInterceptor whole;
    const auto one_read = whole.process(stream);

    osc::OscInterceptor split;
    osc::OscInterceptor::Output pieces;
    std::size_t at = 0;
    std::uint32_t state = cut_seed | 1u;
    while (at < stream.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(stream.size() - at, 1 + (state >> 16) % 7);
        auto out = split.process(stream.subspan(at, length));
        pieces.bytes.insert(pieces.bytes.end(), out.bytes.begin(), out.bytes.end());
        pieces.events.insert(pieces.events.end(), out.events.begin(), out.events.end());
        at += length;
    }
    QUORVANE_FUZZ_CHECK(pieces.bytes == one_read.bytes);
    QUORVANE_FUZZ_CHECK(pieces.events == one_read.events);

    // The payload parser and the path decoder on the raw bytes as well.
    (void)osc::OscInterceptor::parse_osc_payload(stream);
    const std::string decoded = osc::percent_decode_path(as_text(stream));
    QUORVANE_FUZZ_CHECK(decoded.size() <= stream.size());
    return 0;
}
