// The command palette's ranking: every entry of a page of 10,000 is scored and the survivors sorted, at every
// keystroke. Measured for a substring query most entries contain, for a scattered one, for one that matches
// nothing, and for labels outside ASCII (their characters lower-cased through ICU in the scattered pass). The
// plain figures fold every label again, as for a page a provider gives anew; the "Folded" ones keep the folded
// labels between keystrokes, as the palette does for its root entries.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "ui_framework/test_app.hpp"
#include "ui_primitives/cmdk/matching.hpp"

namespace {

using ui_primitives::cmdk::CommandNode;
using ui_primitives::cmdk::cmd::Command;

constexpr int kEntries = 10'000;

std::vector<CommandNode> page(bool accented) {
    const char* verbs[] = {"Open", "Connect to", "Edit", "Duplicate", "Delete", "Copy address of"};
    const char* kinds[] = {"web-server", "database", "build-agent", "bastion", "cache", "Ölçüm-düğümü"};
    std::vector<CommandNode> nodes;
    nodes.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const char* kind = kinds[accented ? 5 : i % 5];
        nodes.emplace_back(
            Command::labelled(fmt::format("{} {}-{:04} (production, eu-west-{})", verbs[i % 6], kind, i, i % 3 + 1)));
    }
    return nodes;
}

void rank(benchmark::State& state, bool accented, const char* query, bool folded = false) {
    ui::TestApp test(1);
    const std::vector<CommandNode> nodes = page(accented);
    ui_primitives::cmdk::LabelFolds folds;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto ranked = ui_primitives::cmdk::visible_commands(nodes, query, test.app(), folded ? &folds : nullptr);
        rows = ranked.size();
        benchmark::DoNotOptimize(ranked.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PaletteRankSubstring(benchmark::State& state) { rank(state, false, "serv"); }
void BM_PaletteRankScattered(benchmark::State& state) { rank(state, false, "cnws"); }
void BM_PaletteRankNoMatch(benchmark::State& state) { rank(state, false, "zq"); }
void BM_PaletteRankScatteredAccented(benchmark::State& state) { rank(state, true, "ödm"); }
void BM_PaletteRankSubstringFolded(benchmark::State& state) { rank(state, false, "serv", true); }
void BM_PaletteRankScatteredFolded(benchmark::State& state) { rank(state, false, "cnws", true); }
void BM_PaletteRankScatteredAccentedFolded(benchmark::State& state) { rank(state, true, "ödm", true); }

}  // namespace

BENCHMARK(BM_PaletteRankSubstring)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankScatteredAccented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankSubstringFolded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankScatteredFolded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteRankScatteredAccentedFolded)->Unit(benchmark::kMillisecond);
