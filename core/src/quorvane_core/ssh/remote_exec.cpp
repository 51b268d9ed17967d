/*
 * Runs one remote command as a resumable state machine over a libssh channel. Each step() moves
 * through opening, requesting, writing stdin, sending end-of-file and reading until a stage must
 * wait, while output, end-of-file, close and exit status arrive through static callbacks that
 * libssh makes during those calls. The callbacks only record into the object; step() alone turns
 * that record into the outcome. A caller repeats step() until it returns true, then takes the
 * result, as the blocking exec_with_stdin does with a wait between steps.
 */
#include "quorvane_core/ssh/remote_exec.hpp"

#include <algorithm>

#include "quorvane_core/ssh/connection.hpp"
#include "quorvane_core/ssh/exec_operation.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {

namespace {
constexpr std::size_t kStdinChunk = 8192;
// OpenSSH sends a command's end-of-file and its exit status in either order; after end-of-file the status is still
// taken for this long (or until the close), no further output.
constexpr auto kExitStatusGrace = std::chrono::milliseconds(1000);
}  // namespace

// If no channel can be created, the operation starts out Done with the session's error, so the
// first step() returns true and take_result() gives that error.
ExecOperation::ExecOperation(ssh_session session, std::string command, Bytes stdin_bytes)
    : session_(session), command_(std::move(command)), stdin_(std::move(stdin_bytes)) {
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr) {
        finish(fail(session_error(session_)));
        return;
    }
    // libssh keeps this raw pointer and the address of callbacks_, so the object must stay at one
    // address while the callbacks are registered.
    callbacks_.userdata = this;
    callbacks_.channel_data_function = &ExecOperation::on_data;
    callbacks_.channel_eof_function = &ExecOperation::on_eof;
    callbacks_.channel_close_function = &ExecOperation::on_close;
    callbacks_.channel_exit_status_function = &ExecOperation::on_exit_status;
    ssh_callbacks_init(&callbacks_);
    ssh_set_channel_callbacks(channel_, &callbacks_);
}

ExecOperation::~ExecOperation() {
    if (channel_ != nullptr) {
        // Unregistered first, so that freeing the channel can't call back into an object being
        // destroyed.
        ssh_remove_channel_callbacks(channel_, &callbacks_);
        ssh_channel_free(channel_);
    }
}

int ExecOperation::on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self) {
    auto* op = static_cast<ExecOperation*>(self);
    if (!op->ended_) {
        auto* bytes = static_cast<const std::uint8_t*>(data);
        Bytes& target = is_stderr ? op->collected_.stderr_bytes : op->collected_.stdout_bytes;
        target.insert(target.end(), bytes, bytes + length);
    }
    // Reports every byte as consumed, even those dropped after the end; otherwise libssh would
    // keep them and offer them again.
    return static_cast<int>(length);
}

void ExecOperation::on_eof(ssh_session, ssh_channel, void* self) {
    auto* op = static_cast<ExecOperation*>(self);
    op->ended_ = true;
    // Only the first end-of-file starts the grace period; a repeat must not extend it.
    if (!op->eof_at_) {
        op->eof_at_ = std::chrono::steady_clock::now();
    }
}

void ExecOperation::on_close(ssh_session, ssh_channel, void* self) {
    auto* op = static_cast<ExecOperation*>(self);
    op->ended_ = true;
    op->closed_ = true;
}

void ExecOperation::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
    auto* op = static_cast<ExecOperation*>(self);
    if (!op->closed_) {
        // The cast keeps the bits: a status of -1 is stored as 4294967295.
        op->collected_.exit_status = static_cast<std::uint32_t>(status);
    }
}

// Drops the channel without freeing it, for a caller whose disconnect frees it. An unfinished
// operation becomes Done with an error, so a later step() never touches the null channel.
void ExecOperation::release() {
    if (channel_ != nullptr) {
        ssh_remove_channel_callbacks(channel_, &callbacks_);
        channel_ = nullptr;
    }
    if (stage_ != Stage::Done) {
        finish(fail(std::string(kChannelNotOpen)));
    }
}

void ExecOperation::finish(Result<RemoteExecResult> outcome) {
    outcome_ = std::move(outcome);
    stage_ = Stage::Done;
}

// Returns false when the caller should wait and call again; the stage and written_ keep the place.
// Once true, it stays true.
bool ExecOperation::step() {
    for (;;) {
        switch (stage_) {
            case Stage::Done:
                return true;
            case Stage::Opening: {
                int rc = ssh_channel_open_session(channel_);
                if (rc == SSH_AGAIN) {
                    return false;
                }
                if (rc != SSH_OK) {
                    finish(fail(session_error(session_)));
                    return true;
                }
                stage_ = Stage::Requesting;
                break;
            }
            case Stage::Requesting: {
                int rc = ssh_channel_request_exec(channel_, command_.c_str());
                if (rc == SSH_AGAIN) {
                    return false;
                }
                // libssh always asks for the server's answer; a refusal is not an error here: whatever arrives until
                // end-of-file is the result.
                if (rc != SSH_OK && !session_alive(session_)) {
                    finish(fail(session_error(session_)));
                    return true;
                }
                stage_ = stdin_.empty() ? Stage::SendingEof : Stage::Writing;
                break;
            }
            case Stage::Writing: {
                while (written_ < stdin_.size()) {
                    // With 20000 bytes of input the chunks are at most 8192, 8192 and 3616. A
                    // write may accept less than offered, so written_ advances by the returned
                    // count.
                    auto chunk = static_cast<uint32_t>(std::min(kStdinChunk, stdin_.size() - written_));
                    int rc = ssh_channel_write(channel_, stdin_.data() + written_, chunk);
                    if (rc < 0) {
                        finish(fail(session_error(session_)));
                        return true;
                    }
                    if (rc == 0) {
                        return false;  // no window space yet
                    }
                    written_ += static_cast<std::size_t>(rc);
                }
                stage_ = Stage::SendingEof;
                break;
            }
            case Stage::SendingEof: {
                // Nothing is sent if the server has already ended its side.
                if (!ended_ && ssh_channel_send_eof(channel_) != SSH_OK) {
                    finish(fail(session_error(session_)));
                    return true;
                }
                stage_ = Stage::Reading;
                break;
            }
            case Stage::Reading: {
                if (!closed_ && session_alive(session_)) {
                    // Lets libssh read packets; they reach the callbacks. (After end-of-file the channel's own poll
                    // no longer reads, so any open channel call that handles packets serves.)
                    if (!ended_) {
                        ssh_channel_poll(channel_, 0);
                    } else {
                        ssh_channel_get_exit_status(channel_);
                    }
                }
                // If the status arrives 300 ms after end-of-file, the next step finishes; if none
                // comes, the first step at 1000 ms or later finishes with exit_status absent.
                bool status_window_over = eof_at_ && (collected_.exit_status ||
                                                      std::chrono::steady_clock::now() - *eof_at_ >= kExitStatusGrace);
                if (closed_ || status_window_over || ssh_channel_is_closed(channel_) || !session_alive(session_)) {
                    // A connection lost at this stage also yields the output gathered so far, not
                    // an error.
                    finish(std::move(collected_));
                    return true;
                }
                return false;
            }
        }
    }
}

// Moves the outcome out, so call it once, after step() has returned true.
Result<RemoteExecResult> ExecOperation::take_result() {
    if (!outcome_) {
        return fail("remote command did not finish");
    }
    return std::move(*outcome_);
}

Result<RemoteExecResult> RemoteConnection::exec_with_stdin(std::string_view command,
                                                           std::span<const std::uint8_t> stdin_bytes,
                                                           Deadline deadline) {
    // Declared before the operation, so it is destroyed after it: the channel is freed while the
    // lock is still held.
    std::unique_lock<std::mutex> held;
    if (lock_ != nullptr) {
        held = std::unique_lock(*lock_);
    }
    ExecOperation operation(session_, std::string(command), Bytes(stdin_bytes.begin(), stdin_bytes.end()));
    while (!operation.step()) {
        // The 100 ms argument lets step() notice the end of the grace period on a quiet socket. On
        // a time-out, output gathered so far is discarded.
        if (wait_for_session(session_, -1, deadline, std::chrono::milliseconds(100)).timed_out) {
            return fail(std::string(kTimedOut));
        }
    }
    return operation.take_result();
}

Result<RemoteExecResult> RemoteConnection::execute(RemoteExecRequest request, Deadline deadline) {
    return exec_with_stdin(request.command, request.stdin_bytes, deadline);
}

}  // namespace quorvane_core::ssh
