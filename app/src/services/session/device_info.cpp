/*
 * Collects the device description for sign-up and sign-in from the secure store and the machine's
 * own naming. current_device_info takes the parts in turn and stops at the first store or key
 * error, so a caller gets a full description or none. The name cannot fail the call: it falls back
 * from the machine-info file to the host name and then to a constant, with a warning at each step.
 */
#include "quorvane/services/session/device_info.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::session {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

using Fingerprint = std::array<std::uint8_t, 16>;

// The fingerprint from the secure store, drawn and stored there on first use.
Result<Fingerprint> device_fingerprint() {
    namespace kv = quorvane::shared::kv;
    // The result has two layers: an error means the read failed, an empty optional that nothing is
    // stored yet. Only the latter leads to a new fingerprint, so a failed read does not change the
    // device's identity.
    auto stored = kv::read_secure<Fingerprint>(kv::kDeviceFingerprintEntry);
    if (!stored) return fail(stored.error());
    if (*stored) return **stored;
    Fingerprint fresh{};
    quorvane_core::fill_secure_random(fresh);
    // A fingerprint that could not be stored is not handed out, since the next call would draw a
    // different one.
    if (auto written = kv::write_secure(kv::kDeviceFingerprintEntry, fresh); !written) return fail(written.error());
    return fresh;
}

}  // namespace

Result<std::string> computer_name(const std::string& machine_info_path) {
    std::ifstream file(machine_info_path);
    if (!file) return failf("cannot read {}", machine_info_path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string value = line.substr(std::strlen("PRETTY_HOSTNAME="));
        // PRETTY_HOSTNAME="Work Laptop" gives Work Laptop. The size check keeps a lone quote,
        // which is front and back at once, from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        value = std::string(quorvane_core::trim(value));
        // A blank value does not end the search; a later assignment may still give a name.
        if (!value.empty()) return value;
    }
    return fail("no pretty host name is set");
}

Result<std::string> host_name() {
    char buffer[256] = {};
    // The last byte is held back and stays zero, so the string ends even if a long name is cut
    // without a terminator.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return fail(std::strerror(errno));
    if (buffer[0] == '\0') return fail("the host name is empty");
    return std::string(buffer);
}

std::string resolve_device_name(const NameSource& computer, const NameSource& host) {
    auto name = computer();
    if (name) return *name;
    QLOG_WARN("quorvane::services::session", "failed to resolve device name: {}; falling back to hostname",
              name.error());
    auto fallback = host();
    if (fallback) return *fallback;
    QLOG_WARN("quorvane::services::session", "failed to resolve hostname: {}; using fallback device name",
              fallback.error());
    return std::string(kFallbackDeviceName);
}

Result<auth::DeviceInfo> current_device_info() {
    auth::DeviceInfo info;
    auto fingerprint = device_fingerprint();
    if (!fingerprint) return fail(fingerprint.error());
    info.fingerprint = *fingerprint;

    auto found = load_device_signer();
    if (!found) return fail(found.error());
    SharedDeviceSigner signer;
    // Creating a signer replaces any stored key, so it happens only after a successful load that
    // found none.
    if (*found) {
        signer = std::move(**found);
    } else {
        auto created = create_device_signer();
        if (!created) return fail(created.error());
        signer = std::move(*created);
    }
    info.name = resolve_device_name([] { return computer_name(); }, host_name);
    info.os = std::string(kDeviceOs);
    auto public_key = signer->public_key();
    if (!public_key) return fail(public_key.error());
    info.signing_public_key = quorvane_core::base64_encode(*public_key);
    info.version = std::string(http::kClientVersion);
    return info;
}

}  // namespace quorvane::services::session
