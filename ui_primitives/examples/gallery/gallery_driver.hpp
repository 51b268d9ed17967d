#pragma once
// The fixture of the galleries' checks under Xvfb: it starts its own Xvfb (the shared fixture, on a free display) and
// the gallery program with QT_QPA_PLATFORM=xcb, once for the whole run, drives it through the automation socket and
// compares parts of its window, once it is idle, with committed reference pictures (within the shared
// `ui::PictureTolerance`; blinking carets are held in their visible phase). With QUORVANE_UPDATE_REFERENCES=1 the
// references are written instead; look at them before committing.
//
// A check's main() sets `program` (and `program_arguments`), `reference_dir` and, when one program is checked in
// several looks, `reference_suffix` (appended to every reference's name) before RUN_ALL_TESTS().

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane_testing/xvfb_fixture.hpp"
#include "ui_framework/platform/automation.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace ui_primitives::gallery {

class GalleryDriver : public ::testing::Test {
public:
    using json = nlohmann::json;

    static inline std::string program;
    static inline std::vector<std::string> program_arguments;
    static inline std::string reference_dir;
    static inline std::string reference_suffix;
    // The Xvfb screen: larger than the gallery's window, which holds every section in one column.
    static inline int screen_width = 1280;
    static inline int screen_height = 1400;

protected:
    static void SetUpTestSuite() {
        // A screen taller than the gallery's window, which holds every section in one column.
        quorvane_testing::XvfbOptions screen;
        screen.width = screen_width;
        screen.height = screen_height;
        auto xvfb = quorvane_testing::XvfbFixture::start(screen);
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
        QStringList arguments;
        for (const std::string& argument : program_arguments) arguments << QString::fromStdString(argument);
        gallery_->start(QString::fromStdString(program), arguments);
        ASSERT_TRUE(gallery_->waitForStarted(30000)) << "the gallery did not start";
        auto client = ui::AutomationClient::connect(socket.toStdString(), 60000);
        ASSERT_TRUE(client) << client.error().message();
        client_ = new ui::AutomationClient(std::move(*client));
        // A focused field's caret shows in its pictures whatever the phase of its blink when they are taken.
        ask({{"cmd", "steady-cursor"}, {"on", true}});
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
    static float window_width() {
        const auto root = element("gallery");
        return root ? (*root)["bounds"][2].get<float>() : 0;
    }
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
    // The window once the gallery is idle (no animation or frame under way, no work queued, no short timer armed),
    // taken once.
    static QImage settled_screenshot() {
        const std::string path = dir_->filePath("shot.png").toStdString();
        auto idle = client_->wait_idle(std::chrono::seconds(30));
        EXPECT_TRUE(idle) << "the gallery settles: " << (idle ? "" : idle.error().message());
        ask({{"cmd", "screenshot"}, {"path", path}});
        return QImage(QString::fromStdString(path));
    }
    // The section's part of the settled window against references/<name>.png.
    static void expect_section_matches(const std::string& section, const std::string& name) {
        const QImage window = settled_screenshot();
        const auto e = element(section);
        ASSERT_TRUE(e) << section << " is drawn";
        expect_part_matches(window, rect_of(*e), name);
    }
    static void expect_part_matches(const QImage& window, const QRect& rect, const std::string& name) {
        const QImage part = window.copy(rect).convertToFormat(QImage::Format_ARGB32);
        auto compared = ui::compare_with_reference_png(part, reference_path(name), ui::PictureTolerance{});
        EXPECT_TRUE(compared) << name << ": " << (compared ? "" : compared.error().message());
    }
    // Every element whose own id is `id`, in drawing order.
    static std::vector<json> all_elements(const std::string& id) {
        std::vector<json> found;
        for (const json& e : elements()) {
            const std::string whole = e["id"];
            if (whole == id || whole.ends_with(" / " + id)) found.push_back(e);
        }
        return found;
    }
    // The full id of the element holding the focus, or "".
    static std::string focused_id() {
        std::string last;
        for (const json& e : elements()) {
            if (e["focused"] == true) last = e["id"];
        }
        return last;
    }

    // The part of the settled window that holds the section and `overlay` (drawn over the window, possibly beyond
    // the section) against references/<name>.png.
    static void expect_region_matches(const std::string& section, const QRect& overlay, const std::string& name) {
        const QImage window = settled_screenshot();
        const auto e = element(section);
        ASSERT_TRUE(e) << section << " is drawn";
        expect_part_matches(window, rect_of(*e).united(overlay), name);
    }

    // The open menus' panels, in drawing order.
    static std::vector<json> menu_panels() {
        std::vector<json> panels;
        for (const json& e : elements()) {
            if (e["id"].get<std::string>().ends_with("context-menu-panel")) panels.push_back(e);
        }
        return panels;
    }
    // Waits until exactly `count` menus are open (a closing one stays 140 ms) and their opening slide has ended;
    // returns the last one's panel (an empty object when none is to be open).
    static std::optional<json> wait_for_panels(std::size_t count) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (menu_panels().size() == count) {
                settled_screenshot();
                auto panels = menu_panels();
                if (panels.size() == count) return count == 0 ? json::object() : panels.back();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    static float left_of(const json& e) { return e["bounds"][0].get<float>(); }
    static float top_of(const json& e) { return e["bounds"][1].get<float>(); }
    static float width_of(const json& e) { return e["bounds"][2].get<float>(); }
    static float height_of(const json& e) { return e["bounds"][3].get<float>(); }

    // Polls the element tree until an element with the id `id` is drawn (a tooltip after its delay).
    static std::optional<json> wait_for(const std::string& id) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (auto e = element(id)) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::nullopt;
    }
    // The elements whose own id (the last part of the whole id) starts with `prefix`.
    static std::vector<json> elements_named(const std::string& prefix) {
        std::vector<json> found;
        for (const json& e : elements()) {
            const std::string whole = e["id"];
            const std::size_t cut = whole.rfind(" / ");
            if (whole.compare(cut == std::string::npos ? 0 : cut + 3, prefix.size(), prefix) == 0) found.push_back(e);
        }
        return found;
    }
    static QRect union_of(const std::vector<json>& found) {
        QRect all;
        for (const json& e : found) all = all.united(rect_of(e));
        return all;
    }
    // A region of the settled window against references/<name>.png.
    static void expect_region_matches(const QRect& region, const std::string& name) {
        const QImage window = settled_screenshot();
        ASSERT_TRUE(window.rect().contains(region)) << name << ": the region lies inside the window";
        expect_part_matches(window, region, name);
    }

    // The left edge of the caret rectangle the focused field gives an input method.
    static float caret_x() {
        const json caret = ask({{"cmd", "input-method-query"}})["cursor_rectangle"];
        EXPECT_TRUE(caret.is_array()) << "the focused field places its caret";
        return caret.is_array() ? caret[0].get<float>() : -1;
    }

    static std::string reference_path(const std::string& name) {
        return reference_dir + "/" + name + reference_suffix + ".png";
    }

    static inline quorvane_testing::XvfbFixture* xvfb_ = nullptr;
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QProcess* gallery_ = nullptr;
    static inline ui::AutomationClient* client_ = nullptr;
};

}  // namespace ui_primitives::gallery
