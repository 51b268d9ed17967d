// The real program's tabs under Xvfb, measured from outside it the way a user sees them (the X server's Damage
// extension and the window's image, bench/window_timing/x_session.hpp). One program is started for the file's
// benchmarks: an account made through the sign-up screen (cheap key stretching: the costs are not measured here),
// then local terminal tabs opened and closed with the program's own keys until a benchmark has the count it asks for.
//
// Tab switch, key to first changed pixels (2, 10 and 50 terminal tabs): the previous-tab and next-tab keys
// (Ctrl+Shift+{ and Ctrl+Shift+}) pressed in turn through XTest between the last two terminals, each timed from the
// press until the window's pixels first change. The shown terminal's cursor blinks, so each press follows a blink
// (the next one is half a second away). Counters: the p50 and p90 over the run's presses, in milliseconds.
//
// Idle CPU (1 and 50 terminal tabs, the last shown and focused, its cursor blinking): the program's user and system
// time over QUORVANE_BENCH_IDLE_SECONDS (20 by default) after 3 s of settling, as a share of one core, and its
// threads' context switches a second (its wakeups). The shells are processes of their own and not counted.

#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/process_tree.hpp"
#include "quorvane_testing/windows/automated_program.hpp"
#include "window_timing/x_session.hpp"

#ifndef QUORVANE_BENCH_PROGRAM
#error "QUORVANE_BENCH_PROGRAM must name the quorvane executable"
#endif

namespace {

using quorvane_testing::windows::AutomatedProgram;

// The program's user and system time so far, in clock ticks (threads that ended included).
long cpu_ticks(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stol(field);
        if (index == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// A count of each of the program's threads living now, by thread id, read from the thread's folder in /proc (a
// thread that ended while it was read is left out).
std::map<std::string, long> per_thread(qint64 pid, std::optional<long> (*read)(const std::filesystem::path& task)) {
    std::map<std::string, long> threads;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (const std::optional<long> count = read(task.path())) threads[task.path().filename().string()] = *count;
    }
    return threads;
}

// The context switches of each of the program's threads.
std::map<std::string, long> context_switches(qint64 pid) {
    return per_thread(pid, [](const std::filesystem::path& task) -> std::optional<long> {
        std::ifstream status(task / "status");
        if (!status) return std::nullopt;
        std::string line;
        long total = 0;
        while (std::getline(status, line)) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    });
}

// The time on a processor of each of the program's threads, in nanoseconds: the scheduler's own count, where the
// process's figure above is in clock ticks (a tick is 0.05 % of a core over 20 s).
std::map<std::string, long> thread_cpu_ns(qint64 pid) {
    return per_thread(pid, [](const std::filesystem::path& task) -> std::optional<long> {
        std::ifstream schedstat(task / "schedstat");
        long on_cpu = 0;
        if (!(schedstat >> on_cpu)) return std::nullopt;
        return on_cpu;
    });
}

// The growth of a per-thread count between two readings, of the threads in the second (a thread that ended took
// its count along; one that started counts from zero).
long counted_between(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
    long total = 0;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

class ProgramWithTabs {
public:
    // The one program of this file's benchmarks, started by the first that asks; nothing when it could not be had.
    static ProgramWithTabs* shared(std::string& why) {
        static std::unique_ptr<ProgramWithTabs> made;
        static std::string failure;
        if (!made && failure.empty()) {
            auto started = std::unique_ptr<ProgramWithTabs>(new ProgramWithTabs());
            failure = started->start();
            if (failure.empty()) made = std::move(started);
        }
        why = failure;
        return made.get();
    }

    // Opens terminal tabs with the open-terminal key, or closes the shown one with the close-tab key, until
    // `count` shells run; false when the count is not reached.
    bool ensure_terminals(int count) {
        while (terminals_ != count) {
            const int before = shells();
            program_->ask({{"cmd", "keys"}, {"keys", terminals_ < count ? "ctrl-shift-t" : "ctrl-shift-w"}});
            const int wanted = before + (terminals_ < count ? 1 : -1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (shells() != wanted) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            terminals_ = wanted;
        }
        // Every new shell has printed its prompt and the window shows it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)program_->wait_idle(std::chrono::seconds(30));
        x_.focus_and_point();
        return true;
    }

    window_timing::XSession& x() { return x_; }
    qint64 pid() const { return program_->pid(); }

private:
    ProgramWithTabs() = default;

    std::string start() {
        auto server = quorvane_testing::AccountServer::start();
        if (!server) return "the stand-in server did not start";
        server_ = std::move(*server);
        if (!server_->test_hook("POST", "test/config",
                                {{"kdf", {{"memory", 64}, {"iterations", 1}, {"parallelism", 1}}}}))
            return "the stand-in server took no key stretching costs";
        const std::filesystem::path root = dir_.path().toStdString();
        std::string api = server_->base_url();
        api.pop_back();
        QProcessEnvironment environment = bench_support::program_environment(root, api);
        environment.insert("SHELL", "/bin/bash");
        auto program =
            AutomatedProgram::start(QString::fromUtf8(QUORVANE_BENCH_PROGRAM),
                                    quorvane_testing::windows::ProgramOptions{{}, environment, dir_.path(), {}});
        if (!program) return "the program did not start";
        program_ = std::move(*program);
        if (!bench_support::sign_up(*program_, "bench_user", "correct horse battery"))
            return "the sign-up did not reach the main shell";
        if (!x_.open(program_->display().c_str())) return "no X server with the Damage and XTest extensions";
        const auto window = x_.largest_viewable_window();
        if (!window) return "no program window on the X server";
        x_.watch(*window);
        return {};
    }

    // The program's shells: its children running bash.
    int shells() const {
        int count = 0;
        for (const pid_t child : quorvane_testing::descendants_of(static_cast<pid_t>(program_->pid()))) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "bash" && quorvane_testing::parent_of(child) == program_->pid()) ++count;
        }
        return count;
    }

    QTemporaryDir dir_;
    std::unique_ptr<quorvane_testing::AccountServer> server_;
    std::unique_ptr<AutomatedProgram> program_;
    window_timing::XSession x_;
    int terminals_ = 0;
};

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const double at = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

// The shared program with `tab_count` terminal tabs open, or null with the benchmark skipped and why.
ProgramWithTabs* program_with_tabs(benchmark::State& state, int tab_count) {
    std::string why;
    ProgramWithTabs* program = ProgramWithTabs::shared(why);
    if (program == nullptr) {
        state.SkipWithError(why.c_str());
        return nullptr;
    }
    if (!program->ensure_terminals(tab_count)) {
        state.SkipWithError("the terminal tabs did not open");
        return nullptr;
    }
    return program;
}

void BM_ProgramTabs_SwitchKeyToPixels(benchmark::State& state) {
    const auto tab_count = static_cast<int>(state.range(0));
    ProgramWithTabs* program = program_with_tabs(state, tab_count);
    if (program == nullptr) return;
    window_timing::XSession& x = program->x();
    std::vector<double> samples;
    for (auto _ : state) {
        // Right after a blink of the shown cursor (or after 600 ms without one), once the window is still.
        x.wait_for_damage(window_timing::Clock::now() + std::chrono::milliseconds(600));
        x.wait_until_settled(std::chrono::milliseconds(30), window_timing::Clock::now() + std::chrono::seconds(5));
        const KeySym key = samples.size() % 2 == 0 ? XK_bracketleft : XK_bracketright;
        const std::optional<double> elapsed = x.time_key_to_pixels(key, {XK_Control_L, XK_Shift_L});
        if (!elapsed) {
            state.SkipWithError("the window did not change after a tab switch key");
            return;
        }
        samples.push_back(*elapsed);
        state.SetIterationTime(*elapsed / 1000);
    }
    state.counters["tabs"] = tab_count;
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p90_ms"] = percentile(samples, 0.9);
}
void BM_ProgramTabs_IdleCpu(benchmark::State& state) {
    const auto tab_count = static_cast<int>(state.range(0));
    ProgramWithTabs* program = program_with_tabs(state, tab_count);
    if (program == nullptr) return;
    const char* configured = std::getenv("QUORVANE_BENCH_IDLE_SECONDS");
    const int seconds = configured != nullptr && std::atoi(configured) > 0 ? std::atoi(configured) : 20;
    double share = 0;
    double wakeups = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long ticks = cpu_ticks(program->pid());
        const auto cpu = thread_cpu_ns(program->pid());
        const auto switches = context_switches(program->pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double tick_share = 100.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
        const double by_ticks = static_cast<double>(cpu_ticks(program->pid()) - ticks) * tick_share;
        const double by_threads =
            static_cast<double>(counted_between(cpu, thread_cpu_ns(program->pid()))) / 1e9 / seconds * 100;
        // The threads' own counts miss a thread that ended meanwhile; the process's ticks keep it but are good to a
        // tick either way. The finer figure stands unless the ticks say more than a tick more.
        share += std::max(by_threads, by_ticks - tick_share);
        wakeups += static_cast<double>(counted_between(switches, context_switches(program->pid()))) / seconds;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["tabs"] = tab_count;
    state.counters["idle_core_percent"] = share / iterations;
    state.counters["wakeups_per_s"] = wakeups / iterations;
}
// One tab's idle first, the other counts after the switches (the tabs are opened once, in one direction).
BENCHMARK(BM_ProgramTabs_IdleCpu)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramTabs_SwitchKeyToPixels)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramTabs_IdleCpu)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
