// Terminal tabs end to end: the real `quorvane` (a development build) under Xvfb, driven through the automation
// socket, with local shells (bash, a fixed prompt from the home's start-up files) on real pseudo-terminals. Opening
// and closing tabs by key, close mark, middle click and `exit`; shells that keep running and end while their tab is
// hidden; the tab menu, a crowded strip and dragging (through the socket and once as real X pointer events); the
// find bar; the terminal's menu with its link rows (the stub opener and the X clipboard read back from outside); and
// command completion switched on in the settings as a user does. A tab with output, the find bar and a crowded
// strip are compared with committed pictures, light and dark, at 1280 x 800. Scenes: pictures, open-and-close,
// hidden-tabs, find-and-menu, strip-menu-and-drags, dark-pictures, completion.
//
//     quorvane_tabs_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journey_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kUser = "tab_tester";
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kPrompt = "tabs$";
constexpr const char* kLink = "https://example.test/docs/start";

// The user's shell with a fixed prompt (`bash_with_prompt`), and a file to read in it.
std::filesystem::path write_home(const std::filesystem::path& root) {
    const std::filesystem::path shell = bash_with_prompt(root, kPrompt);
    // "beta" four times ignoring case, twice as typed, once as a whole word typed so.
    std::ofstream(root / "home" / "notes.txt") << kLink << "\nalpha beta gamma\nBeta builds betamax tapes\nBETA\n";
    return shell;
}

// The own id's last segment, "tab/7" → 7; none for any other element.
std::optional<long> tab_number(const json& element) {
    const std::string whole = element["id"];
    const auto at = whole.rfind(" / ");
    const std::string own = at == std::string::npos ? whole : whole.substr(at + 3);
    if (!own.starts_with("tab/")) return std::nullopt;
    try {
        return std::stol(own.substr(4));
    } catch (...) {
        return std::nullopt;
    }
}

struct StripTab {
    long id;
    std::string title;
    json bounds;
};

std::vector<StripTab> strip_in(const std::vector<json>& all) {
    std::vector<StripTab> tabs;
    for (const json& e : all) {
        if (auto id = tab_number(e)) tabs.push_back({*id, e["text"], e["bounds"]});
    }
    return tabs;
}

std::vector<StripTab> strip(AutomatedProgram& program) { return strip_in(elements(program)); }

std::vector<long> strip_ids(AutomatedProgram& program) {
    std::vector<long> ids;
    for (const StripTab& tab : strip(program)) ids.push_back(tab.id);
    return ids;
}

std::string rows_text(const std::vector<std::pair<std::string, bool>>& rows) {
    std::string text;
    for (const auto& [label, disabled] : rows) text += "\n  " + label + (disabled ? " (disabled)" : "");
    return text;
}

std::string ids_text(const std::vector<long>& ids) {
    std::string text;
    for (long id : ids) text += std::to_string(id) + " ";
    return text;
}

std::string tab_id(long id) { return "tab/" + std::to_string(id); }

// Opens a local tab with the key and waits for its prompt; its id, or -1.
long open_terminal(AutomatedProgram& program) {
    const std::vector<long> before = strip_ids(program);
    keys(program, "ctrl-shift-t");
    long opened = -1;
    wait_until(program, "a new tab opens", [&](const std::vector<json>& all) {
        for (const StripTab& tab : strip_in(all)) {
            if (std::find(before.begin(), before.end(), tab.id) == before.end()) {
                opened = tab.id;
                return tab.title == "Terminal";
            }
        }
        return false;
    });
    wait_for_text(program, "terminal-grid", kPrompt);
    return opened;
}

// Types a command line and presses Enter.
void run(AutomatedProgram& program, const std::string& line) {
    type(program, line);
    keys(program, "enter");
}

bool grid_has_line(AutomatedProgram& program, const std::string& line) {
    return wait_for_text(program, "terminal-grid", "\n" + line + "\n");
}

// A picture of the element `id` as drawn now.
QImage crop(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& id) {
    const std::string path = (scratch / "crop.png").string();
    program.ask({{"cmd", "screenshot"}, {"path", path}, {"id", id}});
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Pixels that differ by more than anti-aliasing would.
int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                std::abs(qBlue(p) - qBlue(q)) > 48)
                ++count;
        }
    }
    return count;
}

// The menu entries drawn now: (text, disabled), in drawing order.
std::vector<std::pair<std::string, bool>> menu_entries(AutomatedProgram& program) {
    std::vector<std::pair<std::string, bool>> rows;
    for (const json& e : elements(program)) {
        const std::string whole = e["id"];
        const auto at = whole.rfind(" / ");
        const std::string own = at == std::string::npos ? whole : whole.substr(at + 3);
        if (own.starts_with("context-menu-entry")) rows.emplace_back(e["text"], e["disabled"]);
    }
    return rows;
}

bool menu_closed(const std::vector<json>& all) {
    for (const json& e : all) {
        if (e["id"].get<std::string>().find("context-menu-entry") != std::string::npos) return false;
    }
    return true;
}

json centre_of(const json& bounds) {
    return {bounds[0].get<float>() + bounds[2].get<float>() / 2, bounds[1].get<float>() + bounds[3].get<float>() / 2};
}

// The pointer comes to the point, then the right button clicks there, as a hand moves a mouse.
void right_click_at(AutomatedProgram& program, float x, float y) {
    program.ask({{"cmd", "move"}, {"x", x}, {"y", y}});
    program.ask({{"cmd", "click"}, {"x", x}, {"y", y}, {"button", "right"}});
}

// Drags tab `from` onto tab `onto` through the socket: a press, moves with the button held, a release.
void drag_tab(AutomatedProgram& program, long from, long onto) {
    const auto all = elements(program);
    const auto source = element_in(all, tab_id(from));
    const auto target = element_in(all, tab_id(onto));
    if (!source || !target) {
        check(false, "both tabs of the drag are drawn");
        return;
    }
    const json a = centre_of((*source)["bounds"]);
    const json b = centre_of((*target)["bounds"]);
    program.ask({{"cmd", "press"}, {"x", a[0]}, {"y", a[1]}});
    program.ask({{"cmd", "move"}, {"x", a[0].get<float>() + 12}, {"y", a[1]}, {"held", "left"}});
    program.ask({{"cmd", "move"}, {"x", b[0]}, {"y", b[1]}, {"held", "left"}});
    program.ask({{"cmd", "release"}, {"x", b[0]}, {"y", b[1]}});
}

// The program signed in as `kUser` with the avatar colour fixed for pictures: sign up, then unlock after a restart.
std::unique_ptr<AutomatedProgram> signed_in(Journey& journey) {
    {
        auto program = journey.start();
        if (!program || !wait_for(*program, "signin-screen") || !quorvane_journeys::sign_up(*program, kUser, kPassword))
            return nullptr;
    }
    quorvane_journeys::fix_avatar_colours(journey.data());
    auto program = journey.start();
    if (!program || !wait_for(*program, "unlock-screen")) return nullptr;
    type(*program, kPassword);
    keys(*program, "enter");
    if (!wait_for(*program, "main-shell", std::chrono::seconds(90))) return nullptr;
    return program;
}

// Where a press takes the focus from the terminal without doing anything: the title bar below the tabs.
constexpr std::pair<float, float> kTitlebarPress{640.0f, 38.0f};

// The active terminal's grid lines, or none when no terminal is drawn.
std::optional<std::string> grid(AutomatedProgram& program) { return text_of(program, "terminal-grid"); }

// Shows tab `id` and gives its terminal the focus, as a user clicks into it (below the last row: no cell is hit).
void activate(AutomatedProgram& program, long id) {
    click(program, tab_id(id));
    wait_for(program, "terminal-grid");
    program.ask({{"cmd", "click"}, {"x", 640}, {"y", 794}});
}

// A tab with output, the find bar over it, and a crowded strip, in the journey's theme.
void pictures(Journey& journey, AutomatedProgram& program) {
    // Each command waits for the prompt after the last one's output: typed ahead, the line would echo elsewhere.
    open_terminal(program);
    run(program, "echo hi-$((6*7))");
    wait_for_text(program, "terminal-grid", "\nhi-42\ntabs$");
    run(program, "cat ~/notes.txt");
    wait_for_text(program, "terminal-grid", "\nBETA\ntabs$");
    // The terminal keeps the focus, so its cursor shows at the prompt; the driver holds it in its visible phase, so
    // the blink does not decide whether the picture has it.
    check(program.ask({{"cmd", "steady-cursor"}, {"on", true}}).value("ok", false), "the cursor is held visible");
    journey.picture(program, "terminal-" + journey.theme, false);
    program.ask({{"cmd", "steady-cursor"}, {"on", false}});
    keys(program, "ctrl-shift-f");
    wait_for(program, "terminal-find-bar");
    type(program, "beta");
    wait_for_text(program, "terminal-find-counter", "1/4");
    journey.picture(program, "terminal-find-" + journey.theme, true, {}, kTitlebarPress);
    click(program, "terminal-find-close");
    for (int i = 0; i < 11; ++i) open_terminal(program);
    journey.picture(program, "tab-strip-" + journey.theme, true, {}, kTitlebarPress);
}

// "Close All Tabs" from the Vault's menu.
void close_all(AutomatedProgram& program) {
    program.ask({{"cmd", "click"}, {"id", tab_id(0)}, {"button", "right"}});
    wait_until(program, "the Vault's menu opens", [](const std::vector<json>& all) { return !menu_closed(all); });
    quorvane_journeys::click_text(program, "Close All Tabs");
    wait_until(program, "every terminal tab closes", [](const std::vector<json>& all) {
        return strip_in(all).size() == 1 && !element_in(all, "terminal-grid").has_value() && menu_closed(all);
    });
}

// 1. Opening by key, the close mark on hover, closing by middle click and by `exit`.
void open_and_close(Journey& journey, AutomatedProgram& program, long first) {
    check(strip(program).size() == 2 && strip(program)[1].title == "Terminal", "the key opens a \"Terminal\" tab");
    run(program, "echo hi-$((6*7))");
    check(grid_has_line(program, "hi-42"), "the shell computes");

    // The close mark takes the icon's place while the pointer is over a terminal tab.
    program.ask({{"cmd", "move"}, {"x", 640}, {"y", 400}});
    const QImage icon = crop(program, journey.root, "tab-close/" + std::to_string(first));
    program.ask({{"cmd", "move"}, {"id", tab_id(first)}});
    const QImage hovered = crop(program, journey.root, "tab-close/" + std::to_string(first));
    program.ask({{"cmd", "move"}, {"x", 640}, {"y", 400}});
    const QImage left = crop(program, journey.root, "tab-close/" + std::to_string(first));
    check(!icon.isNull() && differing_pixels(icon, hovered) > 10, "hovering the tab draws the close mark");
    check(differing_pixels(icon, left) == 0, "leaving the tab draws its icon again");
    program.ask({{"cmd", "move"}, {"id", tab_id(0)}});
    check(!program.element("tab-close/0").has_value(), "the Vault tab has no close mark");
    const auto vault = program.element(tab_id(0));
    const auto close_window = program.element("window-close");
    check(vault && close_window &&
              (*vault)["bounds"][0].get<float>() >=
                  (*close_window)["bounds"][0].get<float>() + (*close_window)["bounds"][2].get<float>(),
          "the strip starts after the window buttons");

    // Two more; `exit` in the middle one activates its right neighbour.
    const long second = open_terminal(program);
    run(program, "echo two-$((1+1))");
    grid_has_line(program, "two-2");
    const long third = open_terminal(program);
    run(program, "echo three-$((1+2))");
    grid_has_line(program, "three-3");
    activate(program, second);
    grid_has_line(program, "two-2");
    run(program, "exit");
    wait_until(program, "`exit` closes its tab",
               [&](const std::vector<json>& all) { return !element_in(all, tab_id(second)).has_value(); });
    check(contains(grid(program), "\nthree-3\n"), "its right neighbour is active: " + grid(program).value_or(""));
    check(strip_ids(program) == std::vector<long>{0, first, third}, "the others stay: " + ids_text(strip_ids(program)));

    // A middle click closes a tab.
    program.ask({{"cmd", "click"}, {"id", tab_id(third)}, {"button", "middle"}});
    wait_until(program, "a middle click closes the tab",
               [&](const std::vector<json>& all) { return !element_in(all, tab_id(third)).has_value(); });
    check(contains(grid(program), "\nhi-42\n"), "the first terminal is active again");
}

// 2. Shells run on while their tab is hidden.
void hidden_tabs(AutomatedProgram& program, const std::filesystem::path& marks) {
    const long busy = open_terminal(program);
    run(program, "seq 1 300000; touch " + (marks / "done").string());
    click(program, tab_id(0));
    wait_until(program, "the Vault is shown",
               [](const std::vector<json>& all) { return !element_in(all, "terminal-grid").has_value(); });
    quorvane_journeys::poll_until(
        "the hidden shell ran to its end", [&] { return std::filesystem::exists(marks / "done"); },
        std::chrono::seconds(60));
    check(!program.element("terminal-grid").has_value(), "its tab stayed hidden meanwhile");
    activate(program, busy);
    check(grid_has_line(program, "300000"), "its output was all drained");

    // The shell exits once its tab is hidden: it waits for a mark the journey leaves after the click.
    const std::filesystem::path hidden = marks / "hidden";
    run(program, "while [ ! -e " + hidden.string() + " ]; do sleep 0.05; done; exit");
    click(program, tab_id(0));
    wait_until(program, "the Vault is shown again",
               [](const std::vector<json>& all) { return !element_in(all, "terminal-grid").has_value(); });
    std::ofstream(hidden).put('\n');
    wait_until(
        program, "a hidden shell that exits closes its tab",
        [&](const std::vector<json>& all) { return !element_in(all, tab_id(busy)).has_value(); },
        std::chrono::seconds(30));
    check(!program.element("terminal-grid").has_value(), "the Vault stays active");
}

// 7. The find bar and the terminal's menu.
void find_and_menu(Journey& journey, AutomatedProgram& program, long first) {
    activate(program, first);
    const GridCells cells = grid_cells(program);
    run(program, "cat ~/notes.txt");
    grid_has_line(program, "BETA");

    keys(program, "ctrl-shift-f");
    wait_for_text(program, "terminal-find-bar", "Find\u2026");
    type(program, "beta");  // lands in the bar's input: it took the focus
    wait_for_text(program, "terminal-find-counter", "1/4");
    check(contains(text_of(program, "terminal-find-bar"), "beta"), "the query is in the bar");
    click(program, "terminal-find-case-sensitive");
    wait_for_text(program, "terminal-find-counter", "/2");
    click(program, "terminal-find-whole-word");
    wait_for_text(program, "terminal-find-counter", "/1");
    const auto enabled = [&](const char* id) {
        const auto e = program.element(id);
        return e && !(*e)["disabled"].get<bool>();
    };
    check(enabled("terminal-find-next") && enabled("terminal-find-previous"), "matches enable the chevrons");
    type(program, "zzz");
    wait_for_text(program, "terminal-find-counter", "0/0");
    check(!enabled("terminal-find-next") && !enabled("terminal-find-previous"), "\"0/0\" disables the chevrons");
    keys(program, "escape");
    wait_until(program, "Escape closes the bar",
               [](const std::vector<json>& all) { return !element_in(all, "terminal-find-bar").has_value(); });
    run(program, "echo back-$((2*2))");
    check(grid_has_line(program, "back-4"), "typing reaches the shell again");

    // The menu on plain text: four rows, Copy disabled without a selection.
    right_click_at(program, 640, 600);
    wait_until(program, "the terminal's menu opens", [](const std::vector<json>& all) { return !menu_closed(all); });
    const auto rows = menu_entries(program);
    // Each row shows its label, then its keys.
    check(rows == std::vector<std::pair<std::string, bool>>{{"Copy Ctrl+Shift+C", true},
                                                            {"Paste Ctrl+Shift+V", false},
                                                            {"Select All Ctrl+Shift+A", false},
                                                            {"Clear Ctrl+Shift+K", false}},
          "four rows, Copy disabled:" + rows_text(rows));
    keys(program, "escape");
    wait_until(program, "Escape closes the menu", menu_closed);

    // On the link (the first line of the file, at the grid's left edge): open it, then copy it.
    run(program, "clear; cat ~/notes.txt");
    // The file from the grid's first row, and the prompt after it (the earlier output had these lines too).
    wait_until(program, "the cleared grid shows the file", [](const std::vector<json>& all) {
        const auto text = element_in(all, "terminal-grid");
        if (!text) return false;
        const std::string lines = (*text)["text"];
        return lines.starts_with(kLink) && lines.find("\nBETA\ntabs$") != std::string::npos;
    });
    const auto [link_x, link_y] = cells.centre(4, 0);  // the first line once cleared
    right_click_at(program, link_x, link_y);
    // The rows of the latest frame: the menu is built again once the frame sees the link under the pointer.
    const auto offers_link = [](const std::vector<json>& all) {
        std::vector<std::string> labels;
        for (const json& e : all) {
            if (e["id"].get<std::string>().find("context-menu-entry") != std::string::npos) labels.push_back(e["text"]);
        }
        return labels.size() == 6 && labels[4] == "Open Link" && labels[5] == "Copy Link";
    };
    wait_until(program, "the menu on the link adds \"Open Link\" and \"Copy Link\" to the four", offers_link);
    quorvane_journeys::click_text(program, "Open Link");
    const std::filesystem::path opened = journey.root / "opened.txt";
    quorvane_journeys::poll_until(
        "the desktop was asked to open the link",
        [&] { return quorvane_testing::read_file(opened) == std::string(kLink) + "\n"; }, std::chrono::seconds(10),
        [&] { return ": " + quorvane_testing::read_file(opened); });
    wait_until(program, "choosing closes the menu", menu_closed);
    right_click_at(program, link_x, link_y);
    wait_until(program, "the link's menu opens again", offers_link);
    quorvane_journeys::click_text(program, "Copy Link");
    const auto copied = XInput(program.display()).clipboard();
    check(copied == kLink, "the clipboard holds exactly the link: " + copied.value_or("(nothing)"));
}

// 6. The tab menu, a crowded strip, and drags.
void strip_menu_and_drags(AutomatedProgram& program) {
    // A tab with terminal tabs on both sides (the first one is still open): every entry of its menu is enabled.
    const long a = open_terminal(program);
    open_terminal(program);
    program.ask({{"cmd", "click"}, {"id", tab_id(a)}, {"button", "right"}});
    wait_until(program, "the tab's menu opens", [](const std::vector<json>& all) { return !menu_closed(all); });
    const std::vector<std::pair<std::string, bool>> all_enabled = {
        {"Close Tab", false},        {"Close Tabs to the Left", false}, {"Close Tabs to the Right", false},
        {"Close Other Tabs", false}, {"Close All Tabs", false},         {"Duplicate Tab", false}};
    check(menu_entries(program) == all_enabled, "six entries (and a separator), all enabled between two tabs");
    quorvane_journeys::click_text(program, "Close Other Tabs");
    wait_until(program, "the other terminal tabs close", [&](const std::vector<json>& all) {
        std::vector<long> ids;
        for (const StripTab& tab : strip_in(all)) ids.push_back(tab.id);
        return ids == std::vector<long>{0, a};
    });
    wait_until(program, "choosing closes the menu", menu_closed);

    program.ask({{"cmd", "click"}, {"id", tab_id(0)}, {"button", "right"}});
    wait_until(program, "the Vault's menu opens", [](const std::vector<json>& all) { return !menu_closed(all); });
    check(menu_entries(program) == std::vector<std::pair<std::string, bool>>{{"Close Tab", true},
                                                                             {"Close Tabs to the Left", true},
                                                                             {"Close Tabs to the Right", false},
                                                                             {"Close Other Tabs", false},
                                                                             {"Close All Tabs", false},
                                                                             {"Duplicate Tab", true}},
          "three rows disabled on the Vault:" + rows_text(menu_entries(program)));
    keys(program, "escape");
    wait_until(program, "Escape closes the menu", menu_closed);

    // Twelve terminal tabs: the newest is scrolled into view, the first out of it.
    std::vector<long> ids{a};
    while (ids.size() < 12) ids.push_back(open_terminal(program));
    const auto row = program.element("tab-bar-scroll-container");
    const auto inside = [&](long id) {
        const auto tab = program.element(tab_id(id));
        if (!row || !tab) return false;
        const float left = (*row)["bounds"][0], width = (*row)["bounds"][2];
        const float tab_left = (*tab)["bounds"][0], tab_width = (*tab)["bounds"][2];
        return tab_left >= left - 0.5f && tab_left + tab_width <= left + width + 0.5f;
    };
    check(inside(ids.back()), "the newest tab is revealed");
    check(!inside(ids.front()), "the first terminal tab lies beyond the row's start");

    // A drag puts the newest tab before the one two to its left; the Vault never moves.
    const long newest = ids[11], target = ids[9];
    drag_tab(program, newest, target);
    std::vector<long> expected{0};
    for (std::size_t i = 0; i < 9; ++i) expected.push_back(ids[i]);
    expected.insert(expected.end(), {newest, ids[9], ids[10]});
    check(strip_ids(program) == expected, "the drag reorders: " + ids_text(strip_ids(program)));
    drag_tab(program, 0, ids[10]);
    check(strip_ids(program) == expected, "the Vault tab does not drag: " + ids_text(strip_ids(program)));

    // The same as real pointer events from outside: ids[10] dropped on ids[9].
    const XInput input(program.display());
    const auto all = elements(program);
    const auto source = element_in(all, tab_id(ids[10]));
    const auto target_tab = element_in(all, tab_id(ids[9]));
    if (source && target_tab) {
        const json from = centre_of((*source)["bounds"]);
        const json onto = centre_of((*target_tab)["bounds"]);
        input.drag(from[0], from[1], onto[0], onto[1]);
        std::vector<long> after{0};
        for (std::size_t i = 0; i < 9; ++i) after.push_back(ids[i]);
        after.insert(after.end(), {newest, ids[10], ids[9]});
        wait_until(program, "the X pointer's drag reorders", [&](const std::vector<json>& now) {
            std::vector<long> order;
            for (const StripTab& tab : strip_in(now)) order.push_back(tab.id);
            return order == after;
        });
    } else {
        check(false, "both tabs are drawn for the X pointer's drag");
    }
}

// Completion: switched on in the settings, then `git ch` in a new local tab.
void completion(AutomatedProgram& program) {
    keys(program, "ctrl-shift-,");
    wait_for(program, "settings-sidebar");
    bool clicked = false;
    for (const json& e : elements(program)) {
        const std::string id = e["id"];
        if (id.find("settings-nav/") != std::string::npos && e["text"] == "Terminal") {
            program.ask({{"cmd", "click"}, {"id", id}});
            clicked = true;
            break;
        }
    }
    check(clicked, "the settings list the Terminal page");
    // The page scrolls to its section: the toggle is clicked once it has come to rest in the window.
    quorvane_journeys::wait_for(program, "Terminal autocomplete");
    quorvane_journeys::wait_idle(program, "the Terminal page scrolls to its section");
    const auto toggle = program.element("Terminal autocomplete");
    check(toggle && (*toggle)["bounds"][1].get<float>() > 40 && (*toggle)["bounds"][1].get<float>() < 760,
          "the autocomplete toggle rests in view");
    click(program, "Terminal autocomplete");
    click(program, "settings-close");
    wait_until(program, "the settings close",
               [](const std::vector<json>& all) { return !element_in(all, "settings-sidebar").has_value(); });

    open_terminal(program);
    type(program, "git ch");
    wait_for_text(program, "terminal-fig-autocomplete-list", "checkout", std::chrono::seconds(60));
    const auto rows = text_of(program, "terminal-fig-autocomplete-list").value_or("");
    check(rows.find("cherry-pick") != std::string::npos, "the rows offer the other `ch` commands too: " + rows);
    keys(program, "tab");
    wait_for_text(program, "terminal-grid", "tabs$git checkout");
    keys(program, "ctrl-c");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    journey.environment.insert("SHELL", QString::fromStdString(write_home(journey.root).string()));
    const std::filesystem::path marks = journey.root / "marks";
    std::filesystem::create_directories(marks);
    Stage stage;
    std::optional<DarkDesktop> desktop;  // lives on with the dark program into the scene after it
    long first = -1;                     // the first terminal's tab

    const auto main_shell = [&] {
        stage.program = signed_in(journey);
        return stage.program != nullptr;
    };
    const auto first_terminal = [&] {
        if (!main_shell()) return false;
        first = open_terminal(*stage);
        return true;
    };

    return setup.run({
        {"pictures",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             pictures(journey, *stage);
             close_all(*stage);
             stage.leave("the main shell");
         }},
        {"open-and-close",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             first = open_terminal(*stage);
             open_and_close(journey, *stage, first);
             stage.leave("the first terminal open");
         }},
        {"hidden-tabs",
         [&] {
             if (!stage.from("the first terminal open", first_terminal)) return;
             hidden_tabs(*stage, marks);
             stage.leave("the first terminal open");
         }},
        {"find-and-menu",
         [&] {
             if (!stage.from("the first terminal open", first_terminal)) return;
             find_and_menu(journey, *stage, first);
             stage.leave("the first terminal open");
         }},
        {"strip-menu-and-drags",
         [&] {
             if (!stage.from("the first terminal open", first_terminal)) return;
             strip_menu_and_drags(*stage);
             stage.leave("the account remembered");
         }},
        {"dark-pictures",
         [&] {
             // The same home restarted on a desktop that prefers dark.
             if (!stage.from("the account remembered", main_shell)) return;
             stage.program.reset();
             desktop.emplace();
             if (!desktop->ready()) return;
             Journey dark = desktop->apply(journey);
             stage.program = dark.start();
             if (!stage.program || !wait_for(*stage, "unlock-screen")) return;
             type(*stage, kPassword);
             keys(*stage, "enter");
             if (!wait_for(*stage, "main-shell", std::chrono::seconds(90))) return;
             pictures(dark, *stage);
             close_all(*stage);
             stage.leave("the main shell");
         }},
        {"completion",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             completion(*stage);
         }},
    });
}
