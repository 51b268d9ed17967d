/*
 * Decides whether a downloaded manifest may be read as an update description. The signature file
 * is decoded from text through base64 and DER, the built-in key is parsed, and the raw manifest
 * bytes are checked against both. JSON parsing comes last, so a manifest that fails the check is
 * not parsed. The codec at the end reads the platform map, whose keys are data rather than fixed
 * fields.
 */
#include "quorvane/services/auto_update/signed_manifest.hpp"

#include <nlohmann/json.hpp>

#include "quorvane/services/pem_diagnostics/pem_diagnostics.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auto_update {

using quorvane_core::fail;
using quorvane_core::crypto::P256Signature;
using quorvane_core::crypto::P256VerifyingKey;

namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty, or the loop would never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// Six characters such as A, backslash, r, backslash, n, B become four: A, carriage return, line
// feed, B.
std::string unescape_built_in_key(std::string_view escaped) {
    return replace_all(replace_all(std::string(escaped), "\\r", "\r"), "\\n", "\n");
}

Result<P256Signature> decode_signature_file(std::span<const std::uint8_t> bytes, std::string_view file_name) {
    const std::string_view text = quorvane_core::as_text(bytes);
    if (!quorvane_core::is_valid_utf8(text)) {
        return fail(
            Error("the text holds an invalid UTF-8 sequence").context(fmt::format("{} is not valid UTF-8", file_name)));
    }
    // Trimming first lets the file end in a line break without handing that break to the base64
    // decoder.
    auto der = quorvane_core::base64_decode(quorvane_core::trim(text));
    if (!der) return fail(std::move(der.error()).context(fmt::format("{} is not valid base64", file_name)));
    auto signature = quorvane_core::crypto::decode_der_p256_signature(*der);
    if (!signature) return fail(std::move(signature.error()).context(fmt::format("{} is not valid DER", file_name)));
    return *signature;
}

Result<SignedUpdateManifest> verify_signed_manifest(std::span<const std::uint8_t> manifest,
                                                    std::span<const std::uint8_t> signature,
                                                    std::string_view key_text) {
    auto decoded = decode_signature_file(signature, "update-manifest.sig");
    if (!decoded) return std::unexpected(std::move(decoded.error()));

    // Built only when it will be written: the pass over the key costs nothing otherwise.
    QLOG_DEBUG("quorvane::services::auto_update", "embedded update public key PEM diagnostics: {}",
               pem_diagnostics::PemDiagnostics::of(key_text).display());

    auto key = P256VerifyingKey::from_pem(key_text);
    if (!key) return fail(std::move(key.error()).context("failed to parse embedded update public key"));
    // The check runs over the bytes as downloaded; a manifest parsed and written again could
    // differ in spacing and fail.
    if (auto verified = key->verify(manifest, *decoded); !verified) {
        return fail(std::move(verified.error()).context("update manifest signature verification failed"));
    }
    auto parsed = quorvane_core::json::read<SignedUpdateManifest>(quorvane_core::as_text(manifest));
    if (!parsed) return fail(std::move(parsed.error()).context("failed to parse update manifest JSON"));
    return std::move(*parsed);
}

}  // namespace quorvane::services::auto_update

namespace quorvane_core::json {

using quorvane::services::auto_update::ManifestPlatformAsset;
using quorvane::services::auto_update::ManifestPlatforms;

Result<void> Codec<ManifestPlatforms>::read(const Value& value, ManifestPlatforms& out) {
    auto count = detail::expect_object(value, "a map");
    if (!count) return std::unexpected(std::move(count.error()));
    // Emptied first so that entries already in `out` do not mix with the ones read. When a member
    // fails, those read before it stay in `out`.
    out.entries.clear();
    for (std::size_t i = 0; i < *count; ++i) {
        auto [key, member] = detail::object_member(value, i);
        ManifestPlatformAsset asset;
        if (auto r = Codec<ManifestPlatformAsset>::read(*member, asset); !r) {
            detail::note_error_index(i);
            return r;
        }
        // Overwrites on a repeated key; `emplace` would keep the earlier entry instead.
        out.entries.insert_or_assign(std::string(key), std::move(asset));
    }
    return {};
}

void Codec<ManifestPlatforms>::write(Writer& out, const ManifestPlatforms& value) {
    Codec<std::map<std::string, ManifestPlatformAsset>>::write(out, value.entries);
}

}  // namespace quorvane_core::json
