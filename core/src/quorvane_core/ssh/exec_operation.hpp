#pragma once
// A remote command on its own session channel, advanced step by step without blocking, so that the session thread can
// keep relaying the shell while it runs.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <chrono>
#include <optional>
#include <string>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/ssh/remote_exec.hpp"

namespace quorvane_core::ssh {

class ExecOperation {
public:
    ExecOperation(ssh_session session, std::string command, Bytes stdin_bytes);
    ExecOperation(const ExecOperation&) = delete;
    ExecOperation& operator=(const ExecOperation&) = delete;
    ~ExecOperation();

    // Advances as far as possible without waiting; true once the result (or error) is ready.
    bool step();

    // Forgets the channel without freeing it (the session's disconnect frees it).
    void release();

    // The outcome; valid once `step` returned true.
    Result<RemoteExecResult> take_result();

private:
    enum class Stage { Opening, Requesting, Writing, SendingEof, Reading, Done };

    void finish(Result<RemoteExecResult> outcome);
    static int on_data(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr, void* self);
    static void on_eof(ssh_session, ssh_channel, void* self);
    static void on_close(ssh_session, ssh_channel, void* self);
    static void on_exit_status(ssh_session, ssh_channel, int status, void* self);

    ssh_session session_;
    ssh_channel channel_ = nullptr;
    ssh_channel_callbacks_struct callbacks_{};
    std::string command_;
    Bytes stdin_;
    std::size_t written_ = 0;
    Stage stage_ = Stage::Opening;
    bool ended_ = false;   // end-of-file or close seen: no more output is collected
    bool closed_ = false;  // close seen
    std::optional<std::chrono::steady_clock::time_point> eof_at_;
    RemoteExecResult collected_;
    std::optional<Result<RemoteExecResult>> outcome_;
};

}  // namespace quorvane_core::ssh
