#pragma once
// The server-event stream of the live session: a long-lived GET of "events/stream" through the application's HTTP
// client (so it carries the client and device headers). "vault_changed" starts a sync pass when the server's version
// is newer than the checkpoint; "profile" updates the account at once. A failed or ended stream is reopened after
// 5 seconds; a rejected one (401, 403) is given up until the next `subscribe`.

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

private:
    std::optional<std::string> pending_event_;
    std::vector<std::string> data_lines_;
};

void subscribe(ui::App& app);
void unsubscribe(ui::App& app);

// One connection from the request to the end of the stream. Success means the server rejected the subscription.
ui::Task<Result<void>> run(ui::App& app);

// Applies one dispatched event on the UI thread; a failure is the caller's to log.
Result<void> apply_event(ui::App& app, const SseEvent& event);
Result<void> apply_profile_update(ui::App& app, const ProfileUpdate& update);

}  // namespace quorvane::services::events
