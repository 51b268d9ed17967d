// The settings screen end to end: the real `quorvane` (a development build) under Xvfb, driven through the
// automation socket against the stand-in account server, one home across restarts. Every change is checked by what
// it does, by what is stored where it can be read from outside (the privacy rows of the database), and again after a
// restart. The five pages, a search result and a recording row are compared with committed pictures, light and
// dark, at 1280 x 800. The light run is one story of steps, a scene each (a scene that does not find the state the
// step before left makes it by playing the steps before it in a home of its own); the dark scene takes the pictures
// alone in a home of its own. Scenes: pictures, links-and-reset-dialog, search-and-escape, appearance, terminal,
// privacy, keymap, app-font-size, after-restart, dark.
//
//     quorvane_settings_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kPassword = "correct horse battery";

void dump(AutomatedProgram& program) {
    for (const json& e : elements(program)) {
        std::fprintf(stderr, "%s [%s] %s\n", e["id"].get<std::string>().c_str(), e["bounds"].dump().c_str(),
                     e["text"].get<std::string>().substr(0, 120).c_str());
    }
}

// Whether any element's text holds `piece`.
bool drawn(const std::vector<json>& all, const std::string& piece) {
    for (const json& e : all) {
        if (e["text"].get<std::string>().find(piece) != std::string::npos) return true;
    }
    return false;
}

// The window as drawn now.
QImage screen(AutomatedProgram& program, const std::filesystem::path& scratch) {
    program.ask({{"cmd", "sync"}});
    const std::string path = (scratch / "screen.png").string();
    program.ask({{"cmd", "screenshot"}, {"path", path}});
    return QImage(QString::fromStdString(path));
}

// The brightness (0..255) of the settings page's background, right of the last row.
int background_brightness(AutomatedProgram& program, const std::filesystem::path& scratch) {
    const QImage image = screen(program, scratch);
    const QRgb p = image.pixel(1200, 760);
    return (qRed(p) + qGreen(p) + qBlue(p)) / 3;
}

// The settings page named in the sidebar (its row's index in the sidebar).
void open_page(AutomatedProgram& program, int nav_row, const std::string& title) {
    click(program, "settings-nav/" + std::to_string(nav_row));
    wait_for_text(program, "settings-content", title);
}

// Opens the settings overlay from the main shell.
bool open_settings(AutomatedProgram& program) {
    keys(program, "ctrl-shift-,");
    return wait_for(program, "settings-view");
}

// The stored privacy record under `key` ("" when there is none), read with the program's own database layer.
std::string privacy_row(const std::filesystem::path& data, const std::string& table, const std::string& key) {
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    if (!connection) return "";
    auto value = connection->query_optional_row(
        "SELECT value FROM " + table + " WHERE key = ?1",
        [](const quorvane::shared::db::Statement& row) { return row.column_text(0); }, key);
    return value && *value ? **value : "";
}

// The own id of the innermost element whose own id starts with `prefix` and whose text holds `piece`.
std::string id_with(AutomatedProgram& program, const std::string& prefix, const std::string& piece) {
    const std::vector<json> all = elements(program);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const std::string whole = (*it)["id"];
        const auto at = whole.rfind(" / ");
        const std::string own = at == std::string::npos ? whole : whole.substr(at + 3);
        if (own.starts_with(prefix) && (*it)["text"].get<std::string>().find(piece) != std::string::npos) return own;
    }
    check(false, "an element \"" + prefix + "...\" holding \"" + piece + "\" is drawn");
    return prefix;
}

// The element `id` as drawn now.
QImage shot_of(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& id) {
    program.ask({{"cmd", "sync"}});
    const std::string path = (scratch / "element.png").string();
    program.ask({{"cmd", "screenshot"}, {"path", path}, {"id", id}});
    return QImage(QString::fromStdString(path));
}

// Compares the window with the picture `name`: the settings screen holds the focus itself (no caret shows), so a
// press right of the rows only takes the pointer off them. The picture waits for the page's fade and for the list's
// scrollbar, which shows for a while after it appears, to go.
void settings_picture(Journey& journey, AutomatedProgram& program, const std::string& name, bool press = true) {
    if (press) program.ask({{"cmd", "click"}, {"x", 1200}, {"y", 780}});
    // The sidebar at its top: how far it scrolled to show the chosen page varies with the order of the visits.
    program.ask({{"cmd", "wheel"}, {"x", 100}, {"y", 400}, {"dx", 0}, {"dy", 10000}, {"lines", false}});
    program.ask({{"cmd", "move"}, {"x", 1200}, {"y", 780}});
    quorvane_journeys::compare_screen(program, journey.root, journey.references + "/" + name + ".png",
                                      journey.tolerance);
}

// The pictures of the five pages, a search result and a recording row.
void pictures(Journey& journey, AutomatedProgram& program) {
    const std::pair<int, const char*> pages[] = {
        {0, "general"}, {3, "appearance"}, {7, "privacy"}, {10, "terminal"}, {14, "keymap"}};
    const char* titles[] = {"Account", "Theme mode", "Auto-lock on idle", "Shell path", "keybindings"};
    for (std::size_t i = 0; i < 5; ++i) {
        open_page(program, pages[i].first, titles[i]);
        settings_picture(journey, program, std::string("settings-") + pages[i].second + "-" + journey.theme);
    }
    click(program, id_with(program, "keyboard-shortcut-row/", "Open local terminal"));
    wait_for_text(program, "settings-content", "Press shortcut");
    settings_picture(journey, program, "settings-recording-" + journey.theme, false);
    keys(program, "escape");
    wait_until(program, "Escape ends the recording",
               [](const std::vector<json>& all) { return !drawn(all, "Press shortcut"); });
    click(program, "settings-search");
    type(program, "font");
    wait_for_text(program, "settings-content", "Terminal font size");
    settings_picture(journey, program, "settings-search-" + journey.theme);
    click(program, "settings-search");
    keys(program, "ctrl-a backspace");
    wait_for(program, "settings-nav/0");
}

// The pictures show fixed data: the account's avatar colour and creation day are set in the database.
void fix_account(const std::filesystem::path& data) {
    quorvane_journeys::fix_avatar_colours(data);
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    check(connection && connection->execute("UPDATE accounts SET created_at = '2024-03-05 09:00:00+00:00'").has_value(),
          "the creation day is set");
}

// Unlocks the remembered account from the unlock screen the program starts on.
bool unlock(AutomatedProgram& program) {
    if (!wait_for(program, "unlock-screen")) return false;
    type(program, kPassword);
    keys(program, "enter");
    return wait_for(program, "main-shell", std::chrono::seconds(60));
}

// How many tabs the tab bar shows.
int tab_count(AutomatedProgram& program) {
    int count = 0;
    for (const json& e : elements(program)) {
        const std::string whole = e["id"];
        const auto at = whole.rfind(" / ");
        count += (at == std::string::npos ? whole : whole.substr(at + 3)).starts_with("tab/");
    }
    return count;
}

// How many pixels inside `area` differ by more than 24 in a channel between two pictures of the window.
int changed_pixels(const QImage& a, const QImage& b, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom() && y < a.height() && y < b.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
                     std::abs(qBlue(p) - qBlue(q)) > 24;
        }
    }
    return count;
}

// How many pixels of the window are within 12 per channel of `rgb`.
int pixels_near(const QImage& image, unsigned rgb) {
    const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - r) <= 12 && std::abs(qGreen(p) - g) <= 12 && std::abs(qBlue(p) - b) <= 12;
        }
    }
    return count;
}

// The height the settings page's title is laid out with: its text and padding are sized in rems, so it follows
// the app font size (0 when no page title is drawn).
float title_height(AutomatedProgram& program) {
    const std::optional<json> title = element_in(elements(program), "settings-page-title");
    return title ? (*title)["bounds"][3].get<float>() : 0.0f;
}

// How the filter of the combo box `id` draws a text selection: its menu is opened, a word typed into the filter and
// then selected whole. What the selection changes in the filter (the pixels that differ) is its highlight; the
// answer is how many of the eight pixels in the two 2 x 2 blocks at the highlight's left corners changed: none or
// one per corner when the corners are rounded, all eight when they are square. The caret blinks at the right end
// only, so the left corners are the highlight's own. The menu is closed again with Escape.
int selection_corner_pixels(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& id,
                            const std::string& name) {
    click(program, id);
    std::optional<json> panel, list;
    wait_until(program, "the menu of \"" + id + "\" opens", [&](const std::vector<json>& all) {
        panel.reset();
        list.reset();
        for (const json& e : all) {
            const std::string whole = e["id"];
            if (whole.find(" / " + id + " / ") == std::string::npos) continue;
            if (whole.ends_with("combobox-panel")) panel = e;
            if (whole.ends_with("combobox-scroll")) list = e;
        }
        return panel && list && (*panel)["bounds"][2].get<float>() > 0;
    });
    if (!panel || !list) return -1;
    quorvane_journeys::wait_idle(program, "the menu opens");
    type(program, "Quorvane");
    quorvane_journeys::wait_idle(program, "the typed filter is drawn");
    const QImage typed = screen(program, scratch);
    keys(program, "ctrl-a");
    quorvane_journeys::wait_idle(program, "the selected filter is drawn");
    const QImage selected = screen(program, scratch);
    // The filter: the panel above its list.
    const json& p = (*panel)["visible"];
    const QRect filter(QPoint(static_cast<int>(p[0].get<float>()), static_cast<int>(p[1].get<float>())),
                       QPoint(static_cast<int>(p[0].get<float>() + p[2].get<float>()) - 1,
                              static_cast<int>((*list)["visible"][1].get<float>()) - 1));
    selected.copy(filter).save(QString::fromStdString((scratch / ("selection-" + name + ".png")).string()));
    auto differs = [&](int x, int y) {
        const QRgb a = typed.pixel(x, y), b = selected.pixel(x, y);
        return std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
               std::abs(qBlue(a) - qBlue(b)) > 24;
    };
    QRect highlight;
    for (int y = filter.top(); y <= filter.bottom(); ++y) {
        for (int x = filter.left(); x <= filter.right(); ++x) {
            if (differs(x, y)) highlight |= QRect(x, y, 1, 1);
        }
    }
    int corners = -1;
    const bool drawn_highlight = highlight.width() > 20 && highlight.height() > 8;
    check(drawn_highlight, "selecting the filter's text draws a highlight (" + name +
                               "): " + std::to_string(highlight.width()) + " x " + std::to_string(highlight.height()));
    if (drawn_highlight) {
        corners = 0;
        for (int dy : {0, 1}) {
            for (int dx : {0, 1}) {
                corners += differs(highlight.left() + dx, highlight.top() + dy);
                corners += differs(highlight.left() + dx, highlight.bottom() - dy);
            }
        }
    }
    keys(program, "escape");
    wait_until(program, "Escape closes the menu of \"" + id + "\"", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            const std::string whole = e["id"];
            if (whole.find(" / " + id + " / ") != std::string::npos && whole.ends_with("combobox-panel")) return false;
        }
        return true;
    });
    check(text_of(program, "settings-view").has_value(), "Escape in the menu leaves the settings open");
    return corners;
}

// Runs `command` in the terminal that has the focus and waits for `output` to be drawn.
bool run_command(AutomatedProgram& program, const std::string& command, const std::string& output) {
    type(program, command);
    keys(program, "enter");
    return wait_until(program, "\"" + command + "\" prints \"" + output + "\"",
                      [&](const std::vector<json>& all) { return drawn(all, output); });
}

// One theme's run of the story: its home and account, and what a step made that a later step goes on with.
struct Run {
    Journey journey;
    QImage pointer_after;     // the pointer cursor toggle as it flipped, compared again after the restart
    float default_title = 0;  // the page title's height at the default app font size
};

using Story = StepStory<Run>;

// A new run in the home `journey`: `username` signed up on a first start, the program started again with fixed
// avatar colour and dates and unlocked: the main shell.
bool begin(Run& run, std::unique_ptr<AutomatedProgram>& program, const Journey& journey, const std::string& username) {
    program.reset();
    run = Run{};
    run.journey = journey;
    {
        auto first = run.journey.start();
        if (!first || !wait_for(*first, "signin-screen") || !quorvane_journeys::sign_up(*first, username, kPassword))
            return false;
    }
    fix_account(run.journey.data());
    program = run.journey.start();
    return program && unlock(*program);
}

// The settings opened from the main shell: the pictures of the five pages, a search result and a recording row.
bool settings_pictures(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    if (!open_settings(*running)) return false;
    AutomatedProgram& program = *running;
    check(text_of(program, "settings-content").value_or("").find("Created on Created") == std::string::npos,
          "the account card names its creation once");
    pictures(run.journey, program);
    return true;
}

// The General page's links reach the platform's opener; "Reset password" opens its dialog, which Escape closes.
bool links_and_reset_dialog(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    const std::string opened = (run.journey.root / "opened.txt").string();
    // ---- General: the links go to the platform's opener; "Reset password" opens the empty 420 px dialog.
    open_page(program, 0, "Account");
    click(program, "account-view-profile");
    click(program, "settings-nav/10");
    wait_for(program, "autocomplete-learn-more");
    click(program, "autocomplete-learn-more");
    wait_until(program, "both links reach the opener", [&](const std::vector<json>&) {
        const std::string log = quorvane_testing::read_file(opened);
        return log.find("/dashboard") != std::string::npos && log.find("/docs/autocomplete/ssh") != std::string::npos;
    });
    open_page(program, 0, "Account");
    click(program, "account-reset-password");
    wait_until(program, "the reset dialog opens 420 px wide", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["bounds"][2].get<float>() == 420.0f &&
                e["text"].get<std::string>().find("Reset") != std::string::npos)
                return true;
        }
        return false;
    });
    if (getenv("EXPLORE")) dump(program);
    keys(program, "escape");
    wait_until(program, "the reset dialog closes", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["bounds"][2].get<float>() == 420.0f) return false;
        }
        return true;
    });
    return true;
}

// The search leads with the page that matches and says when nothing does; Escape closes the settings after presses
// on the sidebar, and the shortcut opens them again.
bool search_and_escape(Run&, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    // ---- Search: "font" leads with the Terminal page; "zzz" matches nothing.
    click(program, "settings-search");
    type(program, "font");
    wait_for_text(program, "settings-content", "Terminal font size");
    keys(program, "ctrl-a");
    type(program, "zzz");
    wait_for_text(program, "settings-sidebar", "No settings match that search yet.");
    keys(program, "ctrl-a backspace");
    wait_for(program, "settings-nav/0");
    // After presses on the sidebar, Escape still closes the screen; the shortcut opens it again.
    open_page(program, 3, "Theme mode");
    open_page(program, 0, "Account");
    keys(program, "escape");
    wait_until(program, "Escape closes the settings after the sidebar was used", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["id"].get<std::string>().ends_with("settings-view")) return false;
        }
        return true;
    });
    check(open_settings(program), "the settings open again");
    return true;
}

// The theme mode and the fixed theme repaint the window; the pointer cursor and rounded selection toggles change what
// they draw.
bool appearance(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    const std::filesystem::path& scratch = run.journey.root;
    // ---- Appearance: a fixed dark theme repaints; System brings back the light and dark rows.
    open_page(program, 3, "Theme mode");
    const int light = background_brightness(program, scratch);
    check(light > 160, "the light desktop's theme is light: " + std::to_string(light));
    choose(program, "theme-mode", "Fixed");
    wait_until(program, "the fixed theme's row replaces the light and dark rows", [](const std::vector<json>& all) {
        return !drawn(all, "Light theme") && drawn(all, "Use one theme regardless");
    });
    const int dark = background_brightness(program, scratch);
    check(dark < 90, "a fixed dark theme repaints the window dark: " + std::to_string(dark));
    // A light theme chosen from the searchable list repaints the window light.
    choose(program, "theme-fixed", "Quorvane Light");
    wait_for_text(program, "theme-fixed", "Quorvane Light");
    wait_until(program, "the fixed light theme repaints the window light",
               [&](const std::vector<json>&) { return background_brightness(program, scratch) > 160; });
    choose(program, "theme-mode", "System");
    wait_until(program, "System brings back the light and dark rows",
               [](const std::vector<json>& all) { return drawn(all, "Light theme") && drawn(all, "Dark theme"); });
    check(background_brightness(program, scratch) > 160, "System follows the light desktop again");
    // Fixed again: the chosen theme, not the dark default, stays for the restart.
    choose(program, "theme-mode", "Fixed");
    wait_for_text(program, "theme-fixed", "Quorvane Light");
    check(background_brightness(program, scratch) > 160, "the fixed theme is still the light one");
    // The pointer cursor toggle flips its face.
    click(program, "settings-search");
    type(program, "pointer cursor");
    wait_for(program, "Use pointer cursor");
    program.ask({{"cmd", "move"}, {"x", 1200}, {"y", 780}});
    const QImage pointer_before = shot_of(program, scratch, "Use pointer cursor");
    click(program, "Use pointer cursor");
    program.ask({{"cmd", "move"}, {"x", 1200}, {"y", 780}});
    wait_idle(program, "the pointer cursor toggle moves");
    run.pointer_after = shot_of(program, scratch, "Use pointer cursor");
    check(run.pointer_after != pointer_before, "the pointer cursor toggle flips");
    click(program, "settings-search");
    keys(program, "ctrl-a backspace");
    wait_for(program, "settings-nav/0");
    // Rounded selection off: the theme menu's filter draws its selection square.
    open_page(program, 3, "Theme mode");
    const int rounded = selection_corner_pixels(program, scratch, "theme-fixed", "rounded");
    check(rounded >= 0 && rounded <= 2,
          "the filter's selection has rounded corners: " + std::to_string(rounded) + " corner pixels drawn");
    click(program, "Use rounded selection");
    const int square = selection_corner_pixels(program, scratch, "theme-fixed", "square");
    check(square == 8, "without rounded selection the filter's selection is square: " + std::to_string(square) +
                           " corner pixels drawn");
    return true;
}

// The terminal page's rows: shell, scrollback, font size (clamped; text that is no number gives way to the stored
// size), bold colours, word characters and the bell.
bool terminal(Run&, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    // ---- Terminal: shell, scrollback, bold text, word characters, the visual bell, font size.
    open_page(program, 10, "Shell path");
    quorvane_journeys::click_input(program, "terminal-shell-path-box", 0);
    type(program, "/bin/sh");
    choose(program, "terminal-scrollback-history", "1,000 lines");
    wait_for_text(program, "terminal-scrollback-history", "1,000 lines");
    click(program, "Draw bold text with bright colors");
    // The word characters are saved as they are typed; what cannot change a word (a space, a letter) is dropped.
    quorvane_journeys::click_input(program, "terminal-word-characters-box", 0);
    keys(program, "ctrl-a");
    type(program, "/ x.");
    wait_until(program, "the word characters keep \"/.\"", [&](const std::vector<json>&) {
        return text_of(program, "terminal-word-characters-box") == std::optional<std::string>("/.");
    });
    click(program, "Visual bell");
    // The font size is further down the page: the page is scrolled to its end first.
    program.ask({{"cmd", "wheel"}, {"x", 800}, {"y", 400}, {"dx", 0}, {"dy", -10000}, {"lines", false}});
    quorvane_journeys::click_input(program, "terminal-font-size-box", 0);
    keys(program, "ctrl-a");
    type(program, "40");
    keys(program, "enter");
    wait_for_text(program, "terminal-font-size-box", "32.0");
    keys(program, "ctrl-a");
    type(program, "abc");
    keys(program, "tab");
    wait_for_text(program, "terminal-font-size-box", "32.0");
    check(!contains(text_of(program, "terminal-font-size-box"), "abc"), "\"abc\" gives way to the stored size");
    check(contains(text_of(program, "terminal-shell-path-box"), "/bin/sh"), "the shell path is kept");
    return true;
}

// The privacy rows are stored in the database's privacy records; screen-capture blocking stores nothing.
bool privacy(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    // ---- Privacy: stored in the database's privacy rows.
    open_page(program, 7, "Auto-lock on idle");
    check(!contains(text_of(program, "settings-content"), "Idle timeout"), "no idle timeout while auto-lock is off");
    click(program, "Auto-lock on idle");
    wait_for_text(program, "settings-content", "Idle timeout");
    wait_until(program, "auto-lock is stored", [&](const std::vector<json>&) {
        return privacy_row(run.journey.data(), "scoped_kv_store", "account_privacy_settings")
                   .find("\"autoLockIdle\":true") != std::string::npos;
    });
    choose(program, "privacy-clipboard-clear", "10 seconds");
    wait_until(program, "the clipboard delay is stored", [&](const std::vector<json>&) {
        return privacy_row(run.journey.data(), "kv_store", "device_privacy_settings")
                   .find("\"clipboardClearSeconds\":10") != std::string::npos;
    });
    check(contains(text_of(program, "settings-content"), "Not supported on Linux"),
          "screen-capture blocking says it is unsupported");
    const std::string device_before = privacy_row(run.journey.data(), "kv_store", "device_privacy_settings");
    click(program, "Block screen capture");
    program.ask({{"cmd", "sync"}});
    const std::string device_after = privacy_row(run.journey.data(), "kv_store", "device_privacy_settings");
    check(device_after == device_before && device_after.find("blockScreenCapture") == std::string::npos,
          "a click on screen-capture blocking stores nothing: " + device_before + " / " + device_after);
    return true;
}

// The keymap: its commands and categories, a recording, a key cleared and restored, a taken key refused; the
// recorded keys open a tab once the settings are closed.
bool keymap(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    const std::filesystem::path& scratch = run.journey.root;
    // ---- Keymap: 12 commands in 7 categories; recording.
    open_page(program, 14, "keybindings");
    check(contains(text_of(program, "keymap-count"), "12 keybindings"), "twelve commands");
    {
        int categories = 0;
        const std::string page = text_of(program, "settings-content").value_or("");
        for (const char* name : {"General", "Account", "Tabs", "Appearance", "Hosts", "Snippets", "Terminal"}) {
            categories += page.find(name) != std::string::npos;
        }
        check(categories == 7, "seven categories: " + std::to_string(categories));
    }
    const std::string open_row = id_with(program, "keyboard-shortcut-row/", "Open local terminal");
    const std::string open_keys = "keyboard-shortcut-keys/" + open_row.substr(open_row.find('/') + 1);
    click(program, open_row);
    wait_for_text(program, open_keys, "Press shortcut");
    keys(program, "shift");
    check(contains(text_of(program, open_keys), "Press shortcut"), "Shift alone keeps recording");
    keys(program, "ctrl-shift-y");
    wait_for_text(program, open_keys, "Ctrl+Shift+Y");
    // Clear, then restore the command palette's keys.
    const std::string palette_row = id_with(program, "keyboard-shortcut-row/", "Command palette");
    const std::string palette = palette_row.substr(palette_row.find('/') + 1);
    check(contains(text_of(program, "keyboard-shortcut-keys/" + palette), "Ctrl+Shift+P"), "the palette's keys");
    click(program, "keymap-clear/" + palette);
    wait_for_text(program, "keyboard-shortcut-keys/" + palette, "Unbound");
    click(program, "keymap-restore/" + palette);
    wait_for_text(program, "keyboard-shortcut-keys/" + palette, "Ctrl+Shift+P");
    // A key another command holds is refused with a toast and the recording goes on; Escape stops it, and a
    // second Escape closes the settings.
    const std::string close_row = id_with(program, "keyboard-shortcut-row/", "Close tab");
    const std::string close_keys = "keyboard-shortcut-keys/" + close_row.substr(close_row.find('/') + 1);
    click(program, close_row);
    wait_for_text(program, close_keys, "Press shortcut");
    // The toast is drawn in the window's corner, outside the element tree: it shows as a change there.
    const QImage quiet = screen(program, scratch);
    keys(program, "ctrl-shift-l");
    wait_idle(program, "the error toast comes in");
    check(changed_pixels(quiet, screen(program, scratch), QRect(900, 700, 350, 80)) > 500,
          "a refused key shows the error toast");
    check(contains(text_of(program, close_keys), "Press shortcut"), "a refused key keeps recording");
    keys(program, "escape");
    wait_for_text(program, close_keys, "Ctrl+Shift+W");
    check(text_of(program, "settings-view").has_value(), "the first Escape leaves the settings open");
    keys(program, "escape");
    wait_until(program, "a second Escape closes the settings",
               [](const std::vector<json>& all) { return !drawn(all, "keybindings"); });

    // The recorded keys open a tab; the old ones no longer do.
    const int tabs = tab_count(program);
    // The old keys first: a tab they opened would come before the one of the new keys, so one tab in all
    // shows that they opened none.
    keys(program, "ctrl-shift-t");
    wait_idle(program, "ctrl-shift-t is handled");
    keys(program, "ctrl-shift-y");
    wait_until(program, "ctrl-shift-y opens a tab",
               [&](const std::vector<json>&) { return tab_count(program) >= tabs + 1; });
    wait_idle(program, "the new tab settles");
    check(tab_count(program) == tabs + 1, "ctrl-shift-t no longer opens a tab");
    return true;
}

// The app font size, last: the larger text grows the page's title by the step of the rem, and it stays for the restart.
bool app_font_size(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    AutomatedProgram& program = *running;
    // ---- The app font size, last: the larger text grows the page's title by the step of the rem (16 to 18
    // px), and it stays for the restart.
    check(open_settings(program), "the settings open once more");
    open_page(program, 3, "Theme mode");
    run.default_title = title_height(program);
    click(program, "app-font-size-large");
    wait_until(program, "the large app font size grows the page's title", [&](const std::vector<json>& all) {
        const std::optional<json> title = element_in(all, "settings-page-title");
        return title && (*title)["bounds"][3].get<float>() > run.default_title * 1.1f;
    });
    check(run.default_title > 0 && std::abs(title_height(program) - run.default_title * 18 / 16) < 1.0f,
          "the title grows with the rem: " + std::to_string(run.default_title) + " to " +
              std::to_string(title_height(program)));
    return true;
}

// Every change is still in effect after a restart; the story ends locked.
bool after_restart(Run& run, std::unique_ptr<AutomatedProgram>& running) {
    const std::filesystem::path& scratch = run.journey.root;
    // Every change is still in effect after a restart.
    running.reset();
    check(contains(std::optional<std::string>(privacy_row(run.journey.data(), "kv_store", "device_privacy_settings")),
                   "\"clipboardClearSeconds\":10"),
          "the clipboard delay is still stored after the program ends");

    running = run.journey.start();
    if (!running || !unlock(*running)) return false;
    AutomatedProgram& program = *running;
    // The settings show what was stored.
    if (open_settings(program)) {
        open_page(program, 3, "Theme mode");
        check(std::abs(title_height(program) - run.default_title * 18 / 16) < 1.0f,
              "the large app font size is kept: " + std::to_string(title_height(program)));
        // Back to the default size, where the rest of the pages fit the window as before.
        click(program, "app-font-size-default");
        wait_until(program, "the default app font size shrinks the title back", [&](const std::vector<json>& all) {
            const std::optional<json> title = element_in(all, "settings-page-title");
            return title && std::abs((*title)["bounds"][3].get<float>() - run.default_title) < 1.0f;
        });
        const int square = selection_corner_pixels(program, scratch, "theme-fixed", "square-kept");
        check(square == 8, "rounded selection stays off: " + std::to_string(square) + " corner pixels drawn");
        check(contains(text_of(program, "theme-fixed"), "Quorvane Light"), "the fixed theme is kept");
        check(background_brightness(program, scratch) > 160, "the kept fixed theme paints the window light");
        check(shot_of(program, scratch, "Use pointer cursor") == run.pointer_after, "the pointer cursor is kept");
        open_page(program, 10, "Shell path");
        check(contains(text_of(program, "terminal-shell-path-box"), "/bin/sh"), "the shell path is kept");
        check(contains(text_of(program, "terminal-scrollback-history"), "1,000 lines"), "the scrollback is kept");
        check(contains(text_of(program, "terminal-font-size-box"), "32.0"), "the font size is kept");
        check(text_of(program, "terminal-word-characters-box") == std::optional<std::string>("/."),
              "the word characters are kept: " + text_of(program, "terminal-word-characters-box").value_or(""));
        open_page(program, 7, "Auto-lock on idle");
        check(contains(text_of(program, "settings-content"), "Idle timeout"), "auto-lock is kept");
        check(contains(text_of(program, "privacy-clipboard-clear"), "10 seconds"), "the clipboard delay is kept");
        open_page(program, 14, "keybindings");
        const std::string row = id_with(program, "keyboard-shortcut-row/", "Open local terminal");
        check(contains(text_of(program, row), "Ctrl+Shift+Y"), "the recorded keys are kept");
        // A recording takes the focus into the screen; Escape stops it and a second one closes the settings.
        click(program, row);
        wait_for_text(program, row, "Press shortcut");
        keys(program, "escape");
        wait_for_text(program, row, "Ctrl+Shift+Y");
        keys(program, "escape");
        wait_until(program, "the settings close",
                   [](const std::vector<json>& all) { return !drawn(all, "keybindings"); });
        // The recorded keys open a tab after a restart; the shell, scrollback and bold colours reach it.
        keys(program, "ctrl-shift-y");
        wait_until(program, "ctrl-shift-y opens a tab after a restart",
                   [&](const std::vector<json>&) { return tab_count(program) == 2; });
        wait_until(program, "the shell prompts",
                   [](const std::vector<json>& all) { return drawn(all, "$") || drawn(all, "#"); });
        run_command(program, "echo $0", "/bin/sh");
        run_command(program, "seq 5000", "5000");
        // At the top of a 1,000-line scrollback the first line drawn is about 1,000 lines (and a screen) above
        // the end: never the command nor the first numbers, which a longer history would keep. Scrolled to the
        // top on every look: the last of the output may still be arriving.
        wait_until(program, "the scrollback keeps 1,000 lines", [&](const std::vector<json>&) {
            program.ask({{"cmd", "wheel"}, {"x", 640}, {"y", 400}, {"dx", 0}, {"dy", 100000}, {"lines", true}});
            for (const json& e : elements(program)) {
                // The screen's text starts the element's first line, after the tab bar's titles.
                const std::string text = e["text"];
                const std::string line = text.substr(0, text.find('\n'));
                const std::string last = line.substr(line.rfind(' ') == std::string::npos ? 0 : line.rfind(' ') + 1);
                if (last.empty() || last.size() > 5 || last.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                if (const int first = std::stoi(last); first > 3800 && first < 4100) return true;
            }
            return false;
        });
        program.ask({{"cmd", "wheel"}, {"x", 640}, {"y", 400}, {"dx", 0}, {"dy", -100000}, {"lines", true}});
        run_command(program, "clear; printf '\\033[1;31mXXXX\\033[0m\\n'", "XXXX");
        {
            // The default light theme: red #b23a48, bright red #cc4b5a.
            wait_idle(program, "the red line is drawn");
            const QImage image = screen(program, scratch);
            const int bright = pixels_near(image, 0xcc4b5a), plain = pixels_near(image, 0xb23a48);
            check(bright > 20 && plain < bright / 4, "bold red paints bright red: " + std::to_string(bright) +
                                                         " bright, " + std::to_string(plain) + " plain pixels");
        }

        // Lock: the unlock screen.
        open_settings(program);
        open_page(program, 0, "Account");
        click(program, "account-lock");
        wait_for(program, "unlock-screen");
    }
    return true;
}
// The story's steps in order; each goes on with the settings (and the program) as the step before left them.
constexpr Story::Step kStory[] = {
    settings_pictures, links_and_reset_dialog, search_and_escape, appearance, terminal, privacy, keymap,
    app_font_size,     after_restart};

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    Story story(journey, begin, kStory, "settings", [](Run&) {});
    return setup.run({
        // From a new home: an account signed up and unlocked, the main shell.
        story.first("pictures", settings_pictures, "the pictures taken"),
        story.scene("links-and-reset-dialog", links_and_reset_dialog, "the pictures taken", "the links followed"),
        story.scene("search-and-escape", search_and_escape, "the links followed", "a search made"),
        story.scene("appearance", appearance, "a search made", "the appearance changed"),
        story.scene("terminal", terminal, "the appearance changed", "the terminal settings changed"),
        story.scene("privacy", privacy, "the terminal settings changed", "the privacy settings changed"),
        story.scene("keymap", keymap, "the privacy settings changed", "the keys recorded, the settings closed"),
        story.scene("app-font-size", app_font_size, "the keys recorded, the settings closed", "every change made"),
        story.scene("after-restart", after_restart, "every change made", "locked after a restart"),
        {"dark",
         [&] {
             // The dark pictures: a home of its own on a desktop that prefers dark, the pictures alone.
             DarkDesktop desktop;
             if (!desktop.ready()) return;
             Run dark;
             std::unique_ptr<AutomatedProgram> program;
             if (begin(dark, program, desktop.apply(journey.elsewhere(journey.root / "dark")), "settings_dark"))
                 settings_pictures(dark, program);
         }},
    });
}
