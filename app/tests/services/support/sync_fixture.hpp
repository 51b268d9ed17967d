#pragma once
// A live session against the real account server: a temporary data directory with a real database and a file
// secure store, an account made by the server's test hook (its device key pair made there, so this process signs
// as that device), the real network transport pointed at the server, and the session bound as a sign-in would.
// A second device of the same account is played through the server's "push as another device" hook with blobs
// sealed under the same vault key.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "hooked_client.hpp"
#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/conflicts.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane/shared/kv/kv_store.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "server_client_fixture.hpp"

namespace quorvane::sync_testing {

namespace db = quorvane::shared::db;
namespace session = quorvane::services::session;
namespace vault = quorvane::services::vault;
namespace sync = quorvane::services::vault::sync;
namespace events = quorvane::services::events;
namespace toasts = quorvane::services::toasts;
namespace http_client = quorvane::shared::http_client;
using quorvane_core::Result;
using quorvane_core::UtcDateTime;
using quorvane_core::Uuid;
using Json = nlohmann::json;

inline quorvane_core::SecureBytes fixture_vault_key() {
    quorvane_core::SecureBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x41 + i);
    return key;
}

inline vault::JsonValue snippet(std::string name, std::string text) {
    vault::JsonValue content = vault::JsonValue::object();
    content["name"] = std::move(name);
    content["text"] = std::move(text);
    return content;
}

class SyncFixture : public server_testing::ServerClientFixture {
protected:
    void SetUp() override {
        ServerClientFixture::SetUp();
        if (HasFatalFailure()) return;
        auto created = server_->create_account();
        ASSERT_TRUE(created) << created.error().chain_text();
        account_ = std::move(*created);
        account_id_ = *Uuid::parse(account_.user_id);
        vault_id_ = *Uuid::parse(account_.vault_id);
        auto signer = session::P256DeviceSigner::from_pkcs8(account_.private_key_pkcs8);
        ASSERT_TRUE(signer) << signer.error().chain_text();
        signer_ = std::move(*signer);
        ASSERT_EQ(account_.device_token.size(), 32u);
        std::copy(account_.device_token.begin(), account_.device_token.end(), token_.begin());

        test_app_.emplace();
        prepare_client(app(), temp_->path());
        install_toast_layer();
    }

    void install_toast_layer() {
        app().set_global(toasts::ToastLayer{[this](ui::App&, toasts::AppToast toast) {
            std::erase_if(toasts_, [&](const toasts::AppToast& t) { return toast.id && t.id == toast.id; });
            toasts_.push_back(std::move(toast));
        }});
    }

    // Ends this client as a quit would and starts a new one over the same database files (not yet bound), as a
    // restart of the program does.
    void restart_client() {
        session::lock_all(app());
        settle();
        test_app_.emplace();
        auto opened = db::initialize_app_database(app(), temp_->path());
        ASSERT_TRUE(opened) << opened.error().chain_text();
        use_network_client(app());
        install_toast_layer();
    }

    // Makes `app` a client of the account with its own database in `dir`: the account and vault rows a sign-in
    // would have written, and the real network transport pointed at the server.
    void prepare_client(ui::App& app, const std::filesystem::path& dir) {
        auto opened = db::initialize_app_database(app, dir);
        ASSERT_TRUE(opened) << opened.error().chain_text();
        store_account_rows(app, account_id_, account_.username, vault_id_);
        use_network_client(app);
    }

    // The account and vault rows a sign-in would have written for an account, with its token's issue time.
    static void store_account_rows(ui::App& app, const Uuid& account_id, const std::string& username,
                                   const Uuid& vault_id) {
        auto connection = db::db_conn(app);
        ASSERT_TRUE(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, ?2, 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account_id, username));
        ASSERT_TRUE(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                        vault_id, account_id));
        ASSERT_TRUE(session::write_device_token_issued_at(*connection, account_id, UtcDateTime::now()));
    }

    // Binds the account as the live session (a pass starts); the event stream is closed again unless asked for.
    void bind(bool with_events = false) { bind(app(), with_events); }
    void bind(ui::App& app, bool with_events) {
        bind_account(app, account_id_, account_.username, vault_id_, token_, signer_, with_events);
    }
    // The same for any account of the fixture's vault key: its id, name, vault, device token and signer.
    static void bind_account(ui::App& app, const Uuid& account_id, const std::string& username, const Uuid& vault_id,
                             const session::DeviceToken& token, std::shared_ptr<session::P256DeviceSigner> signer,
                             bool with_events) {
        session::UnlockedSession unlocked;
        unlocked.account = session::Account{account_id,   username, "blue",
                                            std::nullopt, {},       session::RememberedAccessState::Unlockable};
        unlocked.vault_name = "Personal";
        unlocked.vault_id = vault_id;
        unlocked.vault_key = fixture_vault_key();
        unlocked.device_token = token;
        ASSERT_TRUE(session::rebind_live_session(app, std::move(unlocked), std::move(signer), false));
        if (!with_events) events::unsubscribe(app);
    }

    // Wraps the application's client so that `on_sent` runs after every request goes out.
    void hook_requests(std::function<void(const std::string& uri)> on_sent) {
        auto hooked = std::make_shared<HookedClient>();
        hooked->inner = app().global<http_client::HttpClientHandle>().client;
        hooked->on_sent = std::move(on_sent);
        app().set_global(http_client::HttpClientHandle{hooked});
    }

    // Runs the application until `done` holds; used only where the awaited change arrives on the event stream,
    // which the test loop does not wait for (an idle stream may stay silent for ever).
    template <typename F>
    bool run_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return quorvane_testing::poll_until(
            [&] {
                settle();
                return done();
            },
            limit);
    }

    Uuid add_snippet(std::string name, std::string text) {
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::VaultItemKind::Snippet, std::nullopt, snippet(std::move(name), text))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    void edit_snippet(const Uuid& id, std::string name, std::string text) {
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(vault::VaultItemKind::Snippet, id, snippet(std::move(name), std::move(text)))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
    }

    // A blob of the item as another device of the account would seal it.
    std::vector<std::uint8_t> seal_snippet(const Uuid& item_id, const std::string& name, const std::string& text) {
        auto payload = vault::write_encrypted_vault_item_payload(vault::VaultItemKind::Snippet, snippet(name, text));
        EXPECT_TRUE(payload);
        auto key = fixture_vault_key();
        auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(
            key.span(), vault_id_.to_string(), item_id.to_string(), quorvane_core::as_bytes(*payload));
        EXPECT_TRUE(blob);
        return *blob;
    }

    // Pushes as a second device; returns the hook's reply or its error.
    Result<Json> remote_upsert(const Uuid& item_id, std::int64_t base_version, const std::string& name,
                               const std::string& text) {
        Json op = {{"Upsert",
                    {{"id", Uuid::new_v7().to_string()},
                     {"item_id", item_id.to_string()},
                     {"base_version", base_version},
                     {"payload", {{"blob", seal_snippet(item_id, name, text)}}}}}};
        return server_->test_hook("POST", "test/vaults/" + account_.vault_id + "/push",
                                  Json{{"ops", Json::array({op})}});
    }
    Result<Json> remote_delete(const Uuid& item_id, std::int64_t base_version) {
        Json op = {
            {"Delete",
             {{"id", Uuid::new_v7().to_string()}, {"item_id", item_id.to_string()}, {"base_version", base_version}}}};
        return server_->test_hook("POST", "test/vaults/" + account_.vault_id + "/push",
                                  Json{{"ops", Json::array({op})}});
    }

    Json server_vault() {
        auto reply = server_->test_hook("GET", "test/vaults/" + account_.vault_id);
        EXPECT_TRUE(reply) << reply.error().chain_text();
        return reply ? *reply : Json();
    }
    std::optional<Json> server_item(const Uuid& id) {
        const Json vault = server_vault();
        for (const auto& item : vault["items"]) {
            if (item["id"] == id.to_string()) return item;
        }
        return std::nullopt;
    }
    // The API requests the server saw since the last clearing.
    std::vector<Json> requests() {
        auto reply = server_->test_hook("GET", "test/requests");
        EXPECT_TRUE(reply);
        return reply ? (*reply)["requests"].get<std::vector<Json>>() : std::vector<Json>{};
    }
    std::size_t requests_to(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& r : requests()) {
            if (r["target"].get<std::string>().starts_with(prefix)) ++n;
        }
        return n;
    }
    void clear_requests() { ASSERT_TRUE(server_->test_hook("DELETE", "test/requests")); }
    void fault(Json body) { ASSERT_TRUE(server_->test_hook("POST", "test/faults", body)); }

    std::int64_t query_int(std::string_view sql) {
        auto value = db::db_conn(app())->query_row(
            sql, [](const db::Statement& row) { return row.column_int64(0); }, vault_id_);
        EXPECT_TRUE(value) << sql;
        return value ? *value : -2;
    }
    std::int64_t outbox_count() { return query_int("SELECT COUNT(*) FROM sync_outbox WHERE vault_id = ?1"); }
    std::int64_t checkpoint() {
        return query_int("SELECT COALESCE((SELECT last_pulled_version FROM sync_checkpoints WHERE vault_id = ?1), -1)");
    }
    std::int64_t server_version_of(const Uuid& id) {
        auto value = db::db_conn(app())->query_row(
            "SELECT server_version FROM vault_items WHERE vault_id = ?1 AND id = ?2",
            [](const db::Statement& row) { return row.column_int64(0); }, vault_id_, id);
        return value ? *value : -2;
    }

    std::optional<std::string> snippet_text(const Uuid& id) {
        for (const auto& item : vault::vault_items(app()).snippets) {
            if (item.id == id) return item.content.text;
        }
        return std::nullopt;
    }
    vault::SyncStatus status() { return vault::sync_status(app()); }

    quorvane_testing::TestAccount account_;
    Uuid account_id_;
    Uuid vault_id_;
    session::DeviceToken token_{};
    std::shared_ptr<session::P256DeviceSigner> signer_;
    std::vector<toasts::AppToast> toasts_;
};

}  // namespace quorvane::sync_testing
