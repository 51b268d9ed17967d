// Vault page costs: parsing a known-hosts file of 100,000 lines and filtering it against 10,000 stored hosts,
// confirming an import of 10,000 entries (one vault write), ordering 10,000 rows in each sort mode, and collecting
// the rows of 1,000 conflicted items missing locally.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "quorvane/screens/app/known_hosts/import_dialog.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "quorvane/services/known_hosts/known_hosts.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/test_app.hpp"
#include "vault_world.hpp"

namespace {

namespace kh = quorvane::services::known_hosts;
namespace shared = quorvane::screens::app::shared;
namespace vault = quorvane::services::vault;
using bench_support::VaultWorld;
using vault::types::SshKnownHost;
using vault::types::Uuid;

// An Ed25519 public key blob (its wire form) whose key bytes come from `seed`.
std::string ed25519_base64(std::uint32_t seed) {
    // Each field follows its length as four big-endian bytes: 11 for the type name, then 32 for
    // the key. The whole blob is 51 bytes, which makes 68 base64 characters without padding.
    std::vector<std::uint8_t> blob = {0, 0, 0, 11};
    for (const char c : std::string_view("ssh-ed25519")) blob.push_back(static_cast<std::uint8_t>(c));
    blob.insert(blob.end(), {0, 0, 0, 32});
    // The product wraps at 32 bits, and each byte takes eight bits of it from a sliding position.
    // The multiplier is odd, so different line numbers give different keys. The shifts repeat from
    // byte 24 on, and the XOR with `i` keeps those bytes from repeating the first ones. Seed 0
    // gives the bytes 0 to 31.
    for (int i = 0; i < 32; ++i) blob.push_back(static_cast<std::uint8_t>(seed * 2654435761u >> (i % 24)) ^ i);
    return quorvane_core::base64_encode(blob);
}

// A file of `lines` lines of the usual mix: plain "[host]:port" lines, two-host lines, comments and hashed lines.
std::string known_hosts_text(int lines) {
    std::string text;
    // Of every ten lines one is a comment, one is hashed, one names two hosts and seven are plain,
    // so 100,000 lines hold 70,000 plain ones.
    for (int i = 0; i < lines; ++i) {
        switch (i % 10) {
            case 0:
                text += fmt::format("# comment {}\n", i);
                break;
            case 1:
                text += fmt::format("|1|c2FsdHNhbHQ=|aGFzaGhhc2g= ssh-ed25519 {}\n", ed25519_base64(i));
                break;
            case 2:
                text += fmt::format("host{}.example,10.1.{}.{} ssh-ed25519 {}\n", i, i / 250 % 250, i % 250,
                                    ed25519_base64(i));
                break;
            default:
                text += fmt::format("[host{}.example]:{} ssh-ed25519 {} user@machine\n", i, 2000 + i % 1000,
                                    ed25519_base64(i));
        }
    }
    return text;
}

void BM_ParseKnownHosts100kLines(benchmark::State& state) {
    const std::string text = known_hosts_text(100'000);
    for (auto _ : state) {
        auto parsed = kh::parse_known_hosts(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseKnownHosts100kLines)->Unit(benchmark::kMillisecond);

void BM_NewKnownHostsAgainst10kStored(benchmark::State& state) {
    const auto entries = kh::parse_known_hosts(known_hosts_text(100'000)).entries;
    std::vector<vault::types::VaultItem<SshKnownHost>> stored;
    for (std::size_t i = 0; i < 10'000; ++i) {
        // Steps through the entries by sevens, so the stored hosts are spread over the file
        // instead of all matching its start. `host` is a copy; the entries being filtered stay as
        // parsed.
        auto host = entries[i * 7 % entries.size()];
        host.key_type = "rsa-sha2-512";  // stored under another name of the same kind half of the time
        if (i % 2 == 0) host.key_type = entries[i * 7 % entries.size()].key_type;
        stored.push_back({Uuid::new_v7(), host});
    }
    for (auto _ : state) {
        auto fresh = kh::new_known_hosts(entries, stored);
        benchmark::DoNotOptimize(fresh);
    }
}
BENCHMARK(BM_NewKnownHostsAgainst10kStored)->Unit(benchmark::kMillisecond);

void BM_ImportKnownHosts10kEntries(benchmark::State& state) {
    auto entries = kh::parse_known_hosts(known_hosts_text(20'000)).entries;
    // Cuts the list to an exact size. 20,000 lines include 14,000 plain host lines, so there is
    // enough to cut from; with too few, resize would pad with blank entries.
    entries.resize(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<VaultWorld> world;
        // Each round needs a new vault, or the later ones would import hosts that are already
        // stored.
        world.emplace();
        state.ResumeTiming();
        VaultWorld::check(quorvane::screens::app::known_hosts::import_known_hosts(world->app(), entries));
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportKnownHosts10kEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

struct SortRow {
    Uuid id;
    std::string name;
};

void BM_SortRows10k(benchmark::State& state) {
    // The argument is cast straight to the enum, so the range registered below must match the
    // values of SortMode.
    const auto mode = static_cast<shared::SortMode>(state.range(0));
    std::vector<SortRow> rows;
    for (int i = 0; i < 10'000; ++i) {
        // 7919 shares no factor with 10,000, so the numbers are a permutation of 0 to 9,999 and no
        // two names are equal; row 3 is "Ahost-3757". The mixed-case prefixes make letter case
        // matter to a comparison by name.
        rows.push_back({Uuid::new_v7(), fmt::format("{}host-{}", i % 3 == 0 ? "A" : "b", i * 7919 % 10'000)});
    }
    // Shuffled by a fixed rule so every mode starts from the same disorder.
    for (std::size_t i = 0; i < rows.size(); ++i) std::swap(rows[i], rows[i * 4099 % rows.size()]);
    for (auto _ : state) {
        state.PauseTiming();
        // sort_rows works in place, so each round sorts a new copy; otherwise every round after
        // the first would get sorted input.
        auto copy = rows;
        state.ResumeTiming();
        // The name accessor spells out a reference as its return type. Without it the lambda would
        // return a new string on every call, and the copying would be timed.
        shared::sort_rows(
            copy, mode, [](const SortRow& row) { return row.id; },
            [](const SortRow& row) -> const std::string& { return row.name; });
        benchmark::DoNotOptimize(copy);
    }
    state.SetLabel(std::string(shared::sort_mode_option(mode).label));
}
BENCHMARK(BM_SortRows10k)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ConflictOnlyRows1kConflicts(benchmark::State& state) {
    ui::TestApp test_app;
    ui::App& app = test_app.app();
    vault::VaultItems items;
    for (int i = 0; i < 1'000; ++i) {
        (void)items.insert(Uuid::new_v7(), vault::types::VaultItemKind::SshKnownHost,
                           vault::types::to_content_value(SshKnownHost{fmt::format("h{}", i), 22, "ssh-ed25519", "x"}));
    }
    vault::VaultConflicts conflicts;
    for (int i = 0; i < 1'000; ++i) {
        // A new id, unlike any inserted above, so every conflict is for an item the local store
        // lacks. The same id goes into the conflict and its decrypted item.
        const Uuid id = Uuid::new_v7();
        conflicts.conflicts.push_back(vault::VaultConflict{
            id, vault::types::VaultItemKind::SshKnownHost,
            vault::DecryptedVaultItem{
                id, vault::types::VaultItemKind::SshKnownHost,
                vault::types::to_content_value(SshKnownHost{fmt::format("c{}", i), 2222, "ssh-rsa", "SHA256:y"})},
            std::nullopt, i});
    }
    app.set_global(std::move(items));
    app.set_global(std::move(conflicts));
    for (auto _ : state) {
        auto rows = shared::conflict_only_rows<SshKnownHost>(app);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ConflictOnlyRows1kConflicts)->Unit(benchmark::kMicrosecond);

}  // namespace
