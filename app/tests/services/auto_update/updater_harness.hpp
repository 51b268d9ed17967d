#pragma once
// The updater in a test application, talking to a release server on loopback, with a bundle "installed" in a
// temporary directory, the toasts it shows recorded, and its log readable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "release_fixture.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::auto_update_testing {

namespace fs = std::filesystem;
using quorvane_testing::LogCapture;
using services::auto_update::AutoUpdateAction;
using services::auto_update::AutoUpdater;
using services::auto_update::AutoUpdateStatus;

// Every path below `root` with its kind and contents ("f:<bytes>", "l:<target>", "d"), to compare a tree before and
// after.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = it->path().lexically_relative(root).generic_string();
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out[relative] = "l:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            out[relative] = "d";
        } else {
            out[relative] = "f:" + quorvane_testing::read_file(it->path());
        }
    }
    return out;
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-update-test-");
        ASSERT_TRUE(dir);
        root_ = std::move(*dir);
        installed_ = root_->path() / "apps" / "quorvane";
        // The updater's working directories go here, where the test can see what is left of them.
        fs::create_directories(temporary());
        const char* previous = std::getenv("TMPDIR");
        previous_tmpdir_ = previous == nullptr ? std::nullopt : std::optional<std::string>(previous);
        ::setenv("TMPDIR", temporary().c_str(), 1);
        const TestBundle old = TestBundle::standard("0.1.1");
        TestBundle with_extra = old;
        with_extra.files["resources/old-only.txt"] = {"from 0.1.1", 0644};
        const std::string list = with_extra.file_list(release.publisher_id);
        with_extra.write_to(installed_, list, release.publisher_key.signature_file(bytes_of(list)));

        auto client = shared::http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", release.server.base());
        ASSERT_TRUE(client);
        app().set_global(shared::http_client::HttpClientHandle{*client});
        app().set_global(services::toasts::ToastLayer{
            [this](ui::App&, services::toasts::AppToast toast) { toasts.push_back(std::move(toast)); },
            [this](ui::App&, std::string_view id) { dismissed.emplace_back(id); }});
        app().set_global(services::auto_update::AutoUpdatePreference{[this](ui::App&) { return automatic_checks; }});
        app().set_global(services::auto_update::RunningBundle{installed_});
    }

    void TearDown() override {
        for (const char* name : {"QUORVANE_MOCK_UPDATE", "QUORVANE_MOCK_RELEASE_URL", "QUORVANE_MOCK_INSTALL",
                                 "QUORVANE_RELEASE_BASE_URL"}) {
            ::unsetenv(name);
        }
        if (previous_tmpdir_) {
            ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    fs::path temporary() const { return root_->path() / "tmp"; }
    // The names in the temporary directory that start with `prefix`.
    std::vector<std::string> left_in_temporary(std::string_view prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temporary())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        return names;
    }

    ui::App& app() { return test.app(); }

    // Installs the updater; its first polling cycle runs (a check only while `automatic_checks` is on).
    void start(std::optional<services::auto_update::UpdaterSettings> settings = std::nullopt) {
        entity_ = services::auto_update::install_auto_updater(app(), settings.value_or(release.settings()));
        test.run_until_parked();
    }

    void run(AutoUpdateAction action) {
        services::auto_update::run_action(action, app());
        test.run_until_parked();
    }

    const AutoUpdater& updater() const { return entity_.read(); }
    const AutoUpdateStatus& status() const { return updater().status; }
    const fs::path& installed() const { return installed_; }
    const fs::path& root() const { return root_->path(); }

    // Publishes the standard bundle of `version`, checks and expects it to be offered.
    void publish_and_find(std::string_view version = "0.2.0") {
        release.publish(version, release.archive_of(TestBundle::standard(std::string(version))));
        run(AutoUpdateAction::Check);
        ASSERT_EQ(status(), AutoUpdateStatus::available(std::string(version))) << status().payload;
    }

    std::vector<services::toasts::AppToast> toasts;
    std::vector<std::string> dismissed;
    // The preference `allowAutoUpdates`; nothing while it is not known (no vault read yet).
    std::optional<bool> automatic_checks = false;
    ReleaseFixture release;
    ui::TestApp test;

private:
    std::optional<quorvane_testing::TempDir> root_;
    std::optional<std::string> previous_tmpdir_;
    fs::path installed_;
    ui::Entity<AutoUpdater> entity_;
};

}  // namespace quorvane::auto_update_testing
