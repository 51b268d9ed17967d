// A real keyboard and mouse end to end: the real `quorvane` (a development build) under Xvfb, its gestures sent
// through the X server (XTest) as a user's hands send them, so that they come through Qt and the platform layer
// like a user's, not through the automation socket, which here only reads the element tree, the text fields'
// selection, and sets up the account. Text fields: their right-click menu and the primary selection, a double click
// selects a word, a triple click the whole text, Ctrl+A and Ctrl+Backspace. The application's keys: the palette,
// the settings, a new tab, locking. A terminal: a drag, a double and a triple click each copied with Ctrl+Shift+C
// and read back from the X clipboard, the wheel scrolling three lines a notch, Shift while scrolled back,
// Ctrl+Shift+V pasting what another program copied, and Super alone reported to a program that asked for every key;
// the habits of Linux terminals (decorations drawn, in a picture; Shift+PageUp/PageDown; the font-size keys; the
// wheel in `less`; the primary selection and the middle click; a drag from the padding; a URL taken whole by a
// double click; the bell's flash; the find bar's last query); the keys going back to the terminal after the
// settings close and when its tab is shown again with a key; the clear command moved to another key; and the open
// descriptors of a tab's shell. A dialog opened with a click takes the keys typed at once in its first field, and
// its field errors come and go; host cards reached and connected with the keyboard; Enter in Create key's name
// generating a key that carries "user@host". Scenes: field-menu, text-field, dialog-focus, host-keys, key-enter,
// shortcuts, terminal, super-alone,
// terminal-habits, settings-focus, clear-rebound, tab-return, shell-descriptors, lock-and-unlock.
//
//     quorvane_input_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "journey_support.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kUser = "input_tester";
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kPrompt = "in$";

// What the focused text field tells the input method: its text, and the text it has selected.
struct FieldState {
    std::string text;
    std::string selected;
};

FieldState field_state(AutomatedProgram& program) {
    const json reply = program.ask({{"cmd", "input-method-query"}});
    FieldState state;
    if (reply["surrounding_text"].is_string()) state.text = reply["surrounding_text"];
    if (reply["current_selection"].is_string()) state.selected = reply["current_selection"];
    return state;
}

// Polls until the focused field shows what `ready` wants; false (and a failed check naming `what`) when it never
// does within ten seconds.
bool wait_for_field(AutomatedProgram& program, const std::string& what,
                    const std::function<bool(const FieldState&)>& ready) {
    FieldState last;
    return poll_until(
        what,
        [&] {
            last = field_state(program);
            return ready(last);
        },
        std::chrono::seconds(10),
        [&] { return " (the field holds \"" + last.text + "\", selected \"" + last.selected + "\")"; });
}

// The box of the `index`-th input drawn directly under `parent` (as `click_input` finds it), or none.
std::optional<json> input_box(AutomatedProgram& program, const std::string& parent, std::size_t index) {
    const std::string prefix = " / " + parent + " / entity#";
    std::size_t seen = 0;
    for (const json& e : elements(program)) {
        const std::string whole = e["id"];
        const auto at = whole.rfind(prefix);
        if (at == std::string::npos || whole.find(" / ", at + prefix.size()) != std::string::npos) continue;
        if (seen++ == index) return e["bounds"];
    }
    return std::nullopt;
}

// 1. A text field (the sign-in screen's identifier): words typed, then selected by double click, triple click and
// Ctrl+A, and a word deleted with Ctrl+Backspace.
void text_field(AutomatedProgram& program, const XInput& input) {
    click_input(program, "signin-screen", 0);
    input.type("alpha beta gamma");
    wait_for_field(program, "the typed words reach the field",
                   [](const FieldState& s) { return s.text == "alpha beta gamma"; });
    const auto box = input_box(program, "signin-screen", 0);
    check(box.has_value(), "the identifier input is drawn");
    if (!box) return;
    // Inside the first word: the text starts after the field's padding.
    const float x = (*box)[0].get<float>() + 22;
    const float y = (*box)[1].get<float>() + (*box)[3].get<float>() / 2;
    const float right = (*box)[0].get<float>() + (*box)[2].get<float>() - 10;

    input.click(x, y, 2);
    wait_for_field(program, "a double click selects the word under the pointer",
                   [](const FieldState& s) { return s.selected == "alpha"; });
    input.click(right, y);  // after the text: the caret goes to its end, nothing selected
    wait_for_field(program, "a click drops the selection", [](const FieldState& s) { return s.selected.empty(); });
    input.click(x, y, 3);
    wait_for_field(program, "a triple click selects the whole text",
                   [](const FieldState& s) { return s.selected == "alpha beta gamma"; });
    input.click(right, y);
    wait_for_field(program, "a click drops the selection again",
                   [](const FieldState& s) { return s.selected.empty(); });
    input.key("ctrl+a");
    wait_for_field(program, "Ctrl+A selects everything",
                   [](const FieldState& s) { return s.selected == "alpha beta gamma"; });
    input.keys({"End", "ctrl+BackSpace"});
    wait_for_field(program, "Ctrl+Backspace deletes the word before the caret",
                   [](const FieldState& s) { return s.text == "alpha beta "; });
    input.keys({"ctrl+a", "BackSpace"});
    wait_for_field(program, "the field is emptied", [](const FieldState& s) { return s.text.empty(); });
}

// The `index`-th input drawn in the open dialog's body, or none.
std::optional<json> dialog_input(const std::vector<json>& all, std::size_t index) {
    return input_in(all, kDialogBody, index);
}

// The height of the element `id` as drawn now, or none.
std::optional<float> height_of(AutomatedProgram& program, const std::string& id) {
    const auto e = element_in(elements(program), id);
    if (!e) return std::nullopt;
    return (*e)["bounds"][3].get<float>();
}

// 2. A dialog opened with a click takes the keys typed straight after it: its first field has the focus from the
// start, so nothing typed while it opens goes astray. Its validation errors come and go through the keyboard.
void dialog_focus(AutomatedProgram& program, const XInput& input) {
    if (!wait_for(program, "create-host")) return;
    const auto button = program.element("create-host");
    if (!button) return;
    const auto [x, y] = middle(*button);
    // No wait between the click and the keys: they reach the program while the dialog opens.
    input.click_and_type(x, y, "web");
    wait_until(program, "the keys typed as the dialog opens land in its first field", [](const std::vector<json>& all) {
        const auto name = dialog_input(all, 0);
        return name && (*name)["text"] == "web";
    });
    check(field_state(program).text == "web", "the dialog's first field keeps the focus");
    const std::optional<float> clean = height_of(program, "host-dialog");
    check(clean.has_value(), "the host dialog is drawn");
    if (!clean) return;

    // A port of 0 and no username: each field shows its error under it once the save is tried.
    input.key("Tab");
    input.type("10.0.0.5");
    input.keys({"Tab", "ctrl+a"});
    input.type("0");
    wait_until(program, "the port is typed", [](const std::vector<json>& all) {
        const auto port = dialog_input(all, 2);
        return port && (*port)["text"] == "0";
    });
    const auto save = program.element("host-save");
    if (!save) return;
    const auto [save_x, save_y] = middle(*save);
    input.click(save_x, save_y);
    wait_for_text(program, "host-dialog", "Enter a valid port (1-65535)");
    wait_for_text(program, "host-dialog", "Username is required");
    const std::optional<float> with_errors = height_of(program, "host-dialog");
    const auto moved_save = program.element("host-save");
    std::printf(
        "host dialog: %.1f px high, %.1f px with two field errors; its save button's middle from y %.1f to "
        "%.1f\n",
        *clean, with_errors.value_or(0), save_y, moved_save ? middle(*moved_save).second : 0.0f);

    // Mended: the port field clicked and retyped, then the username; the errors go as the texts change.
    const auto field_middle = [&](std::size_t index) -> std::optional<std::pair<float, float>> {
        const auto field = dialog_input(elements(program), index);
        check(field.has_value(), "input " + std::to_string(index) + " of the host dialog is drawn");
        if (!field) return std::nullopt;
        return middle(*field);
    };
    if (const auto port = field_middle(2)) input.click(port->first, port->second);
    input.key("ctrl+a");
    input.type("22");
    // The port's error line goes and the panel, centred, shrinks: the username field moves before it is clicked.
    wait_until(program, "the port's error goes once it is mended", [](const std::vector<json>& all) {
        const auto dialog = element_in(all, "host-dialog");
        return dialog && (*dialog)["text"].get<std::string>().find("Enter a valid port") == std::string::npos;
    });
    // Typed at once after the click: every letter lands in the username, none in the port that had the focus.
    if (const auto username = field_middle(3)) input.click_and_type(username->first, username->second, "deploy");
    wait_until(program, "the errors go once the fields are mended", [](const std::vector<json>& all) {
        const auto dialog = element_in(all, "host-dialog");
        if (!dialog) return false;
        const std::string text = (*dialog)["text"];
        return text.find("Enter a valid port") == std::string::npos && text.find("is required") == std::string::npos;
    });
    {
        const std::vector<json> all = elements(program);
        const auto port = dialog_input(all, 2);
        const auto username = dialog_input(all, 3);
        check(port && (*port)["text"] == "22" && username && (*username)["text"] == "deploy",
              "the port holds 22 and the username deploy");
    }
    const std::optional<float> mended = height_of(program, "host-dialog");
    check(mended == clean, "without its errors the dialog is as high as it opened (" +
                               std::to_string(mended.value_or(0)) + " against " + std::to_string(*clean) + " px)");
    if (const auto save_now = program.element("host-save")) {
        const auto [now_x, now_y] = middle(*save_now);
        input.click(now_x, now_y);
    }
    wait_gone(program, "host-dialog");
    wait_for_card(program, "web");
}

// 3. The application's keys, pressed on the keyboard: the palette, the settings, a new terminal tab.
void shortcuts(AutomatedProgram& program, const XInput& input) {
    const auto palette_open = [](const std::vector<json>& all) {
        for (const json& e : all) {
            const std::string id = own_id(e);
            if (id.starts_with("cmd-item/") || id.starts_with("cmd-custom/")) return true;
        }
        return false;
    };
    input.key("ctrl+shift+p");
    wait_until(program, "Ctrl+Shift+P opens the palette", palette_open);
    input.key("Escape");
    wait_until(program, "Escape closes the palette", [&](const std::vector<json>& all) { return !palette_open(all); });
    wait_gone(program, "dialog-root");

    input.key("ctrl+shift+comma");
    wait_for(program, "settings-sidebar");
    if (const auto close = program.element("settings-close")) {
        const json& b = (*close)["bounds"];
        input.click(b[0].get<float>() + b[2].get<float>() / 2, b[1].get<float>() + b[3].get<float>() / 2);
    }
    wait_gone(program, "settings-sidebar");

    input.key("ctrl+shift+t");
    wait_for_text(program, "terminal-grid", kPrompt);
}

// The drawn grid's lines, from its top row.
std::vector<std::string> grid_lines(const std::vector<json>& all) {
    std::vector<std::string> lines;
    const auto grid = element_in(all, "terminal-grid");
    if (!grid) return lines;
    std::istringstream text((*grid)["text"].get<std::string>());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Waits until `read` (an X selection as another program reads it, `name`) gives exactly `text`.
void wait_for_selection(const std::string& name, const std::string& what, const std::string& text,
                        const std::function<std::optional<std::string>()>& read) {
    std::optional<std::string> held;
    poll_until(
        what,
        [&] {
            held = read();
            return held == text;
        },
        std::chrono::seconds(10),
        [&] { return ": the " + name + " holds \"" + held.value_or("(nothing)") + "\", not \"" + text + "\""; });
}

// Waits until the X clipboard holds exactly `text`, as another program reads it.
void wait_for_clipboard(const XInput& input, const std::string& what, const std::string& text) {
    wait_for_selection("clipboard", what, text, [&] { return input.clipboard(); });
}

// Runs a command typed on the keyboard and waits for `output` on a line of its own with the next prompt after it:
// the shell is at rest and the rows stay where they are (a prompt still to come may scroll them).
void run_typed(AutomatedProgram& program, const XInput& input, const std::string& command, const std::string& output) {
    input.type(command);
    input.key("Return");
    wait_for_text(program, "terminal-grid", "\n" + output + "\n" + std::string(kPrompt));
}

// The number on the grid's top row (a line of `seq`), or none.
std::optional<long> top_number(const std::vector<json>& all) {
    const auto lines = grid_lines(all);
    if (lines.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const long n = std::stol(lines[0], &used);
        return used == lines[0].size() ? std::optional(n) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Runs `seq 1 300` and gives the number on the grid's top row once it is at the prompt again: the history holds the
// rest.
std::optional<long> history_of_numbers(AutomatedProgram& program, const XInput& input) {
    run_typed(program, input, "seq 1 300", "300");
    wait_for_text(program, "terminal-grid", "\n300\n" + std::string(kPrompt));
    std::optional<long> bottom;
    wait_until(program, "the grid's top row is a number of `seq`", [&](const std::vector<json>& all) {
        bottom = top_number(all);
        return bottom.has_value();
    });
    return bottom;
}

// 4. The terminal: selections copied with Ctrl+Shift+C, the wheel, Shift in the history, Ctrl+Shift+V.
void terminal(AutomatedProgram& program, const XInput& input) {
    const GridCells cells = grid_cells(program);
    run_typed(program, input, "echo alpha beta gamma", "alpha beta gamma");
    int row = -1;
    const auto lines = grid_lines(elements(program));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "alpha beta gamma") row = static_cast<int>(i);
    }
    check(row >= 0, "the output's row is found");
    if (row < 0) return;

    // A drag over "alpha beta", then the chord: Ctrl, then Shift, then C go down one after the other.
    const auto [from_x, from_y] = cells.centre(0, row);
    const auto [to_x, to_y] = cells.centre(9, row);
    input.drag(from_x, from_y, to_x, to_y);
    input.key("ctrl+shift+c");
    wait_for_clipboard(input, "a dragged selection is copied with Ctrl+Shift+C", "alpha beta");

    const auto [word_x, word_y] = cells.centre(13, row);  // in "gamma"
    input.click(word_x, word_y, 2);
    input.key("ctrl+shift+c");
    wait_for_clipboard(input, "a double click selects one word", "gamma");

    // A press elsewhere first: three more presses on the word could otherwise continue the double click's count.
    input.click(cells.centre(2, row + 1).first, cells.centre(2, row + 1).second);
    input.click(word_x, word_y, 3);
    input.key("ctrl+shift+c");
    wait_for_clipboard(input, "a triple click selects the line", "alpha beta gamma\n");

    // The wheel: three lines a notch, back into the history and forward again.
    const std::optional<long> bottom = history_of_numbers(program, input);
    if (!bottom) return;
    const auto [middle_x, middle_y] = cells.centre(10, 5);
    input.wheel(middle_x, middle_y, -2);
    wait_until(program, "two notches up show six lines of history",
               [&](const std::vector<json>& all) { return top_number(all) == *bottom - 6; });
    // Shift pressed and released alone leaves the history in view: the next notch goes on from there.
    input.key("shift");
    input.wheel(middle_x, middle_y, -1);
    wait_until(program, "Shift pressed alone keeps the history in view",
               [&](const std::vector<json>& all) { return top_number(all) == *bottom - 9; });
    input.wheel(middle_x, middle_y, 1);
    wait_until(program, "a notch down goes three lines back",
               [&](const std::vector<json>& all) { return top_number(all) == *bottom - 6; });

    // What another program copied, pasted with the keys; the paste returns to the live screen.
    input.set_clipboard("echo pasted-$((3*4))");
    input.key("ctrl+shift+v");
    input.key("Return");
    wait_for_text(program, "terminal-grid", "\npasted-12\n" + std::string(kPrompt));
}

// The Super key pressed alone, in the keyboard mode where a program asks for every key as an escape code: it is
// reported as a key of its own, with its own modifier bit. The program turns the mode on, says so, reads up to the
// report's final "u", turns the mode off and prints what came.
void super_alone(AutomatedProgram& program, const XInput& input) {
    input.type("printf '\\e[>8u'; echo all-keys; IFS= read -rsd u k; printf '\\e[<u'; echo \"got${k#?}\"");
    input.key("Return");
    if (!wait_for_text(program, "terminal-grid", "\nall-keys\n")) return;
    input.key("super");
    if (!wait_for_text(program, "terminal-grid", "\ngot[57450;9\n" + std::string(kPrompt))) {
        input.key("u");  // ends the read, so that the keys after this go to the shell again
    }
}

// The grid's text as drawn now ("" when no grid is drawn).
std::string grid_text(AutomatedProgram& program) { return text_of(program, "terminal-grid").value_or(""); }

// The own id of the innermost element whose own id starts with `prefix` and whose text holds `piece`, or "".
std::string own_id_with(AutomatedProgram& program, const std::string& prefix, const std::string& piece) {
    const std::vector<json> all = elements(program);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const std::string own = own_id(*it);
        if (own.starts_with(prefix) && (*it)["text"].get<std::string>().find(piece) != std::string::npos) return own;
    }
    check(false, "an element \"" + prefix + "...\" holding \"" + piece + "\" is drawn");
    return {};
}

// The settings opened over a terminal and closed again, by Escape and by the close button: the terminal has the keys
// back at once, with no click.
void settings_focus(AutomatedProgram& program, const XInput& input) {
    input.key("ctrl+shift+comma");
    if (!wait_for(program, "settings-sidebar")) return;
    input.key("Escape");
    wait_gone(program, "settings-sidebar");
    run_typed(program, input, "echo after-escape-$((6*7))", "after-escape-42");

    input.key("ctrl+shift+comma");
    if (!wait_for(program, "settings-sidebar")) return;
    real_click(program, input, "settings-close");
    wait_gone(program, "settings-sidebar");
    run_typed(program, input, "echo after-close-$((6*7))", "after-close-42");
}

// "Clear terminal" moved from Ctrl+Shift+K to Ctrl+Shift+J in the keymap editor with the keyboard: the terminal's
// own find key is refused to it, and afterwards Ctrl+Shift+K clears nothing (it reaches the shell) while
// Ctrl+Shift+J clears.
void clear_rebound(AutomatedProgram& program, const XInput& input) {
    run_typed(program, input, "echo marker-$((2+3))", "marker-5");
    input.key("ctrl+shift+comma");
    if (!wait_for(program, "settings-sidebar")) return;
    click(program, "settings-nav/14");
    if (!wait_for_text(program, "settings-content", "keybindings")) return;
    // The editor's filter brings the row, low in the list, into view.
    click_input(program, "keymap-editor", 0);
    input.type("Clear terminal");
    wait_until(program, "the filter leaves the clear command's row", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (own_id(e).starts_with("keyboard-shortcut-row/") &&
                e["text"].get<std::string>().find("Open local terminal") != std::string::npos)
                return false;
        }
        return true;
    });
    const std::string row = own_id_with(program, "keyboard-shortcut-row/", "Clear terminal");
    if (row.empty()) return;
    const std::string keys_id = "keyboard-shortcut-keys/" + row.substr(row.find('/') + 1);
    real_click(program, input, row);
    wait_for_text(program, keys_id, "Press shortcut");
    input.key("ctrl+shift+f");
    wait_idle(program, "the refused key is handled");
    check(contains(text_of(program, keys_id), "Press shortcut"),
          "the terminal's find key is refused to Clear terminal");
    input.key("ctrl+shift+j");
    wait_for_text(program, keys_id, "Ctrl+Shift+J");
    input.key("Escape");
    wait_gone(program, "settings-sidebar");

    input.key("ctrl+shift+k");
    run_typed(program, input, "echo after-k", "after-k");
    check(grid_text(program).find("marker-5") != std::string::npos,
          "Ctrl+Shift+K no longer clears once Clear terminal is moved off it");
    input.key("ctrl+shift+j");
    wait_until(program, "Ctrl+Shift+J clears the terminal", [](const std::vector<json>& all) {
        const auto grid = element_in(all, "terminal-grid");
        return grid && (*grid)["text"].get<std::string>().find("marker-5") == std::string::npos;
    });
}

// Three terminal tabs; the one left by opening another is shown again with Ctrl+Shift+{ (the previous-tab key) and
// takes typing at once, as does the one shown by Ctrl+Shift+} and the one left in front when a tab is closed.
void tab_return(AutomatedProgram& program, const XInput& input, const std::filesystem::path& home) {
    const std::filesystem::path mark = home / "rb";
    std::filesystem::remove(mark);
    input.key("ctrl+shift+t");
    input.key("ctrl+shift+t");
    wait_idle(program, "the new tabs start");
    run_typed(program, input, "echo in-third", "in-third");
    input.key("ctrl+shift+braceleft");
    input.type("echo B > ~/rb\n");
    poll_until("a tab shown with Ctrl+Shift+{ takes the typing", [&] { return std::filesystem::exists(mark); });
    input.key("ctrl+shift+braceright");
    run_typed(program, input, "echo back-in-third", "back-in-third");
    input.key("ctrl+shift+w");
    wait_idle(program, "the tab closes");
    run_typed(program, input, "echo in-front", "in-front");
}

// The numbers of a process's open descriptors and what each names.
std::vector<std::pair<std::string, std::string>> open_descriptors(long pid) {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code error;
    const std::filesystem::path fd = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fd, error)) {
        found.emplace_back(entry.path().filename().string(), std::filesystem::read_symlink(entry.path(), error));
    }
    check(!error, "the shell's descriptors are listed: " + error.message());
    return found;
}

// The shell of a local tab holds its terminal open and nothing else of the program's (its log file, sockets, pipes).
void shell_descriptors(AutomatedProgram& program, const XInput& input) {
    input.type("echo tty=$(tty) pid=$$");
    input.key("Return");
    std::string tty;
    long pid = 0;
    wait_until(program, "the shell says its terminal and its process, and prompts again",
               [&](const std::vector<json>& all) {
                   const auto grid = element_in(all, "terminal-grid");
                   if (!grid) return false;
                   const std::string text = (*grid)["text"];
                   const auto at = text.rfind("\ntty=/dev/");
                   // Until the next prompt is drawn the shell may still be running its prompt hook, whose command
                   // substitution holds a pipe open for a moment: the descriptors are read once the shell waits at its
                   // prompt again.
                   if (at == std::string::npos || text.find("\n" + std::string(kPrompt), at + 1) == std::string::npos)
                       return false;
                   std::istringstream line(text.substr(at + 5));
                   std::string pid_field;
                   line >> tty >> pid_field;
                   if (!pid_field.starts_with("pid=")) return false;
                   pid = std::stol(pid_field.substr(4));
                   return pid > 0;
               });
    if (pid <= 0) return;
    const auto descriptors = open_descriptors(pid);
    check(descriptors.size() >= 3, "the shell has its standard descriptors");
    for (const auto& [number, target] : descriptors) {
        check(target == tty, "the shell's descriptor " + number + " is its terminal " + tty + ", not " + target);
    }
}

// The X primary selection as another program reads it, and put there as another program selects text.
std::optional<std::string> primary(const XInput& input) {
    const auto read = input.run({"xclip", "-o", "-selection", "primary"});
    if (read.status != 0) return std::nullopt;
    return read.out;
}

void wait_for_primary(const XInput& input, const std::string& what, const std::string& text) {
    wait_for_selection("primary selection", what, text, [&] { return primary(input); });
}

// The row of the grid whose text is exactly `line`, or -1.
int row_of(AutomatedProgram& program, const std::string& line) {
    const auto lines = grid_lines(elements(program));
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i] == line) return static_cast<int>(i);
    }
    return -1;
}

// The columns the shell sees, from `tput cols` run in it.
std::optional<int> shell_columns(AutomatedProgram& program, const XInput& input, const std::string& tag) {
    input.type("echo " + tag + "=$(tput cols)");
    input.key("Return");
    std::optional<int> columns;
    wait_until(program, "the shell says its width (" + tag + ")", [&](const std::vector<json>& all) {
        const auto grid = element_in(all, "terminal-grid");
        if (!grid) return false;
        const std::string text = (*grid)["text"];
        const auto at = text.rfind("\n" + tag + "=");
        if (at == std::string::npos) return false;
        columns = std::atoi(text.c_str() + at + tag.size() + 2);
        return *columns > 0;
    });
    return columns;
}

// What a Linux terminal user's hands expect: underline, italic, strike-through and overline drawn (a picture), the
// history a page at a time with Shift+PageUp/PageDown, the font size keys, the wheel in `less`, the primary selection
// both ways with a middle click, a drag begun on the padding, a double click taking a URL whole, the bell's flash,
// and the find bar offering its last query selected.
void terminal_habits(Journey& journey, AutomatedProgram& program, const XInput& input) {
    // ---- Text decorations, in a picture.
    input.type(
        "clear; printf '\\e[3mitalic\\e[0m \\e[4munder\\e[0m \\e[4:2mdouble\\e[0m \\e[4:3m\\e[58;5;196mcurly\\e[0m "
        "\\e[4:4mdotted\\e[0m \\e[9mstrike\\e[0m \\e[53mover\\e[0m \\e[1;3mbold-italic\\e[0m\\n'");
    input.key("Return");
    wait_for_text(program, "terminal-grid",
                  "italic under double curly dotted strike over bold-italic\n" + std::string(kPrompt));
    check(program.ask({{"cmd", "steady-cursor"}, {"on", true}}).value("ok", false), "the cursor is held visible");
    journey.picture(program, "terminal-decorations-" + journey.theme, false);
    program.ask({{"cmd", "steady-cursor"}, {"on", false}});

    const GridCells cells = grid_cells(program);

    // ---- Shift+PageUp / Shift+PageDown: a screen of history at a time, and back.
    const std::optional<long> bottom = history_of_numbers(program, input);
    if (!bottom) return;
    input.key("shift+Prior");
    std::optional<long> paged;
    wait_until(program, "Shift+PageUp shows older lines", [&](const std::vector<json>& all) {
        paged = top_number(all);
        return paged && *paged < *bottom - 5;
    });
    input.key("shift+Next");
    wait_until(program, "Shift+PageDown goes back",
               [&](const std::vector<json>& all) { return top_number(all) == bottom; });

    // ---- Ctrl+= and Ctrl+- change the font size, Ctrl+0 resets it: the shell sees fewer, then as many columns.
    const std::optional<int> wide = shell_columns(program, input, "before");
    input.keys({"ctrl+equal", "ctrl+equal", "ctrl+equal"});
    const std::optional<int> larger = shell_columns(program, input, "larger");
    check(wide && larger && *larger < *wide, "Ctrl+= makes the font larger: fewer columns");
    input.key("ctrl+0");
    const std::optional<int> reset = shell_columns(program, input, "reset");
    check(reset == wide, "Ctrl+0 gives the configured size back");
    input.key("ctrl+minus");
    const std::optional<int> smaller = shell_columns(program, input, "smaller");
    check(wide && smaller && *smaller > *wide, "Ctrl+- makes the font smaller: more columns");
    input.key("ctrl+0");
    shell_columns(program, input, "again");

    // ---- The wheel in `less` (the alternate screen) scrolls its text: three lines a notch.
    input.type("seq 1 500 | less");
    input.key("Return");
    wait_until(program, "less shows the first lines",
               [](const std::vector<json>& all) { return top_number(all) == 1; });
    const auto [mid_x, mid_y] = cells.centre(10, 5);
    input.wheel(mid_x, mid_y, 2);
    wait_until(program, "two notches down in less move it six lines",
               [](const std::vector<json>& all) { return top_number(all) == 7; });
    input.wheel(mid_x, mid_y, -1);
    wait_until(program, "a notch up moves it back three",
               [](const std::vector<json>& all) { return top_number(all) == 4; });
    input.key("q");
    wait_for_text(program, "terminal-grid", kPrompt);

    // ---- Double click: a URL whole; the selection is the primary selection.
    run_typed(program, input, "echo see https://ex.org/a?b=1 ok", "see https://ex.org/a?b=1 ok");
    int row = row_of(program, "see https://ex.org/a?b=1 ok");
    check(row >= 0, "the URL's row is found");
    if (row < 0) return;
    input.click(cells.centre(10, row).first, cells.centre(10, row).second, 2);
    wait_for_primary(input, "a double click selects the URL whole and owns the primary selection",
                     "https://ex.org/a?b=1");

    // ---- A drag begun on the padding, left of the first column, selects from the first cell.
    const float padding_x = cells.left - 4;
    input.drag(padding_x, cells.centre(0, row).second, cells.centre(2, row).first, cells.centre(2, row).second);
    wait_for_primary(input, "a drag from the padding selects from the nearest cell", "see");

    // ---- A middle click pastes what another program selected.
    check(input.run({"sh", "-c",
                     "printf 'echo from-primary-$((5*5))' | exec xclip -i -selection primary >/dev/null 2>&1"})
                  .status == 0,
          "xclip takes the primary selection");
    input.click(cells.centre(3, row + 2).first, cells.centre(3, row + 2).second, 1, 2);
    input.key("Return");
    wait_for_text(program, "terminal-grid", "\nfrom-primary-25\n");

    // ---- The bell flashes the terminal.
    input.type("for i in $(seq 20); do printf '\\a'; sleep 0.1; done");
    input.key("Return");
    wait_for(program, "terminal-bell-flash");
    wait_gone(program, "terminal-bell-flash");

    // ---- The find bar offers its last query selected: what is typed replaces it.
    input.key("ctrl+shift+f");
    wait_for_field(program, "the find input takes the focus", [](const FieldState& s) { return s.text.empty(); });
    input.type("primary");
    wait_for_field(program, "the query is typed", [](const FieldState& s) { return s.text == "primary"; });
    input.key("Escape");
    input.key("ctrl+shift+f");
    wait_for_field(program, "reopened, the bar holds its last query selected",
                   [](const FieldState& s) { return s.text == "primary" && s.selected == "primary"; });
    input.type("ok");
    wait_for_field(program, "typing replaces the last query", [](const FieldState& s) { return s.text == "ok"; });
    input.key("Escape");
}

// A text field's right-click menu: Select All selects, Copy puts the selection on the clipboard, Paste puts it back; a
// middle click pastes the primary selection, which a selection in the field owns.
void field_menu(AutomatedProgram& program, const XInput& input) {
    click_input(program, "signin-screen", 0);
    input.type("menu words");
    wait_for_field(program, "the words are typed", [](const FieldState& s) { return s.text == "menu words"; });
    const auto box = input_box(program, "signin-screen", 0);
    if (!box) return;
    const float x = (*box)[0].get<float>() + 30;
    const float y = (*box)[1].get<float>() + (*box)[3].get<float>() / 2;
    // The menu opened with the right button, an entry chosen with the left one, both through the X server.
    const auto choose = [&](const std::string& entry) {
        input.click(x, y, 1, 3);
        if (!wait_for_any_text(program, entry)) return;
        wait_idle(program, "the menu opens");
        std::optional<json> row;
        for (const json& e : elements(program)) {
            if (e["text"] == entry && own_id(e).find("entry") != std::string::npos) row = e;
        }
        if (!row) {
            for (const json& e : elements(program)) {
                if (e["text"] == entry) row = e;
            }
        }
        check(row.has_value(), "the menu shows " + entry);
        if (!row) return;
        const auto [ex, ey] = middle(*row);
        input.click(ex, ey);
        wait_idle(program, "the menu closes");
    };
    choose("Select All");
    wait_for_field(program, "Select All from the menu selects the text",
                   [](const FieldState& s) { return s.selected == "menu words"; });
    wait_for_primary(input, "the field's selection owns the primary selection", "menu words");
    // A right press inside the selection keeps it: Copy puts it on the clipboard (which held other text before).
    input.set_clipboard("not copied");
    wait_for_clipboard(input, "the clipboard holds another program's text", "not copied");
    choose("Copy");
    wait_for_clipboard(input, "Copy from the menu copies the field's selection", "menu words");
    wait_for_field(program, "the selection stays after Copy",
                   [](const FieldState& s) { return s.text == "menu words" && s.selected == "menu words"; });
    // The right press moves the caret to the pointer (there is no selection to keep): the paste goes in there.
    input.key("End");
    input.set_clipboard(" pasted");
    choose("Paste");
    wait_for_field(program, "Paste from the menu pastes at the pointer",
                   [](const FieldState& s) { return s.text == "me pastednu words"; });
    input.keys({"ctrl+a", "BackSpace"});
    check(input.run({"sh", "-c", "printf 'mid' | exec xclip -i -selection primary >/dev/null 2>&1"}).status == 0,
          "xclip takes the primary selection");
    input.click(x, y, 1, 2);
    wait_for_field(program, "a middle click pastes the primary selection",
                   [](const FieldState& s) { return s.text == "mid"; });
    input.keys({"ctrl+a", "BackSpace"});
}

// The own id of the focused element, or "".
std::string focused_id(AutomatedProgram& program) {
    for (const json& e : elements(program)) {
        if (e["focused"] == true) return own_id(e);
    }
    return {};
}

// Host cards with the keyboard: Tab reaches a card, the arrow keys move between cards, Enter connects (to a closed
// port on this machine: a tab opens for the host).
void host_keys(AutomatedProgram& program, const XInput& input) {
    for (const char* name : {"loop-a", "loop-b"}) {
        click(program, "create-host");
        if (!wait_for(program, "host-dialog")) return;
        fill_dialog_inputs(program, {name, "127.0.0.1", "1", "nobody"});
        click(program, "host-save");
        wait_gone(program, "host-dialog");
        if (!wait_for_card(program, name)) return;
    }
    // The two cards in the order they are drawn (the newer first, unless the sort says otherwise).
    std::string first = card_id(program, "loop-a");
    std::string second = card_id(program, "loop-b");
    const auto a = program.element(first);
    const auto b = program.element(second);
    check(a && b, "both cards are drawn");
    if (!a || !b) return;
    if (middle(*b).first < middle(*a).first) std::swap(first, second);
    bool reached = false;
    for (int i = 0; i < 40 && !reached; ++i) {
        input.key("Tab");
        wait_idle(program, "the focus moves");
        reached = focused_id(program) == first;
    }
    check(reached, "Tab reaches the first host card");
    if (!reached) return;
    input.key("Right");
    wait_until(program, "Right moves to the next card",
               [&](const std::vector<json>&) { return focused_id(program) == second; });
    input.key("Left");
    wait_until(program, "Left moves back", [&](const std::vector<json>&) { return focused_id(program) == first; });
    const auto tabs = [&] {
        int count = 0;
        for (const json& e : elements(program)) count += own_id(e).starts_with("tab/");
        return count;
    };
    const int before = tabs();
    input.key("Return");
    wait_until(program, "Enter on a host card opens its session",
               [&](const std::vector<json>&) { return tabs() > before; });
    input.key("ctrl+shift+w");
    wait_until(program, "the session's tab closes", [&](const std::vector<json>&) { return tabs() == before; });
}

// The comment a new key gets: the login name at the host's name, as ssh-keygen writes it.
std::string login_at_host() {
    const passwd* user = ::getpwuid(::getuid());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(user ? user->pw_name : "") + "@" + host;
}

// Create key: the name typed and Enter generates the key pair, whose public key carries "user@host".
void key_enter(AutomatedProgram& program, const XInput& input) {
    click(program, "sidebar-tab/2");
    if (!wait_for(program, "keychain-page")) return;
    real_click(program, input, "keychain-create-key");
    if (!wait_for(program, "key-dialog")) return;
    input.type("enter-key");
    wait_for_field(program, "the name is typed", [](const FieldState& s) { return s.text == "enter-key"; });
    input.key("Return");
    if (!wait_for_text(program, "key-dialog", "Fingerprint: SHA256:", std::chrono::seconds(60))) return;
    check(contains(text_of(program, "key-dialog"), " " + login_at_host()),
          "the generated public key carries the comment " + login_at_host());
    real_click(program, input, "key-dialog-cancel");
    wait_gone(program, "key-dialog");
    click(program, "sidebar-tab/0");
}

// 5. Locking with its key, and unlocking with the password typed on the keyboard (the field has the focus).
void lock_and_unlock(AutomatedProgram& program, const XInput& input) {
    input.key("ctrl+shift+l");
    if (!wait_for(program, "unlock-screen")) return;
    input.type(kPassword);
    input.key("Return");
    wait_for(program, "main-shell", std::chrono::seconds(60));
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    journey.environment.insert("SHELL", QString::fromStdString(bash_with_prompt(journey.root, kPrompt).string()));
    Stage stage;
    const auto input = [&] { return XInput(stage->display()); };

    const auto sign_in_screen = [&] {
        stage.program = journey.start();
        return stage.program && wait_for(*stage, "signin-screen");
    };
    const auto main_shell = [&] { return sign_in_screen() && sign_up(*stage, kUser, kPassword); };
    // A terminal tab at its prompt, opened with the new-tab key.
    const auto terminal_tab = [&] {
        if (!main_shell()) return false;
        input().key("ctrl+shift+t");
        return wait_for_text(*stage, "terminal-grid", kPrompt);
    };

    return setup.run({
        {"field-menu",
         [&] {
             if (!stage.from("the sign-in screen", sign_in_screen)) return;
             field_menu(*stage, input());
             stage.leave("the sign-in screen");
         }},
        {"text-field",
         [&] {
             // From a new home's sign-in screen; the account is signed up after.
             if (!stage.from("the sign-in screen", sign_in_screen)) return;
             text_field(*stage, input());
             if (sign_up(*stage, kUser, kPassword)) stage.leave("the main shell");
         }},
        {"dialog-focus",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             dialog_focus(*stage, input());
             stage.leave("the main shell");
         }},
        {"host-keys",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             host_keys(*stage, input());
             stage.leave("the main shell");
         }},
        {"key-enter",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             key_enter(*stage, input());
             stage.leave("the main shell");
         }},
        {"shortcuts",
         [&] {
             if (!stage.from("the main shell", main_shell)) return;
             shortcuts(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"terminal",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             terminal(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"super-alone",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             super_alone(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"terminal-habits",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             terminal_habits(journey, *stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"settings-focus",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             settings_focus(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"clear-rebound",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             clear_rebound(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"tab-return",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             tab_return(*stage, input(), journey.root / "home");
             stage.leave("a terminal at its prompt");
         }},
        {"shell-descriptors",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             shell_descriptors(*stage, input());
             stage.leave("a terminal at its prompt");
         }},
        {"lock-and-unlock",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             lock_and_unlock(*stage, input());
         }},
    });
}
