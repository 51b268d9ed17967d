// Throughput of a terminal's whole output path (report interception, the core's locked feed, runtime events and
// wake-ups) against the engine alone, on the same generated payloads in the same 64 KiB reads a PTY reader hands
// over. The runtime should keep most of the engine's speed; compare the two rows of each payload.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "null_terminal_backend.hpp"
#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"
#include "terminal_payloads.hpp"
#include "terminal_ui/runtime/backend.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace {

using terminal_ui::runtime::Terminal;
using terminal_ui::runtime::TerminalBackend;
using terminal_ui::runtime::TerminalBackendHost;
using terminal_ui::runtime::TerminalGeometry;
using terminal_ui::runtime::TerminalRuntimeConfig;

using quorvane_bench::feed_in_chunks;
using quorvane_bench::kPayloadColumns;
using quorvane_bench::kPayloadLines;
using quorvane_bench::NullBackend;
using Payload = quorvane_bench::TerminalPayload;

class NullListener final : public terminal_engine::EventListener {
public:
    void send_event(terminal_engine::Event) override {}
};

void engine_alone(benchmark::State& state, Payload kind) {
    const std::string& bytes = quorvane_bench::terminal_payload(kind);
    terminal_engine::Config config;
    config.scrolling_history = 2000;
    terminal_engine::Term term(
        config, terminal_engine::TerminalSize{kPayloadColumns * 8, kPayloadLines * 16, kPayloadColumns, kPayloadLines},
        std::make_unique<NullListener>());
    terminal_engine::Processor processor;
    for (auto _ : state) feed_in_chunks(bytes, [&](std::string_view chunk) { processor.advance(term, chunk); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void runtime_path(benchmark::State& state, Payload kind) {
    const std::string& bytes = quorvane_bench::terminal_payload(kind);
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    std::optional<TerminalBackendHost> host;
    auto terminal = Terminal::create_with_backend(
        TerminalGeometry{8, 16, kPayloadColumns, kPayloadLines}, std::move(wake_sender), TerminalRuntimeConfig{},
        [&](TerminalBackendHost h) -> quorvane_core::Result<std::unique_ptr<TerminalBackend>> {
            host.emplace(std::move(h));
            return std::make_unique<NullBackend>();
        });
    if (!terminal) {
        state.SkipWithError("terminal creation failed");
        return;
    }
    for (auto _ : state) {
        feed_in_chunks(bytes, [&](std::string_view chunk) { host->feed_output(chunk); });
        // The view's drain, so queues stay as short as they are in use.
        state.PauseTiming();
        (*terminal)->wake_pending()->store(false);
        while ((*terminal)->events().try_recv()) {
        }
        while (wake.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

#define TERMINAL_PAYLOAD(name)                                                           \
    BENCHMARK_CAPTURE(engine_alone, name, Payload::name)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(runtime_path, name, Payload::name)->Unit(benchmark::kMillisecond)

TERMINAL_PAYLOAD(PlainAscii);
TERMINAL_PAYLOAD(SgrHeavy);
TERMINAL_PAYLOAD(Scrolling);
TERMINAL_PAYLOAD(RandomUnicode);
TERMINAL_PAYLOAD(ShellReports);
#undef TERMINAL_PAYLOAD

}  // namespace
