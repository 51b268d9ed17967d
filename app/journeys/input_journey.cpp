// A real keyboard and mouse end to end: the real `quorvane` (a development build) under Xvfb, its gestures sent
// through the X server (XTest) as a user's hands send them, so that they come through Qt and the platform layer
// like a user's, not through the automation socket, which here only reads the element tree, the text fields'
// selection, and sets up the account. Text fields: a double click selects a word, a triple click the whole text,
// Ctrl+A and Ctrl+Backspace. The application's keys: the palette, the settings, a new tab, locking. A terminal: a
// drag, a double and a triple click each copied with Ctrl+Shift+C and read back from the X clipboard, the wheel
// scrolling three lines a notch, Shift while scrolled back, Ctrl+Shift+V pasting what another program copied, and
// Super alone reported to a program that asked for every key. A dialog opened with a click takes the keys typed at
// once in its first field, and its field errors come and go. Scenes: text-field, dialog-focus, shortcuts, terminal,
// super-alone, lock-and-unlock.
//
//     quorvane_input_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

// The middle of an element's box as the tree gives it.
std::pair<float, float> middle(const json& element) {
    const json& b = element["bounds"];
    return {b[0].get<float>() + b[2].get<float>() / 2, b[1].get<float>() + b[3].get<float>() / 2};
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

// Waits until the X clipboard holds exactly `text`, as another program reads it.
void wait_for_clipboard(const XInput& input, const std::string& what, const std::string& text) {
    std::optional<std::string> held;
    poll_until(
        what,
        [&] {
            held = input.clipboard();
            return held == text;
        },
        std::chrono::seconds(10),
        [&] { return ": the clipboard holds \"" + held.value_or("(nothing)") + "\", not \"" + text + "\""; });
}

// Runs a command typed on the keyboard and waits for `output` on a line of its own.
void run_typed(AutomatedProgram& program, const XInput& input, const std::string& command, const std::string& output) {
    input.type(command);
    input.key("Return");
    wait_for_text(program, "terminal-grid", "\n" + output + "\n");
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
    run_typed(program, input, "seq 1 300", "300");
    wait_for_text(program, "terminal-grid", "\n300\n" + std::string(kPrompt));
    std::optional<long> bottom;
    wait_until(program, "the grid's top row is a number of `seq`", [&](const std::vector<json>& all) {
        bottom = top_number(all);
        return bottom.has_value();
    });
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
        {"lock-and-unlock",
         [&] {
             if (!stage.from("a terminal at its prompt", terminal_tab)) return;
             lock_and_unlock(*stage, input());
         }},
    });
}
