// Login profiles end to end: the real `quorvane` (a development build) under Xvfb, driven through the automation
// socket, against the stand-in account server and a real sshd on loopback that reads the login account's own
// ~/.ssh/authorized_keys. A key sealed with a passphrase (the committed test-only client key) is imported in the
// Keychain and a profile made of the server's login name, that key and its passphrase. The server's host, saved with
// its password and opened once (its key verified and saved), gets the key through "Install SSH key"; switched to the
// profile it then opens its session without a password, and the server logs the login as a public-key one. Deleting the
// key takes it and its passphrase out of the profile in the same write, locally and on the server. The profile dialog
// and the install dialog (over a host another device saved, so that the address it names is fixed) are compared with
// committed pictures, light and dark, at 1280 x 800. The server's login name is pinned and the key is a committed one,
// so both pictures show the same on every run and nothing is left out of their comparison; the dark run plays the
// whole story again in a home of its own. Scenes: password-host, key-imported, profile-made, install-dialog,
// password-login, key-installed, key-login, key-deleted, dark.
//
//     quorvane_profiles_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journey_support.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace {

using namespace quorvane_journeys;
using quorvane::services::vault::DecryptedVaultItem;
using quorvane::services::vault::types::VaultItemKind;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kServerHost = "loopback-test-server";
constexpr const char* kKeyName = "deploy key";
constexpr const char* kProfileName = "ops";
constexpr const char* kPassphrase = "pw";

// The one stored item of `kind` named `name`, if there is exactly one.
std::optional<DecryptedVaultItem> stored_item(const Journey& journey, VaultItemKind kind, const std::string& name) {
    auto items = stored_vault_items(journey.data());
    check(items.has_value(), "the stored vault items open");
    if (!items) return std::nullopt;
    std::optional<DecryptedVaultItem> found;
    for (const DecryptedVaultItem& item : *items) {
        if (item.kind != kind || item.content.value("name", "") != name) continue;
        if (found) return std::nullopt;
        found = item;
    }
    return found;
}

// Whether a profile's content names no key.
// A profile that lost its key: no key id, and no password either, since its password field held the key's passphrase.
bool names_no_key_or_passphrase(const quorvane::services::vault::types::JsonValue& content) {
    const auto absent = [&](const char* member) { return !content.contains(member) || content.at(member).is_null(); };
    return absent("key_id") && absent("password");
}

// Waits for the shell's prompt (it names `user`) in the open terminal, types `command` and waits for the line it
// prints. Keys typed before the session's tab is up would go to the page under it.
bool run_in_terminal(AutomatedProgram& program, const std::string& user, const std::string& command,
                     const std::string& printed) {
    const bool prompt = wait_until(
        program, "the shell's prompt is shown",
        [&](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["text"].get<std::string>().find(user + "@") != std::string::npos) return true;
            }
            return false;
        },
        std::chrono::seconds(60));
    if (!prompt) return false;
    type(program, command + "\n");
    return wait_until(
        program, "\"" + command + "\" prints \"" + printed + "\"",
        [&](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["text"].get<std::string>().find("\n" + printed) != std::string::npos) return true;
            }
            return false;
        },
        std::chrono::seconds(60));
}

// Closes the one session tab (tabs keep the number they were opened with) and waits for the Hosts page.
void close_session_tab(AutomatedProgram& program) {
    std::string close;
    for (const json& e : elements(program)) {
        if (own_id(e).starts_with("tab-close/")) close = own_id(e);
    }
    check(!close.empty(), "a session tab is open");
    if (close.empty()) return;
    click(program, close);
    wait_for(program, "hosts-page");
}

// The server as the pictures show it, the same on every run (light first, then dark, one at a time): its login name
// is the one the profile dialog shows.
quorvane_testing::SshdPinned pinned_server() {
    return {.host_key = quorvane_testing::test_only_host_key("a"), .port = 22203, .user = "alan-test"};
}
// The server reads the keys where an installed key goes: the login account's ~/.ssh/authorized_keys.
constexpr const char* kOwnKeys = "AuthorizedKeysFile .ssh/authorized_keys\n";

// One theme's run of the story: what a step made that a later step goes on with.
struct Run : SshdRun {
    std::string host;                           // the server's host card
    std::optional<DecryptedVaultItem> key;      // the imported key as stored
    std::string public_key;                     // its public half
    std::string fingerprint;                    // and its fingerprint
    std::optional<DecryptedVaultItem> profile;  // the profile made of the key
    std::optional<AccountVault> vault;          // the account's vault, as another device knows it
};

using Story = StepStory<Run>;

// A new run in the home `journey`: its sshd reads the login account's own keys; `username` signed up and unlocked on
// the Hosts page.
bool begin(Run& run, std::unique_ptr<AutomatedProgram>& program, const Journey& journey, const std::string& username) {
    return begin_on_sshd(run, program, journey, username, kPassword, kOwnKeys, pinned_server());
}

// A host that logs in to the server by password.
bool password_host(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    click(*program, "create-host");
    if (!wait_for(*program, "host-dialog")) return false;
    fill_dialog_inputs(*program, {kServerHost, "127.0.0.1", std::to_string(sshd.port()), sshd.user(), sshd.password()});
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    if (!wait_for_card(*program, kServerHost)) return false;
    run.host = card_id(*program, kServerHost);
    return true;
}

// An Ed25519 key sealed with a passphrase, imported in the Keychain: the committed test-only one, so that the pictures
// show the same fingerprint on every run (the hosts journey generates keys).
bool key_imported(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const std::string committed_public =
        quorvane_testing::read_file(quorvane_testing::test_only_client_key().string() + ".pub");
    click(*program, "sidebar-tab/2");
    if (!wait_for(*program, "keychain-page")) return false;
    click(*program, "keychain-create-key");
    if (!wait_for(*program, "key-dialog")) return false;
    click_text(*program, "Import");
    if (!wait_for(*program, kKeyImportBody)) return false;
    click_input(*program, kKeyImportBody, 0);
    type(*program, kKeyName);
    click_input(*program, kKeyImportBody, 1);
    type(*program, kPassphrase);
    click_input(*program, kKeyImportBody, 2);
    // Typed, the key's line breaks are dropped (no key is pressed for them): the key is saved with its lines joined,
    // as from a field that drops line breaks, and must still open when the profile logs in.
    type(*program, quorvane_testing::read_file(quorvane_testing::test_only_client_key()));
    if (!wait_for_text(*program, "key-dialog", "Fingerprint: SHA256:", std::chrono::seconds(60))) return false;
    click(*program, "key-dialog-save");
    wait_gone(*program, "key-dialog");
    if (!wait_for_card(*program, kKeyName)) return false;
    run.key = stored_item(run.journey, VaultItemKind::SshKey, kKeyName);
    check(run.key.has_value(), "the key is stored");
    if (!run.key) return false;
    run.public_key = run.key->content.value("public_key", "");
    run.fingerprint = run.key->content.value("fingerprint", "");
    check(run.public_key.starts_with("ssh-ed25519 ") && run.fingerprint.starts_with("SHA256:"),
          "the key has its public half");
    check(key_without_comment(run.public_key) == key_without_comment(committed_public),
          "the stored public half is the committed key's: " + run.public_key);
    return true;
}

// The profile: the server's login name, that key and its passphrase.
bool profile_made(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    click(*program, "keychain-create-profile");
    if (!wait_for(*program, "identity-dialog")) return false;
    fill_dialog_inputs(*program, {kProfileName, sshd.user()});
    choose(*program, "identity-auth-mode", "SSH key");
    if (!wait_for_text(*program, "identity-dialog", "Password / Passphrase")) return false;
    choose(*program, "identity-key", kKeyName);
    wait_for_text(*program, "identity-key", kKeyName);
    click_input(*program, kDialogBody, 2);
    type(*program, kPassphrase);
    keys(*program, "tab");  // on to "Cancel": no caret in the picture
    journey.picture(*program, "profile-dialog-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = "dialog-panel"});
    click(*program, "identity-dialog-save");
    wait_gone(*program, "identity-dialog");
    if (!wait_for_card(*program, kProfileName)) return false;
    run.profile = stored_item(journey, VaultItemKind::SshIdentity, kProfileName);
    check(run.profile.has_value(), "the profile is stored");
    if (!run.profile) return false;
    check(run.profile->content.value("username", "") == sshd.user() &&
              run.profile->content.value("key_id", "") == run.key->id.to_string() &&
              run.profile->content.value("password", "") == kPassphrase,
          "the profile holds the login name, the key and its passphrase: " + run.profile->content.dump());
    return true;
}

// The install dialog, pictured over a host that is only drawn: another device saved it with its host key, so the
// address the dialog names is the same on every run. (The server's host is not opened before: a session makes its
// card show the system the server runs.)
bool install_dialog(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    auto vault = account_vault(journey.data(), run.username, kPassword);
    check(vault.has_value(), "the account's vault key is recovered");
    if (!vault) return false;
    run.vault = std::move(*vault);
    namespace vt = quorvane::services::vault::types;
    vt::SshHost drawn_only;
    drawn_only.name = "web";
    drawn_only.hostname = "10.0.0.5";
    drawn_only.port = 22;
    drawn_only.auth = {vt::SshHostAuth::Password{"deploy", "not dialled"}};
    const vt::SshKnownHost drawn_only_key{"10.0.0.5", 22, "ssh-ed25519",
                                          "SHA256:o5cbtnBKMdpQyZ0Cmp6L2VJqvNkPwcZJkU3PYWxwbbQ"};
    auto pushed = push_items_as_second_device(
        *journey.server, *run.vault,
        {{VaultItemKind::SshKnownHost, quorvane_core::Uuid::new_v7().to_string(), vt::to_content_value(drawn_only_key)},
         {VaultItemKind::SshHost, quorvane_core::Uuid::new_v7().to_string(), vt::to_content_value(drawn_only)}});
    check(pushed.has_value(), "the other device's host is pushed");
    click(*program, "sidebar-tab/0");
    if (!wait_for(*program, "hosts-page") || !wait_for_card(*program, "web")) return false;
    check(quorvane_testing::poll_until(
              [&] {
                  auto items = stored_vault_items(journey.data());
                  return items && std::any_of(items->begin(), items->end(), [](const DecryptedVaultItem& item) {
                             return item.kind == VaultItemKind::SshKnownHost &&
                                    item.content.value("hostname", "") == "10.0.0.5";
                         });
              },
              std::chrono::seconds(30)),
          "the other device's known host is stored");
    card_action(*program, card_id(*program, "web"), "install-key");
    if (!wait_for(*program, "install-key-dialog")) return false;
    check(contains(text_of(*program, "install-key-select"), kKeyName), "the dialog offers the key");
    check(contains(text_of(*program, "install-key-fingerprint"), run.fingerprint),
          "the dialog shows the key's fingerprint");
    check(contains(text_of(*program, "install-key-dialog"), "10.0.0.5:22"), "the dialog names the host's address");
    journey.picture(*program, "install-key-dialog-" + journey.theme,
                    {.press_background = false, .masked = {}, .hover = {}, .top = "dialog-panel"});
    check_layout(*program, journey.theme, "the install-key dialog");
    click(*program, "install-key-cancel");
    wait_gone(*program, "install-key-dialog");
    return true;
}

// The server's host opened once by password: its key verified and saved, so a key can be installed on it.
bool password_login(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    double_click(*program, run.host);
    if (!wait_for_text(*program, "host-key-dialog", "Verify Host Fingerprint", std::chrono::seconds(60))) return false;
    click(*program, "host-key-accept-save");
    wait_gone(*program, "host-key-dialog");
    if (!run_in_terminal(*program, sshd.user(), "echo by-$((6*7))", "by-42")) return false;
    close_session_tab(*program);
    check(occurrences(sshd.log(), "Accepted password for " + sshd.user()) == 1, "the first login is a password one");
    return true;
}

// "Install SSH key" on the server's host: the key is appended to the account's authorized keys.
bool key_installed(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    card_action(*program, run.host, "install-key");
    if (!wait_for(*program, "install-key-dialog")) return false;
    check(contains(text_of(*program, "install-key-dialog"), "127.0.0.1:" + std::to_string(sshd.port())),
          "the dialog names the server's address");
    click(*program, "install-key-submit");
    if (!wait_gone(*program, "install-key-dialog")) return false;
    check(
        occurrences(quorvane_testing::read_file(sshd.dir() / "home" / ".ssh" / "authorized_keys"), run.public_key) == 1,
        "the public key is in the account's authorized keys once");
    return true;
}

// The host switched to the profile opens its session by key: no password asked, the server logs a public-key login.
bool key_login(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    const quorvane_testing::SshdFixture& sshd = *run.sshd;
    card_action(*program, run.host, "edit");
    if (!wait_for(*program, "host-dialog")) return false;
    choose(*program, "host-auth", "Saved profile");
    if (!wait_for_text(*program, "host-dialog", "Saved profile")) return false;
    // The select's rows name each profile's login after it.
    choose(*program, "host-identity", std::string(kProfileName) + "  (" + sshd.user() + ")");
    wait_for_text(*program, "host-identity", kProfileName);
    click(*program, "host-save");
    wait_gone(*program, "host-dialog");
    {
        const auto saved = stored_item(run.journey, VaultItemKind::SshHost, kServerHost);
        check(saved && saved->content["auth"].value("type", "") == "Identity" &&
                  saved->content["auth"].value("identity_id", "") == run.profile->id.to_string(),
              "the host logs in with the profile");
    }
    const std::string publickey_login = "Accepted publickey for " + sshd.user();
    const std::string password_login = "Accepted password for " + sshd.user();
    check(occurrences(sshd.log(), publickey_login) == 0, "no key login so far");
    const std::size_t password_logins = occurrences(sshd.log(), password_login);
    double_click(*program, run.host);
    if (!run_in_terminal(*program, sshd.user(), "echo key-$((40+2))", "key-42")) {
        check(false, "the server's log:\n" + sshd.log());
        return false;
    }
    check(occurrences(sshd.log(), publickey_login) == 1, "the server logged one public-key login");
    check(occurrences(sshd.log(), password_login) == password_logins, "no password login meanwhile");
    close_session_tab(*program);
    return true;
}

// The key deleted: the profile loses it in the same write, here and on the server.
bool key_deleted(Run& run, std::unique_ptr<AutomatedProgram>& program) {
    Journey& journey = run.journey;
    const DecryptedVaultItem& key = *run.key;
    const DecryptedVaultItem& profile = *run.profile;
    click(*program, "sidebar-tab/2");
    if (!wait_for(*program, "keychain-page") || !wait_for_card(*program, kKeyName)) return false;
    const std::string key_card = key.id.to_string();
    card_action(*program, key_card, "delete");
    wait_for_text(*program, "confirmation-panel", "Delete key?");
    click(*program, "confirm-accept");
    wait_gone(*program, "confirmation-panel");
    wait_gone(*program, key_card);
    {
        const auto rows = vault_rows(journey.data());
        const auto k = rows.find(hex_of(key.id.to_string()));
        const auto p = rows.find(hex_of(profile.id.to_string()));
        check(k != rows.end() && k->second.deleted, "the key is deleted");
        check(k != rows.end() && p != rows.end() && !p->second.deleted && p->second.updated_at == k->second.updated_at,
              "the profile was rewritten in the key's write");
        const auto kept = stored_item(journey, VaultItemKind::SshIdentity, kProfileName);
        check(kept && names_no_key_or_passphrase(kept->content) &&
                  kept->content.value("username", "") == run.sshd->user(),
              "the stored profile keeps its login name and holds neither the key nor its passphrase");
    }
    const AccountVault& vault = *run.vault;
    const auto on_server = [&](const quorvane_core::Uuid& id) -> std::optional<ServerVaultItem> {
        auto item = server_vault_item(*journey.server, vault.vault_id, vault.key.span(), id);
        return item ? *item : std::nullopt;
    };
    check(quorvane_testing::poll_until(
              [&] {
                  const auto server_key = on_server(key.id);
                  const auto server_profile = on_server(profile.id);
                  return server_key && server_key->deleted && server_profile && !server_profile->deleted &&
                         names_no_key_or_passphrase(server_profile->content);
              },
              std::chrono::seconds(30)),
          "the server holds the key deleted and the profile without it or its passphrase");
    return true;
}

// The story's steps in order. A step goes on with what the ones before made (the key the profile names, the host
// the key is installed on, the cards behind a pictured dialog), so a step's start is every step before it.
constexpr Story::Step kStory[] = {password_host,  key_imported,  profile_made, install_dialog,
                                  password_login, key_installed, key_login,    key_deleted};

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    // The dark run starts an sshd of its own: the light run's gives up its port and account.
    Story story(setup.journey, begin, kStory, "profiles", [](Run& light) { light.sshd.reset(); });
    return setup.run({
        // From a new home: the sshd started, an account signed up and unlocked on the Hosts page.
        story.first("password-host", password_host, "a password host"),
        story.scene("key-imported", key_imported, "a password host", "a key imported"),
        story.scene("profile-made", profile_made, "a key imported", "a profile with the key"),
        story.scene("install-dialog", install_dialog, "a profile with the key", "another device's host beside"),
        story.scene("password-login", password_login, "another device's host beside", "the server's key saved"),
        story.scene("key-installed", key_installed, "the server's key saved", "the key installed"),
        story.scene("key-login", key_login, "the key installed", "the host logging in with the profile"),
        story.scene("key-deleted", key_deleted, "the host logging in with the profile", "the key deleted"),
        story.dark(),
    });
}
