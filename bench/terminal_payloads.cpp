/*
 * Builds generated terminal output one kind at a time, by appending randomly drawn pieces until
 * the string reaches its target size, and keeps the result for later callers. A request goes to
 * the cache first and reaches the generator only when that kind has no bytes yet. Every kind
 * starts from its own freshly seeded random source, so its bytes do not depend on which kinds were
 * made before it.
 */
#include "terminal_payloads.hpp"

#include <array>
#include <random>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_bench {

namespace {

// 4,194,304 bytes, a threshold rather than an exact size: the loop tests it only between pieces,
// so a payload runs slightly over and never ends inside an escape sequence or a UTF-8 character.
constexpr std::size_t kPayloadBytes = 4 << 20;
// Holds only while AltScreenWide50 is the last enumerator; a kind added after it would index past
// the end of the cache.
constexpr std::size_t kPayloadKinds = static_cast<std::size_t>(TerminalPayload::AltScreenWide50) + 1;

// Characters a move of the alternate-screen payloads writes, and whether they are the wide kind.
struct AltScreenRun {
    int per_move = 0;
    bool wide = false;
};

// A per_move of 0 marks a kind outside this family, and make_payload relies on that when it
// decides whether to enter the alternate screen.
AltScreenRun alt_screen_run(TerminalPayload kind) {
    switch (kind) {
        case TerminalPayload::AltScreenAscii5:
            return {5, false};
        case TerminalPayload::AltScreenAscii20:
            return {20, false};
        case TerminalPayload::AltScreenAscii50:
            return {50, false};
        case TerminalPayload::AltScreenWide5:
            return {5, true};
        case TerminalPayload::AltScreenWide20:
            return {20, true};
        case TerminalPayload::AltScreenWide50:
            return {50, true};
        default:
            return {};
    }
}

std::string make_payload(TerminalPayload kind) {
    std::mt19937 rng(42);
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    // The extra 4096 bytes hold the last piece's overshoot without a reallocation; the longest
    // piece, an SgrHeavy line, stays under 500 bytes.
    s.reserve(kPayloadBytes + 4096);
    const AltScreenRun alt_run = alt_screen_run(kind);
    // Written once and never undone, so a benchmark that feeds the payload repeatedly stays on the
    // alternate screen.
    if (kind == TerminalPayload::DenseAltScreen || alt_run.per_move > 0) s += "\x1b[?1049h";
    while (s.size() < kPayloadBytes) {
        switch (kind) {
            case TerminalPayload::PlainAscii: {
                const int len = n(10, 110);
                // The range leaves out space and DEL, and at most 110 characters on a 120-column
                // row means no line wraps.
                for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                s += "\r\n";
                break;
            }
            case TerminalPayload::SgrHeavy:
                for (int i = 0; i < 12; ++i) {
                    s += "\x1b[" + std::to_string(n(0, 1)) + ";38;5;" + std::to_string(n(0, 255)) + ";48;2;" +
                         std::to_string(n(0, 255)) + ";" + std::to_string(n(0, 255)) + ";" + std::to_string(n(0, 255)) +
                         "m";
                    for (int k = 0, len = n(1, 8); k < len; ++k) s.push_back(static_cast<char>(n(0x61, 0x7a)));
                }
                s += "\x1b[m\r\n";
                break;
            case TerminalPayload::DenseAltScreen:
                s += "\x1b[" + std::to_string(n(1, kPayloadLines)) + ";" + std::to_string(n(1, kPayloadColumns)) +
                     "H\x1b[38;5;" + std::to_string(n(0, 255)) + "m";
                for (int k = 0, len = n(1, 20); k < len; ++k) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                break;
            case TerminalPayload::Scrolling:
                s += "y\n";
                break;
            case TerminalPayload::ScrollingFilledLines:
                s += "\x1b[3" + std::to_string(n(0, 7)) + "m";
                for (int k = 0; k < kPayloadColumns; ++k) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                s += "\r\n";
                break;
            case TerminalPayload::RandomUnicode:
                for (int k = 0; k < 40; ++k) {
                    const int pick = n(0, 3);
                    // These take two to four bytes each in UTF-8, and 40 of them fill at most 80
                    // cells, so the lines do not wrap.
                    char32_t c = pick == 0   ? static_cast<char32_t>(n(0x4e00, 0x9fff))
                                 : pick == 1 ? static_cast<char32_t>(n(0x1f300, 0x1f64f))
                                 : pick == 2 ? static_cast<char32_t>(n(0x00a1, 0x024f))
                                             : static_cast<char32_t>(n(0x0391, 0x03c9));
                    quorvane_core::append_utf8(s, c);
                }
                s += "\r\n";
                break;
            case TerminalPayload::ShellReports:
                // BEL ends each OSC sequence. A \x escape takes in every hex digit after it, so
                // text starting with 0-9 or a-f right after \x07 would need a split literal.
                s += "\x1b]133;A\x07\x1b]7;file://host/home/user/project%20" + std::to_string(n(0, 99)) +
                     "\x07\x1b]0;user@host\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07";
                for (int i = 0; i < 4; ++i) s += "file-" + std::to_string(n(0, 9999)) + ".txt  ";
                s += "\r\n\x1b]133;D;0\x07";
                break;
            case TerminalPayload::AltScreenAscii5:
            case TerminalPayload::AltScreenAscii20:
            case TerminalPayload::AltScreenAscii50:
            case TerminalPayload::AltScreenWide5:
            case TerminalPayload::AltScreenWide20:
            case TerminalPayload::AltScreenWide50: {
                // The run starts where even all-wide characters end within the row.
                const int cells = alt_run.wide ? 2 * alt_run.per_move : alt_run.per_move;
                s += "\x1b[" + std::to_string(n(1, kPayloadLines)) + ";" +
                     std::to_string(n(1, kPayloadColumns - cells + 1)) + "H";
                for (int k = 0; k < alt_run.per_move; ++k) {
                    if (!alt_run.wide) {
                        s.push_back(static_cast<char>(n(0x21, 0x7e)));
                        continue;
                    }
                    const int pick = n(0, 2);
                    quorvane_core::append_utf8(s, pick == 0   ? static_cast<char32_t>(n(0x4e00, 0x9fff))
                                                  : pick == 1 ? static_cast<char32_t>(n(0x0391, 0x03c9))
                                                              : static_cast<char32_t>(n(0x1f300, 0x1f64f)));
                }
                break;
            }
        }
    }
    return s;
}

}  // namespace

const std::string& terminal_payload(TerminalPayload kind) {
    // Static storage keeps the returned references valid across benchmarks.
    static std::array<std::string, kPayloadKinds> cache;
    auto& payload = cache[static_cast<std::size_t>(kind)];
    // Empty can only mean not made yet, since make_payload returns at least kPayloadBytes bytes.
    if (payload.empty()) payload = make_payload(kind);
    return payload;
}

}  // namespace quorvane_bench
