#pragma once
// The JSON messages of the sync endpoints: push, pull, acknowledgement and device refresh. Replies are read by the
// strict rules of the JSON layer (unknown members ignored, repeated or missing required members rejected, the array
// form in declaration order accepted); requests are written compactly in declaration order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::services::vault::sync {

using quorvane_core::UtcDateTime;
using quorvane_core::Uuid;

// The server's copy of one item.
struct ServerVaultItem {
    Uuid id;
    std::vector<std::uint8_t> blob;
    bool is_deleted = false;
    std::int64_t version = -1;
    UtcDateTime created_at;
    UtcDateTime updated_at;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record(
            "ServerVaultItem", json::field("id", &ServerVaultItem::id), json::field("blob", &ServerVaultItem::blob),
            json::field("is_deleted", &ServerVaultItem::is_deleted), json::field("version", &ServerVaultItem::version),
            json::field("created_at", &ServerVaultItem::created_at),
            json::field("updated_at", &ServerVaultItem::updated_at));
    }
};

struct SyncUserProfile {
    std::string username;
    std::string avatar_color;
    std::optional<std::string> avatar_url;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SyncUserProfile", json::field("username", &SyncUserProfile::username),
                            json::field("avatar_color", &SyncUserProfile::avatar_color),
                            json::field("avatar_url", &SyncUserProfile::avatar_url));
    }
};

struct PullResponse {
    std::vector<ServerVaultItem> items;
    std::int64_t next_version = -1;
    std::int64_t latest_version = -1;
    bool has_more = false;
    SyncUserProfile profile;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("PullResponse", json::field("items", &PullResponse::items),
                            json::field("next_version", &PullResponse::next_version),
                            json::field("latest_version", &PullResponse::latest_version),
                            json::field("has_more", &PullResponse::has_more),
                            json::field("profile", &PullResponse::profile));
    }
};

struct SyncHistoryCompactedResponse {
    std::string code;
    std::int64_t min_retained_version = 0;
    std::int64_t latest_version = 0;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SyncHistoryCompactedResponse", json::field("code", &SyncHistoryCompactedResponse::code),
                            json::field("min_retained_version", &SyncHistoryCompactedResponse::min_retained_version),
                            json::field("latest_version", &SyncHistoryCompactedResponse::latest_version));
    }
};

struct AckRequest {
    Uuid vault_id;
    std::int64_t version = 0;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("AckRequest", json::field("vault_id", &AckRequest::vault_id),
                            json::field("version", &AckRequest::version));
    }
};

struct AppliedSyncOp {
    Uuid op_id;
    Uuid item_id;
    std::int64_t version = 0;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("AppliedSyncOp", json::field("op_id", &AppliedSyncOp::op_id),
                            json::field("item_id", &AppliedSyncOp::item_id),
                            json::field("version", &AppliedSyncOp::version));
    }
};

struct PushResponse {
    std::vector<AppliedSyncOp> applied;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("PushResponse", json::field("applied", &PushResponse::applied));
    }
};

struct SyncConflictResponse {
    std::string code;
    Uuid item_id;
    std::optional<ServerVaultItem> item;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SyncConflictResponse", json::field("code", &SyncConflictResponse::code),
                            json::field("item_id", &SyncConflictResponse::item_id),
                            json::field("item", &SyncConflictResponse::item));
    }
};

struct DeviceRefreshResponse {
    std::array<std::uint8_t, 32> device_token{};
    UtcDateTime expires_at;

    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("DeviceRefreshResponse", json::field("device_token", &DeviceRefreshResponse::device_token),
                            json::field("expires_at", &DeviceRefreshResponse::expires_at));
    }
};

// One outbox row as read for a push.
struct OutboxRow {
    Uuid op_id;
    Uuid item_id;
    std::string kind;
    std::int64_t base_version = -1;
    std::optional<std::vector<std::uint8_t>> payload;
};

// One pending operation on the wire; the operation id goes out as "id".
struct SyncOp {
    enum class Kind { Upsert, Delete };
    Kind kind = Kind::Upsert;
    Uuid id;
    Uuid item_id;
    std::int64_t base_version = -1;
    std::vector<std::uint8_t> blob;  // upserts only
};

// {"vault_id":...,"ops":[{"Upsert":{"id","item_id","base_version","payload":{"blob":[...]}}} | {"Delete":{...}}]}
quorvane_core::Result<std::string> write_push_batch(const Uuid& vault_id, const std::vector<SyncOp>& ops);

// Whether the body of a failed reply is a JSON object whose "code" member is `code`. The object is read by the strict
// rules (a repeated "code" is an error); a body that is no JSON object matches nothing.
quorvane_core::Result<bool> error_reply_has_code(std::span<const std::uint8_t> body, std::string_view code);

// The body of a failed reply read strictly as T when its "code" member is `code`; none when it names another code or
// is no JSON object.
template <class T>
quorvane_core::Result<std::optional<T>> read_error_reply(std::span<const std::uint8_t> body, std::string_view code) {
    auto matches = error_reply_has_code(body, code);
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (!*matches) return std::optional<T>();
    auto read = quorvane_core::json::read<T>(quorvane_core::as_text(body));
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional<T>(std::move(*read));
}

}  // namespace quorvane::services::vault::sync
