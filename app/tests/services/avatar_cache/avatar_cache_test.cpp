/*
 * Checks how an avatar value becomes a file name, colour, initial and URL, then exercises
 * downloading and replacing cached pictures against a local account server. The fixture points
 * XDG_DATA_HOME at a temporary directory and installs a real network client as the application's
 * global, so the code under test finds both in its usual places. Downloads run as application
 * tasks: a test triggers one, runs the application until parked, and then looks at the disk, the
 * server's request list or the captured log.
 */
#include "quorvane/services/avatar_cache/avatar_cache.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "quorvane_testing/scoped_env.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::services::avatar_cache {
namespace {

TEST(AvatarTexts, FileNameColourAndInitial) {
    // The name is the SHA-256 of the value in lower-case hex plus ".png", so its length and
    // characters do not depend on what the value contains.
    EXPECT_EQ(avatar_filename("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.png");

    // Every entry set here is a different colour, so a name mapped to the wrong entry cannot pass
    // by accident.
    theme::ThemePalette palette;
    palette.red = ui::Rgba{1, 0, 0, 1};
    palette.green = ui::Rgba{0, 1, 0, 1};
    palette.yellow = ui::Rgba{1, 1, 0, 1};
    palette.blue = ui::Rgba{0, 0, 1, 1};
    palette.magenta = ui::Rgba{1, 0, 1, 1};
    palette.cyan = ui::Rgba{0, 1, 1, 1};
    // Names match exactly, including case: "Red", "purple" and the empty name all fall back to
    // blue.
    const std::vector<std::pair<std::string, ui::Rgba>> colours = {
        {"red", palette.red},         {"green", palette.green}, {"yellow", palette.yellow},
        {"magenta", palette.magenta}, {"cyan", palette.cyan},   {"blue", palette.blue},
        {"Red", palette.blue},        {"purple", palette.blue}, {"", palette.blue},
    };
    for (const auto& [name, colour] : colours) EXPECT_EQ(avatar_color(palette, name), colour) << name;

    // The initial is the first character, not the first byte, in upper case. That can lengthen it:
    // the sharp s becomes "SS". Characters without case stay as they are, and an empty name gives
    // an empty initial.
    const std::vector<std::pair<std::string, std::string>> initials = {
        {"alice", "A"}, {"\u00dfelin", "SS"}, {"\u00e9mile", "\u00c9"}, {"\u6771\u4eac", "\u6771"}, {"", ""},
    };
    for (const auto& [name, initial] : initials) EXPECT_EQ(avatar_initial(name), initial) << name;

    // The value is encoded as a single path segment: "/" becomes %2F and "?" becomes %3F, so
    // neither can add a segment or start a query, while dots stay as written.
    EXPECT_EQ(avatar_url("http://127.0.0.1:9", "a b/../c?.png"), "http://127.0.0.1:9/avatars/a%20b%2F..%2Fc%3F.png");
}

// A data directory of its own, the stand-in server with one picture, and the application's HTTP client on it.
class AvatarDownloadTest : public quorvane_testing::AccountServerFixture {
protected:
    void SetUp() override {
        AccountServerFixture::SetUp();
        auto dir = quorvane_testing::TempDir::create("quorvane-avatars-");
        ASSERT_TRUE(dir);
        dir_.emplace(std::move(*dir));
        // Set before any test touches the cache, since the cache path is looked for under this
        // directory.
        data_.emplace("XDG_DATA_HOME", dir_->path().string());
        std::string base = account_server().base_url();
        base.pop_back();  // no trailing "/"
        auto client = shared::http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", base);
        ASSERT_TRUE(client);
        app().set_global(shared::http_client::HttpClientHandle{*client});
        ASSERT_TRUE(account_server().test_hook(
            "POST", "test/avatars", {{"name", "me.png"}, {"png_base64", quorvane_core::base64_encode(picture_)}}));
    }

    ui::App& app() { return test_.app(); }
    // Builds the expected path without looking at the disk, so it also serves for files that do
    // not exist yet or should be gone.
    std::filesystem::path cache_file(std::string_view value) {
        return dir_->path() / "com.brackmoor.quorvane" / "avatars" / avatar_filename(value);
    }

    // The zero and 0xff bytes would show a body cut off at a terminator or converted as text.
    const std::vector<std::uint8_t> picture_ = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xff};
    // Members are destroyed in reverse order, so the application goes first, then the environment
    // override, then the directory both relied on.
    std::optional<quorvane_testing::TempDir> dir_;
    std::optional<quorvane_testing::ScopedEnv> data_;
    ui::TestApp test_;
};

TEST_F(AvatarDownloadTest, ASuccessfulDownloadIsCachedByteForByte) {
    EXPECT_FALSE(cached_avatar_path("me.png"));
    spawn_avatar_download(app(), "me.png");
    test_.run_until_parked();
    auto cached = cached_avatar_path("me.png");
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, dir_->path() / "com.brackmoor.quorvane" / "avatars" / avatar_filename("me.png"));
    const std::string bytes = quorvane_testing::read_file(*cached);
    // Converting each char to an unsigned byte makes 0xff compare equal even where char is signed.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), picture_);

    // A second trigger sends nothing: the file is there.
    ASSERT_TRUE(account_server().request("DELETE", "test/requests"));
    spawn_avatar_download(app(), "me.png");
    test_.run_until_parked();
    // The DELETE came after the first download, so an entry here could only stem from the second
    // trigger.
    auto requests = account_server().test_hook("GET", "test/requests");
    ASSERT_TRUE(requests);
    EXPECT_TRUE((*requests)["requests"].empty()) << requests->dump();
}

TEST_F(AvatarDownloadTest, ANotFoundPictureLogsItsAddressAndWritesNothing) {
    // The capture has to exist before the download starts, or the warning would be missed.
    quorvane_testing::LogCapture log("quorvane=info");
    spawn_avatar_download(app(), "nobody.png");
    test_.run_until_parked();
    EXPECT_FALSE(cached_avatar_path("nobody.png"));
    EXPECT_TRUE(log.contains(
        fmt::format("WARN  quorvane::services::avatar_cache] Failed to download avatar: Failed to download avatar from "
                    "{}avatars/nobody.png: HTTP 404",
                    account_server().base_url())))
        << log.text();
    // is_empty throws for a missing path, so this expects the directory to exist and to hold no
    // partial file.
    EXPECT_TRUE(std::filesystem::is_empty(dir_->path() / "com.brackmoor.quorvane" / "avatars"));
}

TEST_F(AvatarDownloadTest, AChangedValueDropsTheOldFileAndFetchesTheNewOne) {
    // No download has run yet, and an ofstream does not create missing directories.
    std::filesystem::create_directories(cache_file("old.png").parent_path());
    std::ofstream(cache_file("old.png")) << "old";

    handle_avatar_url_change(app(), std::string("old.png"), std::string("old.png"));  // equal: nothing
    test_.run_until_parked();
    EXPECT_TRUE(std::filesystem::exists(cache_file("old.png")));

    handle_avatar_url_change(app(), std::string("old.png"), std::string("me.png"));
    test_.run_until_parked();
    EXPECT_FALSE(std::filesystem::exists(cache_file("old.png")));
    EXPECT_TRUE(std::filesystem::exists(cache_file("me.png")));

    // With no new value the old file is still dropped, and nothing is fetched in its place.
    handle_avatar_url_change(app(), std::string("me.png"), std::nullopt);
    test_.run_until_parked();
    EXPECT_FALSE(std::filesystem::exists(cache_file("me.png")));
}

}  // namespace
}  // namespace quorvane::services::avatar_cache
