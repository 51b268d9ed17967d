#pragma once
// Helpers of the benchmarks that run the real program under Xvfb and drive it through its automation socket: an
// environment of its own (a fresh home, the stand-in account server, no session bus), whether an element is drawn,
// and an account made through the sign-up screen as a user makes one.

#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "quorvane_testing/windows/automated_program.hpp"
#include "quorvane_testing/windows/program_environment.hpp"

namespace bench_support {

// A fresh home and XDG directories under `root`, the account server at `api` (without its trailing slash), no
// session bus: the end-to-end runs' own environment.
using quorvane_testing::windows::program_environment;

// Whether the first window's element tree holds an element whose own id (or whole id) is `id`.
inline bool drawn(quorvane_testing::windows::AutomatedProgram& program, const std::string& id) {
    const nlohmann::json tree = program.ask({{"cmd", "tree"}});
    if (!tree.contains("windows") || tree["windows"].empty()) return false;
    for (const nlohmann::json& e : tree["windows"][0]["elements"]) {
        const std::string whole = e["id"];
        if (whole == id || (whole.size() > id.size() + 3 && whole.ends_with(" / " + id))) return true;
    }
    return false;
}

inline bool wait_drawn(quorvane_testing::windows::AutomatedProgram& program, const std::string& id,
                       std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (drawn(program, id)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// From the sign-in screen: "Create one", the sign-up form filled and sent; true once the main shell is drawn.
inline bool sign_up(quorvane_testing::windows::AutomatedProgram& program, const std::string& username,
                    const std::string& password) {
    if (!wait_drawn(program, "signin-screen", std::chrono::seconds(30))) return false;
    const nlohmann::json tree = program.ask({{"cmd", "tree"}});
    for (const nlohmann::json& e : tree["windows"][0]["elements"]) {
        if (e["text"] == "Create one") {
            const auto& b = e["bounds"];
            program.ask({{"cmd", "click"},
                         {"x", b[0].get<float>() + b[2].get<float>() / 2},
                         {"y", b[1].get<float>() + b[3].get<float>() / 2}});
            break;
        }
    }
    if (!wait_drawn(program, "signup-screen", std::chrono::seconds(10))) return false;
    const std::string values[] = {username, username + "@example.test", password, password};
    for (std::size_t field = 0; field < 4; ++field) {
        program.ask({{"cmd", "type"}, {"text", values[field]}});
        program.ask({{"cmd", "keys"}, {"keys", field == 3 ? "enter" : "tab"}});
    }
    return wait_drawn(program, "main-shell", std::chrono::seconds(120));
}

}  // namespace bench_support
