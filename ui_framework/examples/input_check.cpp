// Drives the input demo in a real window under Xvfb through the automation socket and checks what it does: Tab and
// Shift-Tab cycle the focus between the two boxes, Ctrl+B fires its action only in the first box's key context,
// and N wheel events move the 100,000-row list by the expected rows while only the visible rows plus the overdraw
// are built.
//
//     ui_demo_input_check PATH/TO/ui_demo
//
// It starts the demo on an X server of its own (the shared end-to-end driver) and ends both. Exits 0 when every check
// holds; otherwise prints each failed check and exits 1.

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "input_scene.hpp"
#include "quorvane_testing/windows/automated_program.hpp"

namespace {

using nlohmann::json;
using quorvane_testing::windows::AutomatedProgram;
using quorvane_testing::windows::check;

struct Driver {
    AutomatedProgram& program;

    json ask(const json& request) { return program.ask(request); }
    json elements() { return ask({{"cmd", "tree"}})["windows"][0]["elements"]; }
    std::optional<json> element(const json& all, const std::string& own_id) {
        for (const json& e : all) {
            const std::string id = e["id"];
            if (id == own_id || id.ends_with(" / " + own_id)) {
                return e;
            }
        }
        return std::nullopt;
    }
    std::string focused_box() {
        json all = elements();
        for (const char* box : {"box-a", "box-b"}) {
            if (auto e = element(all, box); e && (*e)["focused"] == true) {
                return box;
            }
        }
        return "none";
    }
    std::string bumps() {
        auto e = program.element("bumps");
        return e ? (*e)["text"].get<std::string>() : "";
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ui_demo_input_check PATH/TO/ui_demo\n", stderr);
        return 2;
    }
    QCoreApplication qt(argc, argv);
    auto demo = AutomatedProgram::start(QString::fromLocal8Bit(argv[1]), {{"--scene", "input"}, {}, {}, {}});
    if (!demo) {
        std::fprintf(stderr, "%s\n", demo.error().message().c_str());
        return 1;
    }
    Driver driver{**demo};

    // Tab cycles the focus through the two boxes and wraps; Shift-Tab goes back.
    check(driver.focused_box() == "none", "nothing is focused at first");
    std::vector<std::string> seen;
    for (const char* keys : {"tab", "tab", "tab", "shift-tab"}) {
        driver.ask({{"cmd", "keys"}, {"keys", keys}});
        seen.push_back(driver.focused_box());
    }
    check(seen == std::vector<std::string>{"box-a", "box-b", "box-a", "box-b"},
          "Tab, Tab, Tab, Shift-Tab focus box-a, box-b, box-a, box-b; got " + json(seen).dump());

    // Ctrl+B is bound only in box-a's key context.
    check(driver.bumps() == "bumps: 0", "no bumps yet, got " + driver.bumps());
    driver.ask({{"cmd", "keys"}, {"keys", "ctrl-b"}});
    check(driver.bumps() == "bumps: 0", "Ctrl+B in box-b does nothing, got " + driver.bumps());
    driver.ask({{"cmd", "click"}, {"id", "box-a"}});
    check(driver.focused_box() == "box-a", "a click focuses box-a");
    driver.ask({{"cmd", "keys"}, {"keys", "ctrl-b ctrl-b"}});
    check(driver.bumps() == "bumps: 2", "Ctrl+B twice in box-a bumps twice, got " + driver.bumps());

    // N wheel events of two rows each move the list by 2N rows; the tree then holds exactly the rows in view and
    // the overdraw (two rows above, as many below as fill 48 px past the bottom).
    constexpr int wheel_events = 5;
    constexpr int rows_per_event = 2;
    for (int i = 0; i < wheel_events; ++i) {
        driver.ask({{"cmd", "wheel"}, {"id", "rows"}, {"dy", -rows_per_event * ui::demo::kRowHeight}});
    }
    json all = driver.elements();
    std::optional<json> list = driver.element(all, "rows");
    check(list.has_value(), "the list is in the tree");
    if (list) {
        const float top = (*list)["bounds"][1];
        const float height = (*list)["bounds"][3];
        const int first_showing = wheel_events * rows_per_event;
        const auto overdraw_rows = static_cast<int>(ui::demo::kListOverdraw / ui::demo::kRowHeight);
        const int end =
            first_showing + static_cast<int>(std::ceil((height + ui::demo::kListOverdraw) / ui::demo::kRowHeight));
        std::vector<int> rows;
        for (const json& e : all) {
            const std::string id = e["id"];
            if (auto at = id.rfind("row/"); at != std::string::npos && id.find("/ item/") != std::string::npos) {
                rows.push_back(std::stoi(id.substr(at + 4)));
            }
        }
        std::vector<int> expected;
        for (int i = first_showing - overdraw_rows; i < end; ++i) {
            expected.push_back(i);
        }
        check(rows == expected, "rows " + json(expected).dump() + " are built, got " + json(rows).dump());
        if (auto first = driver.element(all, "row/" + std::to_string(first_showing))) {
            check(std::abs((*first)["bounds"][1].get<float>() - top) < 0.5f,
                  "row " + std::to_string(first_showing) + " sits at the list's top after the wheel");
        } else {
            check(false, "row " + std::to_string(first_showing) + " is in the tree");
        }
    }

    return quorvane_testing::windows::exit_status();
}
