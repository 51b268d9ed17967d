// Drives the terminal example with bash in a real window under Xvfb through the automation socket:
//   - printf output in colours, wide characters, box drawing and blocks, the two cursor shapes and a selection,
//     compared with committed PNG pictures of the grid (the shared tolerance of pictures);
//   - less with mouse reporting on the alternate screen: the wheel scrolls the pager, quitting restores the screen;
//   - the scrollbar over the history: a press at the top of its strip and the wheel over it move the view back;
//   - the right-click menu: its "Clear" entry empties the screen and the history;
//   - a narrower window: `stty size` reports the new size and a long line is reflowed;
//   - after a selection and again after a resize, the window as the X server shows it against a whole render of its
//     last frame: frames sent only where they changed leave nothing of earlier frames behind;
//   - the window covered by another and uncovered, unmapped and mapped again: read back from the X server, it shows
//     the same pixels as before (a window with nothing changed sends its last frame again when it is exposed);
//   - the bell while another window has the focus: the window's WM_HINTS urgency flag is set, and cleared once the
//     window has the focus again.
//
//     terminal_example_check PATH/TO/terminal_example REFERENCE_DIR
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing (scripts/update-terminal-references).
// Exits 0 when every check holds; otherwise prints each failed check and exits 1.

#include <QCoreApplication>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/windows/automated_program.hpp"
#include "quorvane_testing/windows/server_window.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace {

using nlohmann::json;
using quorvane_testing::windows::AutomatedProgram;
using quorvane_testing::windows::check;

constexpr int kColumns = 80;
constexpr int kRows = 24;

struct Driver {
    AutomatedProgram& program;
    QString temp;

    json ask(const json& request) { return program.ask(request); }
    std::optional<json> grid() { return program.element("terminal-grid"); }
    std::string screen() {
        auto g = grid();
        return g ? (*g)["text"].get<std::string>() : std::string();
    }
    // Polls the screen until `condition` holds (the shell answers in its own time); false after 20 s.
    bool wait_for(const std::function<bool(const std::string&)>& condition, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        check(false, what + "; the screen shows:\n" + screen());
        return false;
    }
    bool wait_for_text(const std::string& text) {
        return wait_for([&](const std::string& s) { return s.find(text) != std::string::npos; },
                        "the screen shows \"" + text + "\"");
    }
    // Polls until the element `id` is drawn (or, with `drawn` false, no longer drawn); false after 20 s.
    bool wait_for_element(const std::string& id, bool drawn, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (program.element(id).has_value() == drawn) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        check(false, what);
        return false;
    }
    void run(const std::string& line) {
        ask({{"cmd", "type"}, {"text", line}});
        ask({{"cmd", "keys"}, {"keys", "enter"}});
    }
    // Clears the screen and waits for the prompt alone on it. Nothing else may stand on the screen: a screen that
    // merely starts with a prompt is also the one before the shell echoed "clear", and a command typed then reaches
    // the terminal while `clear` runs, where the kernel echoes its Enter as a newline below the cleared screen's
    // top row and every later row moves down one.
    void clear() {
        run("clear");
        wait_for(
            [](const std::string& s) {
                return s.rfind("$", 0) == 0 && s.find_first_not_of(" \n", 1) == std::string::npos;
            },
            "the screen is clear");
    }
    // The grid's picture against references/`name`.png, taken once the program is idle: the text a step waits for
    // is in the grid before the frame that paints it is drawn, and idleness includes that frame.
    void compare_grid(const std::string& reference_dir, const std::string& name) {
        const std::string path = (temp + "/" + QString::fromStdString(name) + ".png").toStdString();
        const auto idle = program.wait_idle(std::chrono::seconds(30));
        check(idle.has_value(),
              name + ": the terminal settles" + (idle ? std::string() : ": " + idle.error().message()));
        ask({{"cmd", "screenshot"}, {"path", path}, {"id", "terminal-grid"}});
        QImage got(QString::fromStdString(path));
        check(!got.isNull(), "the screenshot " + name + " was written");
        if (got.isNull()) return;
        auto compared =
            ui::compare_with_reference_png(got, reference_dir + "/" + name + ".png", ui::PictureTolerance{});
        check(compared.has_value(), name + ": " + (compared ? std::string() : compared.error().message()));
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// A window sends only the part of a frame that changed, painted over what it sent before: what the X server shows
// is then the whole last frame drawn afresh (the whole window's screenshot), with nothing of an earlier frame left.
// Within a few levels a channel: the picture is drawn over white with an alpha channel, the window without one.
void server_shows_the_last_frame(Driver& driver, const std::string& when) {
    check(driver.program.wait_idle(std::chrono::seconds(30)).has_value(), when + ": the terminal settles");
    auto window = quorvane_testing::windows::ServerWindow::open(driver.program.display(), driver.program.pid());
    check(window.has_value(),
          "the window is read from the X server: " + (window ? std::string() : window.error().message()));
    if (!window) return;
    const std::string path = (driver.temp + "/whole.png").toStdString();
    driver.ask({{"cmd", "screenshot"}, {"path", path}});
    const QImage drawn = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    check(!drawn.isNull(), when + ": the whole window's screenshot was written");
    std::string difference;
    const bool shown = quorvane_testing::poll_until([&] {
        const auto compared = ui::compare_pictures((*window)->pixels(), drawn, 8, "the last frame drawn whole");
        difference = compared ? std::string() : compared.error().message();
        return compared.has_value();
    });
    check(shown, when + ": the X server shows the last frame: " + difference);
}

// A bare X server keeps nothing a window hides: what another window covered, or the whole window once unmapped, is
// the program's to send again when the server exposes it, even though nothing in it changed (the steady cursor
// leaves no blink to repaint it by chance). Read back from the server, the window shows its pixels again.
void exposed_again(AutomatedProgram& program) {
    check(program.wait_idle(std::chrono::seconds(30)).has_value(), "the terminal is still before it is covered");
    auto window = quorvane_testing::windows::ServerWindow::open(program.display(), program.pid());
    check(window.has_value(),
          "the window is read from the X server: " + (window ? std::string() : window.error().message()));
    if (!window) return;
    const QImage before = (*window)->pixels();
    check(!before.isNull() && before.width() > 100 && before.height() > 100, "the X server holds the window's pixels");
    if (before.isNull()) return;

    // Another program's window (magenta) over the middle of the grid, then closed.
    const QRect middle(before.width() / 4, before.height() / 4, before.width() / 2, before.height() / 2);
    check((*window)->cover(middle, qRgb(255, 0, 255)), "another window lies over the terminal's middle");
    (*window)->uncover();
    const qsizetype uncovered = (*window)->wait_shown_as(before);
    check(uncovered == 0,
          "the uncovered part shows the terminal again: " + std::to_string(uncovered) + " pixels still differ");

    // Hidden and shown again, as a desktop does on another workspace and back.
    check((*window)->unmap(), "the window is unmapped");
    check((*window)->map(), "the window is mapped again");
    const qsizetype mapped = (*window)->wait_shown_as(before);
    check(mapped == 0,
          "the window mapped again shows the terminal: " + std::to_string(mapped) + " pixels still differ");
}

// Whether the program says its window is the active one.
bool window_active(AutomatedProgram& program) {
    const json tree = program.ask({{"cmd", "tree"}});
    return tree.contains("windows") && !tree["windows"].empty() && tree["windows"][0].value("active", false);
}

// The bell in a window the user turned away from sets the urgency flag of its WM_HINTS, which panels read; giving
// the window the focus again clears it. The shell rings once the check, its focus moved away, makes the file "ring".
void bell_urgency(Driver& driver) {
    AutomatedProgram& program = driver.program;
    auto window = quorvane_testing::windows::ServerWindow::open(program.display(), program.pid());
    check(window.has_value(), "the window is found on the X server");
    if (!window) return;
    (*window)->focus();
    check(quorvane_testing::poll_until([&] { return window_active(program); }), "the window takes the focus");
    driver.clear();
    driver.run("while [ ! -e ring ]; do sleep 0.05; done; printf 'rung\\a\\n'");
    check(!(*window)->urgent(), "no urgency before the bell");
    (*window)->focus_elsewhere();
    check(quorvane_testing::poll_until([&] { return !window_active(program); }),
          "the window is no longer active once another has the focus");
    std::ofstream((driver.temp + "/ring").toStdString()) << "";
    driver.wait_for_text("\nrung");
    check(quorvane_testing::poll_until([&] { return (*window)->urgent(); }),
          "the bell in the inactive window sets its WM_HINTS urgency flag");
    (*window)->focus();
    check(quorvane_testing::poll_until([&] { return window_active(program); }), "the window takes the focus again");
    check(quorvane_testing::poll_until([&] { return !(*window)->urgent(); }),
          "the urgency flag is cleared once the window has the focus");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: terminal_example_check PATH/TO/terminal_example REFERENCE_DIR\n", stderr);
        return 2;
    }
    QCoreApplication qt(argc, argv);
    const std::string references = argv[2];
    QTemporaryDir dir;
    {
        std::ofstream pager_text((dir.path() + "/numbers.txt").toStdString());
        for (int i = 1; i <= 200; ++i) pager_text << "line " << i << "\n";
        // Run from a file so that the command line stays on one row.
        std::ofstream glyphs((dir.path() + "/glyphs.sh").toStdString());
        glyphs << R"(printf '\e[31mred\e[0m \e[42;30mgreen\e[0m \e[1;34mbold blue\e[0m \e[7minverse\e[0m )"
               << R"(\e[38;5;208m208\e[0m \e[38;2;10;200;120mrgb\e[0m\n')"
               << "\n"
               << R"(printf '\u4e2d\u6587 wide|\n\u250c\u2500\u252c\u2500\u2510 \u256d\u2500\u256e\n')"
               << "\n"
               << R"(printf '\u2502 \u2502 \u2502 \u2502 \u2502 \u2580\u2584\u2588\u2591\u2592\u2593\n')"
               << "\n"
               << R"(printf '\u2514\u2500\u2534\u2500\u2518 \u2570\u2500\u256f \u2800\u28ff\n')"
               << "\n";
    }
    QProcessEnvironment environment;
    environment.insert("HOME", dir.path());
    environment.insert("LANG", "C.UTF-8");
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("INPUTRC", "/dev/null");
    environment.insert("LESSHISTFILE", "-");
    environment.insert("LESS", "");
    auto terminal = AutomatedProgram::start(QString::fromLocal8Bit(argv[1]),
                                            {{"--size", QString("%1x%2").arg(kColumns).arg(kRows), "--steady-cursor",
                                              "--command", "PS1='$ ' exec bash --norc --noprofile"},
                                             environment,
                                             dir.path(),
                                             {}});
    if (!terminal) {
        std::fprintf(stderr, "%s\n", terminal.error().message().c_str());
        return 1;
    }
    Driver driver{**terminal, dir.path()};
    driver.wait_for_text("$");
    driver.run("stty size");
    driver.wait_for_text(std::to_string(kRows) + " " + std::to_string(kColumns));

    // Colours, wide characters, box drawing and blocks, with the shell's default beam cursor after the prompt.
    driver.clear();
    driver.run("bash glyphs.sh");
    driver.wait_for_text("\u2570\u2500\u256f");
    driver.compare_grid(references, "colours_and_glyphs");

    // The block cursor the program asks for, then a word selected by a double click.
    driver.run(R"(printf '\e[2 q')");
    driver.wait_for([](const std::string& s) { return lines_of(s).size() > 7 && lines_of(s)[7] == "$"; },
                    "the prompt after the cursor change");
    driver.compare_grid(references, "block_cursor");
    if (auto grid = driver.grid()) {
        const json& b = (*grid)["bounds"];
        const double cell_width = b[2].get<double>() / kColumns;
        const double cell_height = b[3].get<double>() / kRows;
        // "green" on the second row (row 1), columns 4..8.
        const double x = b[0].get<double>() + cell_width * 6.5;
        const double y = b[1].get<double>() + cell_height * 1.5;
        driver.ask({{"cmd", "click"}, {"x", x}, {"y", y}});
        driver.ask({{"cmd", "click"}, {"x", x}, {"y", y}});
        driver.compare_grid(references, "selection");
    }
    server_shows_the_last_frame(driver, "after typing, output, a cursor change and a selection");

    // A pager on the alternate screen with mouse reporting: the wheel scrolls it, quitting restores the shell.
    driver.clear();
    driver.run("less --mouse --wheel-lines=3 numbers.txt");
    driver.wait_for([](const std::string& s) { return s.rfind("line 1\n", 0) == 0; }, "less shows the file");
    driver.ask({{"cmd", "wheel"}, {"id", "terminal-grid"}, {"dy", -2}, {"lines", true}});
    driver.wait_for([](const std::string& s) { return s.rfind("line 7\n", 0) == 0; },
                    "two wheel steps of three lines scroll less to line 7");
    driver.ask({{"cmd", "type"}, {"text", "q"}});
    driver.wait_for(
        [](const std::string& s) {
            return s.find("less --mouse") != std::string::npos && s.find("line 7") == std::string::npos;
        },
        "quitting less restores the shell's screen");

    // The scrollbar over the history: absent while the history is empty, drawn once lines leave the screen; a press
    // at the top of its strip shows the oldest line and the wheel over it scrolls back towards the live screen.
    const auto starts_with = [](std::string prefix) {
        return [prefix](const std::string& s) { return s.rfind(prefix, 0) == 0; };
    };
    driver.run(R"(printf '\e[H\e[2J\e[3J')");
    driver.wait_for(starts_with("$\n"), "the screen and its history are empty");
    driver.wait_for_element("terminal-scrollbar-strip", false, "no scrollbar without history");
    driver.run("seq 1 200");
    driver.wait_for([](const std::string& s) { return s.find("\n200\n$") != std::string::npos; },
                    "seq printed its numbers");
    if (driver.wait_for_element("terminal-scrollbar-strip", true, "the scrollbar is drawn once there is history")) {
        const json b = driver.program.element("terminal-scrollbar-strip")
                           .value_or(json::object())
                           .value("bounds", json::array({0, 0, 0, 0}));
        const double x = b[0].get<double>() + b[2].get<double>() / 2;
        driver.ask({{"cmd", "click"}, {"x", x}, {"y", b[1].get<double>() + 2}});
        driver.wait_for(starts_with("$ seq 1 200\n1\n2\n"),
                        "a press at the top of the scrollbar shows the oldest line");
        driver.ask({{"cmd", "wheel"}, {"id", "terminal-scrollbar-strip"}, {"dy", -2}, {"lines", true}});
        driver.wait_for(starts_with("2\n3\n4\n"), "two wheel lines over the scrollbar scroll towards the live screen");
    }

    // The right-click menu: "Clear" (its fourth entry) empties the screen and the history, and the scrollbar goes.
    if (auto grid = driver.grid()) {
        const json& b = (*grid)["bounds"];
        driver.ask({{"cmd", "click"},
                    {"button", "right"},
                    {"x", b[0].get<double>() + b[2].get<double>() / 2},
                    {"y", b[1].get<double>() + b[3].get<double>() / 2}});
        if (driver.wait_for_element("context-menu-entry/3", true, "a right-click opens the menu")) {
            driver.ask({{"cmd", "click"}, {"id", "context-menu-entry/3"}});
            driver.wait_for([](const std::string& s) { return s.find("200") == std::string::npos; },
                            "the menu's Clear empties the screen");
            driver.wait_for_element("terminal-scrollbar-strip", false, "the scrollbar goes with the history");
            driver.wait_for_element("context-menu-entry/3", false, "the menu closes once an entry is chosen");
        }
    }

    // A narrower window: the shell learns the new size and a long line is reflowed.
    driver.clear();
    const std::string long_line(70, 'x');
    driver.run("printf '%070d\\n' 0 | tr 0 x");
    driver.wait_for_text(long_line);
    if (auto grid = driver.grid()) {
        const json& b = (*grid)["bounds"];
        const double cell_width = b[2].get<double>() / kColumns;
        const double cell_height = b[3].get<double>() / kRows;
        const double width = 50 * cell_width + 8 + 8 + 16;
        const double height = 20 * cell_height + 8 + 8;
        driver.ask({{"cmd", "resize"}, {"width", std::ceil(width)}, {"height", std::ceil(height)}});
        driver.wait_for(
            [&](const std::string& s) {
                return s.find(std::string(50, 'x') + "\n" + std::string(20, 'x') + "\n") != std::string::npos;
            },
            "the 70-character line is reflowed to 50 + 20 columns");
        driver.run("stty size");
        driver.wait_for_text("20 50");
    }

    server_shows_the_last_frame(driver, "after the pager, the scrollbar, the menu and a resize");
    exposed_again(driver.program);
    bell_urgency(driver);

    return quorvane_testing::windows::exit_status();
}
