// A locked program ignores the commands' keys, end to end: the real `quorvane` (a development build) under Xvfb,
// against the stand-in account server, with the keys pressed as a keyboard presses them (XTest, by xdotool). While
// unlocked, the local terminal's key opens a tab with its shell; after "Lock all" (by its key) every command's key
// of the table is pressed on the unlock screen: no process starts, the password typed next lands in the unlock
// screen's input, and once unlocked the tab strip holds the Vault alone. Scenes: terminal-key, lock-key,
// keys-while-locked.
//
//     quorvane_lock_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <QCoreApplication>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "journey_support.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/process_tree.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kUser = "locked_out_lena";
constexpr const char* kPassword = "correct horse battery";

// Real key presses through the X server into the window holding the input focus: the program's, on the journey's
// bare Xvfb. Each call returns once the X server has the events; what the program makes of them is waited for.
class RealKeys {
public:
    explicit RealKeys(std::string display) : display_(std::move(display)) {}

    // One chord as xdotool names it ("ctrl+shift+t", "Return").
    bool key(const std::string& chord) const { return xdotool({"key", "--delay", "40", chord}); }
    bool type(const std::string& text) const { return xdotool({"type", "--delay", "40", text}); }

private:
    bool xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"timeout", "20", "xdotool"});
        const auto ran = quorvane_testing::run_process(
            arguments, {}, std::vector<std::string>{"DISPLAY=" + display_, "PATH=" + std::string(std::getenv("PATH"))});
        check(ran.status == 0, "xdotool " + arguments[3] + ": " + ran.err);  // not the typed text: a password
        return ran.status == 0;
    }

    std::string display_;
};

// A key text of the command table ("secondary-shift-p", "secondary-}") as the chord xdotool presses on Linux, where
// `secondary` is Ctrl+Shift; "" for a key this journey does not know how to name.
std::string chord_of(const std::string& key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The key itself may be "-": the last part is whatever follows the last separator after a modifier.
    for (std::size_t dash = key.find('-'); dash != std::string::npos && dash + 1 < key.size();
         dash = key.find('-', start)) {
        parts.push_back(key.substr(start, dash - start));
        start = dash + 1;
    }
    const std::string last = key.substr(start);
    std::string chord;
    for (const std::string& modifier : parts) {
        if (modifier == "secondary") {
            chord += "ctrl+shift+";
        } else if (modifier == "ctrl" || modifier == "shift" || modifier == "alt" || modifier == "super") {
            chord += modifier + "+";
        } else {
            return "";
        }
    }
    static const std::vector<std::pair<std::string, std::string>> kNamed = {
        {",", "comma"},       {".", "period"},       {"/", "slash"},      {";", "semicolon"},  {"'", "apostrophe"},
        {"[", "bracketleft"}, {"]", "bracketright"}, {"{", "braceleft"},  {"}", "braceright"}, {"-", "minus"},
        {"=", "equal"},       {"`", "grave"},        {"\\", "backslash"},
    };
    for (const auto& [text, name] : kNamed) {
        if (last == text) return chord + name;
    }
    if (last.size() == 1 && std::isalnum(static_cast<unsigned char>(last[0]))) return chord + last;
    return "";
}

// The ids of the tabs in the strip ("tab/<n>"), in order.
std::vector<std::string> strip_tabs(const std::vector<json>& all) {
    std::vector<std::string> tabs;
    for (const json& e : all) {
        const std::string own = own_id(e);
        if (own.starts_with("tab/")) tabs.push_back(own);
    }
    return tabs;
}

std::string pids_text(const std::vector<pid_t>& pids) {
    std::string text;
    for (pid_t pid : pids) text += " " + std::to_string(pid);
    return text.empty() ? " none" : text;
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    Stage stage;
    const auto keyboard = [&] { return RealKeys(stage->display()); };
    const auto started = [&] { return quorvane_testing::descendants_of(static_cast<pid_t>(stage->pid())); };

    const auto unlocked = [&] {
        stage.program = signed_up_and_unlocked(journey, kUser, kPassword);
        return stage.program != nullptr;
    };
    // The local terminal's key opens a tab and its shell: the keys reach the program this way.
    const auto open_terminal = [&] {
        keyboard().key("ctrl+shift+t");
        wait_until(*stage, "the key opens a terminal tab",
                   [](const std::vector<json>& all) { return strip_tabs(all).size() == 2; });
        wait_until(*stage, "the tab's shell runs", [&](const std::vector<json>&) { return !started().empty(); });
        return true;
    };
    // "Lock all" by its key: the unlock screen, and the tab's shell ends with the tab.
    const auto lock_all = [&] {
        keyboard().key("ctrl+shift+l");
        if (!wait_for_text(*stage, "unlock-screen", std::string("Welcome back, ") + kUser)) return false;
        wait_until(*stage, "the terminal's shell ends", [&](const std::vector<json>&) { return started().empty(); });
        return true;
    };

    return setup.run({
        {"terminal-key",
         [&] {
             if (!stage.from("unlocked", unlocked)) return;
             if (open_terminal()) stage.leave("a terminal open");
         }},
        {"lock-key",
         [&] {
             if (!stage.from("a terminal open", [&] { return unlocked() && open_terminal(); })) return;
             if (lock_all()) stage.leave("locked");
         }},
        {"keys-while-locked",
         [&] {
             if (!stage.from("locked", [&] { return unlocked() && open_terminal() && lock_all(); })) return;
             AutomatedProgram& program = *stage;
             click_input(program, "unlock-screen", 0);
             // Every command's key on the unlock screen, then the password.
             std::vector<std::string> pressed;
             for (const auto& command : quorvane::services::keybindings::commands()) {
                 for (const std::string_view key : command.default_keys) {
                     const std::string chord = chord_of(std::string(key));
                     check(!chord.empty(),
                           "the key " + std::string(key) + " of " + std::string(command.id) + " is named");
                     if (chord.empty()) continue;
                     keyboard().key(chord);
                     pressed.push_back(chord);
                 }
             }
             check(!pressed.empty(), "the table's keys are pressed");
             keyboard().type(kPassword);
             // The bullets of the whole password: every key before them was handled, and none took the input's
             // focus.
             std::string bullets;
             for (std::size_t i = 0; i < std::string(kPassword).size(); ++i) bullets += "\u2022";
             wait_for_text(program, "unlock-screen", bullets);
             check(started().empty(), "no process started on the unlock screen:" + pids_text(started()));
             check(!text_of(program, "main-shell").has_value(), "the program stays locked");

             keyboard().key("Return");
             if (wait_for(program, "main-shell", std::chrono::seconds(60))) {
                 wait_for(program, "tab/0");
                 check(strip_tabs(elements(program)) == std::vector<std::string>{"tab/0"},
                       "unlocked, the strip holds the Vault alone");
                 check(started().empty(), "no process runs behind the main shell:" + pids_text(started()));
             }
         }},
    });
}
