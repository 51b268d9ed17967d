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

#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/windows/automated_program.hpp"

#ifndef QUORVANE_BENCH_PROGRAM
#error "QUORVANE_BENCH_PROGRAM must name the quorvane executable"
#endif

namespace {

using nlohmann::json;
using quorvane_testing::windows::AutomatedProgram;

constexpr const char* kPassword = "correct horse battery";

bool drawn(AutomatedProgram& program, const std::string& id) {
    const json tree = program.ask({{"cmd", "tree"}});
    if (!tree.contains("windows") || tree["windows"].empty()) return false;
    for (const json& e : tree["windows"][0]["elements"]) {
        const std::string whole = e["id"];
        if (whole == id || (whole.size() > id.size() + 3 && whole.ends_with(" / " + id))) return true;
    }
    return false;
}

bool wait_drawn(AutomatedProgram& program, const std::string& id, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (drawn(program, id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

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
    QProcessEnvironment environment;
    for (const char* name : {"home", "data", "state", "config", "cache"})
        std::filesystem::create_directories(root / name);
    environment.insert("HOME", QString::fromStdString((root / "home").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((root / "data").string()));
    environment.insert("XDG_STATE_HOME", QString::fromStdString((root / "state").string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((root / "config").string()));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString((root / "cache").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(root.string()));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString((root / "no-bus").string()));
    environment.insert("QUORVANE_API_BASE_URL", QString::fromStdString(api));
    environment.insert("LANG", "C.UTF-8");
    const quorvane_testing::windows::ProgramOptions options{{}, environment, dir.path(), {}};

    {
        auto program = AutomatedProgram::start(QString::fromUtf8(QUORVANE_BENCH_PROGRAM), options);
        if (!program || !wait_drawn(**program, "signin-screen", std::chrono::seconds(30))) {
            state.SkipWithError("the program did not show the sign-in screen");
            return;
        }
        AutomatedProgram& p = **program;
        const json tree = p.ask({{"cmd", "tree"}});
        for (const json& e : tree["windows"][0]["elements"]) {
            if (e["text"] == "Create one") {
                const auto& b = e["bounds"];
                p.ask({{"cmd", "click"},
                       {"x", b[0].get<float>() + b[2].get<float>() / 2},
                       {"y", b[1].get<float>() + b[3].get<float>() / 2}});
                break;
            }
        }
        if (!wait_drawn(p, "signup-screen", std::chrono::seconds(10))) {
            state.SkipWithError("no sign-up screen");
            return;
        }
        p.ask({{"cmd", "type"}, {"text", "bench_user"}});
        p.ask({{"cmd", "keys"}, {"keys", "tab"}});
        p.ask({{"cmd", "type"}, {"text", "bench_user@example.test"}});
        p.ask({{"cmd", "keys"}, {"keys", "tab"}});
        p.ask({{"cmd", "type"}, {"text", kPassword}});
        p.ask({{"cmd", "keys"}, {"keys", "tab"}});
        p.ask({{"cmd", "type"}, {"text", kPassword}});
        p.ask({{"cmd", "keys"}, {"keys", "enter"}});
        if (!wait_drawn(p, "main-shell", std::chrono::seconds(120))) {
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
