// Costs of the conventions every module pays for: id generation, time texts, strict JSON reading and writing of a
// sync-sized record, base64, and a log call whose target is filtered out.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace {

using namespace quorvane_core;

struct PulledItem {
    Uuid id;
    std::vector<std::uint8_t> blob;
    bool is_deleted = false;
    std::int64_t version = 0;
    UtcDateTime created_at;
    UtcDateTime updated_at;
    static constexpr auto json_record() {
        return json::record(
            "PulledItem", json::field("id", &PulledItem::id), json::field("blob", &PulledItem::blob),
            json::field("is_deleted", &PulledItem::is_deleted), json::field("version", &PulledItem::version),
            json::field("created_at", &PulledItem::created_at), json::field("updated_at", &PulledItem::updated_at));
    }
};

PulledItem sample_item(std::size_t blob_size) {
    PulledItem item;
    item.id = Uuid::new_v7();
    item.blob.resize(blob_size);
    for (std::size_t i = 0; i < blob_size; ++i) {
        item.blob[i] = static_cast<std::uint8_t>(i * 37);
    }
    item.version = 12345;
    item.created_at = UtcDateTime::from_unix_seconds(1738367998);
    item.updated_at = UtcDateTime::now();
    return item;
}

void BM_UuidNewV7(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Uuid::new_v7());
    }
}
BENCHMARK(BM_UuidNewV7);

void BM_UuidParse(benchmark::State& state) {
    const std::string text = Uuid::new_v7().to_string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Uuid::parse(text));
    }
}
BENCHMARK(BM_UuidParse);

void BM_DatabaseTextFormat(benchmark::State& state) {
    const auto time = UtcDateTime::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(time.to_database_text());
    }
}
BENCHMARK(BM_DatabaseTextFormat);

void BM_Rfc3339Parse(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(UtcDateTime::parse_rfc3339("2025-02-01T05:29:58.123456+05:30"));
    }
}
BENCHMARK(BM_Rfc3339Parse);

// Reading a pulled item with a blob of the given size: the strict record reader against nlohmann's plain parse of
// the same text, so the ratio shows what the strictness costs.
void BM_JsonReadRecord(benchmark::State& state) {
    const std::string text = json::write(sample_item(static_cast<std::size_t>(state.range(0)))).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::read<PulledItem>(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonReadRecord)->Arg(64)->Arg(4096);

void BM_JsonPlainParse(benchmark::State& state) {
    const std::string text = json::write(sample_item(static_cast<std::size_t>(state.range(0)))).value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonPlainParse)->Arg(64)->Arg(4096);

void BM_JsonWriteRecord(benchmark::State& state) {
    const PulledItem item = sample_item(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::write(item));
    }
}
BENCHMARK(BM_JsonWriteRecord)->Arg(64)->Arg(4096);

void BM_Base64RoundTrip(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = sample_item(static_cast<std::size_t>(state.range(0))).blob;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base64_decode(base64_encode(bytes)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(65)->Arg(4096);

void BM_LogFilteredOut(benchmark::State& state) {
    log::set_filter(log::Filter::parse(log::kDefaultFilter).filter);
    int n = 0;
    for (auto _ : state) {
        QLOG_DEBUG("quorvane::services::vault::sync", "pass {}", ++n);
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_LogFilteredOut);

}  // namespace
