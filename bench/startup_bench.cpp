// The program's start to its first frame under Xvfb: from launching `quorvane` (fresh data directories, its account
// server unreachable) to a drawn window answering through the automation socket. The X server is started once;
// each iteration is one launch, stopped afterwards.

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "quorvane_testing/temp_dir.hpp"
#include "quorvane_testing/windows/program_environment.hpp"
#include "quorvane_testing/xvfb_fixture.hpp"
#include "ui_framework/platform/automation.hpp"

#ifndef QUORVANE_BENCH_PROGRAM
#error "QUORVANE_BENCH_PROGRAM must name the quorvane executable"
#endif

namespace {

// Launches the program repeatedly on a virtual X display and times each launch, from just before
// the process starts until its automation tree reports a window with elements. The display is
// created on first use and shared until the process exits; a failed start is kept as null, so it
// is not retried and the benchmark is skipped. Every launch has its own temporary root and socket,
// and is stopped before its result is judged.
quorvane_testing::XvfbFixture* shared_xvfb() {
    static std::unique_ptr<quorvane_testing::XvfbFixture> xvfb = [] {
        auto started = quorvane_testing::XvfbFixture::start();
        return started ? std::move(*started) : nullptr;
    }();
    return xvfb.get();
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    quorvane_testing::XvfbFixture* xvfb = shared_xvfb();
    if (xvfb == nullptr) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        // Declared before the process object, so it is destroyed after it.
        auto dir = quorvane_testing::TempDir::create("quorvane-startup-bench-");
        if (!dir) {
            state.SkipWithError("no temporary directory");
            return;
        }
        const std::filesystem::path root = dir->path();
        const QString socket = QString::fromStdString((root / "automation.sock").string());
        // No account server listens there: the sign-in screen is drawn without one.
        QProcessEnvironment environment = quorvane_testing::windows::program_environment(root, "http://127.0.0.1:1");
        environment.insert("DISPLAY", QString::fromStdString(xvfb->display()));
        // Named outright so that Qt uses the Xvfb display even where the surrounding desktop
        // session would lead it to another platform.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(ui::kAutomationSocketVariable, socket);

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto begin = std::chrono::steady_clock::now();
        program.start(QString::fromUtf8(QUORVANE_BENCH_PROGRAM), {});
        bool drawn = false;
        // A failure at any of these steps leaves `drawn` false and falls through to the shutdown
        // below, so the process is still stopped.
        if (program.waitForStarted(30000)) {
            if (auto client = ui::AutomationClient::connect(socket.toStdString(), 60000)) {
                client->request(R"({"cmd": "sync"})");
                auto tree = client->request(R"({"cmd": "tree"})");
                if (tree) {
                    // With exceptions turned off, a malformed reply parses to a discarded value,
                    // for which contains() is false, so it counts as not drawn.
                    const auto parsed = nlohmann::json::parse(*tree, nullptr, false);
                    drawn = parsed.contains("windows") && !parsed["windows"].empty() &&
                            !parsed["windows"][0]["elements"].empty();
                }
            }
        }
        // Taken before the program is stopped, so shutdown is not part of the start-up time.
        const auto end = std::chrono::steady_clock::now();
        program.terminate();
        // The program has ten seconds to end after the polite request, then it is killed and
        // waited for.
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
        if (!drawn) {
            state.SkipWithError("the program drew no window");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
