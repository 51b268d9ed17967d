// The layout of every screen and dialog at the window's smallest size (550 x 350) and its default size (800 x 630),
// over the dark and the light theme: the real `quorvane` (a development build) under Xvfb, driven through the
// automation socket against the stand-in account server. Each screen is opened once per theme and its element tree
// checked at both sizes by the rules of layout_check.hpp (no sibling boxes overlapping, nothing outside its parent
// or the window, no text cut by its box), through journey support's `check_layout`, which the journeys that open
// the other dialogs call too; every menu's labels are checked against their own background for contrast
// (contrast_check.hpp). The vault holds long names, so that cards, menus and confirmations show
// what the shortening does.
//
// The dark pass runs first, in a fresh home on a private session bus whose desktop portal prefers dark: the sign-in
// and sign-up screens, the sign-up itself, then the main shell's screens and the unlock screen. The light pass
// restarts on the same home without the portal. Last, a program of its own at a device pixel ratio of 2 (as on a
// high-density screen) is checked the same way and pictured: sign-in, the vault page, the host dialog and a terminal
// tab. Scenes: signed-out-dark, main-shell-dark, lock-all-dark, unlock-light, main-shell-light, signed-out-light,
// high-density-light.
//
//     quorvane_layout_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contrast_check.hpp"
#include "journey_support.hpp"
#include "quorvane/services/vault/types.hpp"

namespace {

using namespace quorvane_journeys;
using Kind = quorvane::services::vault::types::VaultItemKind;
namespace vt = quorvane::services::vault::types;

constexpr const char* kUsername = "layout-check";
constexpr const char* kPassword = "correct horse battery";
const std::string kLongName = "a host name long enough to be shortened in every message it is in";

// The window's default size, which each scene starts at (the checks leave the window at the size they found).
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 630;

bool any_text(AutomatedProgram& program, const std::string& piece) {
    return wait_until(program, "\"" + piece + "\" is drawn", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["text"].get<std::string>().find(piece) != std::string::npos) return true;
        }
        return false;
    });
}

void escape_dialog(AutomatedProgram& program) {
    keys(program, "escape");
    wait_gone(program, "dialog-root");
}

vt::JsonValue host(const std::string& name, const std::string& address) {
    return {{"name", name},
            {"hostname", address},
            {"port", 22},
            {"os", nullptr},
            {"icon", nullptr},
            {"group_id", nullptr},
            {"auth", {{"type", "Password"}, {"username", "deploy"}, {"password", "secret"}}}};
}

// Items of every page, some with long names, pushed as another device of the account would.
void seed_vault(Journey& journey) {
    auto vault = account_vault(journey.data(), kUsername, kPassword);
    check(vault.has_value(), "the vault key is recovered: " + (vault ? "" : vault.error().message()));
    if (!vault) return;
    const std::vector<SecondDeviceItem> items = {
        {Kind::SshHost, quorvane_core::Uuid::new_v7().to_string(), host(kLongName, "long.example.test")},
        {Kind::SshHost, quorvane_core::Uuid::new_v7().to_string(), host("web", "web.example.test")},
        {Kind::SshHostGroup, quorvane_core::Uuid::new_v7().to_string(),
         vt::JsonValue{{"name", "production servers in the first data centre"}, {"color", nullptr}}},
        {Kind::SshKnownHost, quorvane_core::Uuid::new_v7().to_string(),
         vt::JsonValue{{"hostname", "known-host-with-a-rather-long-name.example.test"},
                       {"port", 2222},
                       {"key_type", "ssh-ed25519"},
                       {"fingerprint", "SHA256:o5cbtnBKMdpQyZ0Cmp6L2VJqvNkPwcZJkU3PYWxwbbQ"}}},
        {Kind::SshIdentity, quorvane_core::Uuid::new_v7().to_string(),
         vt::JsonValue{{"name", "deploy identity for the build machines"},
                       {"username", "deploy"},
                       {"password", "identity-secret"},
                       {"key_id", nullptr}}},
        {Kind::Snippet, quorvane_core::Uuid::new_v7().to_string(),
         vt::JsonValue{{"name", "disk usage of every mounted file system, largest first"},
                       {"text", "df -h | sort -rh -k5"}}},
    };
    auto pushed = push_items_as_second_device(*journey.server, *vault, items);
    check(pushed.has_value(), "the items reach the server: " + (pushed ? "" : pushed.error().message()));
}

// The sign-in screen, the sign-up screen with its errors, and the sign-up; the main shell shows afterwards.
void signed_out_screens(AutomatedProgram& program, const std::string& theme, bool sign_up_after) {
    if (wait_for(program, "signin-screen")) check_layout(program, theme, "sign-in");
    // The link is clicked once the screen has settled (its fade-in ended, a resize laid out).
    wait_idle(program, "the sign-in screen settles");
    if (!click_text(program, "Create one") || !wait_for(program, "signup-screen")) return;
    click(program, "signup-submit");
    if (any_text(program, "Username is required")) check_layout(program, theme, "sign-up with errors");
    if (sign_up_after) submit_sign_up(program, kUsername, kPassword);
}

// A section of the vault page by its sidebar tab; waits for the page's element.
bool section(AutomatedProgram& program, int tab, const std::string& page) {
    click(program, "sidebar-tab/" + std::to_string(tab));
    return wait_for(program, page);
}

// Hovers the first card under `page` whose text starts with `name` and clicks its delete action.
bool delete_card(AutomatedProgram& program, const std::string& name) {
    const std::string card = card_id(program, name);
    if (card.empty()) {
        check(false, "a card starts with " + name);
        return false;
    }
    program.ask({{"cmd", "move"}, {"id", card}});
    wait_until(program, "the card's actions show", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["id"].get<std::string>().find(card) != std::string::npos &&
                own_id(e).find("delete") != std::string::npos)
                return true;
        }
        return false;
    });
    return click_own_id_ending(program, card, "delete") && wait_for(program, "confirmation-panel");
}

void main_shell_screens(AutomatedProgram& program, const std::string& theme) {
    // Hosts.
    if (!wait_for(program, "hosts-page") || !wait_for_card(program, "web")) return;
    check_layout(program, theme, "Hosts page");
    click(program, "create-host");
    if (wait_for(program, "host-dialog")) check_layout(program, theme, "host dialog");
    escape_dialog(program);
    if (choose_from_menu(program, "create-more", "Create group") && wait_for(program, "host-group-dialog")) {
        check_layout(program, theme, "group dialog");
    }
    escape_dialog(program);
    click(program, "vault-collection-sort");
    if (any_text(program, "Sorting mode")) {
        check_layout(program, theme, "sort menu");
        check_menu_contrast(program, theme, "sort menu");
    }
    keys(program, "escape");
    if (delete_card(program, kLongName.substr(0, 20))) check_layout(program, theme, "host delete confirmation");
    escape_dialog(program);

    // Known hosts, with a file to import.
    if (section(program, 1, "known-hosts-view")) {
        check_layout(program, theme, "Known hosts page");
        click(program, "known-hosts-import");
        if (wait_for(program, "import-confirm")) check_layout(program, theme, "known hosts import");
        escape_dialog(program);
        if (delete_card(program, "known-host-with")) check_layout(program, theme, "known host delete confirmation");
        escape_dialog(program);
    }

    // Keychain.
    if (section(program, 2, "keychain-page")) {
        check_layout(program, theme, "Keychain page");
        click(program, "keychain-create-profile");
        if (wait_for(program, "dialog-panel")) check_layout(program, theme, "profile dialog");
        escape_dialog(program);
        click(program, "keychain-create-key");
        if (wait_for(program, "dialog-panel")) check_layout(program, theme, "key dialog");
        escape_dialog(program);
    }

    // Snippets.
    if (section(program, 3, "snippets-view")) {
        check_layout(program, theme, "Snippets page");
        click(program, "snippets-new");
        if (wait_for(program, "snippet-save")) check_layout(program, theme, "snippet dialog");
        escape_dialog(program);
        if (delete_card(program, "disk usage")) check_layout(program, theme, "snippet delete confirmation");
        escape_dialog(program);
    }
    section(program, 0, "hosts-page");

    // The account menu, the palette and its theme page.
    click(program, "account-menu-trigger");
    if (any_text(program, "Lock all")) check_layout(program, theme, "account menu");
    keys(program, "escape");
    keys(program, "ctrl-shift-p");
    if (wait_for(program, "dialog-panel")) check_layout(program, theme, "command palette");
    escape_dialog(program);
    if (choose_from_menu(program, "account-menu-trigger", "Theme") && wait_for(program, "dialog-panel")) {
        check_layout(program, theme, "palette's theme page");
    }
    escape_dialog(program);

    // The settings: each page, a search and the password reset dialog.
    keys(program, "ctrl-shift-,");
    if (wait_for(program, "settings-view")) {
        const std::pair<int, const char*> pages[] = {
            {0, "Account"}, {3, "Theme mode"}, {7, "Auto-lock on idle"}, {10, "Shell path"}, {14, "keybindings"}};
        for (const auto& [row, title] : pages) {
            click(program, "settings-nav/" + std::to_string(row));
            if (wait_for_text(program, "settings-content", title)) {
                check_layout(program, theme, std::string("settings page showing \"") + title + "\"");
            }
        }
        click(program, "settings-search");
        type(program, "font");
        if (wait_for(program, "settings-search-nav/0")) check_layout(program, theme, "settings search");
        clear_input(program);
        click(program, "settings-nav/0");
        if (wait_for(program, "account-reset-password")) {
            click(program, "account-reset-password");
            if (wait_for(program, "password-reset-dialog")) check_layout(program, theme, "password reset dialog");
            escape_dialog(program);
        }
        keys(program, "escape");
        wait_gone(program, "settings-view");
    }

    // A local terminal tab and its find bar.
    keys(program, "ctrl-shift-t");
    if (wait_for(program, "terminal-grid")) {
        check_layout(program, theme, "terminal tab");
        click(program, "terminal-grid");
        keys(program, "ctrl-shift-f");
        if (wait_for(program, "terminal-find-bar")) check_layout(program, theme, "terminal find bar");
        keys(program, "escape");
        // The terminal's own menu and a tab's.
        const auto grid = element_in(elements(program), "terminal-grid");
        if (grid) {
            const auto& b = (*grid)["bounds"];
            program.ask({{"cmd", "click"},
                         {"x", b[0].get<float>() + b[2].get<float>() / 2},
                         {"y", b[1].get<float>() + b[3].get<float>() / 2},
                         {"button", "right"}});
        }
        if (any_text(program, "Select All")) {
            check_layout(program, theme, "terminal menu");
            check_menu_contrast(program, theme, "terminal menu");
        }
        keys(program, "escape");
        program.ask({{"cmd", "click"}, {"id", "tab/0"}, {"button", "right"}});
        if (any_text(program, "Close All Tabs")) {
            check_layout(program, theme, "tab menu");
            check_menu_contrast(program, theme, "tab menu");
        }
        keys(program, "escape");
        click(program, "terminal-grid");
        keys(program, "ctrl-shift-w");
        wait_gone(program, "terminal-grid");
    }
}

void lock_all(AutomatedProgram& program, const std::string& theme) {
    if (choose_from_menu(program, "account-menu-trigger", "Lock all") && wait_for(program, "unlock-screen")) {
        check_layout(program, theme, "unlock screen");
    }
}

// The program on a screen of twice the density (QT_SCALE_FACTOR=2: a device pixel ratio of 2, the window 2560 x 1600
// device pixels) from a home of its own: the layout checks and the pictures of the sign-in screen, the vault page, a
// dialog and a terminal tab, drawn at the window's ratio. Everything the program draws (text, icons, borders,
// shadows, the terminal's grid and cursor) must sit where it sits at ratio 1, at twice the size.
void high_density_screens(const Journey& base) {
    constexpr const char* kTheme = "light, ratio 2";
    constexpr const char* kUser = "high-density";
    Journey journey = base.elsewhere(base.root / "high-density");
    journey.environment.insert("QT_SCALE_FACTOR", "2");
    journey.environment.insert("SHELL", QString::fromStdString(bash_with_prompt(journey.root, "dense$ ").string()));
    journey.screen.width = 2 * 1280;
    journey.screen.height = 2 * 1024;
    {
        auto program = journey.start();
        if (!program || !wait_for(*program, "signin-screen")) return;
        const json tree = program->ask({{"cmd", "tree"}});
        check(!tree["windows"].empty() && tree["windows"][0].value("scale", 0.0) == 2.0,
              "the window is drawn at a device pixel ratio of 2");
        journey.picture(*program, "signin-2x-light");
        check_layout(*program, kTheme, "sign-in");
    }
    auto program = signed_up_and_unlocked(journey, kUser, kPassword);
    if (!program) return;
    auto vault = account_vault(journey.data(), kUser, kPassword);
    check(vault.has_value(), "the vault key is recovered: " + (vault ? "" : vault.error().message()));
    if (!vault) return;
    const std::vector<SecondDeviceItem> items = {
        {Kind::SshHost, quorvane_core::Uuid::new_v7().to_string(), host("web", "web.example.test")}};
    auto pushed = push_items_as_second_device(*journey.server, *vault, items);
    check(pushed.has_value(), "the host reaches the server: " + (pushed ? "" : pushed.error().message()));
    if (!wait_for_card(*program, "web")) return;
    journey.picture(*program, "vault-2x-light");
    check_layout(*program, kTheme, "Hosts page");

    click(*program, "create-host");
    if (wait_for(*program, "host-dialog")) {
        dialog_picture(journey, *program, "host-dialog", "host-dialog-2x-light");
        check_layout(*program, kTheme, "host dialog");
    }
    escape_dialog(*program);

    keys(*program, "ctrl-shift-t");
    // Typed before the shell prompts, the command is echoed by the terminal itself and then again after the prompt.
    if (!wait_for(*program, "terminal-grid") || !wait_for_text(*program, "terminal-grid", "dense$")) return;
    type(*program, "echo hi-$((6*7))");
    keys(*program, "enter");
    if (!wait_for_text(*program, "terminal-grid", "\nhi-42\ndense$")) return;
    // The cursor is held in its visible phase, so the blink does not decide whether the picture has it.
    check(program->ask({{"cmd", "steady-cursor"}, {"on", true}}).value("ok", false), "the cursor is held visible");
    journey.picture(*program, "terminal-2x-light", false);
    program->ask({{"cmd", "steady-cursor"}, {"on", false}});
    check_layout(*program, kTheme, "terminal tab");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;

    // The file "Import Local" reads: one entry the vault does not hold.
    std::filesystem::create_directories(journey.root / "home" / ".ssh");
    std::ofstream(journey.root / "home" / ".ssh" / "known_hosts")
        << "imported-host-with-a-long-name.example.test ssh-ed25519 "
           "AAAAC3NzaC1lZDI1NTE5AAAAIC7xLBttMc3wZnd5rbtzF4ZuGYCVBEGeM0m3VAHbCvWs\n";
    Stage stage;
    std::optional<DarkDesktop> desktop;  // the dark scenes' desktop, alive while their program runs

    // The program on a desktop that prefers dark, at the default size, on a new home's sign-in screen.
    const auto dark_sign_in = [&] {
        desktop.emplace();
        if (!desktop->ready()) return false;
        stage.program = desktop->apply(journey).start();
        if (!stage.program) return false;
        resize(*stage, kDefaultWidth, kDefaultHeight);
        return true;
    };
    // The account signed up there: the main shell, dark.
    const auto dark_main_shell = [&] {
        return dark_sign_in() && wait_for(*stage, "signin-screen") && sign_up(*stage, kUsername, kPassword);
    };
    // The account signed up and its vault seeded, the program stopped: the next start shows the unlock screen.
    const auto seeded_and_stopped = [&] {
        stage.program = signed_up_and_unlocked(journey, kUsername, kPassword);
        if (!stage.program) return false;
        seed_vault(journey);
        stage.program.reset();
        return true;
    };
    const auto light_main_shell = [&] {
        if (!seeded_and_stopped()) return false;
        stage.program = unlock(journey, kUsername, kPassword);
        if (!stage.program) return false;
        resize(*stage, kDefaultWidth, kDefaultHeight);
        return true;
    };

    return setup.run({
        {"signed-out-dark",
         [&] {
             // From a new home on a desktop that prefers dark: sign-in, sign-up with errors, and the sign-up.
             if (!dark_sign_in()) return;
             signed_out_screens(*stage, "dark", true);
             if (wait_for(*stage, "main-shell", std::chrono::seconds(90))) stage.leave("the main shell, dark");
         }},
        {"main-shell-dark",
         [&] {
             if (!stage.from("the main shell, dark", dark_main_shell)) return;
             seed_vault(journey);
             main_shell_screens(*stage, "dark");
             stage.leave("the vault seeded, dark");
         }},
        {"lock-all-dark",
         [&] {
             if (!stage.from("the vault seeded, dark", [&] {
                     if (!dark_main_shell()) return false;
                     seed_vault(journey);
                     return true;
                 }))
                 return;
             lock_all(*stage, "dark");
             stage.program.reset();
             desktop.reset();
             stage.leave("the vault seeded, the program stopped");
         }},
        {"unlock-light",
         [&] {
             if (!stage.from("the vault seeded, the program stopped", seeded_and_stopped)) return;
             stage.program = journey.start();
             if (!stage.program) return;
             resize(*stage, kDefaultWidth, kDefaultHeight);
             if (wait_for(*stage, "unlock-screen")) {
                 check_layout(*stage, "light", "unlock screen");
                 type(*stage, kPassword);
                 keys(*stage, "enter");
             }
             if (wait_for(*stage, "main-shell", std::chrono::seconds(60))) stage.leave("the main shell, light");
         }},
        {"main-shell-light",
         [&] {
             if (!stage.from("the main shell, light", light_main_shell)) return;
             main_shell_screens(*stage, "light");
             stage.leave("the main shell, light");
         }},
        {"signed-out-light",
         [&] {
             // "Add account": the sign-in and sign-up screens again, light.
             if (!stage.from("the main shell, light", light_main_shell)) return;
             if (choose_from_menu(*stage, "account-menu-trigger", "Add account"))
                 signed_out_screens(*stage, "light", false);
         }},
        {"high-density-light",
         [&] {
             // A program of its own at a device pixel ratio of 2; the others' program is not needed.
             stage.program.reset();
             stage.leave("no program");
             high_density_screens(journey);
         }},
    });
}
