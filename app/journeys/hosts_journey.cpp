// The Hosts page end to end: the real `quorvane` (a development build) under Xvfb, driven through the automation
// socket, against the stand-in account server and a real sshd on loopback. A host is created through its dialog (a
// port of "0" refused, "+<port>" taken), a blue group made, the host dragged onto it, the group entered and searched
// and then deleted (its host back at the root in the same write); a double click opens the host, whose unknown key
// is verified and saved and a command runs; the server's key is then swapped and the changed key replaced in place.
// A restart and unlock finds everything kept. The Hosts page (a card hovered), the host dialog and both host-key
// prompts are compared with committed pictures, light and dark, at 1280 x 800. The server is pinned (a committed
// test-only host key and the one it changes to, its port, its login name), so the prompts show the same on every run;
// the generated key's fingerprint and public key, made anew in each run, are left out of the comparison only.
//
//     quorvane_hosts_journey PATH/TO/quorvane REFERENCE_DIR
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "journey_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/private_bus.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kPassword = "correct horse battery";
// The sshd's host. The host-key prompts name it before the run's port: at this length the port always starts a line
// of its own, so the prompt's height does not change with the width of the port's digits.
constexpr const char* kServerHost = "loopback-test-server";
// The server as the pictures show it, the same on every run (light first, then dark, one at a time).
quorvane_testing::SshdPinned pinned_server() {
    return {.host_key = quorvane_testing::test_only_host_key("a"), .port = 42201, .user = "ada-test"};
}
// The key dialog's own scrolling body, in its "Generate" tab.
constexpr const char* kKeyDialogBody = "key-dialog-scroll-generate>overflow-y-scrollbar-root";
// ... and in its "Import" tab.
constexpr const char* kKeyImportBody = "key-dialog-scroll-import>overflow-y-scrollbar-root";

// The "SHA256:..." fingerprint of the public key file, as ssh-keygen prints it.
std::string fingerprint_of(const std::filesystem::path& public_key) {
    auto listed = quorvane_testing::run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key.string()});
    if (!listed) return "";
    std::istringstream words(*listed);
    std::string bits;
    std::string fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

// What the program's clipboard holds for `target` (the text by default), read from outside the program.
std::string clipboard(AutomatedProgram& program, const std::string& target = "UTF8_STRING") {
    const auto read = XInput(program.display()).clipboard(target);
    check(read.has_value(), "xclip reads the clipboard");
    return read.value_or("");
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A public key line's type and key, without its comment.
std::string key_without_comment(const std::string& line) {
    std::istringstream words(line);
    std::string type;
    std::string key;
    words >> type >> key;
    return type + " " + key;
}

// A new private key file made by ssh-keygen with `options` (no passphrase), returned as its text.
std::string keygen(const std::filesystem::path& file, const std::vector<std::string>& options) {
    std::vector<std::string> command = {"ssh-keygen", "-q", "-N", "", "-C", "", "-f", file.string()};
    command.insert(command.end(), options.begin(), options.end());
    check(quorvane_testing::run_program(command).has_value(), "ssh-keygen makes a key");
    return quorvane_testing::read_file(file);
}

// Opens the key dialog in its "Import" tab (the Generate tab's type select left on Ed25519) and pastes `text`.
bool start_import(AutomatedProgram& program, const std::string& name, const std::string& text) {
    click(program, "keychain-create-key");
    if (!wait_for(program, "key-dialog")) return false;
    click_text(program, "Import");
    if (!wait_for(program, kKeyImportBody)) return false;
    click_input(program, kKeyImportBody, 0);
    type(program, name);
    click_input(program, kKeyImportBody, 2);
    type(program, text);
    return true;
}

std::size_t occurrences(const std::optional<std::string>& text, const std::string& piece) {
    std::size_t count = 0;
    if (!text) return 0;
    for (auto at = text->find(piece); at != std::string::npos; at = text->find(piece, at + 1)) ++count;
    return count;
}

void create_group(AutomatedProgram& program, const std::string& name, const std::string& colour) {
    click(program, "create-more");
    click_text(program, "Create group");
    if (!wait_for(program, "host-group-dialog")) return;
    click_input(program, kDialogBody, 0);
    type(program, name);
    click(program, colour);
    click(program, "group-save");
    wait_gone(program, "host-group-dialog");
}

// The whole run in one home; `theme` names the pictures.
void run(Journey& journey, quorvane_testing::SshdFixture& sshd, const std::string& username) {
    auto program = signed_up_and_unlocked(journey, username, kPassword);
    if (!program) return;
    const std::string port = std::to_string(sshd.port());

    // A host that is only drawn (its address is never dialled), and the page with its card hovered.
    create_group(*program, "Staging", "green");
    click(*program, "create-host");
    if (!wait_for(*program, "host-dialog")) return;
    fill_dialog_inputs(*program, {"web", "10.0.0.5", "0", "deploy"});
    click(*program, "host-save");
    wait_for_text(*program, "host-dialog", "Enter a valid port (1-65535)");
    keys(*program, "tab tab");  // from the username past the password to "Cancel": no caret in the picture
    journey.picture(*program, "host-dialog-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = {}});
    check(contains(text_of(*program, "host-dialog"), "Enter a valid port (1-65535)"), "port 0 is refused");
    fill_dialog_inputs(*program, {"", "", "22"});
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    wait_for_card(*program, "web");
    journey.picture(*program, "hosts-" + journey.theme,
                    {.press_background = true, .masked = {}, .hover = card_id(*program, "web"), .top = {}});

    // The server's host, its port written with a plus sign.
    click(*program, "create-host");
    if (!wait_for(*program, "host-dialog")) return;
    fill_dialog_inputs(*program, {kServerHost, "127.0.0.1", "+" + port, sshd.user(), sshd.password()});
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    if (!wait_for_card(*program, kServerHost)) return;
    const std::string host = card_id(*program, kServerHost);
    check(contains(text_of(*program, host), sshd.user()), "the card names the login user");

    // A blue group; the host dragged onto it in one write.
    create_group(*program, "Prod", "blue");
    if (!wait_for_card(*program, "Prod")) return;
    const std::string group = card_id(*program, "Prod");
    const auto before_drag = vault_rows(journey.data());
    program->ask({{"cmd", "press"}, {"id", host}});
    {
        const std::vector<json> all = elements(*program);
        for (const json& e : all) {
            if (own_id(e) != host) continue;
            const auto& b = e["bounds"];
            program->ask({{"cmd", "move"},
                          {"x", b[0].get<float>() + b[2].get<float>() / 2 + 12},
                          {"y", b[1].get<float>() + b[3].get<float>() / 2 + 12},
                          {"held", "left"}});
        }
    }
    program->ask({{"cmd", "move"}, {"id", group}, {"held", "left"}});
    program->ask({{"cmd", "release"}, {"id", group}});
    wait_for_text(*program, group, "1 host");
    const auto after_drag = vault_rows(journey.data());
    // (A sync pass may stamp other rows meanwhile: only the host's own rewrite and the count are the drop's.)
    check(after_drag.size() == before_drag.size() &&
              after_drag.at(hex_of(host)).updated_at != before_drag.at(hex_of(host)).updated_at,
          "the drop rewrote the host and added nothing");

    // Into the group; a search there.
    double_click(*program, group);
    wait_for_text(*program, "group-badge", "Prod");
    check(text_of(*program, host).has_value(), "the group shows its host");
    check(!text_of(*program, card_id(*program, "web")).has_value() || card_id(*program, "web").empty(),
          "the group shows only its hosts");
    click_input(*program, "vault-collection-search", 0);
    type(*program, "nothing like it");
    wait_for_text(*program, "vault-collection-empty", "No hosts in this group match");
    clear_input(*program);
    type(*program, "LOOP");
    wait_for(*program, host);
    clear_input(*program);
    click(*program, "all-hosts");
    wait_gone(*program, "group-badge");

    // The group deleted: its host back at the root, written with the group's deletion.
    program->ask({{"cmd", "move"}, {"id", group}});
    click_own_id_ending(*program, group, "delete");
    wait_for_text(*program, "confirmation-panel", "Delete group?");
    click(*program, "confirm-accept");
    wait_gone(*program, "confirmation-panel");  // its closing backdrop would take the next clicks
    wait_gone(*program, group);
    wait_for(*program, host);
    {
        const auto rows = vault_rows(journey.data());
        const auto g = rows.find(hex_of(group));
        const auto h = rows.find(hex_of(host));
        check(g != rows.end() && g->second.deleted, "the group is deleted");
        check(g != rows.end() && h != rows.end() && h->second.updated_at == g->second.updated_at,
              "the host was rewritten in the group's write");
    }

    // The host opened: its unknown key verified with the server's fingerprint and saved; a command runs.
    auto live_ids = [&] {
        std::set<std::string> ids;
        for (const auto& [id, row] : vault_rows(journey.data())) {
            if (!row.deleted) ids.insert(id);
        }
        return ids;
    };
    const auto before_trust = live_ids();
    double_click(*program, host);
    if (!wait_for_text(*program, "host-key-dialog", "Verify Host Fingerprint", std::chrono::seconds(60))) {
        check(false, "the program's log:\n" + quorvane_testing::read_file(journey.log()));
        return;
    }
    check(contains(text_of(*program, "host-key-dialog"), sshd.host_key_fingerprint()),
          "the prompt shows the server's fingerprint");
    journey.picture(*program, "host-key-verify-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = "dialog-panel"});
    check_layout(*program, journey.theme, "the host-key prompt for an unknown key");
    click(*program, "host-key-accept-save");
    wait_gone(*program, "host-key-dialog");
    type(*program, "echo hi\n");
    wait_until(
        *program, "the command's output is shown",
        [](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["text"].get<std::string>().find("\nhi") != std::string::npos) return true;
            }
            return false;
        },
        std::chrono::seconds(60));
    const auto trusted = live_ids();
    std::vector<std::string> added;
    for (const std::string& id : trusted) {
        if (!before_trust.contains(id)) added.push_back(id);
    }
    check(added.size() == 1, "one known host was saved");

    // The server's key swapped: the changed key is shown and replaced in place.
    click_own_id_ending(*program, "", "tab-close/1");
    wait_for(*program, "hosts-page");
    const std::string old_fingerprint = sshd.host_key_fingerprint();
    auto replaced = sshd.replace_host_key(quorvane_testing::test_only_host_key("b"));
    check(replaced.has_value(), "the server's key is replaced: " + (replaced ? "" : replaced.error().message()));
    const std::string new_fingerprint = sshd.host_key_fingerprint();
    check(new_fingerprint != old_fingerprint, "the server presents another key");
    const auto before_replace = vault_rows(journey.data());
    double_click(*program, host);
    if (!wait_for_text(*program, "host-key-dialog", "Host Key Changed", std::chrono::seconds(60))) return;
    check(contains(text_of(*program, "host-key-dialog"), new_fingerprint), "the prompt shows the new fingerprint");
    journey.picture(*program, "host-key-changed-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = "dialog-panel"});
    check_layout(*program, journey.theme, "the host-key prompt for a changed key");
    click(*program, "host-key-replace");
    wait_gone(*program, "host-key-dialog");
    check(live_ids() == trusted, "the known host keeps its id");
    if (added.size() == 1) {
        const auto rows = vault_rows(journey.data());
        check(rows.at(added[0]).updated_at != before_replace.at(added[0]).updated_at, "the known host was rewritten");
    }
    type(*program, "echo again\n");
    wait_until(
        *program, "the new session runs a command",
        [](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["text"].get<std::string>().find("\nagain") != std::string::npos) return true;
            }
            return false;
        },
        std::chrono::seconds(60));

    // Keychain: an Ed25519 key generated with a passphrase; what the clipboard gets is the key ssh-keygen reads.
    click(*program, "tab/0");
    wait_for(*program, "vault-view");
    click(*program, "sidebar-tab/2");
    if (!wait_for(*program, "keychain-page")) return;
    click(*program, "keychain-create-key");
    if (!wait_for(*program, "key-dialog")) return;
    click_input(*program, kKeyDialogBody, 0);
    type(*program, "laptop");
    click_input(*program, kKeyDialogBody, 1);
    type(*program, "pw");
    click(*program, "key-dialog-generate");
    if (!wait_for_text(*program, "key-dialog", "Fingerprint: SHA256:", std::chrono::seconds(60))) return;
    click(*program, "key-dialog-copy-public");
    const std::string public_key = first_line(clipboard(*program));
    check(public_key.starts_with("ssh-ed25519 AAAA"), "\"Copy public key\" copies the public key: " + public_key);
    check(contains(text_of(*program, "key-dialog"), public_key), "the dialog shows that key");
    // The focus moves on from the passphrase to the key type (no caret blinks in the picture), and the copy button
    // reads "Copy" again.
    keys(*program, "tab");
    wait_until(*program, "the copy button reads \"Copy\" again", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (own_id(e) == "key-dialog-copy-public") return e["text"] == "Copy";
        }
        return false;
    });
    journey.picture(
        *program, "key-dialog-" + journey.theme,
        {.press_background = false, .masked = {"SHA256:", "ssh-ed25519 AAAA"}, .hover = {}, .top = "dialog-panel"});
    click(*program, "key-dialog-save");
    wait_gone(*program, "key-dialog");
    if (!wait_for_card(*program, "laptop")) return;
    journey.picture(*program, "keychain-" + journey.theme,
                    {.press_background = true, .masked = {"SHA256:"}, .hover = {}, .top = {}});

    // The saved key, as its edit dialog copies it: sealed with the passphrase.
    const std::string key_card = card_id(*program, "laptop");
    program->ask({{"cmd", "move"}, {"id", key_card}});
    click_own_id_ending(*program, key_card, "edit");
    if (!wait_for(*program, "key-dialog")) return;
    click(*program, "key-dialog-copy-private");
    const std::string private_key = clipboard(*program);
    check(private_key.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----"), "\"Copy private key\" copies the key");
    check(contains(clipboard(*program, "TARGETS"), "x-kde-passwordManagerHint"),
          "the private key is offered with the password-manager hint");
    const std::filesystem::path key_file = journey.root / ("laptop-" + journey.theme);
    {
        std::ofstream out(key_file);
        out << private_key;
    }
    std::filesystem::permissions(key_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto derived = quorvane_testing::run_program({"ssh-keygen", "-y", "-P", "pw", "-f", key_file.string()});
    check(derived && key_without_comment(*derived) == key_without_comment(public_key),
          "ssh-keygen reads the saved key with its passphrase and derives the shown public key");
    auto wrong = quorvane_testing::run_program({"ssh-keygen", "-y", "-P", "not it", "-f", key_file.string()});
    check(!wrong.has_value(), "the saved key is sealed with the passphrase");
    {
        std::ofstream out(key_file.string() + ".pub");
        out << public_key << "\n";
    }
    const std::string key_fingerprint = fingerprint_of(key_file.string() + ".pub");
    check(!key_fingerprint.empty() && contains(text_of(*program, "key-dialog"), key_fingerprint),
          "the dialog shows ssh-keygen's fingerprint " + key_fingerprint);
    click(*program, "key-dialog-cancel");
    wait_gone(*program, "key-dialog");
    // An RSA 4096 key imported while the Generate tab's select says Ed25519: the type saved is the key's own.
    const std::string rsa = keygen(journey.root / ("rsa-" + journey.theme), {"-t", "rsa", "-b", "4096"});
    if (!start_import(*program, "imported", rsa)) return;
    if (!wait_for_text(*program, "key-dialog", "ssh-rsa AAAA", std::chrono::seconds(60))) return;
    click(*program, "key-dialog-save");
    wait_gone(*program, "key-dialog");
    if (!wait_for_card(*program, "imported")) return;
    const std::string imported = card_id(*program, "imported");
    click_input(*program, "keychain-search", 0);
    type(*program, "rsa 4096");
    wait_gone(*program, key_card);
    check(text_of(*program, imported).has_value(), "the imported key is saved as RSA 4096");
    clear_input(*program);
    type(*program, "ed25519");
    wait_gone(*program, imported);
    check(!card_id(*program, "laptop").empty(), "the generated key is the Ed25519 one");
    clear_input(*program);
    wait_for_card(*program, "imported");

    // A PEM key is refused on saving, under the key and on the form, and nothing is written.
    const auto before_pem = vault_rows(journey.data());
    const std::string pem = keygen(journey.root / ("pem-" + journey.theme), {"-t", "rsa", "-b", "2048", "-m", "PEM"});
    if (!start_import(*program, "old format", pem)) return;
    click(*program, "key-dialog-save");
    wait_until(*program, "the PEM key's error is shown twice", [](const std::vector<json>& all) {
        for (const json& e : all) {
            if (own_id(e) == "key-dialog")
                return occurrences(e["text"].get<std::string>(), "Enter a valid OpenSSH private key: ") == 2;
        }
        return false;
    });
    click(*program, "key-dialog-cancel");
    wait_gone(*program, "key-dialog");
    check(vault_rows(journey.data()).size() == before_pem.size(), "the refused key wrote nothing");
    program.reset();

    // Restart and unlock: all kept.
    auto again = unlock(journey, username, kPassword);
    if (!again) return;
    wait_for_card(*again, kServerHost);
    check(!card_id(*again, "web").empty(), "the drawn-only host is kept");
    check(card_id(*again, "Prod").empty(), "the deleted group stays deleted");
    click(*again, "sidebar-tab/2");
    if (wait_for(*again, "keychain-page")) {
        check(wait_for_card(*again, "laptop"), "the key is kept");
        check(wait_for_card(*again, "imported"), "the imported key is kept");
    }
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    auto sshd = quorvane_testing::SshdFixture::start("ed25519", {}, pinned_server());
    if (!sshd) {
        std::fprintf(stderr, "the test sshd: %s\n", sshd.error().message().c_str());
        return 1;
    }
    Journey& journey = setup.journey;
    run(journey, **sshd, "hosts_light");
    sshd->reset();  // its port and account go to the dark run's server

    // Dark: a desktop that prefers dark, through its portal on a private bus, in a home of its own.
    auto bus = quorvane_testing::PrivateBus::start();
    check(bus.has_value(), "the private bus starts");
    if (bus) {
        quorvane_journeys::PortalThread portal((*bus)->address(), 1);
        Journey dark = journey.elsewhere(journey.root / "dark");
        dark.environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString((*bus)->address()));
        dark.theme = "dark";
        auto fresh = quorvane_testing::SshdFixture::start("ed25519", {}, pinned_server());
        check(fresh.has_value(), "a second sshd starts");
        if (fresh) run(dark, **fresh, "hosts_dark");
    }
    return quorvane_testing::windows::exit_status();
}
