#pragma once
// The check: whether the release server offers a version newer than the running one, and if so, the release's
// verified manifest turned into an `UpdateCandidate`.
//
// The release description comes from "<API base>/releases/latest"; its assets "update-manifest.json" and
// "update-manifest.sig" are fetched one after the other and verified with the built-in key. All three requests go
// through the client the application holds when the check starts, following redirects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/auto_update/signed_manifest.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/semantic_version.hpp"
#include "ui_framework/entity.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::auto_update {

struct AutoUpdater;
struct UpdaterSettings;

// The release chosen for installation.
struct UpdateCandidate {
    std::string version;      // canonical text of the manifest's version (a development mock's value unchanged)
    std::string url;          // the archive of this platform
    std::string release_url;  // the release notes; may be empty
    std::string sha256;       // expected digest of the archive, as the manifest gives it
    std::optional<std::uint64_t> size;  // the archive's size, when the manifest states it
    std::string platform;
    bool mock = false;  // made by the development mock, not by a check

    bool operator==(const UpdateCandidate&) const = default;
};

// The platform key of this build: operating system and architecture, "linux-x64".
inline constexpr std::string_view kPlatformKey = "linux-x64";

// The release is newer when `release` orders after `running` (precedence, then build metadata), or when both are
// equal in every part and both build identifiers are non-empty and differ. An older release is never newer.
bool is_newer_release(const quorvane_core::SemanticVersion& release, std::string_view release_build_id,
                      const quorvane_core::SemanticVersion& running, std::string_view running_build_id);

// "{api_base}/releases/latest".
std::string release_address(std::string_view api_base);

// Fetches the release description at `address`, then its manifest and signature, and verifies them with the
// built-in key `escaped_key`. Errors: those of `fetch_bytes`; "failed to parse release JSON"; "release is missing
// update-manifest.json" (looked for first) or "... update-manifest.sig"; "this build does not embed
// QUORVANE_UPDATE_PUBLIC_KEY_PEM" (after both downloads); those of `verify_signed_manifest`.
ui::Task<Result<SignedUpdateManifest>> fetch_and_verify_release_manifest(
    std::shared_ptr<shared::http_client::HttpClient> client, std::string address, std::string escaped_key);

// The candidate of a newer release for `settings.platform_key`, or nothing when the release is not newer. Errors:
// those above, "invalid manifest version: {text}" (with the parser's error), "manifest is missing platform '{key}'".
ui::Task<Result<std::optional<UpdateCandidate>>> resolve_new_version(
    std::shared_ptr<shared::http_client::HttpClient> client, UpdaterSettings settings);

// The check task `AutoUpdater::poll` spawns: reports a candidate, nothing newer or a failure to the entity (when it
// still exists), the log and, for a user-initiated check, a toast.
ui::Task<void> run_check(ui::WeakEntity<AutoUpdater> updater, ui::App& app, bool user_initiated);

// Ends a failed check: logs "{label} failed: {message}" (error level and `Failed` with a toast when the user asked,
// warning level and `Idle` silently otherwise).
void handle_poll_error(const ui::WeakEntity<AutoUpdater>& updater, ui::App& app, bool user_initiated,
                       const quorvane_core::Error& error, std::string_view label);

}  // namespace quorvane::services::auto_update
