/*
 * Follows the server's event stream and turns its events into vault syncs and profile updates.
 * subscribe() stores the task of stream_loop in a global. Each round of the loop calls run(),
 * which opens one connection, feeds its chunks to SseStreamReader and hands the events that
 * SseParser builds from the lines to apply_event. run() reports a 401 or 403 answer as success and
 * any other end of the stream as an error, and the loop retries only on errors.
 */
#include "quorvane/services/events/events.hpp"

#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/state.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/sync/profile.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::events {

namespace http = quorvane::services::http;
namespace http_client = quorvane::shared::http_client;
using quorvane_core::fail;
using quorvane_core::failf;

namespace {

// The value of a field line: the rest after the colon with one leading space removed.
std::string field_value(std::string_view line, std::size_t prefix) {
    std::string_view rest = line.substr(prefix);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    return std::string(rest);
}

Result<void> apply_vault_changed(ui::App& app, std::string_view data) {
    auto changed = quorvane_core::json::read<VaultChanged>(data);
    if (!changed) return fail(changed.error());
    const auto* open = app.try_global<vault::Vault>();
    if (open == nullptr || open->id != changed->vault_id) return {};
    // -1 stands for a vault without a checkpoint, so even an announced version 0 counts as newer.
    // With a checkpoint of 12, an announcement of 12 does nothing and 13 starts a sync.
    std::int64_t checkpoint = -1;
    {
        // The inner block releases the statement and the connection before flush_vault is called.
        auto connection = shared::db::db_conn(app);
        auto statement =
            connection->query("SELECT last_pulled_version FROM sync_checkpoints WHERE vault_id = ?1", open->id);
        if (!statement) return fail(statement.error());
        auto row = statement->step();
        if (!row) return fail(row.error());
        if (*row) {
            auto value = statement->column_int64(0);
            if (!value) return fail(value.error());
            checkpoint = *value;
        }
    }
    if (changed->latest_version > checkpoint) vault::sync::flush_vault(app);
    return {};
}

ui::Task<void> stream_loop(ui::App& app) {
    // `again` turns true after the first attempt, even one that never connected, so the next
    // connection that succeeds also syncs. The wait between attempts stays the same however many
    // have failed.
    for (bool again = false;; again = true) {
        Result<void> ended = co_await run(app, again);
        if (ended) {
            QLOG_WARN("quorvane::services::events", "SSE subscription rejected; will not retry");
            co_return;
        }
        QLOG_ERROR("quorvane::services::events", "SSE error: {}", ended.error());
        co_await app.background_executor().timer(kReconnectDelay);
    }
}

}  // namespace

// Collects fields until a blank line closes the event. "event: profile", "data: a", "data: b" and
// a blank line give the name profile with a and b joined by a line feed; a further blank line
// finds nothing pending and gives none.
std::optional<SseEvent> SseParser::feed_line(std::string_view raw) {
    std::string_view line = quorvane_core::trim(raw);
    if (line.empty()) {
        std::string name;
        if (pending_event_) {
            name = std::move(*pending_event_);
            // Moving the string out leaves the optional engaged; without the reset the next event
            // that has no name would take this branch too.
            pending_event_.reset();
        } else if (data_lines_.empty()) {
            return std::nullopt;
        } else {
            name = "message";
        }
        std::string data;
        data.reserve(pending_data_bytes_);
        for (std::size_t i = 0; i < data_lines_.size(); ++i) {
            if (i > 0) data.push_back('\n');
            data += data_lines_[i];
        }
        data_lines_.clear();
        pending_data_bytes_ = 0;
        return SseEvent{std::move(name), std::move(data)};
    }
    if (line.starts_with("event:")) {
        pending_event_ = field_value(line, 6);
    } else if (line.starts_with("data:")) {
        data_lines_.push_back(field_value(line, 5));
        // Counts the joined size, line feeds included: "ab" and "cd" add 2 and 2 + 1, the 5 bytes
        // of the text built at the blank line. The reserve above and the event limit in feed()
        // depend on it.
        pending_data_bytes_ += data_lines_.back().size() + (data_lines_.size() > 1 ? 1 : 0);
    }
    return std::nullopt;
}

Result<std::vector<SseEvent>> SseStreamReader::feed(std::string_view bytes) {
    std::vector<SseEvent> events;
    // Only the new bytes can hold the next line feed: what was kept from earlier calls had none.
    std::size_t search = buffer_.size();
    buffer_.append(bytes);
    std::size_t start = 0;
    for (;;) {
        // Example: "data: a" arrives without a line feed and its 7 bytes are kept. When two line
        // feeds follow, the search starts at 7, finds the line's end there and the blank line's at
        // 8, and the event is complete; start is then 9 and the buffer is emptied.
        const auto end = buffer_.find('\n', search);
        if (end == std::string::npos) break;
        std::string_view line(buffer_.data() + start, end - start);
        start = end + 1;
        search = start;
        if (line.size() > kMaxSseLineBytes) return failf("line is longer than {} bytes", kMaxSseLineBytes);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Checked per line and not per chunk, because a chunk may end in the middle of a
        // multi-byte character.
        if (!quorvane_core::is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
        if (auto event = parser_.feed_line(line)) events.push_back(std::move(*event));
        // Many short data lines can each pass the line limit, so the growing event has a limit of
        // its own, tested after each line.
        if (parser_.pending_data_bytes() > kMaxSseEventBytes) {
            return failf("event is larger than {} bytes", kMaxSseEventBytes);
        }
    }
    // Erased once, after the loop, because each line is a view into the buffer and must stay valid
    // while it is parsed.
    buffer_.erase(0, start);
    // Bounds the unfinished line too; a stream without line feeds would otherwise keep growing the
    // buffer.
    if (buffer_.size() > kMaxSseLineBytes) return failf("line is longer than {} bytes", kMaxSseLineBytes);
    return events;
}

Result<void> apply_profile_update(ui::App& app, const ProfileUpdate& update) {
    if (!app.has_global<session::AuthState>()) return {};
    return vault::sync::apply_account_profile(app, update.username, update.avatar_color, update.avatar_url);
}

Result<void> apply_event(ui::App& app, const SseEvent& event) {
    if (event.name == "vault_changed") return apply_vault_changed(app, event.data);
    if (event.name == "profile") {
        auto update = quorvane_core::json::read<ProfileUpdate>(event.data);
        if (!update) return fail(update.error());
        return apply_profile_update(app, *update);
    }
    QLOG_DEBUG("quorvane::services::events", "Ignoring unknown SSE event: {}", event.name);
    return {};
}

ui::Task<Result<void>> run(ui::App& app, bool catch_up) {
    auto client = http::app_http_client(app);
    if (!client) co_return fail("failed to connect to SSE stream: no HTTP client is installed");
    std::string url = client->api_base_url() + "/events/stream";
    auto response = co_await client->get(std::move(url), http_client::EmptyBody{}, true);
    if (!response) co_return failf("failed to connect to SSE stream: {}", response.error().message());
    const std::uint16_t status = response->status;
    if (status == 401 || status == 403) co_return Result<void>{};
    if (status < 200 || status > 299) co_return failf("SSE request returned {}", http_client::status_text(status));
    // The server is back: what it announced while the stream was down is lost, and what was queued here while it was
    // away is waiting for it.
    if (catch_up) vault::sync::flush_vault(app);

    // New for each connection, so half a line from a broken stream cannot mix with the next one.
    SseStreamReader reader;
    http_client::ResponseBody body = std::move(response->body);
    for (;;) {
        auto chunk = co_await body.read_chunk(ui::PendingPolicy::MayStayPending);
        if (!chunk) co_return failf("SSE stream error: {}", chunk.error().message());
        // An empty chunk is the end of the body. Returning it as an error makes stream_loop
        // connect again.
        if (chunk->empty()) co_return fail("SSE stream ended");
        // Returning drops the body, which closes the connection: nothing more of a stream past a cap is read.
        auto events = reader.feed(quorvane_core::as_text(*chunk));
        if (!events) co_return failf("SSE stream error: {}", events.error().message());
        for (const auto& event : *events) {
            // A failed event is only logged, so one bad message does not cost the connection.
            if (auto applied = apply_event(app, event); !applied) {
                QLOG_WARN("quorvane::services::events", "Failed to apply SSE event: {}", applied.error());
            }
        }
    }
}

void subscribe(ui::App& app) { app.set_global(SseSubscription{app.spawn(stream_loop(app))}); }

void unsubscribe(ui::App& app) {
    // Removing the global destroys the task and with it the loop, wherever it is waiting. Without
    // a subscription nothing happens.
    if (app.has_global<SseSubscription>()) (void)app.remove_global<SseSubscription>();
}

}  // namespace quorvane::services::events
