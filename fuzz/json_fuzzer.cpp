// Server replies through the strict JSON reader: the document parser in both duplicate modes, and reading into the
// records the sync client takes from the account server. A reply that reads must write, and what it writes must read
// back to the same text.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "quorvane_core/lib/json.hpp"
#include "services/sync/wire.hpp"

namespace json = quorvane_core::json;
namespace wire = quorvane::services::vault::sync;
using quorvane_fuzz::as_text;

namespace {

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
    switch (data[0] % 7) {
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
        default:
            read_record<json::Value>(text, position);
            break;
    }
    return 0;
}
