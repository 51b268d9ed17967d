#pragma once
// Generated terminal output for the throughput benchmarks: the kinds of output terminals meet, about 4 MiB each and
// the same bytes on every run (a fixed seed), for a 120 x 40 screen. Benchmarks hand them over in the reads a PTY
// reader makes, so every engine and path measured sees the same input in the same pieces.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_bench {

inline constexpr int kPayloadColumns = 120;
inline constexpr int kPayloadLines = 40;
// (libvterm 0.1.4 needs reads of this size too: it decodes a whole write into a stack array and overflows the
// stack on multi-megabyte writes.)
inline constexpr std::size_t kPayloadChunkBytes = 64 * 1024;

enum class TerminalPayload {
    PlainAscii,            // printable ASCII lines of random length
    SgrHeavy,              // short runs between 256-colour and true-colour SGR sequences
    DenseAltScreen,        // random cursor jumps and colours on the alternate screen
    Scrolling,             // "y" lines, as `yes` prints
    ScrollingFilledLines,  // full-width coloured lines
    RandomUnicode,         // CJK, emoji, Latin and Greek letters
    ShellReports,          // a prompt-heavy session: OSC 133 marks, OSC 7 directories and titles around short output
    // Full-screen programs on the alternate screen: a cursor move, then 5, 20 or 50 characters that fit the row (no
    // wrap, no scrolling). The wide ones are CJK, Greek and emoji in equal parts; the ASCII ones the same shape in
    // printable ASCII, the figure the wide ones' bytes per second are held against.
    AltScreenAscii5,
    AltScreenAscii20,
    AltScreenAscii50,
    AltScreenWide5,
    AltScreenWide20,
    AltScreenWide50,
};

// The payload of `kind`, made on first use.
const std::string& terminal_payload(TerminalPayload kind);

// Calls `feed` with consecutive pieces of `bytes` of at most kPayloadChunkBytes.
template <typename Feed>
void feed_in_chunks(std::string_view bytes, Feed&& feed) {
    for (std::size_t at = 0; at < bytes.size(); at += kPayloadChunkBytes) feed(bytes.substr(at, kPayloadChunkBytes));
}

}  // namespace quorvane_bench
