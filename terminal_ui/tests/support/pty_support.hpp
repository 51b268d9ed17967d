#pragma once
// Local terminals on real pseudo-terminals for the tests: launching with a fixed environment, following the runtime
// events as they arrive and reading the screen.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane_testing/temp_dir.hpp"
#include "support.hpp"
#include "terminal_ui/runtime/local_pty_backend.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::testing {

struct LocalLaunch {
    std::unique_ptr<Terminal> terminal;
    const LocalPtyBackend* backend = nullptr;
};

inline Result<LocalLaunch> launch_local(const LaunchSystem& system, TerminalGeometry size,
                                        std::optional<std::string> command, std::optional<LocalShellOptions> options,
                                        TerminalRuntimeConfig config = {}) {
    LocalLaunch launch;
    auto made = Terminal::create_with_core_backend(
        size, std::nullopt, config,
        [&](std::shared_ptr<TerminalCore> core,
            JsonEventListener listener) -> Result<std::unique_ptr<TerminalBackend>> {
            auto backend = LocalPtyBackend::create_in(system, std::move(core), std::move(listener), size, std::nullopt,
                                                      options, config, command);
            if (!backend) return std::unexpected(std::move(backend.error()));
            launch.backend = backend->get();
            return std::unique_ptr<TerminalBackend>(std::move(*backend));
        });
    if (!made) return std::unexpected(std::move(made.error()));
    launch.terminal = std::move(*made);
    return launch;
}

// A launch environment with its own home and runtime directory, so shells read no personal start-up files and
// the integration directory is easy to find.
struct LaunchDirs {
    LaunchDirs() {
        auto made = quorvane_testing::TempDir::create("quorvane-pty-");
        EXPECT_TRUE(made.has_value());
        dir.emplace(std::move(*made));
        std::filesystem::create_directory(*dir / "home");
        std::filesystem::create_directory(*dir / "run");
    }
    LaunchSystem system(const std::string& shell) const {
        auto system = LaunchSystem::current();
        auto& env = system.environment;
        for (const char* name : {"ZDOTDIR", "XDG_CONFIG_HOME", "PROMPT_COMMAND", "ENV", "BASH_ENV"}) env.erase(name);
        env["HOME"] = (*dir / "home").string();
        system.account.home = env["HOME"];
        env["XDG_RUNTIME_DIR"] = (*dir / "run").string();
        env["SHELL"] = shell;
        system.login_path = [](const std::string&) { return std::optional<std::string>(); };
        return system;
    }
    bool run_dir_empty() const { return std::filesystem::is_empty(*dir / "run"); }
    std::optional<quorvane_testing::TempDir> dir;
};

// Collects the runtime events of a terminal as they arrive, as short descriptions.
class EventLog {
public:
    explicit EventLog(Terminal& terminal) : terminal_(terminal) {}

    // Waits for an event described exactly as `text` at or after position `from`; its position, or none.
    std::optional<std::size_t> wait_for(const std::string& text, std::size_t from = 0,
                                        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::optional<std::size_t> found;
        poll_until(
            [&] {
                pull();
                for (std::size_t i = from; i < seen_.size(); ++i)
                    if (seen_[i] == text) {
                        found = i;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }
    std::size_t size() {
        pull();
        return seen_.size();
    }
    std::size_t count(const std::string& text) {
        pull();
        return static_cast<std::size_t>(std::count(seen_.begin(), seen_.end(), text));
    }
    const std::vector<std::string>& seen() {
        pull();
        return seen_;
    }
    std::string dump() {
        pull();
        std::string out;
        for (const auto& s : seen_) out += s + " ";
        return out;
    }

private:
    void pull() {
        for (auto& event : drain(terminal_.events())) seen_.push_back(describe(event));
    }
    Terminal& terminal_;
    std::vector<std::string> seen_;
};

inline std::string screen_text(const Terminal& terminal) {
    const auto snap = terminal.snapshot();
    std::string out;
    std::int32_t line = 0;
    for (const auto& cell : snap.cells) {
        if (cell.line != line) {
            out += '\n';
            line = cell.line;
        }
        if (cell.character < 0x80) out += static_cast<char>(cell.character);
    }
    return out;
}

inline bool screen_contains(const Terminal& terminal, const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    return poll_until([&] { return screen_text(terminal).find(text) != std::string::npos; }, limit);
}

// True once the process is gone and reaped (not even a zombie is left).
inline bool process_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace terminal_ui::testing
