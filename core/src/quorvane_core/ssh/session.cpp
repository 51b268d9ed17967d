/*
 * Runs the caller's side of an SSH session: it starts the session thread, passes commands and
 * events through queues, and turns the thread's outcome into its closing events. A connect first
 * records its generation in a process-wide table. Each event sent through `EventSender` is checked
 * against that table, so a newer connect under the same key silences the older session. Remote
 * commands travel as `Exec` with a reply queue of their own, on which `execute` waits.
 */
#include "quorvane_core/ssh/session.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include "quorvane_core/ssh/log.hpp"

namespace quorvane_core::ssh {

namespace generations {

Generations& GENERATIONS() {
    static Generations table;
    return table;
}

void record(const std::string& key, std::uint64_t generation) {
    auto& table = GENERATIONS();
    std::lock_guard lock(table.mutex);
    // `try_emplace` leaves an existing entry alone, so only a larger number replaces it: with 5
    // stored, recording 3 keeps 5 and recording 7 stores 7.
    auto [it, inserted] = table.highest.try_emplace(key, generation);
    if (!inserted && it->second < generation) {
        it->second = generation;
    }
}

// A key that was never recorded has no current generation, so the answer is false for it.
bool is_current(const std::string& key, std::uint64_t generation) {
    auto& table = GENERATIONS();
    std::lock_guard lock(table.mutex);
    auto it = table.highest.find(key);
    return it != table.highest.end() && it->second == generation;
}

}  // namespace generations

void EventSender::send(SessionEvent event) const {
    // Checked again at each send: a session replaced midway goes quiet from then on, its `Closed`
    // included.
    if (!generations::is_current(session_key_, generation_)) {
        return;
    }
    sender_.send(TaggedSessionEvent{session_key_, std::move(event), generation_});
}

Session Session::connect_with_hook(SessionConfig config, std::shared_ptr<SessionLifecycleHook> hook) {
    std::string key = config.session_key;
    // Must precede the thread start: with no entry for the key, the session's first events would
    // be dropped. Key and generation are copied out because `config` is moved into the thread.
    generations::record(key, config.generation);
    auto [command_sender, command_receiver] = make_queue<Command>();
    auto [event_sender, event_receiver] = make_queue<TaggedSessionEvent>();
    std::uint64_t generation = config.generation;
    EventSender events(key, event_sender, generation);
    auto thread = std::make_shared<SessionThread>(std::thread(
        [config = std::move(config), events, commands = std::move(command_receiver), hook = std::move(hook)]() mutable {
            EventSender own = events;
            auto outcome = run_session(std::move(config), events, std::move(commands), std::move(hook));
            send_final_events(own, outcome);
        }));
    return Session(std::move(key), std::move(command_sender), std::move(event_receiver), generation, std::move(thread));
}

SessionThread::~SessionThread() {
    if (!thread_.joinable()) {
        return;
    }
    // A thread that joins itself gets a `std::system_error`, and an exception leaving a destructor
    // ends the process.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Dropped by the session thread itself (through something it holds): it is on its way out anyway.
        thread_.detach();
        return;
    }
    thread_.join();
}

std::string connect_timed_out_text(const std::string& host, std::uint16_t port) {
    return fmt::format("Timed out connecting to {}:{}", host, port);
}

std::string handshake_closed_text(const std::string& host, std::uint16_t port, const std::string& reason) {
    return fmt::format("{}:{} closed the connection before the SSH handshake finished ({})", host, port, reason);
}

Result<QueueReceiver<ExecReply>> Session::request_exec(std::string command) const {
    auto [reply_sender, reply_receiver] = make_queue<ExecReply>(1);
    if (!commands.send(Command{Command::Exec{std::move(reply_sender), std::move(command)}})) {
        return fail(std::string(kSessionDisconnected));
    }
    return std::move(reply_receiver);
}

Result<RemoteExecResult> Session::execute(RemoteExecRequest request, Deadline deadline) {
    // `Exec` carries only a command text and a reply sender, so stdin is refused before anything
    // is queued.
    if (!request.stdin_bytes.empty()) {
        return fail(std::string(kStdinNeedsLiveConnection));
    }
    auto receiver = request_exec(std::move(request.command));
    if (!receiver) {
        return fail(receiver.error());
    }
    std::optional<ExecReply> reply;
    if (deadline) {
        auto left = *deadline - std::chrono::steady_clock::now();
        // A deadline 2 s in the past gives -2 s, which is raised to a wait of zero.
        reply = receiver->recv_for(std::max(left, decltype(left)::zero()));
        // No reply while the queue is still open means time ran out; a closed queue falls through
        // to the disconnect error below.
        if (!reply && !receiver->closed()) {
            return fail(std::string(kTimedOut));
        }
    } else {
        reply = receiver->recv();
    }
    if (!reply) {
        return fail(std::string(kSessionDisconnectedBeforeCompletion));
    }
    if (auto* text = std::get_if<std::string>(&*reply)) {
        return fail(*text);
    }
    return std::get<RemoteExecResult>(std::move(*reply));
}

bool is_peer_closed(const Error& error) {
    static const std::string peer_texts[] = {
        std::string(kConnectionClosedByPeer),
        std::string(kChannelNotOpen),
        "Disconnected",
        "Channel send error",
        "unexpected end of file",
        std::strerror(EPIPE),
        std::strerror(ECONNABORTED),
        std::strerror(ECONNRESET),
        std::strerror(ENOTCONN),
    };
    // Walks the cause chain, so a reset wrapped in other errors still counts. Texts must match in
    // full: "Disconnected" matches, a longer message containing it does not.
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
        for (const auto& text : peer_texts) {
            if (e->message() == text) {
                return true;
            }
        }
    }
    return false;
}

void send_final_events(const EventSender& events, const Result<DisconnectReason>& outcome) {
    if (outcome) {
        events.send(SessionEvent{SessionEvent::Closed{*outcome}});
        return;
    }
    if (is_peer_closed(outcome.error())) {
        log_debug(kSessionLogTarget, "session {} ended by the peer: {:#}", events.session_key(), outcome.error());
        events.send(SessionEvent{SessionEvent::Closed{DisconnectReason::closed_by_peer()}});
        return;
    }
    std::string text = outcome.error().message();
    log_debug(kSessionLogTarget, "session {} failed: {:#}", events.session_key(), outcome.error());
    // The text goes out twice, as an `Error` event and inside the reason of `Closed`, which stays
    // last.
    events.send(SessionEvent{SessionEvent::Error{text}});
    events.send(SessionEvent{SessionEvent::Closed{DisconnectReason::failed(text)}});
}

}  // namespace quorvane_core::ssh
