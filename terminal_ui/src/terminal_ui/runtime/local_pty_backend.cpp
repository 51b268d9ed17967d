/*
 * Launches a local shell or one-off command on a pseudo-terminal and connects it to the event loop
 * thread. Creation picks the program, prepares shell integration, resolves the directory,
 * assembles the environment, spawns the child and then hands the pseudo-terminal to the loop; a
 * failed step returns its error. After that, input, resizing and shutdown are messages sent to the
 * loop. Completion uses a separate environment, computed lazily on a detached thread and shared
 * through a future, so its first reader may wait while the terminal itself does not.
 */
#include "terminal_ui/runtime/local_pty_backend.hpp"

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/runtime/local_autocomplete.hpp"
#include "terminal_ui/runtime/shell_integration.hpp"

namespace terminal_ui::runtime {

using quorvane_core::Result;

// Reads the environment and account data now, but stores the locale check and login PATH probe
// only as functions. Building a `LaunchSystem` therefore starts no shell.
LaunchSystem LaunchSystem::current() {
    LaunchSystem system;
    system.environment = application_environment();
    system.shells = system_shell_lookup();
    system.account = AccountInfo::current();
    system.locale_available = system_locale_available;
    system.login_path = login_shell_path;
    return system;
}

Result<std::unique_ptr<LocalPtyBackend>> LocalPtyBackend::create(std::shared_ptr<TerminalCore> core,
                                                                 JsonEventListener listener, TerminalGeometry size,
                                                                 const std::optional<std::string>& working_directory,
                                                                 const std::optional<LocalShellOptions>& options,
                                                                 const TerminalRuntimeConfig& config,
                                                                 const std::optional<std::string>& command) {
    return create_in(LaunchSystem::current(), std::move(core), std::move(listener), size, working_directory, options,
                     config, command);
}

Result<std::unique_ptr<LocalPtyBackend>> LocalPtyBackend::create_in(
    const LaunchSystem& system, std::shared_ptr<TerminalCore> core, JsonEventListener listener, TerminalGeometry size,
    const std::optional<std::string>& working_directory, const std::optional<LocalShellOptions>& options,
    const TerminalRuntimeConfig& config, const std::optional<std::string>& command) {
    const EnvMap& env = system.environment;
    const bool integration_on = options && options->shell_integration;

    // 1. Program and arguments.
    auto program = choose_shell_program(command, config, env, integration_on, system.shells);

    // 2. Shell integration.
    std::shared_ptr<IntegrationDirectory> integration_dir;
    EnvList integration_vars;
    // Empty for a one-off command and for shells of an unrecognised kind, even when integration is
    // switched on; those launches get no integration directory or variables.
    if (program.integration) {
        auto integration = prepare_shell_integration(*program.integration, env);
        if (!integration) return std::unexpected(std::move(integration.error()));
        integration_dir = integration->directory;
        integration_vars = std::move(integration->variables);
        // Placed in front of flags such as -i and -l because bash recognises its multi-character
        // options only before the single-character ones.
        program.args.insert(program.args.begin(), integration->leading_args.begin(), integration->leading_args.end());
    }

    // 3. Launch directory.
    const auto directory = resolve_launch_working_directory(working_directory, config.inherit_working_directory, env);

    // 4, 5. Launch environment with the locale rule.
    const auto locale = locale_variables(env, system.locale_available);
    // Used twice: laid over the child's environment here and over the completion environment
    // below, so both see the same TERM, locale and integration values.
    const auto launch = launch_environment(env, config, options, locale, integration_vars);

    // 6, 8, 9. Pseudo-terminal and child.
    PtySpawn spawn;
    spawn.program = program.program;
    spawn.args = program.args;
    spawn.working_directory = directory;
    spawn.environment = child_environment(env, launch, system.account);
    spawn.size = pty_window_size(size);
    auto pty = Pty::spawn(spawn);
    if (!pty) return std::unexpected(std::move(pty.error()));
    // Read now because the pseudo-terminal is moved into the event loop further down.
    const auto pid = static_cast<std::uint32_t>(pty->pid());

    // 7. Completion environment. Its login PATH probe runs a login shell (tens of milliseconds, more with a heavy
    // profile; once per shell path), so it starts only when something asks for completion (a view with completion
    // on, or the first reader of the environment): a session without completion, or a one-off command, never runs
    // it.
    auto completion = std::make_shared<CompletionEnvironment>(system.login_path, env, launch, program.shell_path);

    // 10. Event loop.
    std::optional<std::filesystem::path> integration_path;
    // The path is copied out before the shared pointer moves to the event loop; afterwards
    // `integration_dir` is empty.
    if (integration_dir) integration_path = integration_dir->path();
    auto sender =
        start_native_event_loop(std::move(*pty), std::move(core), std::move(listener), std::move(integration_dir));
    if (!sender) return std::unexpected(std::move(sender.error()));

    QLOG_DEBUG("terminal_ui::runtime", "started {} (pid {})", program.program, pid);
    std::optional<std::string> directory_text;
    if (directory) directory_text = directory->string();
    // The constructor is private, so `make_unique` could not call it.
    return std::unique_ptr<LocalPtyBackend>(new LocalPtyBackend(std::move(*sender), std::move(directory_text), pid,
                                                                std::move(completion), std::move(integration_path)));
}

// `result_` is built from `promise_`, which works because `promise_` is declared before it in the
// class; members are initialised in declaration order. A promise gives out its future once, so it
// is shared here for repeated reads.
LocalPtyBackend::CompletionEnvironment::CompletionEnvironment(
    std::function<std::optional<std::string>(const std::string&)> login_path, EnvMap env, EnvList launch,
    std::string shell_path)
    : login_path_(std::move(login_path)),
      env_(std::move(env)),
      launch_(std::move(launch)),
      shell_path_(std::move(shell_path)),
      result_(promise_.get_future().share()) {}

// Takes the shared pointer rather than being a plain member function, so that the thread can hold
// a reference of its own. Further calls for the same object pass through `call_once` without
// starting another thread.
void LocalPtyBackend::CompletionEnvironment::start(const std::shared_ptr<CompletionEnvironment>& self) {
    // The thread owns the state with the backend and is not joined, so neither closing the session nor leaving the
    // program waits for a slow profile.
    std::call_once(self->started_, [&] {
        std::thread([self] {
            try {
                // Without a probe function, or when the probe finds nothing, `path` is empty and
                // completion keeps the PATH of the launch environment.
                const auto path = self->login_path_ ? self->login_path_(self->shell_path_) : std::nullopt;
                self->promise_.set_value(completion_environment(self->env_, self->launch_, self->shell_path_, path));
            } catch (...) {
                // An exception leaving a detached thread would terminate the program. Stored in
                // the promise, it is rethrown to whoever reads the result.
                self->promise_.set_exception(std::current_exception());
            }
        }).detach();
    });
}

// Blocks until the completion environment is ready. The reference points into the future's shared
// state, which `completion_` keeps alive, so it must not be used after the backend is gone.
const EnvMap& LocalPtyBackend::environment() const {
    CompletionEnvironment::start(completion_);
    return completion_->result().get();
}

// Starts the same work as `environment()` but does not wait, so a later reader may find the result
// ready.
void LocalPtyBackend::prepare_autocomplete() const { CompletionEnvironment::start(completion_); }

// The bytes are copied because the loop handles the message later, when the caller's buffer may be
// gone. The result of the send is dropped, so callers get no word of a failure.
void LocalPtyBackend::write(std::span<const std::uint8_t> bytes) const {
    (void)sender_.send(event_loop_msg::Input{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
}

void LocalPtyBackend::resize(TerminalGeometry size) const {
    (void)sender_.send(event_loop_msg::Resize{pty_window_size(size)});
}

void LocalPtyBackend::shutdown() const { (void)sender_.send(event_loop_msg::Shutdown{}); }

// May wait for the login PATH probe and, for a PATH not yet cached, read its directories.
TerminalAutocompleteContext LocalPtyBackend::autocomplete_context() const {
    return local_autocomplete_context(working_directory_, environment());
}

// Also waits for the environment. The executor receives copies, so it stays usable after the
// backend is destroyed.
AutocompleteExecutor LocalPtyBackend::autocomplete_executor() const {
    return local_autocomplete_executor(working_directory_, environment());
}

}  // namespace terminal_ui::runtime
