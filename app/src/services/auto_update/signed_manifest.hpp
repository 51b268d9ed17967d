#pragma once
// The formats of the update channel and the trust decision on them: the release description the release endpoint
// answers with, the signed manifest "update-manifest.json" with its signature file "update-manifest.sig", and the
// key built into the program. Only a manifest whose exact bytes carry a valid P-256 / SHA-256 signature of that key
// is read; nothing here keeps state.
//
// JSON rules of both documents (the strict reader of quorvane_core::json): one value, white space around it and
// nothing else (no byte-order mark); a known member twice is "duplicate field `x`"; members not listed are skipped;
// types are strict (null is not an absent member); a record may also be an array of its values in order.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/crypto/ecdsa_p256.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::services::auto_update {

using quorvane_core::Error;
using quorvane_core::Result;

struct ReleaseAsset {
    std::string name;
    std::string browser_download_url;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("ReleaseAsset", json::field("name", &ReleaseAsset::name),
                            json::field("browser_download_url", &ReleaseAsset::browser_download_url));
    }
};

// The release endpoint's answer; other members are ignored.
struct Release {
    std::vector<ReleaseAsset> assets;  // absent: none
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("Release", json::defaulted("assets", &Release::assets));
    }
};

// The download of one platform.
struct ManifestPlatformAsset {
    std::string url;
    std::string sha256;  // 64 hex digits; compared after trimming and lower-casing
    // The size of the download in bytes, when the manifest states it; the download stops once it exceeds it.
    std::optional<std::uint64_t> size;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("ManifestPlatformAsset", json::field("url", &ManifestPlatformAsset::url),
                            json::field("sha256", &ManifestPlatformAsset::sha256),
                            json::field("size", &ManifestPlatformAsset::size));
    }
};

// `platforms`: platform key to asset, ordered by key. A key given twice keeps its later entry.
struct ManifestPlatforms {
    std::map<std::string, ManifestPlatformAsset> entries;
};

struct SignedUpdateManifest {
    std::string version;      // Semantic Versioning text, compared by the release check
    std::string release_url;  // the release notes
    std::string build_id;     // absent: empty
    ManifestPlatforms platforms;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SignedUpdateManifest", json::field("version", &SignedUpdateManifest::version),
                            json::field("release_url", &SignedUpdateManifest::release_url),
                            json::defaulted("build_id", &SignedUpdateManifest::build_id),
                            json::field("platforms", &SignedUpdateManifest::platforms));
    }
};

// A built-in key text with its escaped line breaks restored: every backslash followed by "r" becomes a carriage
// return, then every backslash followed by "n" a line feed; nothing else changes (no trimming).
std::string unescape_built_in_key(std::string_view escaped);

// A signature file (UTF-8 text, white space around standard base64 of a strict DER P-256 signature) as r || s.
// Errors: "{file_name} is not valid UTF-8", "... is not valid base64" (also for broken lines, missing padding or the
// URL-safe alphabet), "... is not valid DER" (also when empty), each with the decoder's error as its cause.
Result<quorvane_core::crypto::P256Signature> decode_signature_file(std::span<const std::uint8_t> bytes,
                                                                   std::string_view file_name);

// Checks the signature file over the exact manifest bytes with `key_text` (unescaped), then reads the manifest.
// In this order, the first failure deciding: "update-manifest.sig is not valid UTF-8" / "... base64" / "... DER";
// (the key's diagnostics are logged at debug level); "failed to parse embedded update public key";
// "update manifest signature verification failed"; "failed to parse update manifest JSON". Each carries the
// underlying error as its cause. Members are not validated further here.
Result<SignedUpdateManifest> verify_signed_manifest(std::span<const std::uint8_t> manifest,
                                                    std::span<const std::uint8_t> signature, std::string_view key_text);

}  // namespace quorvane::services::auto_update

namespace quorvane_core::json {

template <>
struct Codec<quorvane::services::auto_update::ManifestPlatforms> {
    static Result<void> read(const Value& value, quorvane::services::auto_update::ManifestPlatforms& out);
    static void write(Writer& out, const quorvane::services::auto_update::ManifestPlatforms& value);
};

}  // namespace quorvane_core::json
