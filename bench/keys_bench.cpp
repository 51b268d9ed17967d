// Costs of the key codec: the passphrase derivation dominates opening and sealing a key; generation cost decides
// how long the key dialog shows its spinner.

#include <benchmark/benchmark.h>

#include <array>

#include "quorvane_core/keys/bcrypt_pbkdf.hpp"
#include "quorvane_core/keys/key_data.hpp"
#include "quorvane_core/keys/key_generation.hpp"
#include "quorvane_core/keys/private_key.hpp"
#include "quorvane_core/keys/wiped_buffer.hpp"
#include "quorvane_core/lib/encoding.hpp"

namespace {

using namespace quorvane_core::keys;

// Times the derivation alone with fixed inputs; the rounds come from the registered argument, so
// runs differ only in that count.
void BM_BcryptPbkdf(benchmark::State& state) {
    const std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const auto rounds = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto key = bcrypt_pbkdf(quorvane_core::as_bytes("correct horse battery staple"), salt, rounds, 48);
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(key);
    }
}
// The work grows linearly with the rounds, so the 16-round run should take roughly 16 times the
// 1-round one.
BENCHMARK(BM_BcryptPbkdf)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_DeriveKeyDataPlainEd25519(benchmark::State& state) {
    // Made once before the loop, so generation stays out of the figure.
    const auto pair = generate_key_pair(SshKeyType::Ed25519);
    for (auto _ : state) {
        auto data = derive_key_data(pair->private_key);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_DeriveKeyDataPlainEd25519);

void BM_OpenEncryptedEd25519(benchmark::State& state) {
    const auto key = generate_ed25519_key("bench");
    // Sealing runs its own passphrase derivation, so it is done before timing starts; the loop
    // must open with the same passphrase.
    const auto text = write_encrypted_private_key(*key, "passphrase");
    for (auto _ : state) {
        auto opened = read_private_key(*text, "passphrase");
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_OpenEncryptedEd25519)->Unit(benchmark::kMillisecond);

void BM_GenerateKeyPair(benchmark::State& state) {
    // Benchmark arguments are plain integers: the registration casts the enum to int and this
    // casts it back.
    const auto type = static_cast<SshKeyType>(state.range(0));
    for (auto _ : state) {
        auto pair = generate_key_pair(type);
        benchmark::DoNotOptimize(pair);
    }
}
// RSA searches for random primes, so its time varies between iterations far more than Ed25519's.
BENCHMARK(BM_GenerateKeyPair)
    ->Arg(static_cast<int>(SshKeyType::Ed25519))
    ->Arg(static_cast<int>(SshKeyType::Rsa2048))
    ->Unit(benchmark::kMillisecond);

}  // namespace
