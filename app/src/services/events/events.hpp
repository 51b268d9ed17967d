#pragma once
// The server-event stream of the live session: a long-lived GET of "events/stream" through the application's HTTP
// client (so it carries the client and device headers). "vault_changed" starts a sync pass when the server's version
// is newer than the checkpoint; "profile" updates the account at once. A failed or ended stream is reopened after
// 5 seconds, and a reopened one starts a sync pass; a rejected one (401, 403) is given up until the next
// `subscribe`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::events {

using quorvane_core::Result;
using quorvane_core::Uuid;

inline constexpr std::chrono::seconds kReconnectDelay{5};
// A server that never sends a line feed, or never ends an event, must not make the client hold its bytes without
// end: a line (before its line feed) and the data of one event are each held to this size, and a stream that passes
// either is ended with an error. Real events are a few hundred bytes.
inline constexpr std::size_t kMaxSseLineBytes = 1 << 20;
inline constexpr std::size_t kMaxSseEventBytes = 1 << 20;

// Global: the task of the running stream loop; replacing or removing it cancels the loop and closes the connection.
struct SseSubscription {
    ui::Task<void> task;
};

struct VaultChanged {
    Uuid vault_id;
    std::int64_t latest_version = 0;
    Uuid origin_device_id;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("VaultChanged", json::field("vault_id", &VaultChanged::vault_id),
                            json::field("latest_version", &VaultChanged::latest_version),
                            json::field("origin_device_id", &VaultChanged::origin_device_id));
    }
};

struct ProfileUpdate {
    std::string username;
    std::string avatar_color;
    std::optional<std::string> avatar_url;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("ProfileUpdate", json::field("username", &ProfileUpdate::username),
                            json::field("avatar_color", &ProfileUpdate::avatar_color),
                            json::field("avatar_url", &ProfileUpdate::avatar_url));
    }
};

struct SseEvent {
    std::string name;
    std::string data;
    bool operator==(const SseEvent&) const = default;
};

// The event-stream field rules over lines already split at line feeds (one CR before the LF removed).
class SseParser {
public:
    // Takes one line; returns the event that an empty (or all-white-space) line completes, if any.
    std::optional<SseEvent> feed_line(std::string_view line);
    // The size of the data the pending event would carry if it were dispatched now.
    std::size_t pending_data_bytes() const { return pending_data_bytes_; }

private:
    std::optional<std::string> pending_event_;
    std::vector<std::string> data_lines_;
    std::size_t pending_data_bytes_ = 0;
};

// The stream's bytes as they arrive, split into lines at line feeds (one CR before the LF removed) and given to an
// `SseParser`, within the line and event caps above.
class SseStreamReader {
public:
    // Takes the next bytes of the stream; the events they complete, or the error that ends the stream ("line is
    // longer than 1048576 bytes", "event is larger than 1048576 bytes", "stream did not contain valid UTF-8").
    Result<std::vector<SseEvent>> feed(std::string_view bytes);
    // The bytes of the unfinished line held back for the next call.
    std::size_t buffered_bytes() const { return buffer_.size(); }

private:
    SseParser parser_;
    std::string buffer_;
};

void subscribe(ui::App& app);
void unsubscribe(ui::App& app);

// One connection from the request to the end of the stream. Success means the server rejected the subscription.
// `catch_up` (every connection after a subscription's first): a sync pass starts once the server accepts the stream.
ui::Task<Result<void>> run(ui::App& app, bool catch_up = false);

// Applies one dispatched event on the UI thread; a failure is the caller's to log.
Result<void> apply_event(ui::App& app, const SseEvent& event);
Result<void> apply_profile_update(ui::App& app, const ProfileUpdate& update);

}  // namespace quorvane::services::events
