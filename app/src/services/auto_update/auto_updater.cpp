/*
 * Drives the updater from check to restart by changing one status on the UI thread. The polling
 * loop, the user's actions and a preference that becomes known lead to `poll` or `install`, which
 * change the status first and then spawn a detached task with a weak handle to the updater. That
 * order matters, because the status is what turns away a second request. `run_install` awaits the
 * download and the background installation and writes each outcome back into the entity. Restart
 * alone bypasses the updater.
 */
#include "quorvane/services/auto_update/auto_updater.hpp"

#include "quorvane/services/auto_update/build_constants.hpp"
#include "quorvane/services/auto_update/bundle_install.hpp"
#include "quorvane/services/auto_update/download.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "quorvane/services/auto_update/update_toasts.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/timer.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
namespace http_client = quorvane::shared::http_client;
using quorvane_core::Error;
using Kind = AutoUpdateStatus::Kind;

namespace {

// Three answers: on, off, or nothing while the preference is unknown. A global whose function is
// empty counts as on, just like a missing global.
std::optional<bool> allow_auto_updates(ui::App& app) {
    const auto* preference = app.try_global<AutoUpdatePreference>();
    if (preference == nullptr || !preference->allow_auto_updates) return true;  // the default preferences
    return preference->allow_auto_updates(app);
}

// Ends an install that failed while downloading (`download`) or installing: Failed with the whole message, the
// error log line and the error toast. The candidate stays, for a retry.
void report_install_failure(const ui::WeakEntity<AutoUpdater>& updater, ui::App& app, const Error& error,
                            bool download) {
    const std::string message = error.chain_text();
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        if (download) {
            QLOG_ERROR("quorvane::services::auto_update", "download failed: {}", message);
        } else {
            QLOG_ERROR("quorvane::services::auto_update", "install failed: {}", message);
        }
        // The status keeps the whole cause chain, while the toast shows only a short fixed text.
        self.status = AutoUpdateStatus::failed(message);
        cx.notify();
        push_active_toast(cx, download ? build_error_toast("Update download failed", "Could not download the update")
                                       : build_error_toast("Update install failed", "Could not install the update"));
    });
}

// The installation as a background job. Kept out of the coroutine below: GCC 12 mishandles lambdas with captures
// built inside a co_await expression.
ui::Future<Result<void>> start_installation(ui::App& app, fs::path archive, fs::path bundle,
                                            const UpdaterSettings& settings, std::string version) {
    // The job runs off the UI thread, so it owns copies of all it needs and reads nothing from the
    // updater or its settings while it works.
    return app.background_executor().spawn([archive = std::move(archive), bundle = std::move(bundle),
                                            trust = settings.publisher, version = std::move(version),
                                            development = settings.development_build] {
        return install_on_current_platform(archive, bundle, trust, version, development);
    });
}

// The candidate and settings are taken by value because they are used after waits, during which
// the updater may change or go away.
ui::Task<void> run_install(ui::WeakEntity<AutoUpdater> updater, ui::App& app, UpdateCandidate candidate,
                           std::shared_ptr<http_client::HttpClient> client, UpdaterSettings settings) {
    // Starts out as a failure: with a candidate that is not a mock and no client, neither branch
    // below runs, and this error is reported as a failed download.
    Result<fs::path> downloaded = std::unexpected(Error("no HTTP client is installed"));
    if (candidate.mock) {
        downloaded = co_await app.background_executor().spawn(&create_mock_release_asset);
    } else if (client) {
        downloaded = co_await download_release_asset(app, client, candidate.url, candidate.sha256, candidate.platform,
                                                     candidate.size);
    }
    if (!downloaded) {
        report_install_failure(updater, app, downloaded.error(), true);
        co_return;
    }
    const fs::path archive = *downloaded;
    // Downloading passes straight to Installing. `poll` and `install` refuse both states, so no
    // second run can slip in between the two steps.
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        QLOG_INFO("quorvane::services::auto_update", "installing v{} from {:?}", candidate.version, archive.string());
        self.status = AutoUpdateStatus::installing(candidate.version);
        cx.notify();
    });

    Result<void> installed;
    if (const auto* bundle = app.try_global<RunningBundle>()) {
        // The path is copied into the argument before the wait, so the pointer into the global is
        // not used after it.
        installed = co_await start_installation(app, archive, bundle->path, settings, candidate.version);
    } else {
        installed = std::unexpected(Error("the program was not started from an installed bundle")
                                        .context("failed to resolve running app bundle path"));
    }
    if (!installed) {
        report_install_failure(updater, app, installed.error(), false);
        co_return;
    }
    // Posted and not awaited: the update counts as installed whether or not the archive is gone
    // yet. The path is captured by value because this coroutine may end first.
    app.background_executor().post([archive] { cleanup_downloaded_asset(archive); });
    updater.update(app, [&](AutoUpdater& self, ui::Context<AutoUpdater>& cx) {
        QLOG_INFO("quorvane::services::auto_update", "install complete");
        self.status = AutoUpdateStatus::ready_to_restart(candidate.version);
        // `install` does not test for ReadyToRestart; the missing candidate is what makes a
        // further install request do nothing.
        self.candidate.reset();
        cx.notify();
        std::optional<std::string> notes;
        if (!candidate.release_url.empty()) notes = candidate.release_url;
        push_active_toast(cx, build_installed_toast(candidate.version, std::move(notes)));
    });
}

}  // namespace

UpdaterSettings UpdaterSettings::from_build() {
    const BuildConstants& build = build_constants();
    UpdaterSettings settings;
    settings.update_public_key_pem = std::string(build.update_public_key_pem);
    // Positional: the key comes first, then the id. Both are strings, so the compiler would not
    // notice a swap.
    settings.publisher =
        PublisherTrust{std::string(build.publisher_public_key_pem), std::string(build.expected_publisher_id)};
    settings.running_version = QUORVANE_VERSION;
    settings.running_build_id = std::string(build.build_id);
    settings.platform_key = std::string(kPlatformKey);
    settings.development_build = build.development_build;
    return settings;
}

void AutoUpdater::poll(bool user_initiated_check, ui::Context<AutoUpdater>& cx) {
    switch (status.kind) {
        case Kind::Checking:
        case Kind::Downloading:
        case Kind::Installing:
        // An installed update waits for its restart; a new check would replace that status.
        case Kind::ReadyToRestart:
            return;
        case Kind::Available:
            // A release is known already: no request; the user is only reminded of it.
            if (user_initiated_check) push_active_toast(cx, build_available_toast(status.payload));
            return;
        case Kind::Idle:
        case Kind::Failed:
            break;
    }
    status = AutoUpdateStatus::checking();
    user_initiated = user_initiated_check;
    // This also drops a candidate kept after a failed install. If an install fails at 10:20 and
    // the hourly cycle checks at 11:00, the release must be found again before it can be
    // installed.
    candidate.reset();
    cx.notify();
    cx.spawn([user_initiated_check](ui::WeakEntity<AutoUpdater> self, ui::App& app) {
          return run_check(std::move(self), app, user_initiated_check);
      }).detach();
}

void AutoUpdater::set_available_candidate(UpdateCandidate found, bool notify_user, ui::Context<AutoUpdater>& cx) {
    // The version is read here and for the toast, so `found` may be moved into `candidate` only
    // after both.
    status = AutoUpdateStatus::available(found.version);
    if (notify_user) push_active_toast(cx, build_available_toast(found.version));
    candidate = std::move(found);
    cx.notify();
}

void AutoUpdater::start_polling(ui::Context<AutoUpdater>& cx) {
    // The task is kept in the entity, not detached, so it ends with the updater. The first pass
    // runs before any wait, which gives the check at start-up.
    polling_task = cx.spawn([](ui::WeakEntity<AutoUpdater> self, ui::App& app) -> ui::Task<void> {
        for (;;) {
            // A gone updater counts as "off"; its task ends with it anyway.
            if (self.is_alive()) {
                const std::optional<bool> allowed = allow_auto_updates(app);
                self.update(app, [allowed](AutoUpdater& updater, ui::Context<AutoUpdater>& cx) {
                    // Unknown is recorded here and does not check. If the preference becomes known
                    // to be on 40 s into the cycle, `preference_changed` checks then; the next
                    // pass still comes at its usual time.
                    updater.cycle_awaits_preference = !allowed.has_value();
                    if (allowed.value_or(false)) updater.poll(false, cx);
                });
            }
            co_await ui::Timer::after(kPollInterval);
        }
    });
}

void AutoUpdater::install(ui::Context<AutoUpdater>& cx) {
    // During a check there is no candidate, since `poll` cleared it, so that state needs no test
    // of its own. Available and Failed pass when a candidate is held.
    if (status.kind == Kind::Downloading || status.kind == Kind::Installing || !candidate) return;
    const auto* handle = cx.app().try_global<http_client::HttpClientHandle>();
    std::shared_ptr<http_client::HttpClient> client = handle == nullptr ? nullptr : handle->client;
    status = AutoUpdateStatus::downloading(candidate->version);
    cx.notify();
    toasts::dismiss_toast(cx, kUpdateToastId);
    // The task works on copies. The entity keeps its own candidate, which is what lets Retry
    // install again after a failure.
    cx.spawn([found = *candidate, client, current = settings](ui::WeakEntity<AutoUpdater> self, ui::App& app) {
          return run_install(std::move(self), app, found, client, current);
      }).detach();
}

void run_action(AutoUpdateAction action, ui::App& app) {
    if (action == AutoUpdateAction::None) return;
    if (action == AutoUpdateAction::Restart) {
        restart_application(app);
        return;
    }
    const auto* global = app.try_global<AutoUpdaterGlobal>();
    if (global == nullptr) return;
    // The handle is copied so that the update does not depend on the pointer into the global.
    const ui::Entity<AutoUpdater> entity = global->entity;
    entity.update(app, [action](AutoUpdater& updater, ui::Context<AutoUpdater>& cx) {
        switch (action) {
            case AutoUpdateAction::Check:
                updater.poll(true, cx);
                break;
            case AutoUpdateAction::Install:
                updater.install(cx);
                break;
            case AutoUpdateAction::Retry:
                // A failed download or install leaves the candidate, so it is fetched again
                // without a new check. After a failed check there is none, because `poll` cleared
                // it at the start.
                if (updater.candidate) {
                    updater.install(cx);
                } else {
                    updater.poll(true, cx);
                }
                break;
            case AutoUpdateAction::None:
            case AutoUpdateAction::Restart:
                break;
        }
    });
}

void check_for_updates(ui::App& app) { run_action(AutoUpdateAction::Check, app); }

void preference_changed(ui::App& app) {
    const auto* global = app.try_global<AutoUpdaterGlobal>();
    // Only a cycle that met an unknown preference sets this flag, so calls at other times cause no
    // extra check.
    if (global == nullptr || !global->entity.read().cycle_awaits_preference) return;
    const std::optional<bool> allowed = allow_auto_updates(app);
    // Still unknown: the flag stays set, and a later call tries again.
    if (!allowed) return;
    const ui::Entity<AutoUpdater> entity = global->entity;
    entity.update(app, [on = *allowed](AutoUpdater& updater, ui::Context<AutoUpdater>& cx) {
        // Cleared even when the preference is off, so switching it on later waits for the next
        // cycle.
        updater.cycle_awaits_preference = false;
        if (on) updater.poll(false, cx);
    });
}

ui::Entity<AutoUpdater> install_auto_updater(ui::App& app, UpdaterSettings settings) {
    auto entity = app.make_entity<AutoUpdater>([&](ui::Context<AutoUpdater>& cx) {
        AutoUpdater updater(std::move(settings));
        // Polling starts on a local object that is then returned into the entity. The loop
        // therefore reaches the updater through its weak handle; capturing `this` would leave it
        // pointing at the local.
        updater.start_polling(cx);
        return updater;
    });
    app.set_global(AutoUpdaterGlobal{entity});
    return entity;
}

}  // namespace quorvane::services::auto_update
