#pragma once
// The updater: one `AutoUpdater` entity holding what the updater is doing, the operations that move it, the hourly
// background check, and `run_action`, the one entry through which buttons, toasts and the menu ask it to check,
// install, restart or retry.
//
// Every automatic activity is a check: a background check never downloads, installs or shows a toast. Downloads
// and installations happen only when the user asks. All state lives on the UI thread; the check and install tasks
// run there and await the HTTP client and background jobs. At most one check, download or install runs at a time,
// because each starts only from a state it leaves at once.

#include <cstdint>
#include <optional>
#include <string>

#include "quorvane/services/auto_update/bundle_verification.hpp"
#include "quorvane/services/auto_update/release_check.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::auto_update {

struct AutoUpdateStatus {
    enum class Kind : std::uint8_t { Idle, Checking, Available, Downloading, Installing, ReadyToRestart, Failed };
    Kind kind = Kind::Idle;
    // The version for Available, Downloading, Installing and ReadyToRestart; the message with its whole cause chain
    // for Failed; empty otherwise.
    std::string payload;

    static AutoUpdateStatus idle() { return {Kind::Idle, {}}; }
    static AutoUpdateStatus checking() { return {Kind::Checking, {}}; }
    static AutoUpdateStatus available(std::string version) { return {Kind::Available, std::move(version)}; }
    static AutoUpdateStatus downloading(std::string version) { return {Kind::Downloading, std::move(version)}; }
    static AutoUpdateStatus installing(std::string version) { return {Kind::Installing, std::move(version)}; }
    static AutoUpdateStatus ready_to_restart(std::string version) { return {Kind::ReadyToRestart, std::move(version)}; }
    static AutoUpdateStatus failed(std::string message) { return {Kind::Failed, std::move(message)}; }

    bool operator==(const AutoUpdateStatus&) const = default;
};

enum class AutoUpdateAction : std::uint8_t { None, Check, Install, Restart, Retry };

// What the updater trusts and which program it is: fixed by the build, given by tests.
struct UpdaterSettings {
    std::string update_public_key_pem;  // escaped as built in; see `unescape_built_in_key`
    PublisherTrust publisher;
    std::string running_version;
    std::string running_build_id;
    std::string platform_key;
    bool development_build = false;

    // This build's values: the constants of `build_constants()`, the program's version and "linux-x64".
    static UpdaterSettings from_build();
};

// Global, installed by the start-up over the preferences: whether the hourly check may run (the preference
// `allowAutoUpdates`), or nothing while the preference is not known (it lives in the vault, which no unlock has read
// yet). Without this global the default preferences are in effect, where it is on.
struct AutoUpdatePreference {
    std::function<std::optional<bool>(ui::App&)> allow_auto_updates;
};

struct AutoUpdater {
    // The release an install would use: cleared when a check starts, replaced when one finds a release, cleared when
    // an install completes, kept when one fails.
    std::optional<UpdateCandidate> candidate;
    // The hourly polling task; it ends with the entity.
    std::optional<ui::Task<void>> polling_task;
    AutoUpdateStatus status;
    // Whether the user asked for the current or last check (the title bar shows only those as checking).
    bool user_initiated = false;
    // Whether the last cycle passed without a check because the preference was not known: the check runs as soon as
    // it is known to be on (`preference_changed`).
    bool cycle_awaits_preference = false;
    UpdaterSettings settings;

    explicit AutoUpdater(UpdaterSettings settings) : settings(std::move(settings)) {}

    // Asks for a check. While checking, downloading, installing or ready to restart: nothing. From Idle or Failed:
    // Checking, the candidate cleared, and the check task spawned. While Available: no check; a user-initiated
    // request shows the update-available toast again.
    void poll(bool user_initiated, ui::Context<AutoUpdater>& cx);
    // Makes `candidate` the available update; shows the update-available toast when `notify_user`.
    void set_available_candidate(UpdateCandidate candidate, bool notify_user, ui::Context<AutoUpdater>& cx);
    // Spawns the polling task: at once and then every 3600 s on the application's clock, a background check when
    // `allowAutoUpdates` is known to be on.
    void start_polling(ui::Context<AutoUpdater>& cx);
    // Downloads and installs the candidate (nothing without one, or while downloading or installing).
    void install(ui::Context<AutoUpdater>& cx);
};

// Global: the updater entity.
struct AutoUpdaterGlobal {
    ui::Entity<AutoUpdater> entity;
};

// The hourly cycle of the polling task.
inline constexpr std::chrono::seconds kPollInterval{3600};

// Runs an action on the UI thread: Restart restarts the application at once (no updater needed); Check, Install
// and Retry go to the `AutoUpdaterGlobal` entity and do nothing without one; Retry checks again when there is no
// candidate, else installs it again; None does nothing.
void run_action(AutoUpdateAction action, ui::App& app);

// Tells the updater that the preference may have changed: a cycle that passed while it was unknown checks now when it
// is on. A known preference flipped on waits for the next cycle as before.
void preference_changed(ui::App& app);

// The handler of the action "auto_update::CheckForUpdates": `run_action` with Check.
void check_for_updates(ui::App& app);

// Builds the updater with `settings`, starts its polling (so the first check runs right away) and installs
// `AutoUpdaterGlobal`. Start-up calls it after the preferences and the theme, with `UpdaterSettings::from_build()`,
// having installed `RunningBundle` when the program runs from a bundle.
ui::Entity<AutoUpdater> install_auto_updater(ui::App& app, UpdaterSettings settings);

}  // namespace quorvane::services::auto_update
