// Keychain page costs with 2,000 saved keys and 200 profiles: the rows of one render without a query, and the rows
// of one search keystroke (every row's search text built and matched), in the two orders that compare differently.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vector>

#include "quorvane/screens/app/keychain/view.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "vault_world.hpp"

namespace {

namespace keychain = quorvane::screens::app::keychain;
namespace vault = quorvane::services::vault;
namespace types = vault::types;
using bench_support::VaultWorld;

VaultWorld& keychain_world() {
    static VaultWorld* world = [] {
        auto* made = new VaultWorld();
        std::vector<vault::VaultMutation> batch;
        std::vector<types::Uuid> key_ids;
        for (int i = 0; i < 2'000; ++i) {
            types::SshKey key{fmt::format("key {:04}", (i * 7919) % 2'000),
                              i % 3 == 0 ? types::SshKeyType::Rsa4096 : types::SshKeyType::Ed25519,
                              "-----BEGIN OPENSSH PRIVATE KEY-----\n...\n-----END OPENSSH PRIVATE KEY-----\n",
                              fmt::format("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI{:032}", i),
                              std::nullopt,
                              fmt::format("SHA256:{:043}", i * 104729),
                              false};
            batch.push_back(
                vault::VaultMutation::upsert(types::VaultItemKind::SshKey, std::nullopt, types::to_content_value(key)));
        }
        VaultWorld::check(vault::mutate_vault(made->app(), batch));
        for (const auto& key : vault::vault_items(made->app()).ssh_keys) key_ids.push_back(key.id);
        batch.clear();
        for (int i = 0; i < 200; ++i) {
            types::SshIdentity identity{fmt::format("profile {}", i), "root", std::nullopt,
                                        i % 2 == 0 ? std::optional(key_ids[i * 9]) : std::nullopt};
            batch.push_back(vault::VaultMutation::upsert(types::VaultItemKind::SshIdentity, std::nullopt,
                                                         types::to_content_value(identity)));
        }
        VaultWorld::check(vault::mutate_vault(made->app(), batch));
        return made;
    }();
    return *world;
}

void BM_Keychain2000KeysRows(benchmark::State& state) {
    auto& app = keychain_world().app();
    const auto mode = static_cast<keychain::SortMode>(state.range(0));
    for (auto _ : state) {
        auto rows = keychain::keychain_rows(app, "", mode, 4);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Keychain2000KeysRows)
    ->Arg(static_cast<int>(keychain::SortMode::NewToOld))
    ->Arg(static_cast<int>(keychain::SortMode::AlphabeticalAsc))
    ->Unit(benchmark::kMicrosecond);

void BM_Keychain2000KeysSearchKeystroke(benchmark::State& state) {
    auto& app = keychain_world().app();
    for (auto _ : state) {
        auto rows = keychain::keychain_rows(app, "RSA 4", keychain::SortMode::AlphabeticalAsc, 4);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Keychain2000KeysSearchKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
