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
    auto stored = kv::read_secure<Fingerprint>(kv::kDeviceFingerprintEntry);
    if (!stored) return fail(stored.error().context("read device fingerprint"));
    if (*stored) return **stored;
    Fingerprint fresh{};
    quorvane_core::fill_secure_random(fresh);
    if (auto written = kv::write_secure(kv::kDeviceFingerprintEntry, fresh); !written) {
        return fail(written.error().context("store device fingerprint"));
    }
    return fresh;
}

// The computer's name, Linux's counterpart of which is the "pretty" host name a desktop lets the user set
// (PRETTY_HOSTNAME in /etc/machine-info).
Result<std::string> computer_name() {
    std::ifstream file("/etc/machine-info");
    if (!file) return fail("no machine information file");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.starts_with("PRETTY_HOSTNAME=")) continue;
        std::string value = line.substr(std::strlen("PRETTY_HOSTNAME="));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        value = std::string(quorvane_core::trim(value));
        if (!value.empty()) return value;
    }
    return fail("no pretty host name is set");
}

Result<std::string> host_name() {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return fail(std::strerror(errno));
    if (buffer[0] == '\0') return fail("the host name is empty");
    return std::string(buffer);
}

std::string device_name() {
    auto name = computer_name();
    if (name) return *name;
    QLOG_INFO("quorvane::services::session", "failed to resolve device name: {}; falling back to hostname",
              name.error());
    auto host = host_name();
    if (host) return *host;
    QLOG_WARN("quorvane::services::session", "failed to resolve hostname: {}; using fallback device name",
              host.error());
    return std::string(kFallbackDeviceName);
}

}  // namespace

Result<auth::DeviceInfo> current_device_info() {
    auth::DeviceInfo info;
    auto fingerprint = device_fingerprint();
    if (!fingerprint) return fail(fingerprint.error());
    info.fingerprint = *fingerprint;

    auto signer = load_or_create_device_signer();
    if (!signer) return fail(signer.error());
    auto public_key = (*signer)->public_key_sec1();
    if (!public_key) return fail(public_key.error().context("export device signing public key"));
    if (public_key->size() != 65 || (*public_key)[0] != 4) {
        return failf("device signing public key is not a 65-byte uncompressed point ({} bytes)", public_key->size());
    }
    info.signing_public_key = quorvane_core::base64_encode(*public_key);
    info.name = device_name();
    info.os = "Linux";
    info.version = std::string(http::kClientVersion);
    return info;
}

}  // namespace quorvane::services::session
