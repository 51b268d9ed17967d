// Reading the 57 built-in theme documents (what the first `Theme::cached_themes` call costs), and one document.

#include <benchmark/benchmark.h>

#include "quorvane/shared/assets/embedded_file.hpp"
#include "quorvane/theme/theme.hpp"

namespace {

using quorvane::theme::Theme;

// Parses each embedded document afresh in every pass, straight from its bytes, so no cached theme
// shortens the work.
void BM_ParseAllBuiltInThemes(benchmark::State& state) {
    const auto files = quorvane::shared::assets::embedded_theme_files();
    for (auto _ : state) {
        std::size_t parsed = 0;
        for (const auto& file : files) {
            auto theme = Theme::from_json_str(file.bytes);
            parsed += theme ? 1 : 0;
            benchmark::DoNotOptimize(theme);
        }
        // The count restarts each pass, and a single failed document marks the whole run as an
        // error instead of giving a faster time.
        if (parsed != files.size()) state.SkipWithError("a built-in theme did not parse");
    }
    // Makes the rate count documents, not passes: 100 passes over 57 files are 5,700 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_ParseAllBuiltInThemes);

// The file is looked up once before the loop, which leaves only the parsing in the timing.
void BM_ParseOneTheme(benchmark::State& state) {
    const auto* file = quorvane::shared::assets::find_embedded_file(quorvane::shared::assets::embedded_theme_files(),
                                                                    "quorvane-dark.json");
    for (auto _ : state) {
        auto theme = Theme::from_json_str(file->bytes);
        benchmark::DoNotOptimize(theme);
    }
}
BENCHMARK(BM_ParseOneTheme);

}  // namespace
