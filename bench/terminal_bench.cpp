// Throughput of a terminal's whole output path (report interception, the core's locked feed, runtime events and
// wake-ups) against the engine alone, on the same generated payloads in the same 64 KiB reads a PTY reader hands
// over. The runtime should keep most of the engine's speed; compare the two rows of each payload.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"
#include "terminal_ui/runtime/backend.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace {

using namespace terminal_ui::runtime;

constexpr std::uint16_t kColumns = 120;
constexpr std::uint16_t kLines = 40;
constexpr std::size_t kPayloadBytes = 4 << 20;
constexpr std::size_t kChunkBytes = 64 * 1024;

enum class Payload { PlainAscii, SgrHeavy, Scrolling, Unicode, ShellReports };

std::string make_payload(Payload kind) {
    std::mt19937 rng(7);
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string s;
    s.reserve(kPayloadBytes + 4096);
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
                    s += "\x1b[38;5;" + std::to_string(n(0, 255)) + ";48;2;" + std::to_string(n(0, 255)) + ";" +
                         std::to_string(n(0, 255)) + ";" + std::to_string(n(0, 255)) + "m";
                    for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(n(0x21, 0x7e)));
                }
                s += "\x1b[0m\r\n";
                break;
            case Payload::Scrolling:
                s += "y\r\n";
                break;
            case Payload::Unicode: {
                static const char* const samples[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xce\xbb", "a"};
                for (int i = 0; i < 40; ++i) s += samples[n(0, 4)];
                s += "\r\n";
                break;
            }
            case Payload::ShellReports:
                // A prompt-heavy session: marks, directory reports and a title around short outputs.
                s += "\x1b]133;A\x07\x1b]7;file://host/home/user/project%20" + std::to_string(n(0, 99)) +
                     "\x07\x1b]0;user@host\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07";
                for (int i = 0; i < 4; ++i) s += "file-" + std::to_string(n(0, 9999)) + ".txt  ";
                s += "\r\n\x1b]133;D;0\x07";
                break;
        }
    }
    return s;
}

template <typename Feed>
void feed_in_chunks(const std::string& bytes, Feed&& feed) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes)
        feed(std::string_view(bytes).substr(at, kChunkBytes));
}

class NullListener final : public terminal_engine::EventListener {
public:
    void send_event(terminal_engine::Event) override {}
};

void engine_alone(benchmark::State& state, Payload kind) {
    const std::string bytes = make_payload(kind);
    terminal_engine::Config config;
    config.scrolling_history = 2000;
    terminal_engine::Term term(config, terminal_engine::TerminalSize{kColumns * 8, kLines * 16, kColumns, kLines},
                               std::make_unique<NullListener>());
    terminal_engine::Processor processor;
    for (auto _ : state) feed_in_chunks(bytes, [&](std::string_view chunk) { processor.advance(term, chunk); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

class NullBackend final : public TerminalBackend {
public:
    void write(std::span<const std::uint8_t>) const override {}
    void resize(TerminalGeometry) const override {}
    void shutdown() const override {}
    std::optional<std::string> autocomplete_working_directory() const override { return std::nullopt; }
    TerminalAutocompleteContext autocomplete_context() const override { return {}; }
    AutocompleteExecutor autocomplete_executor() const override { return {}; }
};

void runtime_path(benchmark::State& state, Payload kind) {
    const std::string bytes = make_payload(kind);
    auto [wake_sender, wake] = ui::channel<std::monostate>();
    std::optional<TerminalBackendHost> host;
    auto terminal = Terminal::create_with_backend(
        TerminalGeometry{8, 16, kColumns, kLines}, std::move(wake_sender), TerminalRuntimeConfig{},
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
TERMINAL_PAYLOAD(Unicode);
TERMINAL_PAYLOAD(ShellReports);

}  // namespace
