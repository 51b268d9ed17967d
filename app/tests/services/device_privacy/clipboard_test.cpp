// Copied secrets leave the clipboard after the configured delay, on locking and on quitting, but only while the
// clipboard still holds exactly that secret.

#include "quorvane/services/device_privacy/clipboard.hpp"

#include "privacy_fixture.hpp"

namespace quorvane::local_testing {
namespace {

using std::chrono::seconds;

// The system clipboard at the platform edge: its text and whether the last item was marked secret.
struct FakeClipboard final : privacy::Clipboard {
    std::optional<std::string> text;
    bool secret = false;
    std::optional<std::string> read_text() override { return text; }
    void write_text(std::string_view written, bool is_secret) override {
        text = std::string(written);
        secret = is_secret;
    }
};

class SensitiveClipboardTest : public PrivacyFixture {
protected:
    void SetUp() override {
        PrivacyFixture::SetUp();
        if (HasFatalFailure()) return;
        clipboard_ = std::make_shared<FakeClipboard>();
        privacy::install_clipboard(app(), clipboard_);
    }
    void clear_after(std::optional<std::uint32_t> delay) {
        privacy::DevicePrivacySettings settings;
        settings.clipboard_clear_seconds = delay;
        ASSERT_TRUE(privacy::save_device_settings(app(), settings));
    }

    std::shared_ptr<FakeClipboard> clipboard_;
};

TEST_F(SensitiveClipboardTest, SecretIsClearedAfterTheDelayWhenStillThere) {
    privacy::copy_sensitive_text(app(), "hunter2");
    EXPECT_EQ(clipboard_->text, "hunter2");
    EXPECT_TRUE(clipboard_->secret);
    test_app().advance_clock(seconds(29));
    EXPECT_EQ(clipboard_->text, "hunter2");
    test_app().advance_clock(seconds(1));
    EXPECT_EQ(clipboard_->text, "");
    EXPECT_FALSE(state().pending_sensitive_clipboard);
}

TEST_F(SensitiveClipboardTest, WhatTheUserCopiedSinceIsLeftAlone) {
    privacy::copy_sensitive_text(app(), "hunter2");
    clipboard_->write_text("hunter2 and more", false);
    test_app().advance_clock(seconds(30));
    EXPECT_EQ(clipboard_->text, "hunter2 and more");
    EXPECT_FALSE(state().pending_sensitive_clipboard);
    // Forgotten for good: the same text later on the clipboard is the user's.
    clipboard_->write_text("hunter2", false);
    privacy::clear_pending_sensitive_clipboard(app());
    EXPECT_EQ(clipboard_->text, "hunter2");
}

TEST_F(SensitiveClipboardTest, ANewerSecretRestartsTheDelay) {
    privacy::copy_sensitive_text(app(), "first");
    test_app().advance_clock(seconds(10));
    privacy::copy_sensitive_text(app(), "second");
    test_app().advance_clock(seconds(20));  // the first copy's delay is over
    EXPECT_EQ(clipboard_->text, "second");
    test_app().advance_clock(seconds(10));
    EXPECT_EQ(clipboard_->text, "");
}

TEST_F(SensitiveClipboardTest, WithClearingOffTheSecretStays) {
    clear_after(std::nullopt);
    privacy::copy_sensitive_text(app(), "hunter2");
    EXPECT_FALSE(state().pending_sensitive_clipboard);
    EXPECT_FALSE(state().clipboard_clear_task.is_valid());
    test_app().advance_clock(seconds(600));
    EXPECT_EQ(clipboard_->text, "hunter2");
}

TEST_F(SensitiveClipboardTest, LockingAndQuittingClearAtOnce) {
    const Uuid ada = insert_account("ada");
    const Uuid grace = insert_account("grace");
    make_live(ada, "ada");
    make_live(grace, "grace");

    // Locking an account that is not live clears as well, whichever account the secret came from.
    privacy::copy_sensitive_text(app(), "one");
    session::lock_account(app(), ada);
    EXPECT_EQ(clipboard_->text, "");
    EXPECT_FALSE(state().clipboard_clear_task.is_valid());

    privacy::copy_sensitive_text(app(), "two");
    session::lock_all(app());
    EXPECT_EQ(clipboard_->text, "");
    // The cancelled clearing does not come back to write over what the user copies next.
    clipboard_->write_text("mine", false);
    test_app().advance_clock(seconds(30));
    EXPECT_EQ(clipboard_->text, "mine");

    privacy::copy_sensitive_text(app(), "three");
    app().quit();
    EXPECT_EQ(clipboard_->text, "");
}

}  // namespace
}  // namespace quorvane::local_testing
