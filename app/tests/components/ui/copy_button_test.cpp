// The copy button in a headless window on the manual clock: which clipboard a copy goes to, the 2-second "Copied"
// period restarted by every click, a blank text that disables it, and a button no longer drawn forgetting its state.
// The label is read from the button's width ("Copied" is wider than "Copy").

#include "quorvane/components/ui/copy_button.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kit_fixture.hpp"
#include "quorvane/services/device_privacy/clipboard.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::components::ui {
namespace {

using namespace std::chrono_literals;
using testing::KitTest;

// The privacy service's clipboard at the platform edge.
struct FakeSecretClipboard final : services::device_privacy::Clipboard {
    std::vector<std::pair<std::string, bool>> writes;
    std::optional<std::string> read_text() override {
        return writes.empty() ? std::nullopt : std::optional(writes.back().first);
    }
    void write_text(std::string_view text, bool secret) override { writes.emplace_back(std::string(text), secret); }
};

class CopyButtonTest : public KitTest {
protected:
    void SetUp() override {
        services::device_privacy::install_clipboard(app(), secrets_);
        show([this](::ui::Window&, ::ui::App&) {
            ::ui::Div root = ::ui::div();
            root.size_full().flex().items_start();
            if (drawn_) root.child(CopyButton(::ui::ElementId("copy-key"), text_).sensitive(sensitive_));
            return ::ui::AnyElement(std::move(root));
        });
    }
    float width() { return bounds("copy-key").value_or(::ui::Bounds{}).size.width; }
    void redraw() {
        window().refresh();
        frames();
    }

    std::shared_ptr<FakeSecretClipboard> secrets_ = std::make_shared<FakeSecretClipboard>();
    std::string text_ = "ssh-ed25519 AAAAC3Nza user@host";
    bool sensitive_ = false;
    bool drawn_ = true;
};

TEST_F(CopyButtonTest, APlainTextGoesToTheSystemClipboardAndASensitiveOneThroughThePrivacyService) {
    click("copy-key");
    EXPECT_EQ(::ui::read_from_clipboard(app()), (::ui::ClipboardItem{text_, false}));
    EXPECT_TRUE(secrets_->writes.empty());

    platform_.write_to_clipboard({"", false});
    sensitive_ = true;
    text_ = "-----BEGIN OPENSSH PRIVATE KEY-----";
    redraw();
    click("copy-key");
    EXPECT_EQ(secrets_->writes, (std::vector<std::pair<std::string, bool>>{{text_, true}}));
    EXPECT_EQ(::ui::read_from_clipboard(app()), (::ui::ClipboardItem{"", false})) << "not copied in the clear";
}

TEST_F(CopyButtonTest, CopiedLastsTwoSecondsFromTheLastClick) {
    const float copy = width();
    click("copy-key");
    const float copied = width();
    ASSERT_GT(copied, copy) << "the label changed at once";
    advance(1500ms);
    click("copy-key");
    advance(1900ms);
    EXPECT_EQ(width(), copied) << "3.4 s after the first click, 1.9 s after the second";
    advance(100ms);
    EXPECT_EQ(width(), copy) << "2 s after the second click";
}

TEST_F(CopyButtonTest, ABlankTextDisablesTheButton) {
    for (const std::string blank : {"", "  \t\n", "\u00a0\u3000"}) {
        SCOPED_TRACE(blank.size());
        text_ = blank;
        redraw();
        const float before = width();
        click("copy-key");
        EXPECT_EQ(width(), before) << "still \"Copy\"";
        EXPECT_FALSE(::ui::read_from_clipboard(app()));
    }
}

TEST_F(CopyButtonTest, AButtonDrawnAgainStartsAtCopy) {
    const float copy = width();
    click("copy-key");
    advance(1s);
    drawn_ = false;
    redraw();
    drawn_ = true;
    redraw();
    EXPECT_EQ(width(), copy);
    advance(2s);
    EXPECT_EQ(width(), copy) << "the forgotten reset did nothing";
}

}  // namespace
}  // namespace quorvane::components::ui
