// Unlocking a remembered account on the real program under Xvfb, at the product's Argon2id costs (the stand-in
// server's defaults, which sign-up stores for the account): from pressing Enter in the unlock screen's password
// field to the main shell drawn. While the unlock runs the bench keeps asking the program for a no-op over its
// automation socket, which the UI thread answers; the longest wait for an answer is the longest the UI thread was
// busy, reported as "longest_ui_stall_ms" (the key derivation runs on the background executor, so it is not in it).
// The account is made once through the sign-up screen; each iteration restarts the program onto its unlock screen.

#include <benchmark/benchmark.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "program_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/windows/automated_program.hpp"

#ifndef QUORVANE_BENCH_PROGRAM
#error "QUORVANE_BENCH_PROGRAM must name the quorvane executable"
#endif

namespace {

using bench_support::drawn;
using bench_support::sign_up;
using bench_support::wait_drawn;
using nlohmann::json;
using quorvane_testing::windows::AutomatedProgram;

constexpr const char* kPassword = "correct horse battery";

void BM_UnlockAtProductCosts(benchmark::State& state) {
    auto server = quorvane_testing::AccountServer::start();
    if (!server) {
        state.SkipWithError("the stand-in server did not start");
        return;
    }
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::string api = (*server)->base_url();
    api.pop_back();
    const QProcessEnvironment environment = bench_support::program_environment(root, api);
    const quorvane_testing::windows::ProgramOptions options{{}, environment, dir.path(), {}};

    {
        auto program = AutomatedProgram::start(QString::fromUtf8(QUORVANE_BENCH_PROGRAM), options);
        if (!program || !sign_up(**program, "bench_user", kPassword)) {
            state.SkipWithError("the sign-up did not reach the main shell");
            return;
        }
    }

    double longest_stall = 0;
    for (auto _ : state) {
        auto program = AutomatedProgram::start(QString::fromUtf8(QUORVANE_BENCH_PROGRAM), options);
        if (!program || !wait_drawn(**program, "unlock-screen", std::chrono::seconds(30))) {
            state.SkipWithError("the program did not show the unlock screen");
            return;
        }
        AutomatedProgram& p = **program;
        p.ask({{"cmd", "type"}, {"text", kPassword}});
        p.ask({{"cmd", "sync"}});
        const auto begin = std::chrono::steady_clock::now();
        p.ask({{"cmd", "keys"}, {"keys", "enter"}});
        auto last_answer = std::chrono::steady_clock::now();
        double stall = std::chrono::duration<double, std::milli>(last_answer - begin).count();
        bool unlocked = false;
        for (int round = 0; !unlocked && std::chrono::steady_clock::now() - begin < std::chrono::seconds(60); ++round) {
            if (round % 20 == 19) {
                unlocked = drawn(p, "main-shell");
            } else {
                p.ask({{"cmd", "sync"}});
            }
            const auto now = std::chrono::steady_clock::now();
            stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last_answer).count());
            last_answer = now;
        }
        const auto end = std::chrono::steady_clock::now();
        if (!unlocked) {
            state.SkipWithError("the unlock did not reach the main shell");
            return;
        }
        longest_stall = std::max(longest_stall, stall);
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["longest_ui_stall_ms"] = longest_stall;
}
BENCHMARK(BM_UnlockAtProductCosts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
