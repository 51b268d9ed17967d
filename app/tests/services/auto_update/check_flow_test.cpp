// The check against a release server on loopback: the version rule, what a check ends in, its failures, the hourly
// polling under the preference, the actions, and the development switches.
#include <gtest/gtest.h>

#include "quorvane/services/auto_update/bundle_install.hpp"
#include "quorvane/services/auto_update/release_check.hpp"
#include "updater_harness.hpp"

namespace quorvane::auto_update_testing {
namespace {

using quorvane_core::SemanticVersion;
using services::auto_update::is_newer_release;

TEST(VersionRuleTest, OnlyANewerVersionOrARebuildOfTheSameOneIsNewer) {
    struct Case {
        const char* release;
        const char* release_build;
        const char* running;
        const char* running_build;
        bool newer;
    };
    // The version decides first, and the build identifiers count only when the versions are equal.
    // So 0.1.0 with build 999 stays older than 0.1.1, and 0.1.1+1 against 0.1.1+01 is no rebuild
    // although x and y differ. A rebuild also needs an identifier on both sides: 485-2 against
    // none, or none against 485-1, is not newer. The rule asks for a different identifier, and no
    // row has a lower one on the release side.
    const Case cases[] = {
        {"0.2.0", "", "0.1.1", "485-1", true},
        {"0.1.2", "", "0.1.1", "", true},
        {"1.0.0-rc.1", "", "0.1.1", "", true},
        {"0.1.1+1", "", "0.1.1", "485-1", true},  // build metadata orders after none
        {"0.1.1+2", "", "0.1.1+1", "", true},
        {"0.1.1", "485-2", "0.1.1", "485-1", true},  // a rebuild of the running version
        {"0.1.1", "485-1", "0.1.1", "485-1", false},
        {"0.1.1", "", "0.1.1", "485-1", false},
        {"0.1.1", "485-2", "0.1.1", "", false},
        {"0.1.1+1", "x", "0.1.1+01", "y", false},  // +1 orders before +01
        {"0.1.0", "999", "0.1.1", "485-1", false},
        {"0.1.1-rc.1", "", "0.1.1", "", false},
        {"0.1.1", "", "0.1.1+1", "", false},
    };
    for (const auto& c : cases) {
        const auto release = SemanticVersion::parse(c.release);
        const auto running = SemanticVersion::parse(c.running);
        // The versions are dereferenced below, so a row with a typing error must stop the test
        // here.
        ASSERT_TRUE(release && running) << c.release << " / " << c.running;
        EXPECT_EQ(is_newer_release(*release, c.release_build, *running, c.running_build), c.newer)
            << c.release << " (" << c.release_build << ") against " << c.running << " (" << c.running_build << ")";
    }
}

TEST_F(UpdaterTest, NothingNewerIsUpToDate) {
    LogCapture log;
    start();
    const Bytes archive = release.archive_of(TestBundle::standard("0.1.1"));
    // The running program is 0.1.1 with build 485-1, as the log line further down shows, so this
    // release equals it in both version and build.
    release.publish("0.1.1", archive, ManifestOptions().with_build_id("485-1"));
    run(AutoUpdateAction::Check);
    EXPECT_EQ(status(), AutoUpdateStatus::idle());
    // No candidate may be kept, since an install needs one and would otherwise have something to
    // fetch.
    EXPECT_FALSE(updater().candidate);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "auto-update");
    EXPECT_EQ(toasts[0].title, "You're up to date");
    EXPECT_EQ(toasts[0].description, "No new updates available");
    EXPECT_TRUE(toasts[0].actions.empty());
    EXPECT_TRUE(log.contains("no newer version available"));

    // The same version rebuilt is offered.
    release.publish("0.1.1", archive, ManifestOptions().with_build_id("485-2"));
    // A check that ended in idle leaves the updater ready for another one, without a new start.
    run(AutoUpdateAction::Check);
    EXPECT_EQ(status(), AutoUpdateStatus::available("0.1.1"));
    EXPECT_TRUE(log.contains("update available: version 0.1.1 (current 0.1.1), build 485-1 -> 485-2"));
}

// A failed check the user asked for: the message with its causes, and the general toast.
struct CheckFailure {
    // Names the case in the trace when an expectation in the shared loop fails.
    const char* label;
    // Sets up the server just before the check. The server lives through all the cases, so a
    // callback has to replace whatever the earlier ones left there and matters to it.
    std::function<void(ReleaseFixture&)> publish;
    std::string message;  // the start of the Failed message; {base} stands for the server's address
    // Shows how far the check got: the signature is requested only after the manifest has arrived
    // whole, and the manifest's contents are judged after that.
    bool signature_fetched = false;
};

TEST_F(UpdaterTest, EveryFailedCheckIsReportedWithItsCause) {
    const Bytes archive = release.archive_of(TestBundle::standard("0.2.0"));
    // The cases follow the stages of a check: the release description, the manifest download, the
    // signature, then the signed contents. Later cases publish a complete release first and then
    // break one thing, so that nothing earlier can fail in its place.
    const std::vector<CheckFailure> cases = {
        {"release endpoint fails",
         [](ReleaseFixture& r) {
             r.server.serve("/releases/latest", [](const PeerRequest&) {
                 return PeerAction{http_testing::plain_reply(500, "Internal Server Error", ""), {}};
             });
         },
         "release API returned 500 for {base}/releases/latest"},
        {"release description is not JSON",
         [](ReleaseFixture& r) { r.server.serve_bytes("/releases/latest", "<html>"); },
         "failed to parse release JSON: parse error at line 1, column 1"},
        {"asset without an address",
         [](ReleaseFixture& r) {
             r.server.serve_bytes("/releases/latest", R"({"assets":[{"name":"update-manifest.json"}]})");
         },
         "failed to parse release JSON: field `assets`: missing field `browser_download_url`"},
        {"release without a manifest",
         [&](ReleaseFixture& r) {
             r.publish("0.2.0", archive);
             // This replaces the description that publish has just set with one that lists the
             // signature alone, so the check has no address from which to fetch a manifest.
             r.server.serve_bytes("/releases/latest", R"({"assets":[{"name":"update-manifest.sig",)"
                                                      R"("browser_download_url":")" +
                                                          r.server.url("/assets/update-manifest.sig") + "\"}]}");
         },
         "release is missing update-manifest.json"},
        {"manifest not found",
         [&](ReleaseFixture& r) {
             r.publish("0.2.0", archive);
             r.server.serve("/assets/update-manifest.json", [](const PeerRequest&) {
                 return PeerAction{http_testing::plain_reply(404, "Not Found", ""), {}};
             });
         },
         "update-manifest.json returned 404 for {base}/assets/update-manifest.json"},
        {"manifest signed by another key",
         [&](ReleaseFixture& r) {
             const SigningKey stranger;
             // The stranger signs the very bytes that are published, so the signature is well
             // formed and only the key is wrong.
             r.publish("0.2.0", archive, {}, stranger.signature_file(bytes_of(r.manifest("0.2.0", archive))));
         },
         "update manifest signature verification failed: signature does not match", true},
        {"signature that is not base64", [&](ReleaseFixture& r) { r.publish("0.2.0", archive, {}, "not base64!"); },
         "update-manifest.sig is not valid base64", true},
        {"manifest too large",
         [&](ReleaseFixture& r) {
             r.publish("0.2.0", archive);
             // The limit is 1 << 20, or 1048576 bytes, and this body has 1048577. The check stops
             // at the size, so it neither asks for the signature nor parses the blanks.
             r.server.serve_bytes("/assets/update-manifest.json", std::string((1 << 20) + 1, ' '));
         },
         "update-manifest.json from {base}/assets/update-manifest.json is larger than 1048576 bytes"},
        {"version that is not a version", [&](ReleaseFixture& r) { r.publish("v0.2.0", archive); },
         "invalid manifest version: v0.2.0: unexpected character 'v' while parsing major version number", true},
        {"newer release without this platform",
         [&](ReleaseFixture& r) { r.publish("0.2.0", archive, ManifestOptions().with_platform("darwin-x64")); },
         "manifest is missing platform 'linux-x64'", true},
    };
    start();
    // From the second case on, the updater is still Failed from the one before, so this also shows
    // that a failure does not block the next check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this the count of one toast below would include those of earlier cases.
        toasts.clear();
        c.publish(release);
        // The server counts over its whole life, so only the difference across this check tells
        // whether the signature was fetched.
        const auto signatures = release.server.count("/assets/update-manifest.sig");
        run(AutoUpdateAction::Check);
        ASSERT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
        EXPECT_EQ(release.server.count("/assets/update-manifest.sig") - signatures, c.signature_fetched ? 1u : 0u);
        std::string expected = c.message;
        // The address is known only at run time, because each server has its own. The placeholder
        // is 6 characters long and occurs at most once in a message, so one replacement is enough.
        if (const auto at = expected.find("{base}"); at != std::string::npos) {
            expected.replace(at, 6, release.server.base());
        }
        // Only the start is compared, which leaves room for further detail after the expected
        // text.
        EXPECT_TRUE(status().payload.starts_with(expected)) << status().payload;
        EXPECT_FALSE(updater().candidate);
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].kind, services::toasts::ToastKind::Error);
        EXPECT_EQ(toasts[0].title, "Update check failed");
        // The toast has the same wording for every cause, even a bad signature; the precise reason
        // is found in the status.
        EXPECT_EQ(toasts[0].description, "Could not reach the update server");
    }
}

TEST_F(UpdaterTest, ABuildWithoutAKeyRefusesEveryReleaseAfterFetchingIt) {
    auto settings = release.settings();
    // Cleared before start, so that the updater never has a key to check the manifest with.
    settings.update_public_key_pem.clear();
    start(settings);
    release.publish("0.2.0", release.archive_of(TestBundle::standard("0.2.0")));
    run(AutoUpdateAction::Check);
    EXPECT_EQ(status(), AutoUpdateStatus::failed("this build does not embed QUORVANE_UPDATE_PUBLIC_KEY_PEM"));
    // The missing key is noticed only once both files are there: each is requested exactly once,
    // and then the release is refused.
    EXPECT_EQ(release.server.count("/assets/update-manifest.json"), 1u);
    EXPECT_EQ(release.server.count("/assets/update-manifest.sig"), 1u);
}

TEST_F(UpdaterTest, BackgroundChecksFailSilentlyAndFindQuietly) {
    LogCapture log;
    // The preference and the failing server must be in place before start, because the first
    // automatic check runs at launch.
    automatic_checks = true;
    release.server.serve("/releases/latest", [](const PeerRequest&) {
        return PeerAction{http_testing::plain_reply(503, "Service Unavailable", ""), {}};
    });
    start();
    // A failed background check returns to idle and not to Failed, so the only trace is the log
    // line expected below.
    EXPECT_EQ(status(), AutoUpdateStatus::idle());
    EXPECT_FALSE(updater().user_initiated);
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(log.contains("WARN  quorvane::services::auto_update] check failed: release API returned 503 for "));

    release.publish("0.2.0", release.archive_of(TestBundle::standard("0.2.0")));
    // One full interval brings the next cycle, which shows that the earlier failure did not stop
    // the polling.
    test.advance_clock(services::auto_update::kPollInterval);
    EXPECT_EQ(status(), AutoUpdateStatus::available("0.2.0"));
    EXPECT_TRUE(toasts.empty()) << "a background check shows nothing";
}

TEST_F(UpdaterTest, PollsHourlyWhileThePreferenceAllowsIt) {
    automatic_checks = true;
    // The release has the running version and names no build, so no check finds an update and the
    // polling goes on.
    release.publish("0.1.1", release.archive_of(TestBundle::standard("0.1.1")));
    const auto checks = [&] { return release.server.count("/releases/latest"); };
    start();
    EXPECT_EQ(checks(), 1u) << "the first cycle runs at launch";
    // One second short of the interval must not be enough; the second added next completes it
    // exactly.
    test.advance_clock(services::auto_update::kPollInterval - std::chrono::seconds(1));
    EXPECT_EQ(checks(), 1u);
    test.advance_clock(std::chrono::seconds(1));
    EXPECT_EQ(checks(), 2u);

    automatic_checks = false;
    // The timer goes on while the preference is off: the cycle comes round but sends no request.
    test.advance_clock(services::auto_update::kPollInterval);
    EXPECT_EQ(checks(), 2u);
    // Switching it on waits for the next cycle.
    automatic_checks = true;
    // This runs what is ready without moving the clock, so a check triggered by the switch itself
    // would show up here.
    test.run_until_parked();
    EXPECT_EQ(checks(), 2u);
    test.advance_clock(services::auto_update::kPollInterval);
    EXPECT_EQ(checks(), 3u);
    EXPECT_TRUE(toasts.empty());

    // While an update is available, cycles make no request.
    release.publish("0.2.0", release.archive_of(TestBundle::standard("0.2.0")));
    test.advance_clock(services::auto_update::kPollInterval);
    ASSERT_EQ(status(), AutoUpdateStatus::available("0.2.0"));
    test.advance_clock(services::auto_update::kPollInterval * 3);
    // The fourth request is the one that found 0.2.0. The three intervals after it add none,
    // because the known update ends each cycle early.
    EXPECT_EQ(checks(), 4u);
}

TEST_F(UpdaterTest, NoAutomaticCheckRunsBeforeThePreferenceIsKnown) {
    release.publish("0.1.1", release.archive_of(TestBundle::standard("0.1.1")));
    const auto checks = [&] { return release.server.count("/releases/latest"); };
    // An empty optional means that the choice is not known yet, which is different from false:
    // cycles skipped in this state are remembered, while those skipped under false are not.
    automatic_checks = std::nullopt;
    start();
    // The cycle at launch and two more pass here, and still they leave at most one check to catch
    // up on.
    test.advance_clock(services::auto_update::kPollInterval * 2);
    EXPECT_EQ(checks(), 0u) << "no check while the stored choice is locked away";

    // An unlock that finds it off checks nothing, and later cycles follow it.
    automatic_checks = false;
    // Learning that the choice is off drops the remembered check, so neither this call nor the
    // next cycle sends a request.
    services::auto_update::preference_changed(app());
    test.advance_clock(services::auto_update::kPollInterval);
    EXPECT_EQ(checks(), 0u);

    // Locked again, then unlocked with it on: the skipped check runs at once, and only once.
    automatic_checks = std::nullopt;
    // One cycle has to pass while the choice is unknown, since it is the skipped cycle that makes
    // the next change of preference run a check.
    test.advance_clock(services::auto_update::kPollInterval);
    automatic_checks = true;
    services::auto_update::preference_changed(app());
    test.run_until_parked();
    EXPECT_EQ(checks(), 1u);
    // The skipped check has been made up for by now, so a second notice with the same preference
    // finds nothing to do.
    services::auto_update::preference_changed(app());
    test.run_until_parked();
    EXPECT_EQ(checks(), 1u);
    test.advance_clock(services::auto_update::kPollInterval);
    // Catching up does not replace the regular polling, which brings its next check with the
    // following interval.
    EXPECT_EQ(checks(), 2u);
}

TEST_F(UpdaterTest, AskingAgainWhileAnUpdateIsKnownOnlyRemindsOfIt) {
    start();
    publish_and_find();
    // Finding the update has already made requests, so the total is noted here and must not grow.
    const auto requests = release.server.requests().size();
    run(AutoUpdateAction::Check);
    EXPECT_EQ(release.server.requests().size(), requests);
    EXPECT_EQ(status(), AutoUpdateStatus::available("0.2.0"));
    // The first toast comes from finding the update and the second is the reminder.
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].title, "Update available");
}

TEST_F(UpdaterTest, RequestsWhileBusyAreIgnored) {
    start();
    release.publish("0.2.0", release.archive_of(TestBundle::standard("0.2.0")));
    // run_action is called directly and the executor is not run in between, so the calls that
    // follow meet an updater that is still checking. The status must therefore change at once
    // inside the call, before any reply arrives.
    services::auto_update::run_action(AutoUpdateAction::Check, app());
    EXPECT_EQ(status(), AutoUpdateStatus::checking());
    EXPECT_TRUE(updater().user_initiated);
    services::auto_update::run_action(AutoUpdateAction::Check, app());
    // Retry is refused like Check while a check is under way, so the count below stays at one
    // request.
    services::auto_update::run_action(AutoUpdateAction::Retry, app());
    test.run_until_parked();
    EXPECT_EQ(release.server.count("/releases/latest"), 1u);

    services::auto_update::run_action(AutoUpdateAction::Install, app());
    // Install also changes the status at once. Were that left to the asynchronous part, the second
    // Install could start another download of the same archive.
    EXPECT_EQ(status(), AutoUpdateStatus::downloading("0.2.0"));
    services::auto_update::run_action(AutoUpdateAction::Install, app());
    services::auto_update::run_action(AutoUpdateAction::Check, app());
    test.run_until_parked();
    // One archive request and still one release request prove that both extra calls were dropped
    // and not queued for later.
    EXPECT_EQ(release.server.count(ReleaseFixture::archive_path("0.2.0")), 1u);
    EXPECT_EQ(release.server.count("/releases/latest"), 1u);
    EXPECT_EQ(status(), AutoUpdateStatus::ready_to_restart("0.2.0"));
}

TEST_F(UpdaterTest, RetryOnTheErrorToastChecksAgainAfterAFailedCheck) {
    start();
    run(AutoUpdateAction::Check);  // nothing published: 404
    ASSERT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
    ASSERT_EQ(toasts.size(), 1u);
    // The action is copied out of the toast, because running it leads to another toast, and adding
    // that one may move the stored elements.
    const auto retry = toasts[0].actions.at(0);
    EXPECT_EQ(retry.label, "Retry");
    EXPECT_EQ(retry.variant, 0);

    release.publish("0.2.0", release.archive_of(TestBundle::standard("0.2.0")));
    // The button's callback needs nothing but the app, so it must find out from the updater's
    // state what failed and what to repeat.
    retry.run(app());
    test.run_until_parked();
    EXPECT_EQ(status(), AutoUpdateStatus::available("0.2.0"));
    // One request belongs to the failed check and one to the retry.
    EXPECT_EQ(release.server.count("/releases/latest"), 2u);
    EXPECT_EQ(toasts.back().title, "Update available") << "the outcome replaces the error toast";
}

TEST_F(UpdaterTest, ActionsWithoutAnUpdaterOrACandidateDoNothing) {
    // The updater is created by start, so before it these calls find none and must return without
    // a crash or a request.
    services::auto_update::run_action(AutoUpdateAction::Check, app());
    services::auto_update::run_action(AutoUpdateAction::Install, app());
    test.run_until_parked();
    EXPECT_TRUE(release.server.requests().empty());

    start();
    run(AutoUpdateAction::None);
    // The updater exists now but has found nothing, so there is no candidate to install and the
    // status stays idle.
    run(AutoUpdateAction::Install);
    EXPECT_EQ(status(), AutoUpdateStatus::idle());
    EXPECT_TRUE(dismissed.empty());
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(release.server.requests().empty());
}

TEST_F(UpdaterTest, InstallFailsWhenTheProgramDoesNotRunFromABundle) {
    start();
    publish_and_find();
    // Removed after the update was found, so the check succeeds and the missing bundle is met only
    // by the install.
    app().remove_global<services::auto_update::RunningBundle>();
    run(AutoUpdateAction::Install);
    EXPECT_EQ(status(), AutoUpdateStatus::failed(
                            "failed to resolve running app bundle path: the program was not started from an installed "
                            "bundle"));
    // A failed install has a title of its own, different from that of a failed check, though both
    // end in the Failed status.
    EXPECT_EQ(toasts.back().title, "Update install failed");
}

TEST_F(UpdaterTest, DevelopmentBuildsFakeAReleaseAndAnInstall) {
    ::setenv("QUORVANE_MOCK_UPDATE", "9.9.9", 1);
    ::setenv("QUORVANE_MOCK_RELEASE_URL", "https://example.invalid/notes", 1);
    start();
    run(AutoUpdateAction::Check);
    EXPECT_EQ(status(), AutoUpdateStatus::available("9.9.9"));
    // The candidate is dereferenced below, so its absence has to end the test here.
    ASSERT_TRUE(updater().candidate);
    EXPECT_TRUE(updater().candidate->mock);
    EXPECT_EQ(updater().candidate->url, "mock://quorvane-mock.tar.gz");
    EXPECT_EQ(updater().candidate->release_url, "https://example.invalid/notes");
    EXPECT_EQ(toasts.back().description, "Version 9.9.9 is ready in Settings or the title bar");

    // Without the install switch the mock file goes to the real installation, which refuses it.
    run(AutoUpdateAction::Install);
    ASSERT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
    EXPECT_TRUE(status().payload.starts_with("failed to extract update archive")) << status().payload;

    const auto before = snapshot(installed());
    ::setenv("QUORVANE_MOCK_INSTALL", "", 1);
    // After a failed install Retry repeats the install and not the check: it goes straight to
    // ready_to_restart with the candidate that was kept.
    run(AutoUpdateAction::Retry);
    EXPECT_EQ(status(), AutoUpdateStatus::ready_to_restart("9.9.9"));
    // The mock install only reports success, so the bundle on disk has to be the same as before.
    EXPECT_EQ(snapshot(installed()), before);
    EXPECT_EQ(toasts.back().title, "Updated to version: 9.9.9");
    EXPECT_TRUE(release.server.requests().empty()) << "no request in the whole mock flow";
}

TEST_F(UpdaterTest, DevelopmentBuildsAskTheReleaseServerTheEnvironmentNames) {
    // The API base (the client's) has no release; the other server has one, signed with the same keys.
    ReleaseFixture other;
    // The keys are replaced before publish, which signs with them. The updater trusts the keys in
    // the settings of release, so a manifest signed with others would fail and hide which server
    // was asked.
    other.update_key = release.update_key;
    other.publisher_key = release.publisher_key;
    other.publish("0.3.0", other.archive_of(TestBundle::standard("0.3.0")));
    ::setenv("QUORVANE_RELEASE_BASE_URL", other.server.base().c_str(), 1);
    start();
    run(AutoUpdateAction::Check);
    EXPECT_EQ(status(), AutoUpdateStatus::available("0.3.0")) << status().payload;
    EXPECT_EQ(other.server.count("/releases/latest"), 1u);
    // The environment variable replaces the API base for the release check and is not tried in
    // addition to it, so the usual server sees no request.
    EXPECT_TRUE(release.server.requests().empty());
}

TEST_F(UpdaterTest, ReleaseBuildsIgnoreTheDevelopmentSwitches) {
    ::setenv("QUORVANE_MOCK_UPDATE", "9.9.9", 1);
    ::setenv("QUORVANE_MOCK_INSTALL", "1", 1);
    ReleaseServer elsewhere;
    ::setenv("QUORVANE_RELEASE_BASE_URL", elsewhere.base().c_str(), 1);
    auto settings = release.settings();
    // This one setting decides that the three variables set above are ignored.
    settings.development_build = false;
    start(settings);
    run(AutoUpdateAction::Check);
    // Nothing is published on the usual server, so its 404 is the proof that it was asked: the
    // mock would have offered 9.9.9, and the other server's address would appear in the message.
    EXPECT_EQ(status(),
              AutoUpdateStatus::failed("release API returned 404 for " + release.server.base() + "/releases/latest"));
    EXPECT_TRUE(elsewhere.requests().empty());

    // The install switch changes nothing either: the archive is really unpacked (and this one is not one).
    const fs::path archive = root() / "fake.tar.gz";
    std::ofstream(archive) << "mock-update";
    auto installed_mock =
        services::auto_update::install_on_current_platform(archive, installed(), settings.publisher, "9.9.9", false);
    ASSERT_FALSE(installed_mock);
    // The archive is plain text, so only an attempt to unpack it can give this error; a faked
    // install would have succeeded.
    EXPECT_EQ(installed_mock.error().message(), "failed to extract update archive");
}

TEST_F(UpdaterTest, RestartQuitsOnlyWhenTheNewProgramCanBeStarted) {
    start();
    // A bundle path at which no program exists, so the helper for the relaunch cannot be started.
    // Quitting all the same would leave the user with no running program.
    app().set_global(services::auto_update::RunningBundle{root() / "nowhere"});
    run(AutoUpdateAction::Restart);
    EXPECT_FALSE(test.quit_requested());

    app().set_global(services::auto_update::RunningBundle{installed()});
    // Restart works from the bundle path alone here: no update has been found or installed in this
    // test.
    run(AutoUpdateAction::Restart);
    EXPECT_TRUE(test.quit_requested());
}

}  // namespace
}  // namespace quorvane::auto_update_testing
