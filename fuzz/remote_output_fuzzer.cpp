// What a remote host prints to the commands the SSH tab runs beside the user's shell: the captured output of an exec
// channel (any bytes, any exit status), the OS probes' output and the completion discovery's directory probe and
// command listing. The remote side is played by an executor that answers each command with the next piece of the
// input; everything above it is the real code.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvane/components/ssh/session/discovery.hpp"
#include "quorvane/components/ssh/session/exec_capture.hpp"

namespace session = quorvane::components::ssh::session;
namespace ssh = quorvane_core::ssh;

namespace {

// Answers each command with the next piece of the input (pieces split at 0xFF 0x00): its first byte picks the exit
// status (none, 0, 1 or 127) and whether the rest goes to standard error; an exhausted input fails the command.
class ScriptedExecutor final : public ssh::RemoteExecutor {
public:
    explicit ScriptedExecutor(std::span<const std::uint8_t> input) : input_(input) {}

    quorvane_core::Result<ssh::RemoteExecResult> execute(ssh::RemoteExecRequest, ssh::Deadline) override {
        if (at_ >= input_.size()) return quorvane_core::fail("channel closed");
        const std::uint8_t mode = input_[at_++];
        std::size_t end = at_;
        while (end < input_.size() && !(input_[end] == 0xff && end + 1 < input_.size() && input_[end + 1] == 0)) ++end;
        ssh::Bytes bytes(input_.begin() + static_cast<std::ptrdiff_t>(at_),
                         input_.begin() + static_cast<std::ptrdiff_t>(end));
        at_ = std::min(input_.size(), end + 2);
        ssh::RemoteExecResult result;
        if (mode & 4) {
            result.stderr_bytes = std::move(bytes);
        } else {
            result.stdout_bytes = std::move(bytes);
        }
        constexpr std::optional<std::uint32_t> kStatuses[] = {std::nullopt, 0u, 1u, 127u};
        result.exit_status = kStatuses[mode & 3];
        return result;
    }

private:
    std::span<const std::uint8_t> input_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = std::span(data, size);

    // One capture: always valid UTF-8 text, the status as sent.
    {
        ScriptedExecutor executor(input);
        auto output = session::run_ssh_exec_capture(executor, "true");
        QUORVANE_FUZZ_CHECK(quorvane_core::is_valid_utf8(output.stdout_text));
        QUORVANE_FUZZ_CHECK(quorvane_core::is_valid_utf8(output.stderr_text));
    }

    // The probe output as one text: the label is one of its lines' values, and reading it never fails.
    {
        const std::string text = quorvane_core::lossy_utf8(input);
        if (auto label = session::os_label_from_probe_output(text)) {
            QUORVANE_FUZZ_CHECK(!label->empty() || text.find('=') != std::string::npos);
            QUORVANE_FUZZ_CHECK(label->find('\n') == std::string::npos);
            (void)session::remote_host_os_icon(session::remote_host_os_from_label(*label));
        }
    }

    // The three OS probes, then the completion discovery, against the scripted host.
    {
        ScriptedExecutor executor(input);
        if (auto metadata = session::probe_host_metadata(executor)) {
            QUORVANE_FUZZ_CHECK(metadata->os.has_value() && !metadata->os->empty());
        }
        session::SshCompletionState state;
        session::discover_ssh_completion_context(executor, {"git", "ls"}, state);
        if (const auto& commands = state.context.available_commands) {
            QUORVANE_FUZZ_CHECK(std::is_sorted(commands->begin(), commands->end()));
            QUORVANE_FUZZ_CHECK(std::adjacent_find(commands->begin(), commands->end()) == commands->end());
            for (const auto& command : *commands) {
                QUORVANE_FUZZ_CHECK(!command.empty() && command.find('\n') == std::string::npos);
            }
        }
        if (state.context.working_directory) QUORVANE_FUZZ_CHECK(!state.context.working_directory->empty());
    }
    return 0;
}
