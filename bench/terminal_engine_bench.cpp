// Throughput of the terminal engine (parser and grid) on generated output of the kinds terminals meet: plain
// text, colour-heavy text, dense random writes on the alternate screen, scrolling, scrolling full-width filled
// lines, random Unicode, and cursor-addressed runs of wide or ASCII characters on the alternate screen. libvterm runs
// the same payloads in the same process as a baseline; it is loaded at run time so the program does not depend on it
// (its rows are skipped when it is not installed).

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <string>

#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"
#include "terminal_payloads.hpp"

namespace {

using quorvane_bench::feed_in_chunks;
using quorvane_bench::kPayloadColumns;
using quorvane_bench::kPayloadLines;
using Payload = quorvane_bench::TerminalPayload;

const std::string& payload(Payload kind) { return quorvane_bench::terminal_payload(kind); }

void engine(benchmark::State& state, Payload kind) {
    const std::string& bytes = payload(kind);
    terminal_engine::Term term(terminal_engine::Config{},
                               terminal_engine::TerminalSize{0, 0, kPayloadColumns, kPayloadLines}, nullptr);
    terminal_engine::Processor processor;
    for (auto _ : state) {
        feed_in_chunks(bytes, [&](std::string_view chunk) { processor.advance(term, chunk); });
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
    void* vt = v.vterm_new(kPayloadLines, kPayloadColumns);
    v.vterm_set_utf8(vt, 1);
    void* screen = v.vterm_obtain_screen(vt);
    v.vterm_screen_enable_altscreen(screen, 1);
    v.vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        feed_in_chunks(bytes, [&](std::string_view chunk) {
            benchmark::DoNotOptimize(v.vterm_input_write(vt, chunk.data(), chunk.size()));
        });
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
TERMINAL_PAYLOAD(AltScreenAscii5);
TERMINAL_PAYLOAD(AltScreenAscii20);
TERMINAL_PAYLOAD(AltScreenAscii50);
TERMINAL_PAYLOAD(AltScreenWide5);
TERMINAL_PAYLOAD(AltScreenWide20);
TERMINAL_PAYLOAD(AltScreenWide50);
#undef TERMINAL_PAYLOAD

}  // namespace
