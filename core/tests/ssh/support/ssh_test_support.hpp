/*
 * Tests build a SessionConfig from the running sshd's address, host key and account, connect a
 * Session with it and wrap that session in an EventReader. The reader's until_ methods take events
 * off the session's queue one by one and pass each through remember(), which files output, errors,
 * prompts, hops and forward reports for later checks. An event taken by one wait is gone for the
 * next, so waits must follow the order in which the session reports things. Only what remember()
 * has filed can still be looked up afterwards.
 */
#pragma once
// Shared helpers of the SSH engine tests: one sshd per test suite, session settings for it, and a reader of a
// session's events with time limits.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "quorvane_core/ssh/session.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace quorvane_core::ssh::testing {

using namespace std::chrono_literals;

// Some waits apply this limit to each event and others to the whole wait; see the methods of
// EventReader.
inline constexpr auto kEventWait = 10s;

// The shared sshd, with session settings for it.
class SshdSuite : public quorvane_testing::SshdSuite {
protected:
    // Reads the running fixture, so sshd_ must be set before the call.
    static KnownHost trusted_host() {
        return KnownHost{sshd_->host(), sshd_->host_key_type(), sshd_->host_key_fingerprint(), sshd_->port()};
    }

    static Credentials password_credentials() {
        return Credentials{Credentials::Password{sshd_->user(), sshd_->password()}};
    }

    static SessionConfig config_with(Credentials credentials, std::vector<KnownHost> known_hosts) {
        // The counter keeps session keys apart within one process and the process id keeps them
        // apart between test processes: the first call in process 4711 gives
        // "test-session-1-4711".
        static int counter = 0;
        SessionConfig config;
        config.session_key = "test-session-" + std::to_string(++counter) + "-" + std::to_string(::getpid());
        config.host = sshd_->host();
        config.port = sshd_->port();
        config.known_hosts = std::move(known_hosts);
        config.term = "xterm-256color";
        config.credentials = std::move(credentials);
        config.cols = 80;
        config.rows = 24;
        return config;
    }

    static SessionConfig trusted_config(Credentials credentials) {
        return config_with(std::move(credentials), {trusted_host()});
    }
};

// Reads the events of one session in order.
class EventReader {
public:
    // Holds the event receiver but no session handle, so a reader left alive does not keep the
    // session open.
    explicit EventReader(const Session& session) : events_(session.events) {}

    // Hands the event out without filing it; a caller that wants it in output() or errors() passes
    // it to remember() itself.
    std::optional<SessionEvent> next(std::chrono::milliseconds wait = kEventWait) {
        auto tagged = events_.recv_for(wait);
        if (!tagged) {
            return std::nullopt;
        }
        return std::move(tagged->event);
    }

    // Reads until the given status stage; false when the session ended or the wait ran out first. Output seen on the
    // way is kept.
    bool until_status(std::uint8_t stage) {
        // Every event starts a new kEventWait, so the limit is on silence between events, not on
        // the total time. The stage must match exactly, and stages passed on the way are used up:
        // after waiting for 5, a wait for 3 finds nothing.
        while (auto event = next()) {
            remember(*event);
            if (auto* status = std::get_if<SessionEvent::Status>(&event->value); status && status->stage == stage) {
                return true;
            }
            if (std::holds_alternative<SessionEvent::Closed>(event->value)) {
                return false;
            }
        }
        return false;
    }

    // Reads until the shell output holds `text`; false on end or time-out.
    bool until_output(const std::string& text, std::chrono::milliseconds wait = kEventWait) {
        auto until = std::chrono::steady_clock::now() + wait;
        // All output so far is searched before anything is read, so text printed earlier matches
        // at once. A terminal may echo the typed line too, which is why tests send
        // "ready_$((40+2))" and wait for "ready_42".
        while (output_.find(text) == std::string::npos) {
            // The deadline covers the whole wait: with 3500 ms and an event after 1000 ms, the
            // next read gets about 2500 ms. The cast cuts fractions, so less than one millisecond
            // left counts as run out.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            auto event = next(left);
            if (!event) {
                return false;
            }
            remember(*event);
            if (std::holds_alternative<SessionEvent::Closed>(event->value)) {
                return output_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Reads to the final event; the reason, or none when it did not come in time.
    std::optional<DisconnectReason> until_closed(std::chrono::milliseconds wait = kEventWait) {
        auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            auto event = next(left);
            if (!event) {
                return std::nullopt;
            }
            remember(*event);
            if (auto* closed = std::get_if<SessionEvent::Closed>(&event->value)) {
                return closed->reason;
            }
        }
    }

    // Reads until rule `id` reports `state`; that report, or none when the session ended or the wait ran out first.
    std::optional<SessionEvent::Forward> until_forward(const std::string& id, ForwardState state) {
        // As in until_status, the limit starts anew with each event. Reports for other rules or
        // states are passed over here but stay in forwards().
        while (auto event = next()) {
            remember(*event);
            if (auto* forward = std::get_if<SessionEvent::Forward>(&event->value);
                forward && forward->id == id && forward->state == state) {
                return *forward;
            }
            if (std::holds_alternative<SessionEvent::Closed>(event->value)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    const std::string& output() const { return output_; }
    const std::vector<SessionEvent::Hop>& hops() const { return hops_; }
    const std::vector<SessionEvent::Forward>& forwards() const { return forwards_; }
    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<SessionEvent::HostKeyPrompt>& prompts() const { return prompts_; }
    int passphrase_requests() const { return passphrase_requests_; }

    void remember(const SessionEvent& event) {
        if (auto* data = std::get_if<SessionEvent::Data>(&event.value)) {
            // Output is joined across events, so a text split as "rea" and "dy_42" is still found.
            // Status and Closed events are not filed; the waits test for them themselves.
            output_.append(data->bytes.begin(), data->bytes.end());
        } else if (auto* error = std::get_if<SessionEvent::Error>(&event.value)) {
            errors_.push_back(error->text);
        } else if (auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event.value)) {
            prompts_.push_back(*prompt);
        } else if (std::holds_alternative<SessionEvent::PassphraseRequired>(event.value)) {
            ++passphrase_requests_;
        } else if (auto* hop = std::get_if<SessionEvent::Hop>(&event.value)) {
            hops_.push_back(*hop);
        } else if (auto* forward = std::get_if<SessionEvent::Forward>(&event.value)) {
            forwards_.push_back(*forward);
        }
    }

private:
    QueueReceiver<TaggedSessionEvent> events_;
    std::string output_;
    std::vector<std::string> errors_;
    std::vector<SessionEvent::HostKeyPrompt> prompts_;
    std::vector<SessionEvent::Hop> hops_;
    std::vector<SessionEvent::Forward> forwards_;
    int passphrase_requests_ = 0;
};

// The bytes are sent as given; a shell command needs its own "\n" at the end to run.
inline Command data_command(const std::string& text) { return Command{Command::Data{Bytes(text.begin(), text.end())}}; }

inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace quorvane_core::ssh::testing
