/*
 * Connects the vault to services that leave callbacks in the app's globals, so the vault code
 * needs no direct call into them. The hook is looked up at the moment of the call, and a missing
 * global or an empty function skips that step. Refreshing the preferences reads and decrypts the
 * stored item first and passes the document on only when that worked.
 */
#include "quorvane/services/vault/hooks.hpp"

#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

using quorvane_core::fail;

void request_sync(ui::App& app) {
    if (const FlushVaultHook* hook = app.try_global<FlushVaultHook>(); hook != nullptr && hook->flush) {
        // Copied, so that a hook that replaces itself does not run from a destroyed function object.
        auto flush = hook->flush;
        flush(app);
    }
}

Result<AppSettingsDocument> refresh_app_settings(ui::App& app) {
    const Vault* open_vault = app.try_global<Vault>();
    if (open_vault == nullptr) {
        return fail("no vault is open");
    }
    // The block below ends the statement and the connection guard before the decryption and the
    // applier run, so a callback is not entered while this function still holds the connection.
    std::optional<std::vector<std::uint8_t>> blob;
    {
        db::DbGuard connection = db::db_conn(app);
        auto statement =
            connection->query("SELECT blob FROM vault_items WHERE vault_id = ?1 AND id = ?2 AND is_deleted = FALSE",
                              open_vault->id, types::user_preferences_item_id());
        if (!statement) {
            return fail(statement.error());
        }
        auto row = statement->step();
        if (!row) {
            return fail(row.error());
        }
        // No row is not an error: `blob` stays empty, and the applier still receives a document
        // without content.
        if (*row) {
            auto bytes = statement->column_blob(0);
            if (!bytes) {
                return fail(bytes.error());
            }
            blob = std::move(*bytes);
        }
    }
    AppSettingsDocument document;
    if (blob) {
        auto item =
            decrypt_raw_vault_item(open_vault->key.span(), open_vault->id, types::user_preferences_item_id(), *blob);
        if (!item) {
            return fail(item.error());
        }
        if (item->kind == VaultItemKind::UserPreferences) {
            document.content = std::move(item->content);
        }
    }
    if (const AppSettingsApplier* applier = app.try_global<AppSettingsApplier>();
        applier != nullptr && applier->apply) {
        // Copied for the same reason as the hook in `request_sync`.
        auto apply = applier->apply;
        if (auto applied = apply(app, document); !applied) {
            return fail(applied.error());
        }
    }
    return document;
}

void reset_app_settings(ui::App& app) {
    if (const AppSettingsApplier* applier = app.try_global<AppSettingsApplier>();
        applier != nullptr && applier->reset) {
        auto reset = applier->reset;
        reset(app);
    }
}

}  // namespace quorvane::services::vault
