#include "quorvane/services/vault/sync/wire.hpp"

namespace quorvane::services::vault::sync {

namespace json = quorvane_core::json;

quorvane_core::Result<std::string> write_push_batch(const Uuid& vault_id, const std::vector<SyncOp>& ops) {
    json::Writer out;
    out.begin_object();
    out.key("vault_id");
    out.string(vault_id.to_string());
    out.key("ops");
    out.begin_array();
    for (const SyncOp& op : ops) {
        out.begin_object();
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
