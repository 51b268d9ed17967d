#pragma once
// The JSON texts sealed or queued for every item:
// - `EncryptedVaultItemPayload`, the plaintext of an item blob: compact {"kind": tag, "content": content};
// - `UpsertPayload`, the payload of an upsert in the outbox and in a stored conflict: {"blob": [bytes]}.

#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"

namespace quorvane::services::vault {

using types::JsonValue;
using types::VaultItemKind;

struct EncryptedVaultItemPayload {
    VaultItemKind kind = VaultItemKind::SshHost;
    JsonValue content;
};

// Compact text, "kind" then "content", the content's keys in their insertion order. Fails only on text that is not
// UTF-8.
quorvane_core::Result<std::string> write_encrypted_vault_item_payload(VaultItemKind kind, const JsonValue& content);

// Reads the members in any order, ignoring others; a missing or repeated "kind" or "content" is an error. Inside the
// content a repeated key keeps its last value.
quorvane_core::Result<EncryptedVaultItemPayload> read_encrypted_vault_item_payload(std::string_view text);

struct UpsertPayload {
    std::vector<std::uint8_t> blob;

    static constexpr auto json_record() {
        return quorvane_core::json::record("UpsertPayload", quorvane_core::json::field("blob", &UpsertPayload::blob));
    }
};

quorvane_core::Result<std::string> write_upsert_payload(std::span<const std::uint8_t> blob);
quorvane_core::Result<UpsertPayload> read_upsert_payload(std::span<const std::uint8_t> bytes);

}  // namespace quorvane::services::vault
