#pragma once
// The steps of a sync pass: device token refresh, push of the outbox, pull and acknowledgement. Each is a UI task
// taking the vault id the pass was started for; every one re-checks after each request that the session is still
// live and the vault still current, and applies nothing otherwise.

#include <optional>

#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/vault/sync/sync_error.hpp"
#include "quorvane/services/vault/sync/wire.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::vault::sync {

// A token issued this long ago or earlier is renewed.
inline constexpr std::chrono::seconds kDeviceTokenRefreshAge{86400};

// Renews the active account's device token once it is a day old: POST "auth/device/refresh" with "{}", then the
// new token goes to the secure store, `DEVICE_TOKEN` and the registry, and its issue time (this device's clock) to
// the account's scoped entry. Success also when nothing was due or the session ended meanwhile.
ui::Task<SyncResult<>> refresh_device_token_if_needed(ui::App& app, Uuid vault_id);

// The push: the whole outbox of the vault in one request, the reply applied in one transaction, a reported
// conflict recorded.
ui::Task<SyncResult<>> flush_vault_inner(ui::App& app, Uuid vault_id);

// The pull: every page from the checkpoint on, stored, checkpointed and acknowledged, then the profile.
ui::Task<SyncResult<>> pull_vault_inner(ui::App& app, Uuid vault_id);

// The conflict reported by a 409 reply: none unless the body is an object whose "code" is "vault_sync_conflict".
quorvane_core::Result<std::optional<SyncConflictResponse>> parse_sync_conflict_response(
    const quorvane::services::http::ServerErrorReply& reply);

// Stores a reported conflict (local side from the outbox, remote side from the reply) and takes the item's outbox
// row out; the preferences item is resolved at once in the server's favour. Nothing when the session or the vault
// changed.
quorvane_core::Result<void> record_push_conflict(ui::App& app, const Uuid& pushed_vault_id,
                                                 const SyncConflictResponse& conflict);

}  // namespace quorvane::services::vault::sync
