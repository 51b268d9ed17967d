/*
 * Runs one helper process behind a blocking request call. A request gets a fresh wire number,
 * starts or replaces the process if needed, enters the pending table, writes its line, then waits
 * on a one-slot queue with the sidecar lock released, so several callers can wait at once. A
 * detached thread passes stdout lines to the message handler along with that table, and another
 * drains stderr into the log. The stdout thread co-owns the input, table and stop flag, so it may
 * outlive the process object, whose destruction kills the child and fails whatever still waits.
 */
#include "quorvane/services/fig_autocomplete/sidecar_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"

extern char** environ;

namespace quorvane::services::fig_autocomplete {

namespace {

using quorvane_core::Error;
using terminal_ui::runtime::autocomplete_payload_summary;

constexpr std::size_t kReadBuffer = 8 * 1024;

Error os_error(int error) { return Error::format("{} (os error {})", std::strerror(error), error); }

// Reads `fd` line by line until its end, handing each line (without "\n" or "\r\n") to `on_line`; a last line
// without a line feed counts too. Returns the read failure, if one ended the stream.
template <typename OnLine>
Result<void> read_lines(int fd, OnLine&& on_line) {
    // Holds what has been read but not yet handed out, so a line may be longer than the buffer or
    // span several reads: "ab\r\ncd" yields "ab" and keeps "cd" for the next read.
    std::string pending;
    char buffer[kReadBuffer];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (auto r = on_line(line); !r) return r;
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) {
        std::string_view line(pending);
        if (line.ends_with('\r')) line.remove_suffix(1);
        return on_line(line);
    }
    return {};
}

// Bytes that are not UTF-8 end the whole stream, while a line the handler rejects is only logged
// and the next one is read.
void read_stdout(int fd, std::shared_ptr<SidecarInput> input, std::shared_ptr<PendingTable> pending,
                 std::shared_ptr<std::atomic<bool>> stopped, ExecWaits waits) {
    auto ended = read_lines(fd, [&](std::string_view line) -> Result<void> {
        if (!quorvane_core::is_valid_utf8(line)) return quorvane_core::fail("stream did not contain valid UTF-8");
        if (auto handled = handle_sidecar_message_line(*pending, *input, line, waits); !handled)
            QLOG_DEBUG("quorvane::services::fig_autocomplete",
                       "Fig autocomplete sidecar returned an invalid response: {}", handled.error());
        return {};
    });
    if (!ended)
        QLOG_DEBUG("quorvane::services::fig_autocomplete", "Fig autocomplete sidecar stdout failed: {}", ended.error());
    ::close(fd);
    // Set before the waiters are failed, so a caller that wakes and asks again finds the process
    // not live and gets a new one.
    stopped->store(true);
    fail_pending_responses(*pending, "Fig autocomplete sidecar stdout closed");
}

// Diagnostics only. Read to the end whatever it holds, so that a chatty sidecar never blocks on a full pipe.
void read_stderr(int fd) {
    auto ended = read_lines(fd, [](std::string_view line) -> Result<void> {
        QLOG_DEBUG("quorvane::services::fig_autocomplete", "Fig autocomplete sidecar stderr: {}",
                   quorvane_core::truncate_for_log(quorvane_core::lossy_utf8(line)));
        return {};
    });
    if (!ended)
        QLOG_DEBUG("quorvane::services::fig_autocomplete", "Fig autocomplete sidecar stderr failed: {}", ended.error());
    ::close(fd);
}

void close_all(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
}

}  // namespace

// Runs with the client's sidecar lock held, which also guards `exited_`. The kill is skipped once
// `is_live` has reaped the child, because the system may have given that pid to another process by
// then.
SidecarProcess::~SidecarProcess() {
    stopped_->store(true);
    if (!exited_) {
        (void)::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exited_ = true;
    }
    fail_pending_responses(*pending_, "Fig autocomplete sidecar stopped");
}

// waitpid with WNOHANG gives 0 while the child runs, its pid once it has exited and -1 on error;
// only 0 counts as live. The pid result also reaps the child, which is why it must be recorded for
// the destructor.
bool SidecarProcess::is_live() {
    if (stopped_->load()) return false;
    int status = 0;
    const auto waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) exited_ = true;
    return waited == 0;
}

void SidecarProcess::remove_pending(std::uint64_t id) {
    std::optional<PendingSidecarRequest> removed;  // its sender is dropped after the lock is released
    std::lock_guard lock(pending_->mutex);
    if (auto entry = pending_->entries.find(id); entry != pending_->entries.end()) {
        removed.emplace(std::move(entry->second));
        pending_->entries.erase(entry);
    }
}

FigAutocompleteClient::FigAutocompleteClient(FigAutocompletePaths paths, SidecarTimings timings)
    : paths_(std::move(paths)), timings_(timings) {}

FigAutocompleteClient::~FigAutocompleteClient() {
    std::lock_guard lock(sidecar_mutex_);
    process_.reset();
}

std::optional<pid_t> FigAutocompleteClient::sidecar_pid() {
    std::lock_guard lock(sidecar_mutex_);
    if (!process_) return std::nullopt;
    return process_->pid();
}

std::size_t FigAutocompleteClient::pending_requests() {
    std::lock_guard lock(sidecar_mutex_);
    if (!process_) return 0;
    std::lock_guard pending_lock(process_->pending().mutex);
    return process_->pending().entries.size();
}

Result<void> FigAutocompleteClient::spawn_sidecar() {
    // Writing to a sidecar that has gone must fail as a call, not end the application.
    static std::once_flag ignore_broken_pipe;
    std::call_once(ignore_broken_pipe, [] { ::signal(SIGPIPE, SIG_IGN); });

    // -1 marks an end that was never opened, so the cleanup after a partial failure closes just
    // the pipes that exist.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps these ends out of other programs the application starts; the dup2
    // actions below give the child copies without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close_all({in[0], in[1], out[0], out[1], err[0], err[1]});
        return std::unexpected(os_error(error));
    }

    const std::string program = paths_.runtime.string();
    const std::string script = paths_.sidecar.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(script.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Nothing of the program's beyond the three standard descriptors (its log, sockets, pipes) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // the sidecar and what it runs get the usual broken-pipe behaviour back
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask, because the child would otherwise inherit the signals blocked in the calling
    // thread.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // The error number is the return value here, not errno, so it is passed on directly.
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop the child's ends: while it held a write end of stdout or stderr, that
    // reader would never see end of file.
    close_all({in[0], out[1], err[1]});
    if (spawned != 0) {
        close_all({in[1], out[0], err[0]});
        return std::unexpected(os_error(spawned));
    }

    auto input = std::make_shared<SidecarInput>(in[1]);
    auto pending = std::make_shared<PendingTable>();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // The thread gets its own shared pointers, so the moves below leave it untouched; both readers
    // close their descriptor when they end.
    std::thread(read_stdout, out[0], input, pending, stopped, timings_.exec).detach();
    std::thread(read_stderr, err[0]).detach();
    process_ = std::make_unique<SidecarProcess>(pid, std::move(input), std::move(pending), std::move(stopped));
    return {};
}

Result<TerminalAutocompleteResponse> FigAutocompleteClient::send_sidecar_request(const SidecarRequest& request,
                                                                                 AutocompleteExecutor executor,
                                                                                 const std::string& backend) {
    const auto view_id = request.request_id;
    // The caller's number is replaced because two callers might use the same one, and the second
    // would overwrite the first in the table. The counter starts at 0, so the first request goes
    // out as 1; `view_id` keeps the caller's number for the table entry and the log.
    SidecarRequest wire = request;
    wire.id = wire.request_id = wire_ids_.fetch_add(1) + 1;
    auto line = write_sidecar_request(wire);
    if (!line) return std::unexpected(std::move(line.error()));

    auto [sender, receiver] = quorvane_core::ssh::make_queue<SidecarOutcome>(1);
    {
        // Held through the liveness check, spawn, registration and write, so the process cannot be
        // replaced in between; released before the long wait.
        std::unique_lock lock(sidecar_mutex_);
        if (process_ && !process_->is_live()) process_.reset();
        if (!process_) {
            if (auto spawned = spawn_sidecar(); !spawned) return std::unexpected(std::move(spawned.error()));
        }
        {
            // Registered before the line is written, since the answer can arrive before
            // `write_line` returns.
            std::lock_guard pending_lock(process_->pending().mutex);
            process_->pending().entries.insert_or_assign(
                wire.id, PendingSidecarRequest{backend, view_id, std::move(executor), std::move(sender)});
        }
        if (auto written = process_->input().write_line(*line); !written) {
            // This request's entry goes first; the reset then fails the others waiting on this
            // process, and the next request starts a new one.
            process_->remove_pending(wire.id);
            process_.reset();
            return std::unexpected(std::move(written.error()));
        }
    }
    QLOG_DEBUG("quorvane::services::fig_autocomplete",
               "Fig autocomplete send request: backend={} request_id={} host_exec={} payload={}", backend, view_id,
               request.host_exec, autocomplete_payload_summary(request.payload));

    if (auto outcome = receiver.recv_for(timings_.response_wait)) {
        if (*outcome) {
            QLOG_DEBUG("quorvane::services::fig_autocomplete",
                       "Fig autocomplete completion response: backend={} request_id={} suggestions={}", backend,
                       (*outcome)->request_id, (*outcome)->suggestions.size());
        } else {
            QLOG_DEBUG("quorvane::services::fig_autocomplete",
                       "Fig autocomplete completion response failed: backend={} request_id={} error={}", backend,
                       view_id, outcome->error());
        }
        return std::move(*outcome);
    }
    // No outcome means either a timeout, with the queue still open, or a sender dropped without an
    // answer. After a timeout the process stays in its slot and only this request's entry is
    // removed.
    std::unique_lock lock(sidecar_mutex_);
    if (!receiver.closed()) {
        // Wire numbers come from one counter for the whole client, so if a newer process holds the
        // slot by now, this finds nothing in its table.
        if (process_) process_->remove_pending(wire.id);
        lock.unlock();
        QLOG_DEBUG("quorvane::services::fig_autocomplete", "Fig autocomplete request timeout: backend={} request_id={}",
                   backend, view_id);
        return quorvane_core::fail("sidecar request timed out");
    }
    if (process_) process_->remove_pending(wire.id);
    process_.reset();
    lock.unlock();
    QLOG_DEBUG("quorvane::services::fig_autocomplete",
               "Fig autocomplete sidecar response disconnected: backend={} request_id={}", backend, view_id);
    return quorvane_core::fail("sidecar response channel disconnected");
}

}  // namespace quorvane::services::fig_autocomplete
