// Server replies through the strict JSON reader: the document parser in both duplicate modes, and reading into the
// records the sync client takes from the account server. A reply that reads must write, and what it writes must read
// back to the same text. A record of the harness's own takes every other kind of member the reader supports.

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvane/services/vault/sync/wire.hpp"
#include "quorvane_core/lib/json.hpp"

namespace json = quorvane_core::json;
namespace wire = quorvane::services::vault::sync;
using quorvane_fuzz::as_text;

namespace {

enum class Policy { ask, never, always };
constexpr std::array<json::EnumText<Policy>, 3> json_enum_texts(Policy) {
    return {{{Policy::ask, "ask"}, {Policy::never, "never"}, {Policy::always, "always"}}};
}

struct Mixed {
    std::uint8_t small = 0;
    std::uint16_t port = 0;
    std::int8_t offset = 0;
    std::uint64_t big = 0;
    double ratio = 0;
    std::map<std::string, std::vector<std::int32_t>> groups;
    std::array<std::uint8_t, 4> tag{};
    quorvane_core::SecureBytes secret;
    Policy policy = Policy::ask;
    std::optional<Policy> fallback;
    std::optional<quorvane_core::UtcDateTime> seen_at;
    std::string note = "none";
    json::Value extra;

    static constexpr auto json_record() {
        return json::record(
            "Mixed", json::field("small", &Mixed::small), json::field("port", &Mixed::port),
            json::field("offset", &Mixed::offset), json::field("big", &Mixed::big), json::field("ratio", &Mixed::ratio),
            json::field("groups", &Mixed::groups), json::field("tag", &Mixed::tag),
            json::field("secret", &Mixed::secret), json::defaulted("policy", &Mixed::policy),
            json::field("fallback", &Mixed::fallback).omit_when_none(), json::field("seen_at", &Mixed::seen_at),
            json::defaulted("note", &Mixed::note), json::defaulted("extra", &Mixed::extra));
    }
};

template <class T>
void read_record(std::string_view text, json::ErrorPosition position) {
    auto value = json::read<T>(text, position);
    if (!value) {
        QUORVANE_FUZZ_CHECK(!value.error().message().empty());
        return;
    }
    auto written = json::write(*value);
    QUORVANE_FUZZ_CHECK(written.has_value());
    auto again = json::read<T>(*written);
    QUORVANE_FUZZ_CHECK(again.has_value());
    auto rewritten = json::write(*again);
    QUORVANE_FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view text = as_text(std::span(data + 1, size - 1));
    const auto position = (data[0] & 0x80) ? json::ErrorPosition::append : json::ErrorPosition::omit;
    switch (data[0] % 8) {
        case 0: {
            auto value = json::parse(text, json::Duplicates::reject);
            if (value) {
                auto written = json::write(*value);
                QUORVANE_FUZZ_CHECK(written.has_value());
                auto again = json::parse(*written);
                QUORVANE_FUZZ_CHECK(again.has_value() && *again == *value);
            }
            break;
        }
        case 1: {
            auto value = json::parse(text, json::Duplicates::keep);
            if (value) (void)json::from_value<wire::PullResponse>(*value);
            break;
        }
        case 2:
            read_record<wire::PullResponse>(text, position);
            break;
        case 3:
            read_record<wire::PushResponse>(text, position);
            break;
        case 4:
            read_record<wire::SyncConflictResponse>(text, position);
            break;
        case 5:
            read_record<wire::DeviceRefreshResponse>(text, position);
            break;
        case 6:
            read_record<Mixed>(text, position);
            break;
        default:
            read_record<json::Value>(text, position);
            break;
    }
    return 0;
}
