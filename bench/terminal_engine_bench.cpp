// Throughput of the terminal engine (parser and grid) on generated output of the kinds terminals meet: plain
// text, colour-heavy text, dense random writes on the alternate screen, scrolling, scrolling full-width filled
// lines and random Unicode. libvterm runs the same payloads in the same process as a baseline; it is loaded at
// run time so the program does not depend on it (its rows are skipped when it is not installed).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <random>
#include <string>

#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"
#include "terminal_engine/utf8.hpp"

namespace {

constexpr int kColumns = 120;
constexpr int kLines = 40;
constexpr std::size_t kPayloadBytes = 4 << 20;
// Both engines get the payload in reads of this size, as a PTY reader hands them over. (libvterm 0.1.4 also needs
// it: it decodes a whole write into a stack array and overflows the stack on multi-megabyte writes.)
constexpr std::size_t kChunkBytes = 64 * 1024;

enum class Payload { PlainAscii, SgrHeavy, DenseAltScreen, Scrolling, ScrollingFilledLines, RandomUnicode };

std::string make_payload(Payload kind) {
    std::mt19937 rng(42);
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    s.reserve(kPayloadBytes + 4096);
    if (kind == Payload::DenseAltScreen) s += "\x1b[?1049h";
    while (s.size() < kPayloadBytes) {
        switch (kind) {
            case Payload::PlainAscii: {
                const int len = n(10, 110);
                for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                s += "\r\n";
                break;
            }
            case Payload::SgrHeavy:
                for (int i = 0; i < 12; ++i) {
                    s += "\x1b[" + std::to_string(n(0, 1)) + ";38;5;" + std::to_string(n(0, 255)) + ";48;2;" +
                         std::to_string(n(0, 255)) + ";" + std::to_string(n(0, 255)) + ";" + std::to_string(n(0, 255)) +
                         "m";
                    for (int k = 0, len = n(1, 8); k < len; ++k) s.push_back(static_cast<char>(n(0x61, 0x7a)));
                }
                s += "\x1b[m\r\n";
                break;
            case Payload::DenseAltScreen:
                s += "\x1b[" + std::to_string(n(1, kLines)) + ";" + std::to_string(n(1, kColumns)) + "H\x1b[38;5;" +
                     std::to_string(n(0, 255)) + "m";
                for (int k = 0, len = n(1, 20); k < len; ++k) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                break;
            case Payload::Scrolling:
                s += "y\n";
                break;
            case Payload::ScrollingFilledLines:
                s += "\x1b[3" + std::to_string(n(0, 7)) + "m";
                for (int k = 0; k < kColumns; ++k) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                s += "\r\n";
                break;
            case Payload::RandomUnicode:
                for (int k = 0; k < 40; ++k) {
                    const int pick = n(0, 3);
                    char32_t c = pick == 0   ? static_cast<char32_t>(n(0x4e00, 0x9fff))
                                 : pick == 1 ? static_cast<char32_t>(n(0x1f300, 0x1f64f))
                                 : pick == 2 ? static_cast<char32_t>(n(0x00a1, 0x024f))
                                             : static_cast<char32_t>(n(0x0391, 0x03c9));
                    terminal_engine::append_utf8(s, c);
                }
                s += "\r\n";
                break;
        }
    }
    return s;
}

const std::string& payload(Payload kind) {
    static std::string cache[6];
    auto& p = cache[static_cast<int>(kind)];
    if (p.empty()) p = make_payload(kind);
    return p;
}

void engine(benchmark::State& state, Payload kind) {
    const std::string& bytes = payload(kind);
    terminal_engine::Term term(terminal_engine::Config{}, terminal_engine::TerminalSize{0, 0, kColumns, kLines},
                               nullptr);
    terminal_engine::Processor processor;
    for (auto _ : state) {
        for (std::size_t i = 0; i < bytes.size(); i += kChunkBytes)
            processor.advance(term, std::string_view(bytes).substr(i, kChunkBytes));
        benchmark::DoNotOptimize(term.grid().cursor.point);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The few libvterm entry points the baseline needs, resolved at run time.
struct Vterm {
    void* (*vterm_new)(int, int) = nullptr;
    void (*vterm_free)(void*) = nullptr;
    void (*vterm_set_utf8)(void*, int) = nullptr;
    void* (*vterm_obtain_screen)(void*) = nullptr;
    void (*vterm_screen_enable_altscreen)(void*, int) = nullptr;
    void (*vterm_screen_reset)(void*, int) = nullptr;
    std::size_t (*vterm_input_write)(void*, const char*, std::size_t) = nullptr;
    bool loaded = false;

    static const Vterm& get() {
        static const Vterm v = [] {
            Vterm v;
            void* lib = dlopen("libvterm.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!lib) return v;
            auto load = [&](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
                return fn != nullptr;
            };
            v.loaded = load(v.vterm_new, "vterm_new") && load(v.vterm_free, "vterm_free") &&
                       load(v.vterm_set_utf8, "vterm_set_utf8") && load(v.vterm_obtain_screen, "vterm_obtain_screen") &&
                       load(v.vterm_screen_enable_altscreen, "vterm_screen_enable_altscreen") &&
                       load(v.vterm_screen_reset, "vterm_screen_reset") &&
                       load(v.vterm_input_write, "vterm_input_write");
            return v;
        }();
        return v;
    }
};

void libvterm(benchmark::State& state, Payload kind) {
    const Vterm& v = Vterm::get();
    if (!v.loaded) {
        state.SkipWithError("libvterm.so.0 not found");
        return;
    }
    const std::string& bytes = payload(kind);
    void* vt = v.vterm_new(kLines, kColumns);
    v.vterm_set_utf8(vt, 1);
    void* screen = v.vterm_obtain_screen(vt);
    v.vterm_screen_enable_altscreen(screen, 1);
    v.vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        for (std::size_t i = 0; i < bytes.size(); i += kChunkBytes)
            benchmark::DoNotOptimize(
                v.vterm_input_write(vt, bytes.data() + i, std::min(kChunkBytes, bytes.size() - i)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    v.vterm_free(vt);
}

#define TERMINAL_PAYLOAD(name)                                                     \
    BENCHMARK_CAPTURE(engine, name, Payload::name)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(libvterm, name, Payload::name)->Unit(benchmark::kMillisecond)

TERMINAL_PAYLOAD(PlainAscii);
TERMINAL_PAYLOAD(SgrHeavy);
TERMINAL_PAYLOAD(DenseAltScreen);
TERMINAL_PAYLOAD(Scrolling);
TERMINAL_PAYLOAD(ScrollingFilledLines);
TERMINAL_PAYLOAD(RandomUnicode);

}  // namespace
