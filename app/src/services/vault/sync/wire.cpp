/*
 * Writes the push request and recognises error replies by their "code" member. The push body is
 * streamed member by member in a fixed order, while error bodies are parsed into a JSON value
 * first, so that a body of another shape can be told apart from a malformed one.
 */
#include "quorvane/services/vault/sync/wire.hpp"

#include <nlohmann/json.hpp>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::vault::sync {

namespace json = quorvane_core::json;

namespace {

// The one member every error reply is told apart by; any JSON value, so that only a repeated member fails here.
struct ErrorReplyCode {
    std::optional<json::Value> code;

    static constexpr auto json_record() {
        return json::record("ErrorReplyCode", json::field("code", &ErrorReplyCode::code));
    }
};

}  // namespace

quorvane_core::Result<bool> error_reply_has_code(std::span<const std::uint8_t> body, std::string_view code) {
    const std::string_view text = quorvane_core::as_text(body);
    // Repeated members are kept by the parse so that from_value can see and reject a second
    // "code". A "code" that is not a string, such as 409, is no error and simply does not match.
    auto value = json::parse(text, json::Duplicates::keep);
    if (!value || !value->is_object()) return false;
    auto read = json::from_value<ErrorReplyCode>(*value);
    if (!read) return quorvane_core::fail(read.error());
    return read->code && read->code->is_string() && read->code->get_ref<const std::string&>() == code;
}

quorvane_core::Result<std::string> write_push_batch(const Uuid& vault_id, const std::vector<SyncOp>& ops) {
    json::Writer out;
    out.begin_object();
    out.key("vault_id");
    out.string(vault_id.to_string());
    out.key("ops");
    out.begin_array();
    for (const SyncOp& op : ops) {
        out.begin_object();
        // The kind is the key that wraps the operation, so a delete goes out as
        // {"Delete":{"id":...,"item_id":...,"base_version":3}} and carries no payload.
        out.key(op.kind == SyncOp::Kind::Upsert ? "Upsert" : "Delete");
        out.begin_object();
        out.key("id");
        out.string(op.id.to_string());
        out.key("item_id");
        out.string(op.item_id.to_string());
        out.key("base_version");
        out.integer(op.base_version);
        if (op.kind == SyncOp::Kind::Upsert) {
            out.key("payload");
            out.begin_object();
            out.key("blob");
            out.bytes(op.blob);
            out.end_object();
        }
        out.end_object();
        out.end_object();
    }
    out.end_array();
    out.end_object();
    return std::move(out).finish();
}

}  // namespace quorvane::services::vault::sync
