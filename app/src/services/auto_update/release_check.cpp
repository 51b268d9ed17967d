/*
 * Asks the release server for its latest release and turns the answer into state on the updater
 * entity. `run_check` drives it: it copies the settings, lets the development mock answer when
 * that switch is set, and otherwise awaits `resolve_new_version`, which fetches and verifies the
 * manifest, compares versions and picks this platform's download. Errors travel up as `Result`
 * values and reach the entity through `handle_poll_error`. The entity is held weakly across the
 * requests, so its state is written through `updater.update`.
 */
#include "quorvane/services/auto_update/release_check.hpp"

#include <algorithm>

#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/development_switches.hpp"
#include "quorvane/services/auto_update/download.hpp"
#include "quorvane/services/auto_update/update_toasts.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::auto_update {

namespace http_client = quorvane::shared::http_client;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::SemanticVersion;

namespace {

constexpr std::string_view kManifestAsset = "update-manifest.json";
constexpr std::string_view kSignatureAsset = "update-manifest.sig";

// The pointer refers into `release.assets`, so the release must outlive it and its assets must not
// change meanwhile. With two assets of the same name the first one wins.
const ReleaseAsset* find_asset(const Release& release, std::string_view name) {
    const auto it = std::find_if(release.assets.begin(), release.assets.end(),
                                 [&](const ReleaseAsset& asset) { return asset.name == name; });
    return it == release.assets.end() ? nullptr : &*it;
}

// Null both when no handle is installed and when the handle holds no client, so one test covers
// both. Returning the shared pointer by value keeps the client alive for the caller's requests.
std::shared_ptr<http_client::HttpClient> current_client(ui::App& app) {
    const auto* handle = app.try_global<http_client::HttpClientHandle>();
    return handle == nullptr ? nullptr : handle->client;
}

// The development mock: a fake candidate for the value of QUORVANE_MOCK_UPDATE, with no request made.
void report_mock_candidate(const ui::WeakEntity<AutoUpdater>& updater, ui::App& app, bool user_initiated,
                           std::string version, const UpdaterSettings& settings) {
    QLOG_INFO("quorvane::services::auto_update", "MOCK enabled — faking new version {}", version);
    // The digest and size keep their defaults, an empty string and no value, because no real
    // archive stands behind a mock. `mock` is what tells such a candidate from a resolved one.
    UpdateCandidate candidate;
    candidate.version = std::move(version);
    candidate.url = "mock://quorvane-mock.tar.gz";
    candidate.release_url = development_switch(kMockReleaseUrlVariable, settings.development_build).value_or("");
    candidate.platform = settings.platform_key;
    candidate.mock = true;
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        // Logged before the next line moves `candidate` away; afterwards its version could no
        // longer be relied on.
        QLOG_INFO("quorvane::services::auto_update", "MOCK update available v{}", candidate.version);
        self.set_available_candidate(std::move(candidate), user_initiated, cx);
    });
}

}  // namespace

// Example: with 1.4.0 running as build "a1", release 1.4.1 is newer by order alone, and 1.4.0 as
// build "b2" is newer by its differing build. If either build identifier is empty, equal versions
// count as not newer.
bool is_newer_release(const SemanticVersion& release, std::string_view release_build_id, const SemanticVersion& running,
                      std::string_view running_build_id) {
    const auto order = release <=> running;
    if (order > 0) return true;
    // Equal in every part, build metadata included: a rebuild of the same version replaces the running build.
    return order == 0 && !release_build_id.empty() && !running_build_id.empty() && release_build_id != running_build_id;
}

std::string release_address(std::string_view api_base) { return fmt::format("{}/{}", api_base, "releases/latest"); }

ui::Task<Result<SignedUpdateManifest>> fetch_and_verify_release_manifest(
    std::shared_ptr<http_client::HttpClient> client, std::string address, std::string escaped_key) {
    auto release_bytes = co_await fetch_bytes(client, address, "release API");
    if (!release_bytes) co_return std::unexpected(std::move(release_bytes.error()));
    auto release = quorvane_core::json::read<Release>(quorvane_core::as_text(*release_bytes));
    if (!release) co_return fail(std::move(release.error()).context("failed to parse release JSON"));

    // Both asset pointers reach into `release`, which lives in the coroutine frame and so stays
    // valid across the downloads below. Both are looked up first, so an incomplete release fails
    // before either file is fetched.
    const ReleaseAsset* manifest_asset = find_asset(*release, kManifestAsset);
    if (manifest_asset == nullptr) co_return failf("release is missing {}", kManifestAsset);
    const ReleaseAsset* signature_asset = find_asset(*release, kSignatureAsset);
    if (signature_asset == nullptr) co_return failf("release is missing {}", kSignatureAsset);

    auto manifest = co_await fetch_bytes(client, manifest_asset->browser_download_url, std::string(kManifestAsset));
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    auto signature = co_await fetch_bytes(client, signature_asset->browser_download_url, std::string(kSignatureAsset));
    if (!signature) co_return std::unexpected(std::move(signature.error()));

    const std::string key = unescape_built_in_key(escaped_key);
    if (key.empty()) co_return fail("this build does not embed QUORVANE_UPDATE_PUBLIC_KEY_PEM");
    co_return verify_signed_manifest(*manifest, *signature, key);
}

ui::Task<Result<std::optional<UpdateCandidate>>> resolve_new_version(std::shared_ptr<http_client::HttpClient> client,
                                                                     UpdaterSettings settings) {
    // `client` must not be null here: the argument of `value_or` is evaluated even when the switch
    // supplies the base.
    const std::string address = release_address(
        development_switch(kReleaseBaseVariable, settings.development_build).value_or(client->api_base_url()));
    QLOG_INFO("quorvane::services::auto_update", "checking {}", address);
    auto manifest = co_await fetch_and_verify_release_manifest(client, address, settings.update_public_key_pem);
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));

    auto version = SemanticVersion::parse(manifest->version);
    if (!version) {
        co_return fail(
            std::move(version.error()).context(fmt::format("invalid manifest version: {}", manifest->version)));
    }
    auto running = SemanticVersion::parse(settings.running_version);
    if (!running) co_return fail(std::move(running.error()).context("invalid running version"));
    // Tested before the platform lookup, so a release that is not newer yields an empty optional,
    // not an error, even when its manifest lacks this platform.
    if (!is_newer_release(*version, manifest->build_id, *running, settings.running_build_id)) {
        co_return std::optional<UpdateCandidate>();
    }
    QLOG_INFO("quorvane::services::auto_update", "update available: version {} (current {}), build {} -> {}",
              version->to_string(), settings.running_version, settings.running_build_id, manifest->build_id);

    const auto platform = manifest->platforms.entries.find(settings.platform_key);
    if (platform == manifest->platforms.entries.end()) {
        co_return failf("manifest is missing platform '{}'", settings.platform_key);
    }
    // The values must follow the member order of `UpdateCandidate`. Several neighbours are
    // strings, so a swapped pair would still compile.
    co_return UpdateCandidate{version->to_string(),
                              platform->second.url,
                              manifest->release_url,
                              platform->second.sha256,
                              platform->second.size,
                              settings.platform_key,
                              false};
}

// Changes the entity's status and leaves its `candidate` as it is. The full error chain goes to
// the log, and to the status of a user's check, while the toast shows a fixed short text.
void handle_poll_error(const ui::WeakEntity<AutoUpdater>& updater, ui::App& app, bool user_initiated,
                       const Error& error, std::string_view label) {
    const std::string message = error.chain_text();
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        if (user_initiated) {
            QLOG_ERROR("quorvane::services::auto_update", "{} failed: {}", label, message);
            self.status = AutoUpdateStatus::failed(message);
            push_active_toast(cx, build_error_toast("Update check failed", "Could not reach the update server"));
        } else {
            QLOG_WARN("quorvane::services::auto_update", "{} failed: {}", label, message);
            self.status = AutoUpdateStatus::idle();
        }
        cx.notify();
    });
}

ui::Task<void> run_check(ui::WeakEntity<AutoUpdater> updater, ui::App& app, bool user_initiated) {
    auto strong = updater.upgrade();
    if (!strong) co_return;
    // A copy, because the strong handle is given up on the next line; holding it through the
    // requests would keep the updater alive for as long as the server takes to answer.
    const UpdaterSettings settings = strong->read().settings;
    strong.reset();

    if (auto mock = development_switch(kMockUpdateVariable, settings.development_build)) {
        report_mock_candidate(updater, app, user_initiated, std::move(*mock), settings);
        co_return;
    }

    auto client = current_client(app);
    if (!client) {
        handle_poll_error(updater, app, user_initiated, Error("no HTTP client is installed"), "check");
        co_return;
    }
    auto resolved = co_await resolve_new_version(std::move(client), settings);
    if (!resolved) {
        handle_poll_error(updater, app, user_initiated, resolved.error(), "check");
        co_return;
    }
    // `resolved` has two layers: the outer result is a failure or a success, the inner optional a
    // candidate or nothing newer.
    if (*resolved) {
        updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
            self.set_available_candidate(std::move(**resolved), user_initiated, cx);
        });
        co_return;
    }
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        QLOG_INFO("quorvane::services::auto_update", "no newer version available");
        self.status = AutoUpdateStatus::idle();
        // Drops a candidate left from an earlier check, so an idle status does not sit beside an
        // outdated offer.
        self.candidate.reset();
        cx.notify();
        if (user_initiated) push_active_toast(cx, build_up_to_date_toast());
    });
}

}  // namespace quorvane::services::auto_update
