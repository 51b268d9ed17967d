// Drives the component gallery in a real window under Xvfb through the automation socket, brings each of this
// library's sections into the state worth seeing (a hovered button, a list scrolled under its scrollbar with the
// pointer on the strip, the other tab chosen), and compares the section's picture with its committed reference.
//
//     ui_primitives_gallery_check PATH/TO/ui_primitives_gallery
//
// It starts its own Xvfb (the shared fixture, on a free display) and the gallery with QT_QPA_PLATFORM=xcb, and
// ends both. With QUORVANE_UPDATE_REFERENCES=1 the references are written instead (scripts/
// update-gallery-references); look at them before committing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "quorvane_testing/xvfb_fixture.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/test_platform.hpp"

#ifndef GALLERY_REFERENCE_DIR
#error "GALLERY_REFERENCE_DIR must name the directory of the reference pictures"
#endif

namespace {

using nlohmann::json;

std::string gallery_program;

// Every channel of every pixel within this of the reference: the same fonts and painter draw both, so only
// rounding may differ.
constexpr int kTolerance = 8;

class GalleryCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto xvfb = quorvane_testing::XvfbFixture::start();
        ASSERT_TRUE(xvfb) << xvfb.error().message();
        xvfb_ = std::move(*xvfb).release();
        dir_ = new QTemporaryDir();
        const QString socket = dir_->filePath("automation.sock");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(xvfb_->display()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(ui::kAutomationSocketVariable, socket);
        gallery_ = new QProcess();
        gallery_->setProcessEnvironment(environment);
        gallery_->setProcessChannelMode(QProcess::ForwardedChannels);
        gallery_->start(QString::fromStdString(gallery_program), {});
        ASSERT_TRUE(gallery_->waitForStarted(30000)) << "the gallery did not start";
        auto client = ui::AutomationClient::connect(socket.toStdString(), 60000);
        ASSERT_TRUE(client) << client.error().message();
        client_ = new ui::AutomationClient(std::move(*client));
    }
    static void TearDownTestSuite() {
        delete client_;
        if (gallery_) {
            gallery_->terminate();
            if (!gallery_->waitForFinished(10000)) {
                gallery_->kill();
                gallery_->waitForFinished();
            }
        }
        delete gallery_;
        delete dir_;
        delete xvfb_;
    }
    void SetUp() override { ASSERT_NE(client_, nullptr) << "the gallery is not running"; }

    static json ask(const json& request) {
        auto reply = client_->request(request.dump());
        EXPECT_TRUE(reply) << request.dump() << ": " << (reply ? "" : reply.error().message());
        if (!reply) return json{{"ok", false}};
        json parsed = json::parse(*reply, nullptr, false);
        EXPECT_TRUE(parsed.value("ok", false)) << request.dump() << " answered " << *reply;
        return parsed;
    }
    static json elements() { return ask({{"cmd", "tree"}})["windows"][0]["elements"]; }
    // The topmost element whose own id is `id`.
    static std::optional<json> element(const std::string& id) {
        const json all = elements();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const std::string whole = (*it)["id"];
            if (whole == id || whole.ends_with(" / " + id)) return *it;
        }
        return std::nullopt;
    }
    static QRect rect_of(const json& e) {
        const auto& b = e["bounds"];
        return QRect(static_cast<int>(std::floor(b[0].get<float>())), static_cast<int>(std::floor(b[1].get<float>())),
                     static_cast<int>(std::ceil(b[2].get<float>())), static_cast<int>(std::ceil(b[3].get<float>())));
    }
    // The window once two screenshots in a row agree (fades and other animations have ended).
    static QImage settled_screenshot() {
        const std::string path = dir_->filePath("shot.png").toStdString();
        QImage previous;
        for (int attempt = 0; attempt < 200; ++attempt) {
            ask({{"cmd", "sync"}});
            ask({{"cmd", "screenshot"}, {"path", path}});
            QImage shot(QString::fromStdString(path));
            if (!previous.isNull() && shot == previous) return shot;
            previous = shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));  // a frame or so between the polls
        }
        ADD_FAILURE() << "the window did not settle";
        return previous;
    }
    // The section's part of the settled window against references/<name>.png.
    static void expect_section_matches(const std::string& section, const std::string& name) {
        const QImage window = settled_screenshot();
        const auto e = element(section);
        ASSERT_TRUE(e) << section << " is drawn";
        const QImage part = window.copy(rect_of(*e)).convertToFormat(QImage::Format_ARGB32);
        auto compared =
            ui::compare_with_reference_png(part, std::string(GALLERY_REFERENCE_DIR) + "/" + name + ".png", kTolerance);
        EXPECT_TRUE(compared) << section << ": " << (compared ? "" : compared.error().message());
    }

    static quorvane_testing::XvfbFixture* xvfb_;
    static QTemporaryDir* dir_;
    static QProcess* gallery_;
    static ui::AutomationClient* client_;
};

quorvane_testing::XvfbFixture* GalleryCheck::xvfb_ = nullptr;
QTemporaryDir* GalleryCheck::dir_ = nullptr;
QProcess* GalleryCheck::gallery_ = nullptr;
ui::AutomationClient* GalleryCheck::client_ = nullptr;

TEST_F(GalleryCheck, ButtonsPlainHoveredFocusedDisabledAndALink) {
    ask({{"cmd", "move"}, {"id", "gallery-button-hovered"}});
    const auto disabled = element("gallery-button-disabled");
    ASSERT_TRUE(disabled);
    EXPECT_EQ((*disabled)["disabled"], true);
    bool any_focused = false;
    for (const json& e : elements()) {
        const std::string id = e["id"];
        if (id.find("gallery-buttons") != std::string::npos && e["focused"] == true) any_focused = true;
    }
    EXPECT_TRUE(any_focused) << "one button holds the focus";
    expect_section_matches("gallery-buttons", "buttons");
}

TEST_F(GalleryCheck, TintedIcons) { expect_section_matches("gallery-icons", "icons"); }

TEST_F(GalleryCheck, AScrolledListUnderItsScrollbarAndEdgeFades) {
    ask({{"cmd", "wheel"}, {"id", "gallery-rows"}, {"dx", 0}, {"dy", -280}});  // ten rows down
    const auto rows = element("gallery-rows");
    ASSERT_TRUE(rows);
    const QRect list = rect_of(*rows);
    // The pointer on the scrollbar's strip keeps the bar shown while the picture settles.
    ask({{"cmd", "move"}, {"x", list.right() - 5}, {"y", list.bottom() - 10}});
    const auto first_row = element("gallery-row/10");
    ASSERT_TRUE(first_row) << "row 10 is built after scrolling ten rows";
    EXPECT_NEAR((*first_row)["bounds"][1].get<float>(), static_cast<float>(list.top()), 0.5f);
    expect_section_matches("gallery-scrolling", "scrolling");
}

TEST_F(GalleryCheck, ATabSwitcherAfterChoosingTheOtherTab) {
    ask({{"cmd", "click"}, {"id", "tab-switcher-1"}});
    ask({{"cmd", "move"}, {"x", 5}, {"y", 5}});  // away, so no hover look remains
    expect_section_matches("gallery-tab-switcher", "tab_switcher");
}

TEST_F(GalleryCheck, ATextAreaTypedIntoWithWrappedRowsAndItsScrollbar) {
    ask({{"cmd", "click"}, {"id", "gallery-text-area"}});
    ask({{"cmd", "keys"}, {"keys", "super-down"}});
    ask({{"cmd", "keys"}, {"keys", "enter"}});
    ask({{"cmd", "type"}, {"text", "typed: ok"}});
    const auto area = element("gallery-text-area");
    ASSERT_TRUE(area);
    EXPECT_NE((*area)["text"].get<std::string>().find("its indentation carries on.\ntyped: ok"), std::string::npos)
        << "the typed line follows the text";
    // With a selection the caret shows steadily, whatever the blink's phase; the pointer on the strip keeps the
    // scrollbar shown.
    ask({{"cmd", "keys"}, {"keys", "shift-left shift-left"}});
    const QRect box = rect_of(*area);
    ask({{"cmd", "move"}, {"x", box.right() - 10}, {"y", box.center().y()}});
    expect_section_matches("gallery-text-area", "text_area");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fputs("usage: ui_primitives_gallery_check PATH/TO/ui_primitives_gallery\n", stderr);
        return 2;
    }
    gallery_program = argv[1];
    return RUN_ALL_TESTS();
}
