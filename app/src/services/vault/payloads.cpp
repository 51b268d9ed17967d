/*
 * Converts vault items and upsert payloads between memory and their JSON text. An item goes out
 * through a JSON writer and comes back through a parse that keeps repeated keys, so the reader can
 * refuse a repeated top-level member and then merge repeats inside the content. The blob payload
 * is formatted by hand on the way out and read back through the `json_record` of its type. The
 * functions share no state and return parse failures in their results.
 */
#include "quorvane/services/vault/payloads.hpp"

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::vault {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Rebuilds objects so that a key repeated in stored text keeps its last value at the place of its first occurrence.
JsonValue last_value_wins(const JsonValue& value) {
    if (value.is_object()) {
        JsonValue out = JsonValue::object();
        for (const auto& [name, member] : value.get_ref<const JsonValue::object_t&>()) {
            // For {"a":1,"b":2,"a":3} the third step finds the `a` already there and overwrites
            // it, giving {"a":3,"b":2}.
            out[name] = last_value_wins(member);
        }
        return out;
    }
    if (value.is_array()) {
        JsonValue out = JsonValue::array();
        for (const JsonValue& element : value) {
            out.push_back(last_value_wins(element));
        }
        return out;
    }
    return value;
}

}  // namespace

Result<std::string> write_encrypted_vault_item_payload(VaultItemKind kind, const JsonValue& content) {
    quorvane_core::json::Writer out;
    out.begin_object();
    out.key("kind");
    out.string(types::to_string(kind));
    out.key("content");
    out.value(content);
    out.end_object();
    return std::move(out).finish();
}

Result<EncryptedVaultItemPayload> read_encrypted_vault_item_payload(std::string_view text) {
    // Repeats have to survive the parse, or the duplicate checks below could not fire.
    auto document = quorvane_core::json::parse(text, quorvane_core::json::Duplicates::keep);
    if (!document) {
        return fail(document.error());
    }
    if (!document->is_object()) {
        return failf("invalid type: {}, expected struct EncryptedVaultItemPayload",
                     document->is_array() ? "sequence" : "a non-object value");
    }
    EncryptedVaultItemPayload payload;
    bool seen_kind = false;
    bool seen_content = false;
    for (const auto& [name, member] : document->get_ref<const JsonValue::object_t&>()) {
        if (name == "kind") {
            if (seen_kind) return fail("duplicate field `kind`");
            seen_kind = true;
            auto kind = quorvane_core::json::from_value<VaultItemKind>(member);
            if (!kind) return fail(kind.error());
            payload.kind = *kind;
        } else if (name == "content") {
            if (seen_content) return fail("duplicate field `content`");
            seen_content = true;
            payload.content = last_value_wins(member);
        }
    }
    // The flags decide presence, not the values: a `content` of null counts as present, and the
    // default `kind` would hide a missing one.
    if (!seen_kind) return fail("missing field `kind`");
    if (!seen_content) return fail("missing field `content`");
    return payload;
}

Result<std::string> write_upsert_payload(std::span<const std::uint8_t> blob) {
    // Written by hand: every queued change carries one, and a byte array is most of its text.
    std::string text;
    // The frame takes 11 characters and a byte at most 4 (three digits and a comma), so the text
    // is never reallocated.
    text.reserve(12 + blob.size() * 4);
    text += "{\"blob\":[";
    char digits[4];
    for (std::size_t i = 0; i < blob.size(); ++i) {
        if (i > 0) text += ',';
        unsigned value = blob[i];
        int length = 0;
        // The digits come out lowest first: 207 is stored as 7, 0, 2 and appended from the end.
        // Testing after the first round gives a zero byte its "0".
        do {
            digits[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (length > 0) text += digits[--length];
    }
    text += "]}";
    return text;
}

Result<UpsertPayload> read_upsert_payload(std::span<const std::uint8_t> bytes) {
    return quorvane_core::json::read<UpsertPayload>(quorvane_core::as_text(bytes));
}

}  // namespace quorvane::services::vault
