// Command completion from a request to its answer, through the real client, Node.js, our sidecar and the installed
// specs: the first request of a fresh sidecar (process start and spec loading) against warm ones, for `git ch` (a
// spec walk) and for `cd ` in a directory of 10,000 files (a listing run through the local executor). The sidecar's
// resident memory is reported with the warm figures. Goal: warm answers under 50 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "quorvane/services/fig_autocomplete/completion_provider.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "terminal_ui/runtime/local_autocomplete.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane::services::fig_autocomplete;
using terminal_ui::runtime::AutocompleteBackendKind;

FigAutocompletePaths real_paths() {
    const fs::path resources = QUORVANE_BENCH_SIDECAR_RESOURCES;
    return {QUORVANE_BENCH_NODE, resources / "sidecar.mjs", resources};
}

// A directory of 10,000 files (and a few folders for cd to offer), made once.
const std::string& big_directory() {
    static auto dir = [] {
        auto made = quorvane_testing::TempDir::create("quorvane-bench-cd-");
        if (!made) throw std::runtime_error(made.error().chain_text());
        for (int i = 0; i < 10000; ++i) std::ofstream(made->path() / ("file-" + std::to_string(i) + ".txt")) << "";
        for (int i = 0; i < 20; ++i) fs::create_directory(made->path() / ("folder-" + std::to_string(i)));
        return std::move(*made);
    }();
    static const std::string path = dir.path().string();
    return path;
}

TerminalAutocompleteRequest request_for(std::string_view line, const std::string& cwd) {
    static std::uint64_t id = 0;
    TerminalAutocompleteRequest request;
    request.payload = terminal_ui::runtime::build_autocomplete_payload(line, line.size(), cwd, "bash");
    request.request_id = ++id;
    request.context.kind = AutocompleteBackendKind::Local;
    request.context.current_working_directory = cwd;
    request.context.environment_variables = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/root"}};
    request.context.generators_supported = true;
    request.context.available_commands = std::vector<std::string>{"cd", "git", "ls"};
    request.executor = terminal_ui::runtime::local_autocomplete_executor(cwd, request.context.environment_variables);
    return request;
}

double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct Case {
    const char* line;
    bool big_dir;
};
constexpr Case kGitCh{"git ch", false};
constexpr Case kCd{"cd ", true};

void first_request(benchmark::State& state, Case c) {
    const std::string cwd = c.big_dir ? big_directory() : std::string("/");
    std::size_t suggestions = 0;
    for (auto _ : state) {
        FigAutocompleteClient client(real_paths());
        auto response = run_completion_request(client, request_for(c.line, cwd));
        suggestions = response.suggestions.size();
    }
    state.counters["suggestions"] = static_cast<double>(suggestions);
}

void warm_request(benchmark::State& state, Case c) {
    const std::string cwd = c.big_dir ? big_directory() : std::string("/");
    FigAutocompleteClient client(real_paths());
    for (int i = 0; i < 3; ++i) run_completion_request(client, request_for(c.line, cwd));
    std::size_t suggestions = 0;
    for (auto _ : state) suggestions = run_completion_request(client, request_for(c.line, cwd)).suggestions.size();
    state.counters["suggestions"] = static_cast<double>(suggestions);
    if (auto pid = client.sidecar_pid()) state.counters["sidecar_rss_MiB"] = resident_mib(*pid);
}

BENCHMARK_CAPTURE(first_request, git_ch, kGitCh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(warm_request, git_ch, kGitCh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(first_request, cd_10000_files, kCd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(warm_request, cd_10000_files, kCd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
