// SSH tabs, end to end: the real `quorvane` under Xvfb, driven through the automation socket, against the stand-in
// account server and a real sshd on loopback (the fixture's throwaway account, password login). The hosts reach the
// program as a second device of the account would write them (sealed under the vault key the test recovers from
// the password it signed up with). Covered: opening a host from the palette, the host-key prompt (Escape, then
// "Accept & Save" and the known host on the server), one tab per host item, failures and reconnecting, the shell
// companion's prompt with each answer, locking every account with an SSH and a local tab open, and a host imported
// from ~/.ssh/config behind a bastion, its jump and local forward (two more sshds, an HTTP server behind them). The SSH
// card under the host-key prompt and the companion dialog are compared with committed pictures, light and dark, at
// 1280 x 800 (the server pinned, so they show its port and host key alike on every run), and so is the forwarding
// tab (light; the forward's row, whose ports change from run to run, left out). Scenes: prompt-pictures,
// prompt-pictures-dark, host-key-prompt, one-tab-per-host, failure-and-reconnect, companion-prompt, lock-all,
// jump-host-forward.
//
//     quorvane_ssh_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <pwd.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "journey_support.hpp"
#include "quorvane/services/app_settings/app_settings.hpp"
#include "quorvane/services/vault/payloads.hpp"
#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/http_responder.hpp"
#include "quorvane_testing/loopback_ports.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace {

using namespace quorvane_journeys;
namespace types = quorvane::services::vault::types;

constexpr const char* kPassword = "correct horse battery";

// Everything a part of the journey needs: the program's home, the server, the sshd and the account's vault.
struct Rig {
    Journey& journey;
    quorvane_testing::AccountServer& server;
    quorvane_testing::SshdFixture& sshd;
    AccountVault vault;
};

// The preferences item with the remote autocomplete switched on or off, everything else at its default.
SecondDeviceItem preferences_item(bool autocomplete) {
    quorvane::services::app_settings::AppSettings settings;
    settings.terminal.fig_autocomplete_enabled = autocomplete;
    auto content = settings.to_json();
    check(content.has_value(), "the preferences serialise");
    return {types::VaultItemKind::UserPreferences, std::string(types::kUserPreferencesItemId),
            content ? *content : types::JsonValue::object()};
}

void push(Rig& rig, const std::vector<SecondDeviceItem>& items) {
    auto pushed = quorvane_journeys::push_items_as_second_device(rig.server, rig.vault, items);
    check(pushed.has_value(), "the second device's push: " + (pushed ? std::string() : pushed.error().message()));
}

// The server's live items of `kind` in the vault, opened with the vault key: (item id, content).
std::vector<std::pair<std::string, types::JsonValue>> server_items(Rig& rig, types::VaultItemKind kind) {
    std::vector<std::pair<std::string, types::JsonValue>> found;
    auto held = rig.server.test_hook("GET", "test/vaults/" + rig.vault.vault_id);
    check(held.has_value(), "the server's vault reads");
    if (!held) return found;
    for (const json& item : (*held)["items"]) {
        if (item["is_deleted"] == true) continue;
        const std::string id = item["id"];
        const auto blob = item["blob"].get<std::vector<std::uint8_t>>();
        auto plain = quorvane_core::crypto::decrypt_aad(
            rig.vault.key.span(), quorvane_core::crypto::vault_item_associated_data(rig.vault.vault_id, id), blob);
        check(plain.has_value(), "a server item opens under the vault key");
        if (!plain) continue;
        auto payload = quorvane::services::vault::read_encrypted_vault_item_payload(
            std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        if (payload && payload->kind == kind) found.emplace_back(id, payload->content);
    }
    return found;
}

// How many times sshd let the fixture account in so far.
std::size_t logins(const quorvane_testing::SshdFixture& sshd) {
    const std::string log = sshd.log();
    std::size_t n = 0;
    for (auto at = log.find("Accepted password"); at != std::string::npos; at = log.find("Accepted password", at + 1))
        ++n;
    return n;
}

// The tabs of the strip drawn with exactly `title`.
std::size_t tabs_titled(AutomatedProgram& program, const std::string& title) {
    std::size_t n = 0;
    for (const json& e : elements(program)) {
        const std::string id = e["id"];
        const auto last = id.rfind(" / ");
        const std::string own = last == std::string::npos ? id : id.substr(last + 3);
        if (own.starts_with("tab/")) {
            if (e["text"] == title) ++n;
        }
    }
    return n;
}

// Whether `e` is a palette row (or any element) labelled `label`, with or without its key hint after it.
bool labelled(const json& e, const std::string& label) {
    const std::string text = e["text"];
    return text == label || text.starts_with(label + " ");
}

// The innermost palette rows labelled `label`, top to bottom.
std::vector<json> palette_rows(const std::vector<json>& all, const std::string& label) {
    std::vector<json> rows;
    for (const json& e : all) {
        const std::string id = e["id"];
        if (id.find("dialog-panel") == std::string::npos || !labelled(e, label)) continue;
        const bool outer = std::any_of(all.begin(), all.end(), [&](const json& inner) {
            return inner["id"].get<std::string>().starts_with(id + " / ") && labelled(inner, label);
        });
        if (!outer) rows.push_back(e);
    }
    std::sort(rows.begin(), rows.end(),
              [](const json& a, const json& b) { return a["bounds"][1].get<float>() < b["bounds"][1].get<float>(); });
    return rows;
}

// Clicks the `nth` palette row (from the top) labelled `label`.
bool click_row(AutomatedProgram& program, const std::string& label, std::size_t nth = 0) {
    const bool clicked = program.click_picked([&](const std::vector<json>& all) -> std::optional<json> {
        const std::vector<json> rows = palette_rows(all, label);
        return rows.size() > nth ? std::optional(rows[nth]) : std::nullopt;
    });
    check(clicked, "palette row " + std::to_string(nth) + " \"" + label + "\" is drawn to be clicked");
    return clicked;
}

// Activates the Vault tab and waits for its view.
bool show_vault(AutomatedProgram& program) {
    click_text(program, "Vault");
    return wait_until(program, "the Vault tab shows the vault", [](const std::vector<json>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const json& e) { return e["id"].get<std::string>().ends_with("vault-view"); });
    });
}

// Presses the palette's key once wherever the journey stands (a terminal holding the focus, a tab just closed),
// opens its "Connect to host..." page and waits for `count` rows labelled `name`. The palette of the step before
// fades out for a moment after its row was chosen, and the key pressed meanwhile only asks it again to close: the
// press waits until no dialog is drawn.
bool open_hosts_page(AutomatedProgram& program, const std::string& name, std::size_t count = 1) {
    wait_until(program, "no dialog is drawn", [](const std::vector<json>& all) {
        return std::none_of(all.begin(), all.end(), [](const json& e) {
            return e["id"].get<std::string>().find("dialog-panel") != std::string::npos;
        });
    });
    keys(program, "ctrl-shift-p");
    if (!wait_until(program, "the palette offers \"Connect to host...\"",
                    [](const std::vector<json>& all) { return !palette_rows(all, "Connect to host...").empty(); }))
        return false;
    click_row(program, "Connect to host...");
    return wait_until(program, "the hosts page lists \"" + name + "\" " + std::to_string(count) + " times",
                      [&](const std::vector<json>& all) { return palette_rows(all, name).size() == count; });
}

// Waits until the only dialog drawn is the prompt whose element is `dialog`. The palette fades out for a moment after
// its row was chosen and its fading panel still takes the presses on it, so a prompt that opens meanwhile is answered
// (a click, or Escape) only once the palette is gone.
bool wait_for_prompt_alone(AutomatedProgram& program, const std::string& dialog) {
    return wait_until(program, "\"" + dialog + "\" is the only dialog drawn", [&](const std::vector<json>& all) {
        return std::all_of(all.begin(), all.end(), [&](const json& panel) {
            const std::string id = panel["id"];
            return !id.ends_with("dialog-panel") || std::any_of(all.begin(), all.end(), [&](const json& inner) {
                const std::string inner_id = inner["id"];
                return inner_id.starts_with(id + " / ") && inner_id.ends_with(" / " + dialog);
            });
        });
    });
}

// Opens the host named `name` through the palette: "Connect to host...", then the host's row.
void open_from_palette(AutomatedProgram& program, const std::string& name) {
    if (open_hosts_page(program, name)) click_row(program, name);
}

// Shows the Vault tab and waits until its hosts list shows `name` (the palette lists what the vault held when its
// page opened).
bool wait_for_host_in_vault(AutomatedProgram& program, const std::string& name, std::size_t count = 1) {
    show_vault(program);
    return wait_until(program, "the vault lists \"" + name + "\" " + std::to_string(count) + " times",
                      [&](const std::vector<json>& all) {
                          // The host cards of the Hosts page: drawn under their item's id, the host's name first.
                          return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const json& e) {
                                     const std::string id = e["id"];
                                     const std::string text = e["text"];
                                     const auto last = id.rfind(" / ");
                                     const std::string own = last == std::string::npos ? id : id.substr(last + 3);
                                     return id.find("hosts-list / ") != std::string::npos &&
                                            quorvane_core::Uuid::parse(own).has_value() &&
                                            (text == name || text.starts_with(name + " "));
                                 })) >= count;
                      });
}

bool drawn(AutomatedProgram& program, const std::string& id) { return text_of(program, id).has_value(); }

// Signs a new account up in the program and recovers its vault; false when either fails.
bool sign_up_and_open_vault(Journey& journey, AutomatedProgram& program, const std::string& username,
                            AccountVault& vault) {
    if (!wait_for(program, "signin-screen") || !quorvane_journeys::sign_up(program, username, kPassword)) return false;
    auto opened = quorvane_journeys::account_vault(journey.data(), username, kPassword);
    check(opened.has_value(),
          "the account's vault key is recovered: " + (opened ? std::string() : opened.error().message()));
    if (!opened) return false;
    vault = std::move(*opened);
    // The pictures show fixed data: the server's avatar colour is random.
    check(journey.server
              ->test_hook("POST", "test/accounts/" + vault.account_id + "/profile", json{{"avatar_color", "#0090FF"}})
              .has_value(),
          "the avatar colour is fixed");
    return true;
}

// Clicks the innermost element labelled `label` (with or without a key hint after it) anywhere in the window.
bool click_labelled(AutomatedProgram& program, const std::string& label) {
    const bool clicked = program.click_picked([&](const std::vector<json>& all) -> std::optional<json> {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (labelled(*it, label)) return *it;
        }
        return std::nullopt;
    });
    check(clicked, "\"" + label + "\" is drawn to be clicked");
    return clicked;
}

// Whether an element whose own id is `id` is drawn (ids of keyed elements read "name/index").
bool drawn_id(const std::vector<json>& all, const std::string& id) {
    return std::any_of(all.begin(), all.end(), [&](const json& e) {
        const std::string whole = e["id"];
        return whole == id || whole.ends_with(" / " + id);
    });
}

// Gives the active terminal the keyboard (a click in the middle of the window, where it is drawn) and types.
void type_in_terminal(AutomatedProgram& program, const std::string& text) {
    // A palette that is still fading out would take the click.
    wait_until(program, "the palette is gone and a terminal drawn", [](const std::vector<json>& all) {
        return drawn_id(all, "terminal-grid") && std::none_of(all.begin(), all.end(), [](const json& e) {
                   return e["id"].get<std::string>().find("dialog-panel") != std::string::npos;
               });
    });
    program.ask({{"cmd", "click"}, {"x", 640}, {"y", 420}});
    wait_until(program, "the terminal has the keyboard", [](const std::vector<json>& all) {
        return std::any_of(all.begin(), all.end(), [](const json& e) {
            return e["focused"] == true && e["id"].get<std::string>().ends_with(" / terminal");
        });
    });
    type(program, text);
}

// The host-key prompt: Escape fails the connection (Close and Reconnect offered), Reconnect asks again, "Accept &
// Save" reaches a ready shell whose known host reaches the server. True once the host "box" is trusted and its
// session open.
bool trust_box(Rig& rig, AutomatedProgram& program) {
    const std::string endpoint = rig.sshd.host() + ":" + std::to_string(rig.sshd.port());
    const std::string box_id = quorvane_core::Uuid::new_v7().to_string();
    push(rig, {host_item(rig.sshd, box_id, "box")});
    wait_for_host_in_vault(program, "box");
    open_from_palette(program, "box");
    if (!wait_for_text(program, "ssh-card-title", "Establishing Connection")) return false;
    check(text_of(program, "ssh-card-subtitle") == "box \u2014 " + endpoint, "the card names the host and address");
    if (!wait_for_text(program, "host-key-dialog", "Verify Host Fingerprint")) return false;
    check(contains(text_of(program, "host-key-dialog"), rig.sshd.host_key_fingerprint()),
          "the prompt shows the fixture's fingerprint");

    keys(program, "escape");
    if (!wait_for_text(program, "ssh-card-title", "Connection Failed")) return false;
    check(drawn(program, "ssh-close") && drawn(program, "ssh-reconnect"), "a failed card offers Close and Reconnect");
    wait_until(program, "Escape closed the prompt", [](const std::vector<json>& all) {
        return std::none_of(all.begin(), all.end(),
                            [](const json& e) { return e["id"].get<std::string>().ends_with("host-key-dialog"); });
    });
    click(program, "ssh-reconnect");
    if (!wait_for_text(program, "host-key-dialog", "Verify Host Fingerprint")) return false;
    check(tabs_titled(program, "box") == 1, "Reconnect replaced the failed tab");

    click(program, "host-key-accept-save");
    if (!wait_for_text(program, "ssh-status-text", "Session ready \u2014 ")) return false;
    // The card fades out and leaves the terminal alone.
    wait_gone(program, "ssh-overlay");
    type(program, "echo who-$(whoami)\n");
    wait_for_any_text(program, "who-" + rig.sshd.user());

    const bool saved = wait_until(program, "the known host reaches the server", [&](const std::vector<json>&) {
        for (const auto& [id, content] : server_items(rig, types::VaultItemKind::SshKnownHost)) {
            if (content.value("fingerprint", "") == rig.sshd.host_key_fingerprint() &&
                content.value("port", 0) == rig.sshd.port() && content.value("hostname", "") == rig.sshd.host())
                return true;
        }
        return false;
    });
    check(saved, "the saved known host names the fixture's host, port and fingerprint");
    return saved;
}

// With the host "box" open: opening it again focuses its tab; a second host of the same name (already trusted now)
// opens a tab of its own. True once both sessions are ready.
bool second_box(Rig& rig, AutomatedProgram& program) {
    // The second login is counted after both asks, so a second connection for the first would show as a third.
    const std::size_t before = logins(rig.sshd);
    push(rig, {host_item(rig.sshd, quorvane_core::Uuid::new_v7().to_string(), "box")});
    wait_for_host_in_vault(program, "box", 2);
    // Hosts sort new to old: the first host is the lower row.
    if (open_hosts_page(program, "box", 2)) click_row(program, "box", 1);
    wait_for_any_text(program, "who-" + rig.sshd.user());
    check(tabs_titled(program, "box") == 1, "opening the host again focused its tab");
    if (open_hosts_page(program, "box", 2)) click_row(program, "box", 0);
    wait_until(program, "the second \"box\" has a tab of its own",
               [&](const std::vector<json>&) { return tabs_titled(program, "box") == 2; });
    const bool ready = wait_for_text(program, "ssh-status-text", "Session ready");
    const bool logged_in = wait_until(program, "the second host's session logs in",
                                      [&](const std::vector<json>&) { return logins(rig.sshd) == before + 1; });
    check(logins(rig.sshd) == before + 1, "re-opening the first host made no connection");
    return ready && logged_in;
}

// A wrong password fails at the Setup step; `exit` in a ready session keeps its tab and its output under a
// "Connection closed." bar, and Reconnect makes a new session in the same tab.
void failures_and_reconnect(Rig& rig, AutomatedProgram& program) {
    push(rig, {host_item(rig.sshd, quorvane_core::Uuid::new_v7().to_string(), "wrong", "not the password")});
    wait_for_host_in_vault(program, "wrong");
    open_from_palette(program, "wrong");
    if (wait_for_text(program, "ssh-card-title", "Connection Failed", std::chrono::seconds(60))) {
        // The steps walk to the failure on the card's clock.
        wait_until(program, "the connection step is done and the Setup step shows its xmark",
                   [](const std::vector<json>& all) {
                       return drawn_id(all, "ssh-step-done/0") && drawn_id(all, "ssh-step-failed/1");
                   });
        click(program, "ssh-close");
        wait_until(program, "Close closes the failed tab",
                   [&](const std::vector<json>&) { return tabs_titled(program, "wrong") == 0; });
    }

    // The first "box" (the lower row) holds a ready session since the host-key prompt. The palette's key is pressed
    // right after Close took the failed tab (and the focus it held) away.
    if (open_hosts_page(program, "box", 2)) click_row(program, "box", 1);
    if (!wait_for_any_text(program, "who-" + rig.sshd.user())) return;
    const std::size_t before = logins(rig.sshd);
    type_in_terminal(program, "exit\n");
    if (!wait_for_text(program, "ssh-ended-text", "Connection closed.")) return;
    check(tabs_titled(program, "box") == 2, "the ended session keeps its tab");
    if (!wait_until(program, "the ended session offers Reconnect",
                    [](const std::vector<json>& all) { return drawn_id(all, "ssh-reconnect"); }))
        return;
    click(program, "ssh-reconnect");
    wait_for_text(program, "ssh-status-text", "Session ready \u2014 ");
    wait_until(program, "Reconnect logs in again",
               [&](const std::vector<json>&) { return logins(rig.sshd) == before + 1; });
    check(tabs_titled(program, "box") == 2, "the new session took the ended one's place");
}

// Whether the server's copy of the host `id` says "never" for the companion prompt.
bool host_never_asks(Rig& rig, const std::string& id) {
    for (const auto& [item, content] : server_items(rig, types::VaultItemKind::SshHost)) {
        if (item == id) return content.value("companion_prompt_policy", "") == "never";
    }
    return false;
}

// With the remote autocomplete switched on in the synced preferences, each host without the companion asks first:
// Escape leaves the session without it, "Never ask again" is stored on the host and silences the next open,
// "Install" puts it under the fixture account's home. True once the last of these sessions is ready.
bool companion(Rig& rig, AutomatedProgram& program) {
    const std::string escaped = quorvane_core::Uuid::new_v7().to_string();
    const std::string never = quorvane_core::Uuid::new_v7().to_string();
    const std::string installed = quorvane_core::Uuid::new_v7().to_string();
    // The preferences come in the same pull as the hosts, so they hold once the hosts are listed.
    push(rig, {preferences_item(true), host_item(rig.sshd, escaped, "companion-escape"),
               host_item(rig.sshd, never, "companion-never"), host_item(rig.sshd, installed, "companion-install")});
    wait_for_host_in_vault(program, "companion-install");

    open_from_palette(program, "companion-escape");
    if (wait_for_text(program, "companion-dialog", "Install Shell Companion", std::chrono::seconds(60))) {
        const auto dialog = text_of(program, "companion-dialog");
        check(contains(dialog, "~/.quorvane") && contains(dialog, "0.1.1"),
              "the dialog names the install path and the required version: " + dialog.value_or(""));
        wait_for_prompt_alone(program, "companion-dialog");
        keys(program, "escape");
        wait_for_any_text(program, "Remote autocomplete unavailable");
        wait_for_text(program, "ssh-status-text", "Session ready \u2014 ");
    }

    open_from_palette(program, "companion-never");
    if (wait_for(program, "companion-dialog", std::chrono::seconds(60))) {
        wait_for_prompt_alone(program, "companion-dialog");
        click(program, "companion-never-ask");
        wait_for_text(program, "ssh-status-text", "Session ready \u2014 ");
        wait_until(program, "the host holds \"never\" on the server",
                   [&](const std::vector<json>&) { return host_never_asks(rig, never); });
        // Ended and closed, then opened again: no prompt on the way to a ready session.
        wait_gone(program, "ssh-overlay");
        type_in_terminal(program, "exit\n");
        if (wait_until(program, "the ended session offers Close",
                       [](const std::vector<json>& all) { return drawn_id(all, "ssh-close"); })) {
            click(program, "ssh-close");
            wait_until(program, "the tab closes",
                       [&](const std::vector<json>&) { return tabs_titled(program, "companion-never") == 0; });
        }
        open_from_palette(program, "companion-never");
        bool asked = false;
        wait_until(program, "the reopened host reaches a ready session", [&](const std::vector<json>& all) {
            asked = asked || drawn_id(all, "companion-dialog");
            const auto status = text_of(program, "ssh-status-text");
            return contains(status, "Session ready");
        });
        check(!asked, "a host that says \"never\" is not asked again");
    }

    open_from_palette(program, "companion-install");
    bool ready = false;
    if (wait_for(program, "companion-dialog", std::chrono::seconds(60))) {
        wait_for_prompt_alone(program, "companion-dialog");
        click(program, "companion-install");
        wait_for_any_text(program, "Remote autocomplete ready", std::chrono::seconds(90));
        ready = wait_for_text(program, "ssh-status-text", "Session ready \u2014 ");
        const passwd* account = ::getpwnam(rig.sshd.user().c_str());
        check(account != nullptr && std::filesystem::exists(std::filesystem::path(account->pw_dir) / ".quorvane"),
              "the companion is installed under the fixture account's home");
    }
    return ready;
}

// Locking every account from the account menu with an SSH tab and a local tab open ends both: the sshd's
// per-connection processes and the local shell are gone.
void lock_all(Rig& rig, AutomatedProgram& program) {
    const std::filesystem::path pid_file = rig.journey.root / "local-shell.pid";
    show_vault(program);
    keys(program, "ctrl-shift-t");
    if (!wait_until(program, "a local terminal opens",
                    [&](const std::vector<json>&) { return tabs_titled(program, "Terminal") == 1; }))
        return;
    type_in_terminal(program, "echo $$ > " + pid_file.string() + "\n");
    if (!wait_until(program, "the local shell wrote its pid",
                    [&](const std::vector<json>&) { return std::filesystem::exists(pid_file); }))
        return;
    const pid_t shell = static_cast<pid_t>(std::stol(quorvane_testing::read_file(pid_file)));
    check(!rig.sshd.connection_processes().empty(), "SSH sessions are open before the lock");

    click(program, "account-menu-trigger");
    if (!wait_until(program, "the account menu offers \"Lock all\"", [](const std::vector<json>& all) {
            return std::any_of(all.begin(), all.end(), [](const json& e) { return labelled(e, "Lock all"); });
        }))
        return;
    click_labelled(program, "Lock all");
    wait_for(program, "unlock-screen", std::chrono::seconds(60));
    wait_until(program, "the sshd's connection processes end",
               [&](const std::vector<json>&) { return rig.sshd.connection_processes().empty(); });
    wait_until(program, "the local shell ends", [&](const std::vector<json>&) { return ::kill(shell, 0) != 0; });
}

// The prompts' pictures in `journey`, a home of its own (on a desktop that prefers its theme): the SSH card under the
// host-key prompt, then under the companion prompt. The server is pinned (its host key, port and login name), so both
// show the same on every run; only the card's pulsing dots are left out of the comparison (the step spinners lie
// under the dialogs). The companion must not be installed on the fixture account yet.
void pictures(Journey journey, quorvane_testing::SshdFixture& sshd) {
    const std::string theme = journey.theme;
    auto program = journey.start();
    if (!program) return;
    Rig rig{journey, *journey.server, sshd, {}};
    // Both names start with the same letter: the avatar shows it.
    if (!sign_up_and_open_vault(journey, *program, "shots_" + theme, rig.vault)) return;
    push(rig, {preferences_item(true), host_item(sshd, quorvane_core::Uuid::new_v7().to_string(), "box")});
    wait_for_host_in_vault(*program, "box");
    open_from_palette(*program, "box");
    const std::vector<std::string> masked = {"ssh-connecting-dots"};
    // A press on the background would dismiss the prompt: the window is taken as it is.
    const auto picture = [&](const std::string& name) { journey.picture(*program, name, false, masked); };
    if (!wait_for_text(*program, "host-key-dialog", "Verify Host Fingerprint")) return;
    picture("ssh-host-key-" + theme);
    click(*program, "host-key-accept-once");
    if (!wait_for_text(*program, "companion-dialog", "Install Shell Companion", std::chrono::seconds(60))) return;
    picture("ssh-companion-" + theme);
    keys(*program, "escape");
    wait_for_text(*program, "ssh-status-text", "Session ready \u2014 ");
}

// The palette's hosts page opened with the real keyboard and the row of `name` clicked with the real pointer.
void open_from_palette_by_hand(AutomatedProgram& program, const XInput& input, const std::string& name) {
    input.key("ctrl+shift+p");
    std::vector<json> rows;
    const auto row_drawn = [&](const std::string& label) {
        return wait_until(program, "the palette draws \"" + label + "\"", [&](const std::vector<json>& all) {
            rows = palette_rows(all, label);
            return !rows.empty();
        });
    };
    if (!row_drawn("Connect to host...")) return;
    const auto [x, y] = middle(rows[0]);
    input.click(x, y);
    if (!row_drawn(name)) return;
    const auto [row_x, row_y] = middle(rows[0]);
    input.click(row_x, row_y);
}

// The answer through the forward at 127.0.0.1:`port` to an HTTP request ("" when nothing listens there).
std::string through_forward(std::uint16_t port) {
    const int fd = quorvane_testing::connect_loopback(port);
    return fd < 0 ? std::string() : quorvane_testing::http_get(fd);
}

// A user's ~/.ssh/config names a bastion and a host behind it (ProxyJump) with a local forward to an HTTP server on
// the host's side; both are imported from it and the host opened from the palette. Each hop's host key is accepted
// through the prompt, the card shows the bastion's hop, the session goes through the bastion (both servers log the
// logins), and the tab lists the forward with its state: it carries a request, stops and starts again from its row.
// The gestures are the real keyboard and mouse. The picture: the tab with its forwards list.
void jump_host_and_forward(Journey journey) {
    // The bastion names the target of each forwarded connection at debug level.
    auto bastion = quorvane_testing::SshdFixture::start("ed25519", "AllowTcpForwarding yes\nLogLevel DEBUG1\n");
    auto target = quorvane_testing::SshdFixture::start("ed25519", "AllowTcpForwarding yes\n");
    check(bastion && target, "the bastion's and the target's sshd start");
    if (!bastion || !target) return;
    auto bastion_key = (*bastion)->make_client_key("ed25519", "");
    auto target_key = (*target)->make_client_key("ed25519", "");
    auto local_port = quorvane_testing::free_loopback_port();
    check(bastion_key && target_key && local_port, "the client keys and a free local port");
    if (!bastion_key || !target_key || !local_port) return;
    const quorvane_testing::HttpResponder behind("hello from behind the bastion");

    const std::filesystem::path ssh_dir = journey.root / "home" / ".ssh";
    std::filesystem::create_directories(ssh_dir);
    quorvane_testing::write_file(ssh_dir / "id_bastion", *bastion_key);
    quorvane_testing::write_file(ssh_dir / "id_inner", *target_key);
    const std::string bastion_port = std::to_string((*bastion)->port());
    const std::string target_port = std::to_string((*target)->port());
    const std::string forward_port = std::to_string(*local_port);
    const std::string responder_port = std::to_string(behind.port());
    quorvane_testing::write_file(ssh_dir / "config",
                                 "Host bastion\n"
                                 "    HostName 127.0.0.1\n"
                                 "    Port " +
                                     bastion_port +
                                     "\n"
                                     "    User " +
                                     (*bastion)->user() +
                                     "\n"
                                     "    IdentityFile ~/.ssh/id_bastion\n"
                                     "Host inner\n"
                                     "    HostName 127.0.0.1\n"
                                     "    Port " +
                                     target_port +
                                     "\n"
                                     "    User " +
                                     (*target)->user() +
                                     "\n"
                                     "    IdentityFile ~/.ssh/id_inner\n"
                                     "    ProxyJump bastion\n"
                                     "    LocalForward 127.0.0.1:" +
                                     forward_port + " 127.0.0.1:" + responder_port + "\n");

    auto program = journey.start();
    if (!program) return;
    AccountVault vault;
    if (!sign_up_and_open_vault(journey, *program, "jump_user", vault)) return;
    const XInput input(program->display());

    click_text(*program, "Known hosts");
    if (!wait_for(*program, "known-hosts-view")) return;
    real_click(*program, input, "known-hosts-import-config");
    if (!wait_for_text(*program, "ssh-config-import-dialog", "Import 2 hosts")) return;
    check(contains(text_of(*program, "ssh-config-import-dialog"), "via bastion \u00b7 1 forward"),
          "the review lists the inner host behind the bastion with its forward");
    real_click(*program, input, "config-import-confirm");
    wait_for_any_text(*program, "Imported 2 hosts and 2 keys.");
    // The toast would lie over the forward's Start and Stop buttons below: a pointer resting on it holds it open, so
    // it is closed here, as a user would, once it has come to rest.
    wait_idle(*program, "the import's toast is shown");
    real_click(*program, input, "toast-close");
    wait_until(*program, "the import's toast closes",
               [](const std::vector<json>& all) { return !toast_holding(all, "SSH config imported").has_value(); });
    click_text(*program, "Hosts");
    if (!wait_for_host_in_vault(*program, "inner")) return;

    open_from_palette_by_hand(*program, input, "inner");
    // The bastion's key is asked for first: the hop connects before the host behind it.
    if (!wait_for_text(*program, "host-key-dialog", (*bastion)->host_key_fingerprint())) return;
    real_click(*program, input, "host-key-accept-save");
    if (!wait_for_text(*program, "host-key-dialog", (*target)->host_key_fingerprint())) return;
    check(contains(text_of(*program, "ssh-hop/0"), "Jump host 1: 127.0.0.1:" + bastion_port + " \u2014 "),
          "the card shows the bastion's hop: " + text_of(*program, "ssh-hop/0").value_or("<none>"));
    real_click(*program, input, "host-key-accept-save");
    if (!wait_for_text(*program, "ssh-status-text", "Session ready \u2014 ")) return;
    check(tabs_titled(*program, "inner") == 1, "the host has its tab");
    check((*bastion)->accepted_logins() == 1 && (*target)->accepted_logins() == 1,
          "one login on the bastion and one on the host behind it");
    check(contains((*bastion)->log(), "target 127.0.0.1 port " + target_port),
          "the bastion carried the connection to the host behind it");

    // The card fades out and leaves the terminal over the forwards list.
    wait_gone(*program, "ssh-overlay");
    if (!wait_for_text(*program, "ssh-forward-state/0", "active")) return;
    const std::string label = "Local 127.0.0.1:" + forward_port + " \u2192 127.0.0.1:" + responder_port;
    check(contains(text_of(*program, "ssh-forward/0"), label), "the tab lists the forward as its rule says");
    check(contains(through_forward(*local_port), "hello from behind the bastion"),
          "a request through the forward reaches the server behind the host");
    check(behind.served() == 1, "the server behind the host answered the one request");

    real_click(*program, input, "ssh-forward-stop/0");
    if (!wait_for_text(*program, "ssh-forward-state/0", "stopped")) return;
    check(quorvane_testing::connect_loopback(*local_port) < 0, "a stopped forward listens no more");
    real_click(*program, input, "ssh-forward-start/0");
    if (!wait_for_text(*program, "ssh-forward-state/0", "active")) return;
    check(contains(through_forward(*local_port), "hello from behind the bastion"), "the started forward carries again");

    // The prompt shows neither the throwaway account nor this machine's name, and the screen is cleared of the login.
    type_in_terminal(*program, "PS1='$ '; clear\n");
    wait_until(*program, "the terminal shows only the prompt", [](const std::vector<json>& all) {
        const auto grid = element_in(all, "terminal-grid");
        if (!grid) return false;
        std::string text = (*grid)["text"];
        std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        return text == "$";
    });
    // The terminal keeps the focus, so its cursor shows at the prompt, held in its visible phase. The forward's row
    // names ports picked anew on each run: it is left out of the comparison.
    check(program->ask({{"cmd", "steady-cursor"}, {"on", true}}).value("ok", false), "the cursor is held visible");
    journey.picture(*program, "ssh-forwards-" + journey.theme, false, {label});
    program->ask({{"cmd", "steady-cursor"}, {"on", false}});
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    Stage stage;

    // The sshd fixture, started by the first scene that needs it and kept for the rest of the run (the companion it
    // installs stays on its account). Pinned: the prompts' pictures show the server's port and host key.
    std::unique_ptr<quorvane_testing::SshdFixture> sshd;
    std::unique_ptr<Rig> rig;
    const auto sshd_started = [&] {
        if (sshd) return true;
        auto started = quorvane_testing::SshdFixture::start(
            "ed25519", {},
            {.host_key = quorvane_testing::test_only_host_key("a"), .port = 22202, .user = "grace-test"});
        const bool usable = started && (*started)->has_password_login();
        check(usable,
              std::string("the sshd fixture with password login: ") + (!started ? started.error().message()
                                                                       : usable ? ""
                                                                                : "no password login (not root)"));
        if (!usable) return false;
        sshd = std::move(*started);
        rig = std::make_unique<Rig>(Rig{journey, setup.server(), *sshd, {}});
        return true;
    };
    // A new account signed up, its vault recovered as a second device knows it: the Vault tab.
    const auto signed_in = [&] {
        if (!sshd_started()) return false;
        stage.program = journey.start();
        return stage.program && sign_up_and_open_vault(journey, *stage, "ssh_journey_user", rig->vault);
    };
    const auto box_trusted = [&] { return signed_in() && trust_box(*rig, *stage); };

    return setup.run({
        // The pictures first: the companion is not yet installed on the fixture account.
        {"prompt-pictures",
         [&] {
             if (sshd_started()) pictures(journey.elsewhere(journey.root / "pictures-light"), *sshd);
         }},
        {"prompt-pictures-dark",
         [&] {
             DarkDesktop desktop;
             if (desktop.ready() && sshd_started())
                 pictures(desktop.apply(journey.elsewhere(journey.root / "pictures-dark")), *sshd);
         }},
        {"host-key-prompt",
         [&] {
             if (!stage.from("signed in", signed_in)) return;
             if (trust_box(*rig, *stage)) stage.leave("the first box trusted and open");
         }},
        {"one-tab-per-host",
         [&] {
             if (!stage.from("the first box trusted and open", box_trusted)) return;
             if (second_box(*rig, *stage)) stage.leave("two boxes open");
         }},
        {"failure-and-reconnect",
         [&] {
             if (!stage.from("two boxes open", [&] { return box_trusted() && second_box(*rig, *stage); })) return;
             failures_and_reconnect(*rig, *stage);
             stage.leave("the server's key trusted");
         }},
        {"companion-prompt",
         [&] {
             // The companion's hosts are on the server whose key "box" made known: no host-key prompt comes first.
             if (!stage.from("the server's key trusted", box_trusted)) return;
             if (companion(*rig, *stage)) stage.leave("SSH sessions open");
         }},
        {"lock-all",
         [&] {
             if (!stage.from("SSH sessions open", box_trusted)) return;
             lock_all(*rig, *stage);
         }},
        {"jump-host-forward", [&] { jump_host_and_forward(journey.elsewhere(journey.root / "jump")); }},
    });
}
