// The updater end to end: the real program (a development build that embeds update and publisher keys made for
// this journey) runs from a temporary installed bundle under Xvfb, driven through the automation socket, with the
// stand-in account server as its API and an in-test release server, named by the development-only
// QUORVANE_RELEASE_BASE_URL. At start the latest release is the running version: nothing is offered. Then a newer
// signed release appears; the settings' "Check for updates" finds it, the version row and the title bar's update
// button offer it, and accepting it downloads, verifies and swaps the new bundle into the installed one, after
// which both offer the restart. The restart itself is not taken. The toast a check raises is drawn over the open
// settings and takes a click there; a second device on a desktop that prefers dark raises it again from the command
// palette. The settings with that toast are compared with committed pictures, light and dark, at 1280 x 800.
// Scenes: nothing-offered-at-start, check-finds-release, second-device-dark, update-installed.
//
//     quorvane_update_journey PATH/TO/quorvane_update_journey_program KEY_DIR REFERENCE_DIR [--scene NAME |
//                             --list-scenes]
//
// KEY_DIR holds update.pem and publisher.pem, the private halves of the keys the program embeds.
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journey_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "release_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_journeys;
using quorvane::auto_update_testing::ReleaseFixture;
using quorvane::auto_update_testing::SigningKey;
using quorvane::auto_update_testing::TestBundle;

constexpr const char* kRunningVersion = "0.1.1";
constexpr const char* kNewVersion = "0.2.0";
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kAvailableToast = "Update available";

// Waits until the settings are drawn with a toast holding `text`; its own id, or none (and a failed check).
std::optional<std::string> wait_for_toast_over_settings(AutomatedProgram& program, const std::string& text) {
    std::optional<std::string> toast;
    quorvane_journeys::wait_until(program, "a toast \"" + text + "\" over the settings",
                                  [&](const std::vector<json>& all) {
                                      toast = toast_holding(all, text);
                                      return toast && quorvane_journeys::text_of(program, "settings-view").has_value();
                                  });
    return toast;
}

// Compares the window with the picture `name` while the pointer rests on `toast`: a toast under the pointer stays
// (its timer waits). Nothing is left out of the comparison: the account card's creation day is a fixed one.
void toast_picture(Journey& journey, AutomatedProgram& program, const std::string& toast, const std::string& name) {
    program.ask({{"cmd", "move"}, {"id", toast}});
    quorvane_journeys::compare_screen(program, journey.root, journey.references + "/" + name + ".png",
                                      journey.tolerance);
}

// An installed bundle under `root` holding `program` as bin/quorvane (a hard link where the file system allows,
// else a copy) and a file list, as an installation leaves it; its path.
fs::path install_bundle(const fs::path& root, const fs::path& program) {
    const fs::path bundle = root / "installed" / "quorvane";
    fs::create_directories(bundle / "bin");
    std::error_code linked;
    fs::create_hard_link(program, bundle / "bin" / "quorvane", linked);
    if (linked) fs::copy_file(program, bundle / "bin" / "quorvane");
    quorvane_testing::write_file(bundle / "files.json", "{}\n");
    return bundle;
}

// The journey's story, a member a scene. The release server, its signing keys and the installed bundle are made once
// by the first scene that needs them: the program that runs is the build's, installed into a bundle in the journey's
// home, so that an update can replace it there. A scene that does not find the state the scene before left makes it
// with the steps that lead there.
class UpdateStory {
public:
    explicit UpdateStory(JourneyMain& setup) : setup_(setup), journey_(setup.journey) {}

    void nothing_offered_at_start();
    void check_finds_release();
    void second_device_dark();
    void update_installed();

private:
    void installed();
    bool nothing_offered();
    bool release_found();

    JourneyMain& setup_;
    Journey& journey_;
    Stage stage_;
    std::unique_ptr<ReleaseFixture> release_;
    fs::path built_, bundle_;
    std::uintmax_t built_size_ = 0;
};

void UpdateStory::installed() {
    if (release_) return;
    built_ = setup_.arguments()[0];
    const fs::path keys = setup_.arguments()[1];
    release_ = std::make_unique<ReleaseFixture>();
    release_->update_key = SigningKey::from_private_pem(quorvane_testing::read_file(keys / "update.pem"));
    release_->publisher_key = SigningKey::from_private_pem(quorvane_testing::read_file(keys / "publisher.pem"));
    // At first the latest release is the running version: nothing to offer.
    release_->publish(kRunningVersion, release_->archive_of(TestBundle::standard(kRunningVersion)));
    bundle_ = install_bundle(journey_.root, built_);
    built_size_ = fs::file_size(built_);
    journey_.program = QString::fromStdString((bundle_ / "bin" / "quorvane").string());
    journey_.environment.insert("QUORVANE_RELEASE_BASE_URL", QString::fromStdString(release_->server.base()));
}

// Signed up, then started again with the account dated as on every run (the server stamps the day of the run and the
// settings' account card shows it). Each start checks for an update once. The check at start found only the running
// version: the title bar offers nothing, the settings offer a check; they are left open.
bool UpdateStory::nothing_offered() {
    installed();
    {
        auto first = journey_.start();
        if (!first || !wait_for(*first, "signin-screen") ||
            !quorvane_journeys::sign_up(*first, "ada_lovelace", kPassword))
            return false;
        quorvane_journeys::wait_until(*first, "the first start's check is done", [&](const std::vector<json>&) {
            return release_->server.count("/assets/update-manifest.sig") >= 1;
        });
    }
    quorvane_journeys::fix_account_dates(journey_.data());
    stage_.program = quorvane_journeys::unlock(journey_, "ada_lovelace", kPassword);
    if (!stage_.program) return false;
    AutomatedProgram& program = *stage_;
    quorvane_journeys::wait_until(program, "the start's check is done", [&](const std::vector<json>&) {
        return release_->server.count("/assets/update-manifest.sig") >= 2;
    });
    quorvane_journeys::choose_from_menu(program, "account-menu-trigger", "Settings");
    if (!wait_for_text(program, "version-update", "Check for updates")) return false;
    check(contains(text_of(program, "version-text"), std::string("v") + kRunningVersion),
          "the running version is shown");
    click(program, "settings-close");
    wait_for(program, "vault-view");
    quorvane_journeys::wait_until(program, "the settings close", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["id"].get<std::string>().ends_with("settings-close")) return false;
        }
        return true;
    });
    check(!text_of(program, "titlebar-update").has_value(), "the title bar offers no update");
    quorvane_journeys::choose_from_menu(program, "account-menu-trigger", "Settings");
    return wait_for(program, "version-update");
}

// A newer release appears; "Check for updates" finds it, and the row then offers it. The check the user asked for
// says so in a toast, drawn over the settings and reached by a click there.
bool UpdateStory::release_found() {
    AutomatedProgram& program = *stage_;
    release_->publish(kNewVersion, release_->archive_of(TestBundle::standard(kNewVersion)));
    click(program, "version-update");
    wait_for_text(program, "version-update", std::string("Update to v") + kNewVersion);
    if (const auto toast = wait_for_toast_over_settings(program, kAvailableToast)) {
        check(contains(text_of(program, *toast),
                       std::string("Version ") + kNewVersion + " is ready in Settings or the title bar"),
              "the toast names the version");
        toast_picture(journey_, program, *toast, "settings-update-toast-light");
        click(program, "toast-close");
        quorvane_journeys::wait_until(
            program, "the toast's close button dismisses it over the settings",
            [](const std::vector<json>& all) { return !toast_holding(all, kAvailableToast).has_value(); });
    }
    check(release_->server.count("/releases/latest") == 3, "one check at each of the two starts, one asked for");
    return true;
}

// From a new home.
void UpdateStory::nothing_offered_at_start() {
    if (nothing_offered()) stage_.leave("nothing offered, the settings open");
}

void UpdateStory::check_finds_release() {
    if (!stage_.from("nothing offered, the settings open", [this] { return nothing_offered(); })) return;
    if (release_found()) stage_.leave("the release offered, the settings open");
}

// A second device of the account on a desktop that prefers dark: its check at start finds the release without a
// toast; the palette's check then reminds of it with the same toast over the settings. The first device stays as it
// was.
void UpdateStory::second_device_dark() {
    if (!stage_.from("the release offered, the settings open", [this] { return nothing_offered() && release_found(); }))
        return;
    DarkDesktop desktop;
    if (desktop.ready()) {
        Journey dark = desktop.apply(journey_.elsewhere(journey_.root / "dark"));
        dark.environment.insert("QUORVANE_RELEASE_BASE_URL", QString::fromStdString(release_->server.base()));
        // Signed in, then started again with the account dated as on every run (as the first device).
        bool signed_in = false;
        {
            auto first = dark.start();
            signed_in = first && wait_for(*first, "signin-screen") &&
                        quorvane_journeys::sign_in(*first, "ada_lovelace", kPassword);
        }
        quorvane_journeys::fix_account_dates(dark.data());
        auto second = signed_in ? quorvane_journeys::unlock(dark, "ada_lovelace", kPassword) : nullptr;
        if (second && quorvane_journeys::choose_from_menu(*second, "account-menu-trigger", "Settings") &&
            wait_for_text(*second, "version-update", std::string("Update to v") + kNewVersion)) {
            check(!toast_holding(quorvane_journeys::elements(*second), kAvailableToast).has_value(),
                  "the check at start shows no toast");
            quorvane_journeys::keys(*second, "ctrl-shift-p");
            quorvane_journeys::wait_until(*second, "the palette opens over the settings",
                                          [](const std::vector<json>& all) {
                                              for (const json& e : all) {
                                                  if (e["text"] == "Check for Updates...") return true;
                                              }
                                              return false;
                                          });
            quorvane_journeys::type(*second, "Check for Updates");
            quorvane_journeys::keys(*second, "enter");
            if (const auto toast = wait_for_toast_over_settings(*second, kAvailableToast)) {
                quorvane_journeys::wait_until(*second, "the palette closes", [](const std::vector<json>& all) {
                    for (const json& e : all) {
                        if (e["text"] == "Check for Updates...") return false;
                    }
                    return true;
                });
                toast_picture(dark, *second, *toast, "settings-update-toast-dark");
            }
        }
    }
    stage_.leave("the release offered, the settings open");
}

// Back in the vault the title bar offers it; accepted there, it is downloaded, verified and swapped in, and the title
// bar then offers the restart, as the settings' row does.
void UpdateStory::update_installed() {
    if (!stage_.from("the release offered, the settings open", [this] { return nothing_offered() && release_found(); }))
        return;
    AutomatedProgram& program = *stage_;
    click(program, "settings-close");
    if (wait_for_text(program, "titlebar-update", "Update available")) {
        click(program, "titlebar-update");
        wait_for_text(program, "titlebar-update", "Restart to update", std::chrono::seconds(120));
    }
    check(release_->server.count(ReleaseFixture::archive_path(kNewVersion)) == 1, "the archive was downloaded once");
    if (quorvane_journeys::choose_from_menu(program, "account-menu-trigger", "Settings"))
        wait_for_text(program, "version-update", "Restart to update");

    // The installed bundle is now the release's: its program and resources, its signed file list.
    check(quorvane_testing::read_file(bundle_ / "bin" / "quorvane") == quorvane::auto_update_testing::x86_64_program(),
          "bin/quorvane is the release's program");
    check(fs::exists(bundle_ / "resources" / "readme.txt"), "the release's resources are installed");
    check(fs::exists(bundle_ / "files.sig"), "the release's signed file list is installed");
    check(quorvane_testing::read_file(bundle_ / "files.json") != "{}\n", "the old file list is gone");
    // The old tree was exchanged, never written into: the program it shares its file with is whole.
    check(fs::file_size(built_) == built_size_, "the build's program is untouched");
}

}  // namespace

int main(int argc, char** argv) {
    // The pictures folder comes last, after the signing keys' folder.
    JourneyMain setup(argc, argv, "PATH/TO/quorvane_update_journey_program KEY_DIR REFERENCE_DIR", 3);
    if (setup.failed()) return *setup.failed();
    UpdateStory story(setup);
    return setup.run({
        {"nothing-offered-at-start", [&] { story.nothing_offered_at_start(); }},
        {"check-finds-release", [&] { story.check_finds_release(); }},
        {"second-device-dark", [&] { story.second_device_dark(); }},
        {"update-installed", [&] { story.update_installed(); }},
    });
}
