#pragma once
// A local terminal's backend: the user's shell (or a one-off command) on a pseudo-terminal, driven by the "PTY
// reader" thread that serves every local terminal. Its operations only post messages to that thread.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "terminal_ui/runtime/backend.hpp"
#include "terminal_ui/runtime/local_shell.hpp"
#include "terminal_ui/runtime/pty_event_loop.hpp"

namespace terminal_ui::runtime {

// Everything a launch reads from the system, so that tests can fix it.
struct LaunchSystem {
    EnvMap environment;  // the application's environment
    ShellLookup shells;
    AccountInfo account;
    std::function<bool(const std::string&)> locale_available;
    // The login PATH of a shell (probed and cached per process by default).
    std::function<std::optional<std::string>(const std::string&)> login_path;

    static LaunchSystem current();
};

class LocalPtyBackend final : public TerminalBackend {
public:
    static quorvane_core::Result<std::unique_ptr<LocalPtyBackend>> create(
        std::shared_ptr<TerminalCore> core, JsonEventListener listener, TerminalGeometry size,
        const std::optional<std::string>& working_directory, const std::optional<LocalShellOptions>& options,
        const TerminalRuntimeConfig& config, const std::optional<std::string>& command);

    static quorvane_core::Result<std::unique_ptr<LocalPtyBackend>> create_in(
        const LaunchSystem& system, std::shared_ptr<TerminalCore> core, JsonEventListener listener,
        TerminalGeometry size, const std::optional<std::string>& working_directory,
        const std::optional<LocalShellOptions>& options, const TerminalRuntimeConfig& config,
        const std::optional<std::string>& command);

    void write(std::span<const std::uint8_t> bytes) const override;
    using TerminalBackend::write;
    void resize(TerminalGeometry size) const override;
    void shutdown() const override;
    std::optional<std::uint32_t> child_pid() const override { return child_pid_; }
    std::optional<std::string> autocomplete_working_directory() const override { return working_directory_; }
    TerminalAutocompleteContext autocomplete_context() const override;
    AutocompleteExecutor autocomplete_executor() const override;

    // Starts the login PATH probe of the completion environment, once.
    void prepare_autocomplete() const override;
    // The environment completion reasons about (starts the login PATH probe if nothing has, and waits for it).
    const EnvMap& environment() const;
    // The integration directory of this launch, when one was made.
    std::optional<std::filesystem::path> integration_directory() const { return integration_directory_; }

private:
    // The completion environment, made on a thread of its own the first time it is asked for.
    class CompletionEnvironment {
    public:
        CompletionEnvironment(std::function<std::optional<std::string>(const std::string&)> login_path, EnvMap env,
                              EnvList launch, std::string shell_path);
        static void start(const std::shared_ptr<CompletionEnvironment>& self);
        const std::shared_future<EnvMap>& result() const { return result_; }

    private:
        std::function<std::optional<std::string>(const std::string&)> login_path_;
        EnvMap env_;
        EnvList launch_;
        std::string shell_path_;
        std::once_flag started_;
        std::promise<EnvMap> promise_;
        std::shared_future<EnvMap> result_;
    };

    LocalPtyBackend(EventLoopSender sender, std::optional<std::string> working_directory, std::uint32_t child_pid,
                    std::shared_ptr<CompletionEnvironment> completion,
                    std::optional<std::filesystem::path> integration_directory)
        : sender_(std::move(sender)),
          working_directory_(std::move(working_directory)),
          child_pid_(child_pid),
          completion_(std::move(completion)),
          integration_directory_(std::move(integration_directory)) {}

    EventLoopSender sender_;
    std::optional<std::string> working_directory_;
    std::uint32_t child_pid_;
    std::shared_ptr<CompletionEnvironment> completion_;
    std::optional<std::filesystem::path> integration_directory_;
};

}  // namespace terminal_ui::runtime
