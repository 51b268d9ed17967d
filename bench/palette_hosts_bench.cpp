// The palette's hosts page at every keystroke: 5,000 host rows (icon, name, "address:port" detail, and a search
// text of name, address, port and item id) are matched against the query, label first, then detail, then search
// text, and the survivors ordered by score. Measured for queries that hit the names, only the addresses, only the
// item ids, scattered letters, nothing, and names outside ASCII; and for typing a whole query, one keystroke after
// another. Each iteration copies the page's nodes, as the palette does when it asks the page's provider again.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "quorvane/components/ui/cmdk.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_primitives/cmdk/matching.hpp"

namespace {

using PaletteCommand = quorvane::components::ui::cmdk::Command;
using ui_primitives::cmdk::CommandNode;

constexpr int kHosts = 5'000;

std::vector<CommandNode> host_rows(bool accented) {
    const char* roles[] = {"web", "db", "build-agent", "bastion", "cache", "Ölçüm-düğümü"};
    const char* sites[] = {"fra", "ams", "iad", "sfo", "sin"};
    std::vector<CommandNode> nodes;
    nodes.reserve(kHosts);
    for (int i = 0; i < kHosts; ++i) {
        const char* role = roles[accented ? 5 : i % 5];
        const std::string name = fmt::format("{}-{}-{:04}", role, sites[i % 5], i);
        const std::string address = fmt::format("10.{}.{}.{}", i / 65536, (i / 256) % 256, i % 256);
        const int port = i % 7 == 0 ? 2222 : 22;
        const std::string id = fmt::format("0190a5c2-7b3e-7{:03x}-8000-{:012x}", i % 4096, i);
        nodes.push_back(PaletteCommand::create()
                            .with_icon(i % 3 == 0 ? "os/ubuntu" : "server")
                            .with_label(name)
                            .with_detail(fmt::format("{}:{}", address, port))
                            .with_search_text(fmt::format("{} {} {} {}", name, address, port, id))
                            .with_action([](ui::Window&, ui::App&) {})
                            .node());
    }
    return nodes;
}

void filter(benchmark::State& state, bool accented, std::vector<std::string> keystrokes) {
    ui::TestApp test(1);
    const std::vector<CommandNode> nodes = host_rows(accented);
    std::size_t rows = 0;
    for (auto _ : state) {
        for (const std::string& query : keystrokes) {
            auto ranked = ui_primitives::cmdk::visible_commands(nodes, query, test.app());
            rows = ranked.size();
            benchmark::DoNotOptimize(ranked.data());
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["keystrokes"] = static_cast<double>(keystrokes.size());
    state.SetItemsProcessed(state.iterations() * kHosts * static_cast<std::int64_t>(keystrokes.size()));
}

void BM_PaletteHostsName(benchmark::State& state) { filter(state, false, {"web"}); }
void BM_PaletteHostsAddressOnly(benchmark::State& state) { filter(state, false, {"10.1.2"}); }
void BM_PaletteHostsItemIdOnly(benchmark::State& state) { filter(state, false, {"8000-0000000000ff"}); }
void BM_PaletteHostsScattered(benchmark::State& state) { filter(state, false, {"bfa9"}); }
void BM_PaletteHostsNoMatch(benchmark::State& state) { filter(state, false, {"zq"}); }
void BM_PaletteHostsAccented(benchmark::State& state) { filter(state, true, {"ödm"}); }
// "cache-sin-0042" typed one key at a time: the cost of one keystroke is this figure divided by 14.
void BM_PaletteHostsTyping(benchmark::State& state) {
    std::vector<std::string> keystrokes;
    const std::string typed = "cache-sin-0042";
    for (std::size_t n = 1; n <= typed.size(); ++n) keystrokes.push_back(typed.substr(0, n));
    filter(state, false, std::move(keystrokes));
}

}  // namespace

BENCHMARK(BM_PaletteHostsName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsAddressOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsItemIdOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHostsTyping)->Unit(benchmark::kMillisecond);
