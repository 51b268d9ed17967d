// The Hosts page end to end: the real `quorvane` (a development build) under Xvfb, driven through the automation
// socket, against the stand-in account server and a real sshd on loopback. A host is created through its dialog (a
// port of "0" refused, "+<port>" taken), a blue group made, the host dragged onto it, the group entered and searched
// and then deleted (its host back at the root in the same write); a double click opens the host, whose unknown key
// is verified and saved and a command runs; the server's key is then swapped and the changed key replaced in place.
// In the Keychain a key is generated with a passphrase and read back by ssh-keygen, an RSA key imported and a PEM
// key refused. A restart and unlock finds everything kept. The Hosts page (a card hovered), the host dialog, both
// host-key prompts, the key dialog and the Keychain are compared with committed pictures, light and dark, at 1280 x
// 800; the dark run plays the whole story again in a home of its own. The server is pinned (a committed test-only
// host key and the one it changes to, its port, its login name), so the prompts show the same on every run; the
// generated key's fingerprint and public key, made anew in each run, are left out of the comparison only. Scenes:
// hosts-page, server-host, drag-onto-group, group-search, group-deleted, unknown-key-saved, changed-key-replaced,
// key-generated, saved-key-sealed, rsa-key-imported, pem-key-refused, after-restart, dark.
//
//     quorvane_hosts_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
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
    return {.host_key = quorvane_testing::test_only_host_key("a"), .port = 22201, .user = "ada-test"};
}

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

// One theme's run of the story: what a step made that a later step goes on with.
struct Run : SshdRun {
    std::string host;                // the server's host card
    std::string group;               // the "Prod" group's card
    std::set<std::string> trusted;   // the live items once the server's key was saved
    std::vector<std::string> added;  // the known host that saving the key added
    std::string public_key;          // the generated key's, as "Copy public key" copied it
    std::string key_card;            // the generated key's card

    // The vault's items that are not deleted.
    std::set<std::string> live_ids() const {
        std::set<std::string> ids;
        for (const auto& [id, row] : vault_rows(journey.data())) {
            if (!row.deleted) ids.insert(id);
        }
        return ids;
    }
};

using Story = StepStory<Run>;

// A new run in the home `journey`, `username` signed up and unlocked on the Hosts page.
bool begin(Run& run, std::unique_ptr<AutomatedProgram>& program, const Journey& journey, const std::string& username) {
    return begin_on_sshd(run, program, journey, username, kPassword, {}, pinned_server());
}

// A host that is only drawn (its address is never dialled) beside a green group, its dialog refusing a port of 0,
// and the page with its card hovered.
bool hosts_page(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    create_group(*program, "Staging", "green");
    click(*program, "create-host");
    if (!wait_for(*program, "host-dialog")) return false;
    fill_dialog_inputs(*program, {"web", "10.0.0.5", "0", "deploy"});
    click(*program, "host-save");
    wait_for_text(*program, "host-dialog", "Enter a valid port (1-65535)");
    keys(*program, "tab tab");  // from the username past the password to the jump host list: no caret in the picture
    journey.picture(*program, "host-dialog-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = {}});
    check(contains(text_of(*program, "host-dialog"), "Enter a valid port (1-65535)"), "port 0 is refused");
    fill_dialog_inputs(*program, {"", "", "22"});
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    wait_for_card(*program, "web");
    journey.picture(*program, "hosts-" + journey.theme,
                    {.press_background = true, .masked = {}, .hover = card_id(*program, "web"), .top = {}});
    return true;
}

// The server's host, its port written with a plus sign.
bool server_host(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    const std::string port = std::to_string(sshd.port());
    click(*program, "create-host");
    if (!wait_for(*program, "host-dialog")) return false;
    fill_dialog_inputs(*program, {kServerHost, "127.0.0.1", "+" + port, sshd.user(), sshd.password()});
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    if (!wait_for_card(*program, kServerHost)) return false;
    run.host = card_id(*program, kServerHost);
    check(contains(text_of(*program, run.host), sshd.user()), "the card names the login user");
    return true;
}

// A blue group; the host dragged onto it in one write.
bool drag_onto_group(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const std::string& host = run.host;
    create_group(*program, "Prod", "blue");
    if (!wait_for_card(*program, "Prod")) return false;
    run.group = card_id(*program, "Prod");
    const std::string& group = run.group;
    const auto before_drag = vault_rows(run.journey.data());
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
    const auto after_drag = vault_rows(run.journey.data());
    // (A sync pass may stamp other rows meanwhile: only the host's own rewrite and the count are the drop's.)
    check(after_drag.size() == before_drag.size() &&
              after_drag.at(hex_of(host)).updated_at != before_drag.at(hex_of(host)).updated_at,
          "the drop rewrote the host and added nothing");
    return true;
}

// Into the group; a search there; back to all hosts.
bool group_search(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    double_click(*program, run.group);
    wait_for_text(*program, "group-badge", "Prod");
    check(text_of(*program, run.host).has_value(), "the group shows its host");
    check(!text_of(*program, card_id(*program, "web")).has_value() || card_id(*program, "web").empty(),
          "the group shows only its hosts");
    click_input(*program, "vault-collection-search", 0);
    type(*program, "nothing like it");
    wait_for_text(*program, "vault-collection-empty", "No hosts in this group match");
    clear_input(*program);
    type(*program, "LOOP");
    wait_for(*program, run.host);
    clear_input(*program);
    click(*program, "all-hosts");
    wait_gone(*program, "group-badge");
    return true;
}

// The group deleted: its host back at the root, written with the group's deletion.
bool group_deleted(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    card_action(*program, run.group, "delete");
    wait_for_text(*program, "confirmation-panel", "Delete group?");
    click(*program, "confirm-accept");
    wait_gone(*program, "confirmation-panel");  // its closing backdrop would take the next clicks
    wait_gone(*program, run.group);
    wait_for(*program, run.host);
    const auto rows = vault_rows(run.journey.data());
    const auto g = rows.find(hex_of(run.group));
    const auto h = rows.find(hex_of(run.host));
    check(g != rows.end() && g->second.deleted, "the group is deleted");
    check(g != rows.end() && h != rows.end() && h->second.updated_at == g->second.updated_at,
          "the host was rewritten in the group's write");
    return true;
}

// The host opened: its unknown key verified with the server's fingerprint and saved; a command runs.
bool unknown_key_saved(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const auto before_trust = run.live_ids();
    double_click(*program, run.host);
    if (!wait_for_text(*program, "host-key-dialog", "Verify Host Fingerprint", std::chrono::seconds(60))) {
        check(false, "the program's log:\n" + quorvane_testing::read_file(journey.log()));
        return false;
    }
    check(contains(text_of(*program, "host-key-dialog"), run.sshd->host_key_fingerprint()),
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
    run.trusted = run.live_ids();
    run.added.clear();
    for (const std::string& id : run.trusted) {
        if (!before_trust.contains(id)) run.added.push_back(id);
    }
    check(run.added.size() == 1, "one known host was saved");
    return true;
}

// The server's key swapped: the changed key is shown and replaced in place.
bool changed_key_replaced(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    quorvane_testing::SshdFixture& sshd = *run.sshd;
    click_own_id_ending(*program, "", "tab-close/1");
    wait_for(*program, "hosts-page");
    const std::string old_fingerprint = sshd.host_key_fingerprint();
    auto replaced = sshd.replace_host_key(quorvane_testing::test_only_host_key("b"));
    check(replaced.has_value(), "the server's key is replaced: " + (replaced ? "" : replaced.error().message()));
    const std::string new_fingerprint = sshd.host_key_fingerprint();
    check(new_fingerprint != old_fingerprint, "the server presents another key");
    const auto before_replace = vault_rows(journey.data());
    double_click(*program, run.host);
    if (!wait_for_text(*program, "host-key-dialog", "Host Key Changed", std::chrono::seconds(60))) return false;
    check(contains(text_of(*program, "host-key-dialog"), new_fingerprint), "the prompt shows the new fingerprint");
    journey.picture(*program, "host-key-changed-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = "dialog-panel"});
    check_layout(*program, journey.theme, "the host-key prompt for a changed key");
    click(*program, "host-key-replace");
    wait_gone(*program, "host-key-dialog");
    check(run.live_ids() == run.trusted, "the known host keeps its id");
    if (run.added.size() == 1) {
        const auto rows = vault_rows(journey.data());
        check(rows.at(run.added[0]).updated_at != before_replace.at(run.added[0]).updated_at,
              "the known host was rewritten");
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
    return true;
}

// Keychain: an Ed25519 key generated with a passphrase; "Copy public key" copies the key the dialog shows.
bool key_generated(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    click(*program, "tab/0");
    wait_for(*program, "vault-view");
    click(*program, "sidebar-tab/2");
    if (!wait_for(*program, "keychain-page")) return false;
    click(*program, "keychain-create-key");
    if (!wait_for(*program, "key-dialog")) return false;
    click_input(*program, kKeyDialogBody, 0);
    type(*program, "laptop");
    click_input(*program, kKeyDialogBody, 1);
    type(*program, "pw");
    click(*program, "key-dialog-generate");
    if (!wait_for_text(*program, "key-dialog", "Fingerprint: SHA256:", std::chrono::seconds(60))) return false;
    click(*program, "key-dialog-copy-public");
    const std::string public_key = first_line(clipboard(*program));
    run.public_key = public_key;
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
    if (!wait_for_card(*program, "laptop")) return false;
    journey.picture(*program, "keychain-" + journey.theme,
                    {.press_background = true, .masked = {"SHA256:"}, .hover = {}, .top = {}});
    return true;
}

// The saved key, as its edit dialog copies it: sealed with the passphrase, the key ssh-keygen reads.
bool saved_key_sealed(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const std::string& public_key = run.public_key;
    run.key_card = card_id(*program, "laptop");
    const std::string& key_card = run.key_card;
    card_action(*program, key_card, "edit");
    if (!wait_for(*program, "key-dialog")) return false;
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
    return true;
}

// An RSA 4096 key imported while the Generate tab's select says Ed25519: the type saved is the key's own.
bool rsa_key_imported(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const std::string rsa = keygen(journey.root / ("rsa-" + journey.theme), {"-t", "rsa", "-b", "4096"});
    if (!start_import(*program, "imported", rsa)) return false;
    if (!wait_for_text(*program, "key-dialog", "ssh-rsa AAAA", std::chrono::seconds(60))) return false;
    click(*program, "key-dialog-save");
    wait_gone(*program, "key-dialog");
    if (!wait_for_card(*program, "imported")) return false;
    const std::string imported = card_id(*program, "imported");
    click_input(*program, "keychain-search", 0);
    type(*program, "rsa 4096");
    wait_gone(*program, run.key_card);
    check(text_of(*program, imported).has_value(), "the imported key is saved as RSA 4096");
    clear_input(*program);
    type(*program, "ed25519");
    wait_gone(*program, imported);
    check(!card_id(*program, "laptop").empty(), "the generated key is the Ed25519 one");
    clear_input(*program);
    wait_for_card(*program, "imported");
    return true;
}

// A PEM key is refused on saving, under the key and on the form, and nothing is written. The program is stopped.
bool pem_key_refused(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const auto before_pem = vault_rows(journey.data());
    const std::string pem = keygen(journey.root / ("pem-" + journey.theme), {"-t", "rsa", "-b", "2048", "-m", "PEM"});
    if (!start_import(*program, "old format", pem)) return false;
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
    return true;
}

// Restart and unlock: all kept.
bool after_restart(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    program = unlock(run.journey, run.username, kPassword);
    if (!program) return false;
    wait_for_card(*program, kServerHost);
    check(!card_id(*program, "web").empty(), "the drawn-only host is kept");
    check(card_id(*program, "Prod").empty(), "the deleted group stays deleted");
    click(*program, "sidebar-tab/2");
    if (wait_for(*program, "keychain-page")) {
        check(wait_for_card(*program, "laptop"), "the key is kept");
        check(wait_for_card(*program, "imported"), "the imported key is kept");
    }
    return true;
}

// The story's steps in order. The later pictures show what the earlier steps made (the cards behind a dialog, the
// session's tab), so a step's start is every step before it.
constexpr Story::Step kStory[] = {hosts_page,       server_host,       drag_onto_group,      group_search,
                                  group_deleted,    unknown_key_saved, changed_key_replaced, key_generated,
                                  saved_key_sealed, rsa_key_imported,  pem_key_refused,      after_restart};

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    // The dark run starts an sshd of its own: the light run's gives up its port and account.
    Story story(setup.journey, begin, kStory, "hosts", [](Run& light) { light.sshd.reset(); });
    return setup.run({
        // From a new home: the sshd started, an account signed up and unlocked on the Hosts page.
        story.first("hosts-page", hosts_page, "a drawn-only host"),
        story.scene("server-host", server_host, "a drawn-only host", "the server's host"),
        story.scene("drag-onto-group", drag_onto_group, "the server's host", "the host in a group"),
        story.scene("group-search", group_search, "the host in a group", "the host in a group, all hosts shown"),
        story.scene("group-deleted", group_deleted, "the host in a group, all hosts shown", "the group deleted"),
        story.scene("unknown-key-saved", unknown_key_saved, "the group deleted", "a session to the saved known host"),
        story.scene("changed-key-replaced", changed_key_replaced, "a session to the saved known host",
                    "a session after the key was replaced"),
        story.scene("key-generated", key_generated, "a session after the key was replaced", "a generated key saved"),
        story.scene("saved-key-sealed", saved_key_sealed, "a generated key saved", "the generated key checked"),
        story.scene("rsa-key-imported", rsa_key_imported, "the generated key checked", "two keys saved"),
        story.scene("pem-key-refused", pem_key_refused, "two keys saved", "the program stopped"),
        story.scene("after-restart", after_restart, "the program stopped", "the program restarted"),
        story.dark(),
    });
}
