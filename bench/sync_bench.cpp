// Sync batch costs against the local account server on loopback: a 10,000-item pull (request pages, parse,
// decrypt, store, checkpoint, acknowledge) and a 10,000-operation push of the outbox (one request, versions
// stored and outbox rows removed in one transaction). Items are snippets of a realistic small size.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "quorvane/services/events/events.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/vault/sync/pass.hpp"
#include "quorvane/services/vault/sync/steps.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace {

namespace db = quorvane::shared::db;
namespace session = quorvane::services::session;
namespace vault = quorvane::services::vault;
namespace sync = quorvane::services::vault::sync;
using quorvane_core::Uuid;
using Json = nlohmann::json;

// Times the two directions of vault sync, each against a server account that is started once per
// benchmark and kept for all its iterations. Each iteration opens a new local application on that
// account, runs one pass, checks its outcome and closes the application again. The timer is paused
// around everything but the pass itself. The pull reads items seeded on the server beforehand, and
// the push sends mutations queued locally just before it.
constexpr int kItems = 10000;

// A fixed key of 32 bytes, counting up from 0x30 to 0x4f. It must give the same bytes on every
// call, because the pull benchmark seals the seeded items with one copy and the local session
// opens them with another.
quorvane_core::SecureBytes bench_vault_key() {
    quorvane_core::SecureBytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x30 + i);
    return key;
}

// The index makes each item's content distinct: 7 gives the name "snippet 7", and the same number
// appears in its text.
vault::JsonValue snippet_content(int i) {
    vault::JsonValue content = vault::JsonValue::object();
    content["name"] = "snippet " + std::to_string(i);
    content["text"] = "rsync -av --delete ./build/ deploy@host-" + std::to_string(i) + ":/srv/app/";
    return content;
}

// One account on one server, plus a fresh local application bound to it.
struct SyncAccount {
    std::unique_ptr<quorvane_testing::AccountServer> server;
    quorvane_testing::TestAccount account;
    std::optional<quorvane_testing::TempDir> temp;
    // Declared after `temp`, so the application is destroyed before the directory that holds its
    // database.
    std::optional<ui::TestApp> test;

    // Returns null if either the server or its account cannot be created; callers then skip the
    // benchmark.
    static std::unique_ptr<SyncAccount> start() {
        auto bench = std::make_unique<SyncAccount>();
        auto server = quorvane_testing::AccountServer::start();
        if (!server) return nullptr;
        bench->server = std::move(*server);
        auto account = bench->server->create_account();
        if (!account) return nullptr;
        bench->account = std::move(*account);
        return bench;
    }

    Uuid vault_id() const { return *Uuid::parse(account.vault_id); }

    // A new data directory and application with the session bound, no pass run yet.
    bool open_local() {
        // The old application goes first, since its database lies in the directory released next.
        test.reset();
        temp.reset();
        auto dir = quorvane_testing::TempDir::create("quorvane-sync-bench-");
        if (!dir) return false;
        temp.emplace(std::move(*dir));
        // The store's file is in this iteration's new directory, so nothing saved by an earlier
        // iteration is read back.
        quorvane::shared::kv::install_secure_store(
            quorvane::shared::kv::open_file_secure_store(temp->path() / "secure-store.json"));
        test.emplace();
        ui::App& app = test->app();
        if (!db::initialize_app_database(app, temp->path())) return false;
        const Uuid account_id = *Uuid::parse(account.user_id);
        {
            // The account row comes first because the vault row refers to it, and the first
            // failing statement stops the chain. Salt, verification blob and vault key are
            // placeholders: the session below is given its key directly instead of unlocking the
            // account. The enclosing block releases the connection before the session is bound.
            auto connection = db::db_conn(app);
            if (!connection->execute(
                    "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, "
                    "kdf_iterations, kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
                    "VALUES (?1, 'bench', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
                    account_id) ||
                !connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')",
                                     vault_id(), account_id) ||
                !session::write_device_token_issued_at(*connection, account_id, quorvane_core::UtcDateTime::now())) {
                return false;
            }
        }
        auto client =
            quorvane::shared::http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", server->base_url());
        // Set before the session is bound, so that requests go to the local server from the start.
        app.set_global(quorvane::shared::http_client::HttpClientHandle{*client});
        // The session is bound with the pass driver held back, so the benchmark decides when the pass runs.
        app.set_global(vault::FlushVaultHook{[](ui::App&) {}});
        session::UnlockedSession unlocked;
        unlocked.account =
            session::Account{account_id, "bench", "blue", std::nullopt, {}, session::RememberedAccessState::Unlockable};
        unlocked.vault_name = "Personal";
        unlocked.vault_id = vault_id();
        // The same bytes that sealed the seeded items.
        unlocked.vault_key = bench_vault_key();
        std::copy(account.device_token.begin(), account.device_token.end(), unlocked.device_token.begin());
        sync::FLUSHING = true;  // keeps the binding's own pass from starting
        if (!session::rebind_live_session(app, std::move(unlocked),
                                          *session::P256DeviceSigner::from_pkcs8(account.private_key_pkcs8), false)) {
            return false;
        }
        // Done while the flag is still raised; it is lowered only once the binding is complete,
        // just before the benchmark runs its own pass.
        quorvane::services::events::unsubscribe(app);
        sync::FLUSHING = false;
        return true;
    }

    // Locks the session and lets pending work settle while the application still exists, then
    // drops the application before its directory. Without an open application it only clears the
    // two members.
    void close_local() {
        if (test) {
            session::lock_all(test->app());
            test->run_until_parked();
        }
        test.reset();
        temp.reset();
    }
};

void BM_SyncPull10kItems(benchmark::State& state) {
    auto bench = SyncAccount::start();
    if (!bench) {
        state.SkipWithError("account server did not start");
        return;
    }
    // Seed the server as another device would: 10,000 sealed items in one batch.
    auto key = bench_vault_key();
    Json ops = Json::array();
    for (int i = 0; i < kItems; ++i) {
        const Uuid id = Uuid::new_v7();
        auto payload = vault::write_encrypted_vault_item_payload(vault::VaultItemKind::Snippet, snippet_content(i));
        // The vault's and the item's ids both go into the sealing, so the operation below must
        // carry this same item id. The operation's own id is a separate new one.
        auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(key.span(), bench->account.vault_id, id.to_string(),
                                                                    quorvane_core::as_bytes(*payload));
        ops.push_back({{"Upsert",
                        {{"id", Uuid::new_v7().to_string()},
                         {"item_id", id.to_string()},
                         {"base_version", -1},
                         {"payload", {{"blob", *blob}}}}}});
    }
    if (!bench->server->test_hook("POST", "test/vaults/" + bench->account.vault_id + "/push", Json{{"ops", ops}})) {
        state.SkipWithError("seeding failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench->open_local()) {
            state.SkipWithError("local set-up failed");
            return;
        }
        ui::App& app = bench->test->app();
        state.ResumeTiming();
        // Blocks until the whole pull has finished; this call is the timed part.
        auto pulled = bench->test->block_on(sync::pull_vault_inner(app, bench->vault_id()));
        state.PauseTiming();
        // A pull that reports success must also have left exactly 10,000 snippets in the vault, or
        // its time would describe less work.
        if (!pulled || vault::vault_items(app).snippets.size() != kItems) {
            state.SkipWithError(pulled ? "not every item arrived" : pulled.error().display().c_str());
            return;
        }
        bench->close_local();
        // The timer must be running again when the iteration ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
// Wall-clock time is used because much of a pass is spent waiting for the server, which this
// thread's CPU time would miss.
BENCHMARK(BM_SyncPull10kItems)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SyncPush10kOperations(benchmark::State& state) {
    auto bench = SyncAccount::start();
    if (!bench) {
        state.SkipWithError("account server did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!bench->open_local()) {
            state.SkipWithError("local set-up failed");
            return;
        }
        ui::App& app = bench->test->app();
        std::vector<vault::VaultMutation> batch;
        for (int i = 0; i < kItems; ++i) {
            batch.push_back(
                vault::VaultMutation::upsert(vault::VaultItemKind::Snippet, std::nullopt, snippet_content(i)));
        }
        // The whole batch is queued in one call while the timer is paused. The empty flush hook
        // set by open_local leaves the sending to the timed call below.
        if (!vault::mutate_vault(app, batch)) {
            state.SkipWithError("mutation failed");
            return;
        }
        state.ResumeTiming();
        auto pushed = bench->test->block_on(sync::flush_vault_inner(app, bench->vault_id()));
        state.PauseTiming();
        // Counted after the timer is paused. One row left of the 10,000 queued is enough to fail
        // the run, as is a count that cannot be read.
        auto left = db::db_conn(app)->query_row("SELECT COUNT(*) FROM sync_outbox",
                                                [](const db::Statement& row) { return row.column_int64(0); });
        if (!pushed || !left || *left != 0) {
            state.SkipWithError(pushed ? "outbox not emptied" : pushed.error().display().c_str());
            return;
        }
        bench->close_local();
        state.ResumeTiming();
    }
    // Three iterations of 10,000 operations are reported as 30,000 items.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SyncPush10kOperations)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
