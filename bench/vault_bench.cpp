// Vault costs: sealing and storing 10,000 items through mutate_vault (one batch, and batches of 100), putting them
// into the in-memory store, and loading them back when the vault is opened.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/db/app_database.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace {

using namespace quorvane::services::vault;
namespace db = quorvane::shared::db;

constexpr int kItemCount = 10'000;

// A data directory with an account and an open vault.
struct VaultWorld {
    quorvane_testing::TempDir temp = std::move(quorvane_testing::TempDir::create("quorvane-bench-").value());
    std::optional<ui::TestApp> test_app;
    Uuid account_id = Uuid::new_v7();
    Uuid vault_id = Uuid::new_v7();

    VaultWorld() {
        open();
        auto connection = db::db_conn(app());
        check(connection->execute(
            "INSERT INTO accounts (id, username, avatar_color, created_at, kdf_salt, kdf_memory, kdf_iterations, "
            "kdf_parallelism, verification_blob, remembered_access_state, last_used_at) "
            "VALUES (?1, 'bench', 'blue', 0, x'00', 8, 1, 1, x'00', 'unlockable', 0)",
            account_id));
        check(connection->execute("INSERT INTO vaults (id, account_id, name, key) VALUES (?1, ?2, x'', x'')", vault_id,
                                  account_id));
    }

    void open() {
        test_app.reset();
        test_app.emplace();
        check(db::initialize_app_database(app(), temp.path()));
        install_open_vault(app(), Vault{"Bench", vault_id, quorvane_core::SecureBytes::random(32)});
    }

    ui::App& app() { return test_app->app(); }

    template <typename T>
    static void check(const quorvane_core::Result<T>& result) {
        if (!result) {
            fmt::print(stderr, "vault bench setup failed: {:#}\n", result.error());
            std::abort();
        }
    }
};

std::vector<VaultMutation> host_batch(int count, int offset) {
    std::vector<VaultMutation> batch;
    batch.reserve(count);
    for (int i = 0; i < count; ++i) {
        SshHost host{fmt::format("host {}", offset + i),
                     fmt::format("10.0.{}.{}", (offset + i) / 250, (offset + i) % 250),
                     22,
                     "Debian",
                     "os/debian",
                     types::SshCompanionPromptPolicy::Ask,
                     std::nullopt,
                     types::SshHostAuth{types::SshHostAuth::Password{"root", "correct horse battery staple"}}};
        batch.push_back(VaultMutation::upsert(VaultItemKind::SshHost, std::nullopt, to_content_value(host)));
    }
    return batch;
}

void BM_MutateVault10kItemsOneBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<VaultWorld> world;
        world.emplace();
        std::vector<VaultMutation> batch = host_batch(kItemCount, 0);
        state.ResumeTiming();
        VaultWorld::check(mutate_vault(world->app(), batch));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_MutateVault10kItemsOneBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MutateVault10kItemsInBatchesOf100(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<VaultWorld> world;
        world.emplace();
        std::vector<std::vector<VaultMutation>> batches;
        for (int offset = 0; offset < kItemCount; offset += 100) batches.push_back(host_batch(100, offset));
        state.ResumeTiming();
        for (auto& batch : batches) VaultWorld::check(mutate_vault(world->app(), batch));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_MutateVault10kItemsInBatchesOf100)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The store alone: 10,000 new hosts put into the open vault's lists, then each one replaced, as a pull that brings
// every item twice does. Records are read beforehand, so only the store's own work is timed.
void BM_VaultItemsInsertAndReplace10k(benchmark::State& state) {
    std::vector<std::pair<Uuid, ContentRecord>> records;
    for (const auto& mutation : host_batch(kItemCount, 0)) {
        const Uuid id = Uuid::new_v7();
        const auto& upsert = std::get<VaultMutation::Upsert>(mutation.change);
        records.emplace_back(id, read_content_record(id, VaultItemKind::SshHost, upsert.content).value());
    }
    for (auto _ : state) {
        VaultItems items;
        for (const auto& [id, record] : records) items.insert_record(id, record);
        for (const auto& [id, record] : records) items.insert_record(id, record);
        if (items.ssh_hosts.size() != kItemCount) std::abort();
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kItemCount);
}
BENCHMARK(BM_VaultItemsInsertAndReplace10k)->Unit(benchmark::kMillisecond);

void BM_LoadLocalVaultItems10k(benchmark::State& state) {
    VaultWorld world;
    std::vector<VaultMutation> batch = host_batch(kItemCount, 0);
    VaultWorld::check(mutate_vault(world.app(), batch));
    for (auto _ : state) {
        world.app().set_global<VaultItems>(VaultItems{});
        VaultWorld::check(load_local_vault_items(world.app()));
        if (vault_items(world.app()).ssh_hosts.size() != kItemCount) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_LoadLocalVaultItems10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
