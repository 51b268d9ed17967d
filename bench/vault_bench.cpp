// Vault costs: sealing and storing 10,000 items through mutate_vault (one batch, and batches of 100), putting them
// into the in-memory store, and loading them back when the vault is opened.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

#include "quorvane/services/vault/vault.hpp"
#include "vault_world.hpp"

namespace {

using namespace quorvane::services::vault;
using bench_support::VaultWorld;

constexpr int kItemCount = 10'000;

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
                     types::SshHostAuth{types::SshHostAuth::Password{"root", "correct horse battery staple"}},
                     std::nullopt,
                     false,
                     {}};
        batch.push_back(VaultMutation::upsert(VaultItemKind::SshHost, std::nullopt, to_content_value(host)));
    }
    return batch;
}

void BM_MutateVault10kItemsOneBatch(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The optional lets the world be built and destroyed while the clock is stopped. A plain
        // local would be destroyed at the end of the loop body, after ResumeTiming, and its
        // teardown would be counted.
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
// Wall-clock time is used because the CPU time of this thread would leave out waits for the disk.
BENCHMARK(BM_MutateVault10kItemsOneBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MutateVault10kItemsInBatchesOf100(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<VaultWorld> world;
        world.emplace();
        std::vector<std::vector<VaultMutation>> batches;
        // Offsets run 0, 100, up to 9,900: 100 batches holding the same hosts as the one-batch
        // run, so the two results differ by what the extra calls cost.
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
        // Both passes use the same ids, so the second must replace. Had it appended, the list
        // would hold 20,000 hosts and the run would end here.
        if (items.ssh_hosts.size() != kItemCount) std::abort();
        benchmark::DoNotOptimize(items);
    }
    // Both passes count, so one iteration is 20,000 items.
    state.SetItemsProcessed(state.iterations() * 2 * kItemCount);
}
BENCHMARK(BM_VaultItemsInsertAndReplace10k)->Unit(benchmark::kMillisecond);

void BM_LoadLocalVaultItems10k(benchmark::State& state) {
    VaultWorld world;
    std::vector<VaultMutation> batch = host_batch(kItemCount, 0);
    VaultWorld::check(mutate_vault(world.app(), batch));
    for (auto _ : state) {
        // Emptying the store first makes the size check below mean something: the items left by
        // mutate_vault or by the previous round would otherwise satisfy it even if the load added
        // nothing.
        world.app().set_global<VaultItems>(VaultItems{});
        VaultWorld::check(load_local_vault_items(world.app()));
        if (vault_items(world.app()).ssh_hosts.size() != kItemCount) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kItemCount);
}
BENCHMARK(BM_LoadLocalVaultItems10k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
