// The Known hosts and Snippets pages end to end: the real `quorvane` (a development build) under Xvfb, driven through
// the automation socket, against the stand-in account server, with two sshd fixtures (an Ed25519 and an RSA host
// key). A crafted ~/.ssh/known_hosts (what ssh-keyscan says of both servers, a BOM, CRLF endings, comments, a hashed
// line, marker lines, a revoked key, a wildcard, a broken key, a repeated line) is imported through "Import Local";
// the saved items are read back from the program's database and each server is reached over SSH with only those
// items trusted and no prompting; a host at an imported address, opened from its card on the Hosts page, connects
// without a host-key prompt, while a server never imported still asks. Then the import's notices and failures, search,
// and the snippets: saved, searched, sorted (kept across a reopened tab and a restart), edited, deleted, refused by a
// failing database, and run from the palette in a terminal tab. Both pages and both dialogs are compared with committed
// pictures, light and dark, at 1280 x 800, in homes of their own with fixed data. An ~/.ssh/config with an Include,
// a bastion with a sealed key, a host behind it and lines the vault cannot hold is imported through "Import SSH
// config". Scenes: import-local, sessions-trust-imported, hosts-page-trusts-imported, import-notices,
// import-ssh-config, search-by-host-name, refused-writes,
// new-snippets, sort-kept-after-restart, edit-and-delete, snippet-from-palette, pictures, pictures-dark.
//
//     quorvane_vault_pages_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_core/ssh/execute.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace {

using namespace quorvane_journeys;
using quorvane::services::vault::DecryptedVaultItem;
using quorvane::services::vault::VaultItemKind;

constexpr const char* kPassword = "correct horse battery";
// The message of the trigger that makes the vault refuse writes.
constexpr const char* kRefusal = "the vault refuses writes here";

// ---- The element tree.

bool is_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

bool any_text(const std::vector<json>& all, const std::string& piece) {
    return std::any_of(all.begin(), all.end(),
                       [&](const json& e) { return e["text"].get<std::string>().find(piece) != std::string::npos; });
}

bool wait_for_no_text(AutomatedProgram& program, const std::string& piece) {
    return wait_until(program, "\"" + piece + "\" is no longer drawn",
                      [&](const std::vector<json>& all) { return !any_text(all, piece); });
}

// The cards of the page: elements whose own id is an item id, in reading order (rows, then columns).
struct Card {
    std::string id;
    std::string text;
};
std::vector<Card> cards_in(const std::vector<json>& all) {
    std::vector<std::pair<std::pair<float, float>, Card>> found;
    std::vector<std::string> seen;
    for (const json& e : all) {
        const std::string id = own_id(e);
        if (!is_uuid(id) || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        const auto& b = e["bounds"];
        found.push_back({{b[1].get<float>(), b[0].get<float>()}, Card{id, e["text"].get<std::string>()}});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Card> cards;
    for (auto& [at, card] : found) cards.push_back(std::move(card));
    return cards;
}
std::vector<Card> cards(AutomatedProgram& program) { return cards_in(quorvane_journeys::elements(program)); }

// Texts of the elements whose own id starts with `prefix`, in drawing order.
std::vector<std::string> texts_with_id_prefix(AutomatedProgram& program, const std::string& prefix) {
    std::vector<std::string> texts;
    for (const json& e : quorvane_journeys::elements(program)) {
        if (own_id(e).rfind(prefix, 0) == 0) texts.push_back(e["text"]);
    }
    return texts;
}

// Opens the vault page `label` and waits for its view; false (and a failed check) when it never shows.
bool open_tab(AutomatedProgram& program, const std::string& label, const std::string& view_id) {
    click_text(program, label);
    return wait_for(program, view_id);
}

// Puts the pointer on the card, so its actions show.
void hover(AutomatedProgram& program, const std::string& card_id) {
    program.ask({{"cmd", "move"}, {"id", card_id}});
    wait_until(program, "the card's actions show", [&](const std::vector<json>& all) {
        return std::any_of(all.begin(), all.end(), [&](const json& e) {
            const std::string whole = e["id"];
            return whole.find(card_id) != std::string::npos && own_id(e) != card_id;
        });
    });
}

// The element under the card whose id names `action` ("edit", "delete"), clicked.
bool click_card_action(AutomatedProgram& program, const std::string& card_id, const std::string& action) {
    hover(program, card_id);
    for (const json& e : quorvane_journeys::elements(program)) {
        const std::string whole = e["id"];
        if (whole.find(card_id) == std::string::npos || own_id(e).find(action) == std::string::npos) continue;
        if (own_id(e) == card_id) continue;
        const auto& b = e["bounds"];
        click_middle(program, b);
        return true;
    }
    check(false, "the card " + card_id + " shows its \"" + action + "\" action");
    return false;
}

// Replaces the text of the page's search field.
void search(AutomatedProgram& program, const std::string& text) {
    quorvane_journeys::click_input(program, "vault-collection-search", 0);
    keys(program, "ctrl-a backspace");
    if (!text.empty()) type(program, text);
}

// ---- The program's vault.

std::vector<DecryptedVaultItem> items_of(const Journey& journey, VaultItemKind kind) {
    auto items = quorvane_journeys::stored_vault_items(journey.data());
    check(items.has_value(), "the vault items read: " + (items ? std::string() : items.error().chain_text()));
    std::vector<DecryptedVaultItem> found;
    if (!items) return found;
    for (auto& item : *items) {
        if (item.kind == kind) found.push_back(std::move(item));
    }
    return found;
}

void execute_sql(const Journey& journey, const std::string& sql) {
    auto connection = quorvane::shared::db::Connection::open(journey.data() / "app.sqlite");
    check(connection && connection->execute(sql).has_value(), "the database takes: " + sql);
}

// ---- Files and fingerprints.

std::string run(const std::vector<std::string>& argv) {
    auto out = quorvane_testing::run_program(argv);
    std::string shown;
    for (const auto& a : argv) shown += a + " ";
    check(out.has_value(), "runs: " + shown + (out ? std::string() : out.error().chain_text()));
    return out ? *out : std::string();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// ssh-keygen's SHA-256 fingerprint of one known-hosts or public-key line.
std::string keygen_fingerprint(const std::filesystem::path& scratch, const std::string& line) {
    const auto file = scratch / "one-line";
    quorvane_testing::write_file(file, line + "\n");
    const auto fields = fields_of(run({"ssh-keygen", "-l", "-E", "sha256", "-f", file.string()}));
    check(fields.size() >= 2 && fields[1].rfind("SHA256:", 0) == 0, "ssh-keygen prints a fingerprint");
    return fields.size() >= 2 ? fields[1] : std::string();
}

// A new public key line ("type base64") made by ssh-keygen.
std::string new_public_key(const std::filesystem::path& scratch, const std::string& name) {
    const auto file = scratch / name;
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", file.string()});
    const auto fields = fields_of(quorvane_testing::read_file(file.string() + ".pub"));
    check(fields.size() >= 2, "the public key reads");
    return fields.size() >= 2 ? fields[0] + " " + fields[1] : std::string();
}

// `line` with its host names hashed by ssh-keygen.
std::string hashed(const std::filesystem::path& scratch, const std::string& line) {
    const auto file = scratch / "to-hash";
    quorvane_testing::write_file(file, line + "\n");
    run({"ssh-keygen", "-H", "-f", file.string()});
    const auto lines = lines_of(quorvane_testing::read_file(file));
    check(lines.size() == 1 && lines[0].rfind("|1|", 0) == 0, "ssh-keygen hashes the line");
    return lines.empty() ? std::string() : lines[0];
}

struct Expected {
    std::string hostname;
    int port;
    std::string key_type;
    std::string fingerprint;
    bool operator<(const Expected& o) const {
        return std::tie(hostname, port, key_type, fingerprint) <
               std::tie(o.hostname, o.port, o.key_type, o.fingerprint);
    }
    bool operator==(const Expected&) const = default;
};

std::vector<Expected> stored_known_hosts(const Journey& journey) {
    std::vector<Expected> found;
    for (const auto& item : items_of(journey, VaultItemKind::SshKnownHost)) {
        const auto& c = item.content;
        found.push_back(
            {c.value("hostname", ""), c.value("port", -1), c.value("key_type", ""), c.value("fingerprint", "")});
    }
    return found;
}

// ---- Steps shared by the scenes.

// Fills and submits the open snippet dialog: the name, then the content through the text area.
void fill_snippet(AutomatedProgram& program, const std::string& name, const std::string& text) {
    quorvane_journeys::click_input(program, kDialogBody, 0);
    keys(program, "ctrl-a backspace");
    type(program, name);
    quorvane_journeys::click_input(program, kDialogBody, 1);
    keys(program, "ctrl-a backspace");
    type(program, text);
}

void new_snippet(AutomatedProgram& program, const std::string& name, const std::string& text) {
    click(program, "snippets-new");
    wait_for_text(program, "snippet-dialog", "Create snippet");
    fill_snippet(program, name, text);
    keys(program, "shift-enter");
    wait_until(program, "the snippet dialog closes",
               [](const std::vector<json>& all) { return !any_text(all, "Create snippet"); });
}

// Waits until the sync indicator shows the vault synced, as every picture does.
void wait_until_synced(AutomatedProgram& program) {
    wait_for(program, "sync-state-shield-check", std::chrono::seconds(60));
}

// A press on the empty top-right corner of the dialog `id` takes the focus out of its fields (no caret blinks in a
// picture).
void unfocus_dialog_fields(AutomatedProgram& program, const std::string& id) {
    for (const json& e : quorvane_journeys::elements(program)) {
        if (own_id(e) != id) continue;
        const auto& b = e["bounds"];
        program.ask({{"cmd", "click"}, {"x", b[0].get<float>() + b[2].get<float>() - 8}, {"y", b[1].get<float>() + 8}});
    }
    wait_until(program, "no field of the dialog holds the focus", [](const std::vector<json>& all) {
        return std::none_of(all.begin(), all.end(), [](const json& e) {
            return e["focused"] == true && e["id"].get<std::string>().find(kDialogBody) != std::string::npos;
        });
    });
}

// Hosts pushed by another device of the account: one at the server `trusted`, whose key the vault holds as an
// imported known host, and one at `stranger`, which was never imported. A double click on the first one's card on the
// Hosts page connects with no host-key prompt and runs a command; the second one asks, and Escape leaves it untrusted.
void open_hosts_from_cards(Journey& journey, AutomatedProgram& program, const std::string& username,
                           const quorvane_testing::SshdFixture& trusted,
                           const quorvane_testing::SshdFixture& stranger) {
    auto vault = quorvane_journeys::account_vault(journey.data(), username, kPassword);
    check(vault.has_value(), "the account's vault is recovered: " + (vault ? std::string() : vault.error().message()));
    if (!vault) return;
    const std::string trusted_id = quorvane_core::Uuid::new_v7().to_string();
    const std::string stranger_id = quorvane_core::Uuid::new_v7().to_string();
    auto pushed = quorvane_journeys::push_items_as_second_device(
        *journey.server, *vault,
        {host_item(trusted, trusted_id, "imported-box"), host_item(stranger, stranger_id, "stranger-box")});
    check(pushed.has_value(), "the hosts are pushed: " + (pushed ? std::string() : pushed.error().message()));
    if (!pushed) return;
    auto known = stored_known_hosts(journey);
    std::sort(known.begin(), known.end());
    const auto known_unchanged = [&](const std::string& when) {
        auto now = stored_known_hosts(journey);
        std::sort(now.begin(), now.end());
        check(now == known, "no known host was added or changed " + when);
    };
    const auto back_to_hosts_page = [&] {
        wait_for(program, "hosts-page");
        wait_until(program, "the session's tab is closed", [](const std::vector<json>& all) {
            return std::none_of(all.begin(), all.end(), [](const json& e) { return own_id(e) == "tab/1"; });
        });
    };
    // Escape on the prompt fails the connection; Close on its card closes the tab.
    const auto refuse_and_close = [&] {
        keys(program, "escape");
        if (!wait_for_text(program, "ssh-card-title", "Connection Failed")) return;
        // A press while the prompt still fades out would land on the prompt, not on Close.
        wait_until(program, "Escape closed the prompt", [](const std::vector<json>& all) {
            return std::none_of(all.begin(), all.end(), [](const json& e) { return own_id(e) == "host-key-dialog"; });
        });
        click(program, "ssh-close");
        back_to_hosts_page();
    };

    click(program, "sidebar-tab/0");
    if (!wait_for(program, "hosts-page") || !wait_for(program, trusted_id) || !wait_for(program, stranger_id)) return;

    // The session waits on a prompt until it is answered, so a ready session with no prompt drawn means none was asked.
    double_click(program, trusted_id);
    bool prompted = false;
    const bool ready = wait_until(
        program, "the imported host's session is ready or asks",
        [&](const std::vector<json>& all) {
            bool session_ready = false;
            for (const json& e : all) {
                prompted = prompted || own_id(e) == "host-key-dialog";
                session_ready = session_ready || (own_id(e) == "ssh-status-text" &&
                                                  e["text"].get<std::string>().find("Session ready") == 0);
            }
            return prompted || session_ready;
        },
        std::chrono::seconds(60));
    check(!prompted, "a host at an imported known host's address and port is not asked about: " +
                         text_of(program, "host-key-dialog").value_or(""));
    if (prompted) refuse_and_close();
    if (!ready || prompted) return;
    wait_until(program, "the connection card fades out", [](const std::vector<json>& all) {
        return std::none_of(all.begin(), all.end(), [](const json& e) { return own_id(e) == "ssh-overlay"; });
    });
    type(program, "echo imported-$((40+2))\n");
    wait_for_any_text(program, "imported-42");
    known_unchanged("by the trusted session");
    click(program, "tab-close/1");
    back_to_hosts_page();

    // The control: the same page, a server whose key the import never saw.
    double_click(program, stranger_id);
    if (wait_for_text(program, "host-key-dialog", "Verify Host Fingerprint", std::chrono::seconds(60))) {
        check(contains(text_of(program, "host-key-dialog"), stranger.host_key_fingerprint()),
              "the prompt shows the unknown server's fingerprint");
        refuse_and_close();
    }
    known_unchanged("by the refused one");
}

// A known-hosts file of fixed hosts and keys, for the pictures.
const char* const kPictureKnownHosts =
    "build.example.com,10.0.4.12 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINucIP0DIYdz4Sbphks3I++oZqrpjXVXgKnH/7yiv+YD\n"
    "[git.example.com]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG+Gw0YT6hbtuP9bWV8BkUE4qxJlJs+pSyqhWJIi5bVu\n"
    "db-primary.internal ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBLnW7JD//kTv9IExR9yrmotNsS8MhTycpbsd5NRiALyNyIdt5OfGBUzzAfKnj5"
    "GrGCVip+yvbLejNCjwU7CQoc0=\n"
    "legacy.example.org ssh-rsa "
    "AAAAB3NzaC1yc2EAAAADAQABAAABAQDJaga8itfnI5Ng0XKa3sJQlIXEC8/QSTYWbX5zng/jjhy5GxXCr+4Iw0aQCFj2f89MRB9CXwsdg0BycNPdwL"
    "j2MBypxJaSy8GW1eZov0BcW1QnNZVrj/ITGz1hsaQRmNeSrXqKf9JTGP6fI6ESL+9V8NS0V8Swi6GwzQZx3VSBM3xs+Yg24nndKN8YOmWmyFdKEwpG"
    "C0ZEVwX3/EqHn91FBZBE7S9GaB8uRLrASNC78NkgzqQ5qR7cQZZfYKTP5nUr/UMSYH/AIz4H5r98ZRfbiKTHPz8tah2G2admDSoD2so3r3EkElBv2q"
    "f5E2qODGmUBrzZEZADCKCd38ylSg51\n"
    "@revoked * ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFUBMdbgxRV6Inz1ZOnT8qXliMWL6qL9+WcfTltlHeqh\n"
    "old-bastion.example.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFUBMdbgxRV6Inz1ZOnT8qXliMWL6qL9+WcfTltlHeqh\n";

// A fresh home signed up as `username`, restarted with its avatar colour fixed, holding fixed known hosts and
// snippets; the two pages and the two dialogs are compared with "<screen>-<theme>".
void take_pictures(Journey& journey, const std::string& username) {
    {
        auto program = journey.start();
        if (!program || !wait_for(*program, "signin-screen")) return;
        quorvane_journeys::sign_up(*program, username, kPassword);
    }
    quorvane_journeys::fix_avatar_colours(journey.data());
    quorvane_testing::write_file(journey.root / "home" / ".ssh" / "known_hosts", kPictureKnownHosts);
    auto program = quorvane_journeys::unlock(journey, username, kPassword);
    if (!program) return;
    const std::string theme = journey.theme;

    open_tab(*program, "Known hosts", "known-hosts-view");
    wait_until_synced(*program);
    click(*program, "known-hosts-import");
    if (wait_for(*program, "known-hosts-import-dialog")) {
        journey.picture(*program, "known-hosts-import-" + theme, false);
        click(*program, "import-confirm");
        wait_for_any_text(*program, "Known hosts imported");
        wait_for_no_text(*program, "Known hosts imported");
    }
    wait_until_synced(*program);
    journey.picture(*program, "known-hosts-" + theme);

    open_tab(*program, "Snippets", "snippets-view");
    new_snippet(*program, "Restart web service", "sudo systemctl restart nginx");
    new_snippet(*program, "Disk usage", "df -h /");
    new_snippet(*program, "Tail the app log", "tail -f /var/log/app.log\n");
    wait_until(*program, "three snippet cards", [](const std::vector<json>& all) { return cards_in(all).size() == 3; });
    wait_until_synced(*program);
    journey.picture(*program, "snippets-" + theme);
    click(*program, "snippets-new");
    if (wait_for_text(*program, "snippet-dialog", "Create snippet")) {
        fill_snippet(*program, "Follow deploys", "journalctl -u deploy -f");
        unfocus_dialog_fields(*program, "snippet-dialog");
        journey.picture(*program, "snippet-dialog-" + theme, false);
    }
}

// The servers the import is about and the file that names them: two sshd fixtures (an Ed25519 and an RSA host key)
// and a crafted known-hosts file holding what ssh-keyscan says of both (one line hashed by ssh-keygen -H) and, around
// it, what the import must leave out or take as it is (a BOM, CRLF endings, comments, marker lines, a revoked key, a
// wildcard, a broken key, a repeated line).
struct Servers {
    std::unique_ptr<quorvane_testing::SshdFixture> ed25519, rsa;
    std::string port_a;                       // the Ed25519 server's port
    std::vector<std::string> scan_a, scan_b;  // ssh-keyscan's line of each server
    std::string fingerprint_a, fingerprint_revoked;
    std::string hashed_a;            // the Ed25519 server's line with its host names hashed
    std::string wild;                // the wildcard's key
    std::string crafted;             // the file's text
    std::vector<Expected> expected;  // what the review offers, in file order
};

// Starts the servers and crafts the file (ssh-keygen works in `scratch`); none (and a failed check) when a server
// does not start or ssh-keyscan does not report its key.
std::unique_ptr<Servers> start_servers(const std::filesystem::path& scratch) {
    auto ed25519 = quorvane_testing::SshdFixture::start("ed25519");
    auto rsa = quorvane_testing::SshdFixture::start("rsa");
    check(ed25519 && rsa,
          "the sshd fixtures start" +
              (ed25519 && rsa ? std::string() : ": " + (!ed25519 ? ed25519.error() : rsa.error()).chain_text()));
    if (!ed25519 || !rsa) return nullptr;
    auto servers = std::make_unique<Servers>();
    servers->ed25519 = std::move(*ed25519);
    servers->rsa = std::move(*rsa);
    Servers& s = *servers;

    const auto port_a = std::to_string(s.ed25519->port());
    const auto port_b = std::to_string(s.rsa->port());
    s.port_a = port_a;
    s.scan_a = lines_of(run({"ssh-keyscan", "-p", port_a, "127.0.0.1"}));
    s.scan_b = lines_of(run({"ssh-keyscan", "-p", port_b, "127.0.0.1"}));
    check(s.scan_a.size() == 1 && s.scan_b.size() == 1, "ssh-keyscan reports one key of each server");
    if (s.scan_a.size() != 1 || s.scan_b.size() != 1) return nullptr;
    const auto key_a = fields_of(s.scan_a[0]);  // [127.0.0.1]:port ssh-ed25519 AAAA...
    const auto key_b = fields_of(s.scan_b[0]);
    s.fingerprint_a = keygen_fingerprint(scratch, s.scan_a[0]);
    const std::string fingerprint_b = keygen_fingerprint(scratch, s.scan_b[0]);
    check(s.fingerprint_a == s.ed25519->host_key_fingerprint() && fingerprint_b == s.rsa->host_key_fingerprint(),
          "the scanned keys are the servers' host keys");
    const std::string revoked = new_public_key(scratch, "revoked");
    s.wild = new_public_key(scratch, "wild");
    s.fingerprint_revoked = keygen_fingerprint(scratch, "revoked.test " + revoked);
    const std::string fingerprint_wild = keygen_fingerprint(scratch, "*.wild.test " + s.wild);
    s.hashed_a = hashed(scratch, s.scan_a[0]);
    const std::vector<std::string> crafted_lines = {
        "\xEF\xBB\xBF" + s.scan_a[0],  // a BOM before the first host
        "# servers of the test bench",
        s.scan_b[0],
        "[localhost]:" + port_a + " " + key_a[1] + " " + key_a[2],
        s.hashed_a,
        "@cert-authority *.ca.test " + s.wild,
        "@revoked * " + revoked,
        "revoked.test " + revoked,
        "*.wild.test\t" + s.wild + " a comment",
        "broken.test ssh-ed25519 AAA$",
        s.scan_b[0],  // the same line again
    };
    for (const auto& line : crafted_lines) s.crafted += line + "\r\n";
    const int a = s.ed25519->port();
    const int b = s.rsa->port();
    // The hashed line is kept as it stands (its port is inside the hash).
    s.expected = {
        {"127.0.0.1", a, key_a[1], s.fingerprint_a},          {"127.0.0.1", b, key_b[1], fingerprint_b},
        {"localhost", a, key_a[1], s.fingerprint_a},          {fields_of(s.hashed_a)[0], 0, key_a[1], s.fingerprint_a},
        {"*.wild.test", 22, "ssh-ed25519", fingerprint_wild}, {"127.0.0.1", b, key_b[1], fingerprint_b},
    };
    return servers;
}

// The journey's run: its home (the crafted file stands as its ~/.ssh/known_hosts), the stage its scenes hand on, the
// servers, and what a scene made that a later one goes on with. Each scene is a member; one that does not find the
// state it goes on from makes it in the same home with the members that make states.
struct Run {
    explicit Run(Journey& home);

    // What a scene makes its start with when the scene before did not leave it.
    bool servers_started();
    bool signed_up();
    bool import_crafted_file();
    bool imported();
    bool save_and_sort_snippets();
    bool two_snippets();
    bool edit_then_delete();
    // What the two picture scenes share.
    void pictures_at_fixed_home(const std::function<Journey(Journey)>& desktop, const std::string& username);

    // The scenes, in the order the journey plays them.
    void import_local();
    void sessions_trust_imported();
    void hosts_page_trusts_imported();
    void import_notices();
    void search_by_host_name();
    void refused_writes();
    void new_snippets();
    void sort_kept_after_restart();
    void edit_and_delete();
    void snippet_from_palette();
    void import_ssh_config();
    void pictures();
    void pictures_dark();

    Journey& journey;
    const std::filesystem::path scratch;
    const std::filesystem::path ssh_dir;
    const std::filesystem::path known_hosts;
    Stage stage;
    // The servers and the crafted file, made by the first scene that needs them and kept for the rest of the run.
    std::unique_ptr<Servers> servers;
    std::string answer_id;  // the first snippet's, once it is saved
};

Run::Run(Journey& home)
    : journey(home),
      scratch(home.root / "scratch"),
      ssh_dir(home.root / "home" / ".ssh"),
      known_hosts(ssh_dir / "known_hosts") {
    std::filesystem::create_directories(scratch);
    std::filesystem::create_directories(ssh_dir);
}

// The servers and the crafted file, started and made once.
bool Run::servers_started() {
    if (!servers) servers = start_servers(scratch);
    return servers != nullptr;
}

// A new account signed up with the crafted file as its ~/.ssh/known_hosts: the main shell, the vault empty.
bool Run::signed_up() {
    if (!servers_started()) return false;
    quorvane_testing::write_file(known_hosts, servers->crafted);
    const bool made_before = std::filesystem::exists(journey.data() / "app.sqlite");
    stage.program = journey.start();
    if (!stage.program) return false;
    if (made_before) {
        // A scene that starts over after others in the whole journey finds their account remembered in this
        // home (and taken on the server): it unlocks that account instead of signing up again.
        if (!wait_for_text(*stage, "unlock-screen", "Welcome back, pages_tester")) return false;
        click_input(*stage, "unlock-screen", 0);
        type(*stage, kPassword);
        keys(*stage, "enter");
        return wait_for(*stage, "main-shell", std::chrono::seconds(60));
    }
    if (!wait_for(*stage, "signin-screen")) return false;
    quorvane_journeys::sign_up(*stage, "pages_tester", kPassword);
    return text_of(*stage, "main-shell").has_value();
}

// Import Local: the review lists exactly the usable, unrevoked entries, in file order, and says how many are hashed;
// the vault then holds them, and the Known hosts page shows their cards A-Z by host name. True once the six cards show.
bool Run::import_crafted_file() {
    AutomatedProgram& program = *stage;
    const Servers& s = *servers;
    open_tab(program, "Known hosts", "known-hosts-view");
    check(contains(text_of(program, "known-hosts-view"), "No known hosts..."), "an empty vault shows the empty state");
    click(program, "known-hosts-import");
    if (wait_for_text(program, "known-hosts-import-dialog", "Import 6 known hosts")) {
        const auto rows = texts_with_id_prefix(program, "import-entry");
        check(rows.size() == s.expected.size(),
              "the review lists " + std::to_string(s.expected.size()) + " entries, got " + std::to_string(rows.size()));
        for (std::size_t i = 0; i < rows.size() && i < s.expected.size(); ++i) {
            const auto& e = s.expected[i];
            const std::string start = e.port == 0 ? e.hostname : e.hostname + " :" + std::to_string(e.port) + " ";
            check(rows[i].rfind(start, 0) == 0 && contains(rows[i], e.key_type) && contains(rows[i], e.fingerprint),
                  "review row " + std::to_string(i) + " is " + e.hostname + ":" + std::to_string(e.port) + " " +
                      e.key_type + " " + e.fingerprint + ": " + rows[i]);
        }
        const auto dialog = text_of(program, "known-hosts-import-dialog");
        check(contains(dialog, "1 revoked key left out."), "the review says the revoked key was left out");
        check(!contains(dialog, s.fingerprint_revoked) && !contains(dialog, "revoked.test"),
              "the revoked key is not offered");
        check(!contains(dialog, "broken.test") && !contains(dialog, "ca.test"),
              "broken and marker lines are not offered");
        check(contains(dialog, "1 hashed host name: kept hashed, and matched when you connect."),
              "the review counts the hashed line");
        click(program, "import-confirm");
        wait_for_any_text(program, "Known hosts imported");
        wait_for_any_text(program, "Imported 6 known hosts.");
        wait_for_no_text(program, "Known hosts imported");
    }
    auto stored = stored_known_hosts(journey);
    auto want = s.expected;
    std::sort(stored.begin(), stored.end());
    std::sort(want.begin(), want.end());
    check(stored == want, "the vault holds exactly the reviewed entries, the repeated line twice");

    const bool shown = wait_until(program, "six known-host cards",
                                  [](const std::vector<json>& all) { return cards_in(all).size() == 6; });
    std::vector<std::string> order;
    for (const auto& card : cards(program)) order.push_back(card.text);
    const std::vector<std::string> prefixes = {
        "*.wild.test:22", "127.0.0.1:", "127.0.0.1:", "127.0.0.1:", "localhost:" + s.port_a, "|1|"};
    bool sorted = order.size() == prefixes.size();
    for (std::size_t i = 0; sorted && i < order.size(); ++i) sorted = order[i].rfind(prefixes[i], 0) == 0;
    std::string listed;
    for (const auto& o : order) listed += "\n  " + o;
    check(sorted, "the cards are in A-Z order:" + listed);
    return shown;
}

bool Run::imported() { return signed_up() && import_crafted_file(); }

// "New snippet": the name trimmed, the text as typed (Enter gives a line, Backspace takes it back); a second one, a
// search by text, and the Z-A order, which survives a reopened tab. From the Snippets page with no snippet.
bool Run::save_and_sort_snippets() {
    AutomatedProgram& program = *stage;
    click(program, "snippets-new");
    if (wait_for_text(program, "snippet-dialog", "Create snippet")) {
        quorvane_journeys::click_input(program, kDialogBody, 0);
        type(program, "  answer ");
        quorvane_journeys::click_input(program, kDialogBody, 1);
        type(program, "echo QV_$((6*7))");
        // Enter starts a new line: a letter typed after it lands on that line, in the open dialog.
        keys(program, "enter");
        type(program, "x");
        wait_for_text(program, "snippet-dialog", "x");
        check(!contains(text_of(program, "snippet-dialog"), "))x"), "Enter in the content gives a new line");
        keys(program, "backspace backspace");
        keys(program, "shift-enter");
        wait_until(program, "Shift-Enter saves and closes the dialog",
                   [](const std::vector<json>& all) { return !any_text(all, "Create snippet"); });
    }
    auto snippets = items_of(journey, VaultItemKind::Snippet);
    check(snippets.size() == 1 && snippets[0].content.value("name", "") == "answer" &&
              snippets[0].content.value("text", "") == "echo QV_$((6*7))",
          "the snippet is saved with its name trimmed and its text as typed");
    answer_id = snippets.empty() ? std::string() : snippets[0].id.to_string();
    new_snippet(program, "zebra", "echo stripes");

    search(program, "6*7");
    wait_until(program, "a search by text finds the snippet", [&](const std::vector<json>& all) {
        const auto found = cards_in(all);
        return found.size() == 1 && found[0].id == answer_id;
    });
    search(program, "");

    const auto z_a_order = [&](const std::string& when) {
        return wait_until(program, "Z-A order " + when, [](const std::vector<json>& all) {
            const auto found = cards_in(all);
            return found.size() == 2 && found[0].text.rfind("zebra", 0) == 0 && found[1].text.rfind("answer", 0) == 0;
        });
    };
    click(program, "vault-collection-sort");
    click_text(program, "Z-A");
    z_a_order("once chosen");
    open_tab(program, "Known hosts", "known-hosts-view");
    open_tab(program, "Snippets", "snippets-view");
    const bool kept = z_a_order("after reopening the tab");
    check(contains(text_of(program, "vault-collection-sort"), "Z-A"), "the sort field shows Z-A");
    return kept;
}

// Two snippets saved and sorted Z-A, from a new account.
bool Run::two_snippets() {
    return signed_up() && open_tab(*stage, "Snippets", "snippets-view") && save_and_sort_snippets();
}

// Edit keeps the id; delete removes the item. True once only the first snippet is left.
bool Run::edit_then_delete() {
    AutomatedProgram& program = *stage;
    open_tab(program, "Snippets", "snippets-view");
    std::string zebra_id;
    for (const auto& item : items_of(journey, VaultItemKind::Snippet)) {
        if (item.content.value("name", "") == "zebra") zebra_id = item.id.to_string();
    }
    if (click_card_action(program, zebra_id, "edit") && wait_for_text(program, "snippet-dialog", "Edit snippet")) {
        check(contains(text_of(program, "snippet-dialog"), "echo stripes"), "the dialog shows the snippet");
        fill_snippet(program, "zebra crossing", "echo crossing");
        click(program, "snippet-save");
        wait_until(program, "the edit dialog closes",
                   [](const std::vector<json>& all) { return !any_text(all, "Edit snippet"); });
    }
    bool edited = false;
    for (const auto& item : items_of(journey, VaultItemKind::Snippet)) {
        edited = edited || (item.id.to_string() == zebra_id && item.content.value("name", "") == "zebra crossing" &&
                            item.content.value("text", "") == "echo crossing");
    }
    check(edited && items_of(journey, VaultItemKind::Snippet).size() == 2, "the edit kept the snippet's id");
    if (click_card_action(program, zebra_id, "delete")) {
        wait_for_text(program, "confirmation-panel", "Delete snippet?");
        click(program, "confirm-accept");
        wait_until(program, "the deleted card leaves",
                   [](const std::vector<json>& all) { return cards_in(all).size() == 1; });
    }
    const auto snippets = items_of(journey, VaultItemKind::Snippet);
    const bool left = snippets.size() == 1 && snippets[0].id.to_string() == answer_id;
    check(left, "only the first snippet is left");
    return left;
}

// The pictures, each in a fresh home with fixed data made on `desktop`. The import dialog names the file's path, so the
// picture homes live at one fixed path, held by one run at a time.
void Run::pictures_at_fixed_home(const std::function<Journey(Journey)>& desktop, const std::string& username) {
    const std::filesystem::path picture_root = "/tmp/quorvane-vault-pages-pictures";
    const int lock = ::open("/tmp/quorvane-vault-pages-pictures.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    check(lock >= 0 && ::flock(lock, LOCK_EX) == 0, "the picture home is taken");
    std::filesystem::remove_all(picture_root);
    Journey home = desktop(journey.elsewhere(picture_root));
    take_pictures(home, username);
    std::filesystem::remove_all(picture_root);
    if (lock >= 0) ::close(lock);
}

// Import Local from a new account whose ~/.ssh/known_hosts is the crafted file.
void Run::import_local() {
    if (!stage.from("signed up", [this] { return signed_up(); })) return;
    if (import_crafted_file()) stage.leave("six known hosts imported");
}

// A real session to each server, trusting only what was imported and never prompting.
void Run::sessions_trust_imported() {
    if (!stage.from("six known hosts imported", [this] { return imported(); })) return;
    const Servers& s = *servers;
    std::vector<quorvane_core::ssh::KnownHost> trusted;
    for (const auto& e : stored_known_hosts(journey)) {
        trusted.push_back({e.hostname, e.key_type, e.fingerprint, static_cast<std::uint16_t>(e.port)});
    }
    const auto session_to = [&](const quorvane_testing::SshdFixture& sshd,
                                std::vector<quorvane_core::ssh::KnownHost> hosts) {
        quorvane_core::ssh::SessionConfig config;
        config.host = sshd.host();
        config.port = sshd.port();
        config.known_hosts = std::move(hosts);
        config.credentials.value = quorvane_core::ssh::Credentials::Password{sshd.user(), sshd.password()};
        config.open_shell = false;
        return quorvane_core::ssh::execute(std::move(config), {"echo connected-$((40+2))", {}});
    };
    for (const auto* sshd : {s.ed25519.get(), s.rsa.get()}) {
        auto result = session_to(*sshd, trusted);
        check(result.has_value() &&
                  std::string(result->stdout_bytes.begin(), result->stdout_bytes.end()) == "connected-42\n",
              "a session to port " + std::to_string(sshd->port()) +
                  " verifies against the imported items: " + (result ? std::string() : result.error().chain_text()));
    }
    // Without the imported key the same session is refused: the check above is the one that admitted it.
    std::vector<quorvane_core::ssh::KnownHost> others;
    for (const auto& k : trusted) {
        if (k.fingerprint != s.fingerprint_a) others.push_back(k);
    }
    auto refused = session_to(*s.ed25519, others);
    check(!refused.has_value(), "a session whose key was not imported is refused");
    // The line ssh-keygen -H hashed trusts its server by itself.
    std::vector<quorvane_core::ssh::KnownHost> only_hashed;
    for (const auto& k : trusted) {
        if (k.host.starts_with("|1|")) only_hashed.push_back(k);
    }
    auto by_hash = session_to(*s.ed25519, only_hashed);
    check(only_hashed.size() == 1 && by_hash.has_value(),
          "a session trusting only the hashed entry is admitted" +
              (by_hash ? std::string() : ": " + by_hash.error().chain_text()));
    stage.leave("six known hosts imported");
}

// The Hosts page: a host at an imported address opens without a prompt; one never imported asks.
void Run::hosts_page_trusts_imported() {
    if (!stage.from("six known hosts imported", [this] { return imported(); })) return;
    AutomatedProgram& program = *stage;
    auto stranger = quorvane_testing::SshdFixture::start();
    check(stranger.has_value(), "a third sshd starts: " + (stranger ? std::string() : stranger.error().chain_text()));
    if (stranger) {
        check((*stranger)->host_key_fingerprint() != servers->fingerprint_a, "the third server has a key of its own");
        open_hosts_from_cards(journey, program, "pages_tester", *servers->ed25519, **stranger);
    }
    if (open_tab(program, "Known hosts", "known-hosts-view")) stage.leave("six known hosts imported");
}

// The notices: nothing new (the crafted file, all imported), nothing usable, and a file that cannot be read.
void Run::import_notices() {
    if (!stage.from("six known hosts imported", [this] { return imported(); })) return;
    AutomatedProgram& program = *stage;
    const Servers& s = *servers;
    click(program, "known-hosts-import");
    wait_for_any_text(program, "Nothing new to import");
    wait_for_any_text(program, "All local known hosts already exist in your vault.");
    wait_for_no_text(program, "Nothing new to import");

    quorvane_testing::write_file(known_hosts, "# nothing but comments\nbroken.test ssh-ed25519 AAA$\n");
    click(program, "known-hosts-import");
    wait_for_any_text(program, "Nothing to import");
    wait_for_any_text(program, "No parsable entries found in ~/.ssh/known_hosts.");
    wait_for_no_text(program, "Nothing to import");

    const auto cannot_read = [&](const std::string& what) {
        click(program, "known-hosts-import");
        // The window answers the automation socket from its own thread: the notice showing means it never
        // hung.
        wait_for_any_text(program, "Known hosts import failed");
        check(any_text(quorvane_journeys::elements(program), "Failed to read ~/.ssh/known_hosts"),
              what + ": the failure names the file");
        check(!text_of(program, "known-hosts-import-dialog"), what + ": no review opens");
        wait_for_no_text(program, "Known hosts import failed");
    };
    std::filesystem::remove(known_hosts);
    cannot_read("a removed file");
    check(::mkfifo(known_hosts.c_str(), 0600) == 0, "the FIFO is made");
    cannot_read("a FIFO");
    std::filesystem::remove(known_hosts);
    {
        std::ofstream big(known_hosts);
        big << s.scan_a[0] << "\n";
    }
    std::filesystem::resize_file(known_hosts, 16u * 1024 * 1024 + 1);
    cannot_read("a file over the size cap");
    stage.leave("six known hosts imported");
}

// The page's search matches host names, whatever their case, and not key types.
void Run::search_by_host_name() {
    if (!stage.from("six known hosts imported", [this] { return imported(); })) return;
    AutomatedProgram& program = *stage;
    search(program, "LOCAL");
    wait_until(program, "\"LOCAL\" finds the localhost card", [&](const std::vector<json>& all) {
        const auto found = cards_in(all);
        return found.size() == 1 && found[0].text.rfind("localhost:" + servers->port_a, 0) == 0;
    });
    search(program, "ssh-rsa");
    wait_for_any_text(program, "No known hosts match");
    check(cards(program).empty(), "a key type finds no card");
    stage.leave("six known hosts imported");
}

// A vault that refuses writes: the import dialog stays open with its error toast, and so does the snippet dialog with
// the error.
void Run::refused_writes() {
    if (!stage.from("six known hosts imported", [this] { return imported(); })) return;
    AutomatedProgram& program = *stage;
    const std::size_t stored_before = stored_known_hosts(journey).size();
    quorvane_testing::write_file(known_hosts, "late.example.test " + servers->wild + "\n");
    execute_sql(journey, std::string("CREATE TRIGGER refuse_insert BEFORE INSERT ON vault_items BEGIN "
                                     "SELECT RAISE(ABORT, '") +
                             kRefusal +
                             "'); END; CREATE TRIGGER refuse_update BEFORE "
                             "UPDATE ON vault_items BEGIN SELECT RAISE(ABORT, '" +
                             kRefusal + "'); END;");
    click(program, "known-hosts-import");
    if (wait_for_text(program, "known-hosts-import-dialog", "Import 1 known host")) {
        click(program, "import-confirm");
        wait_for_any_text(program, "Known hosts import failed");
        wait_for_any_text(program, kRefusal);
        check(text_of(program, "known-hosts-import-dialog").has_value(), "the import dialog stays open");
        check(stored_known_hosts(journey).size() == stored_before,
              "nothing was saved: " + std::to_string(stored_known_hosts(journey).size()) + " stored, " +
                  std::to_string(stored_before) + " before");
    }

    keys(program, "escape");
    wait_until(program, "the import dialog closes",
               [](const std::vector<json>& all) { return !any_text(all, "Import 1 known host"); });
    open_tab(program, "Snippets", "snippets-view");
    click(program, "snippets-new");
    if (wait_for_text(program, "snippet-dialog", "Create snippet")) {
        fill_snippet(program, "refused", "echo refused");
        keys(program, "shift-enter");
        wait_for_text(program, "snippet-dialog", kRefusal);
        check(items_of(journey, VaultItemKind::Snippet).empty(), "the refused snippet is not saved");
        keys(program, "escape");
        wait_until(program, "the snippet dialog closes",
                   [](const std::vector<json>& all) { return !any_text(all, "Create snippet"); });
    }
    execute_sql(journey, "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;");
    stage.leave("the Snippets page open, no snippet saved");
}

// Two new snippets on the Snippets page, searched and sorted Z-A.
void Run::new_snippets() {
    if (!stage.from("the Snippets page open, no snippet saved",
                    [this] { return signed_up() && open_tab(*stage, "Snippets", "snippets-view"); }))
        return;
    if (save_and_sort_snippets()) stage.leave("two snippets sorted Z-A");
}

// A restart and unlock: the Snippets page keeps its Z-A order.
void Run::sort_kept_after_restart() {
    if (!stage.from("two snippets sorted Z-A", [this] { return two_snippets(); })) return;
    stage.program.reset();
    stage.program = quorvane_journeys::unlock(journey, "pages_tester", kPassword);
    if (!stage.program) return;
    AutomatedProgram& program = *stage;
    open_tab(program, "Snippets", "snippets-view");
    const bool kept = wait_until(program, "Z-A order after a restart", [](const std::vector<json>& all) {
        const auto found = cards_in(all);
        return found.size() == 2 && found[0].text.rfind("zebra", 0) == 0;
    });

    // The known hosts page starts A-Z whatever was chosen before; the failed import was not kept.
    open_tab(program, "Known hosts", "known-hosts-view");
    check(!contains(text_of(program, "known-hosts-view"), "late.example.test"), "the refused import saved nothing");
    if (kept) stage.leave("two snippets");
}

// The second snippet edited, then deleted.
void Run::edit_and_delete() {
    if (!stage.from("two snippets", [this] { return two_snippets(); })) return;
    if (edit_then_delete()) stage.leave("one snippet left");
}

// The palette's snippet page: Enter runs the snippet in the terminal, Shift-Enter only pastes it.
void Run::snippet_from_palette() {
    if (!stage.from("one snippet left", [this] { return two_snippets() && edit_then_delete(); })) return;
    AutomatedProgram& program = *stage;
    keys(program, "ctrl-shift-t");
    // The window's own element holds every text drawn once, the terminal's screen among them.
    const auto screen = [&] {
        const auto all = quorvane_journeys::elements(program);
        return all.empty() ? std::string() : all[0]["text"].get<std::string>();
    };
    wait_until(program, "a local terminal shows a prompt", [](const std::vector<json>& all) {
        if (all.empty()) return false;
        std::string text = all[0]["text"];
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        return text.ends_with("#") || text.ends_with("$");
    });
    // The snippets page of the palette, narrowed to the snippet; its footer names both keys.
    const auto pick_answer = [&] {
        keys(program, "ctrl-shift-s");
        wait_for_any_text(program, "Paste");
        type(program, "answer");
        wait_for_any_text(program, "answer");
    };
    pick_answer();
    keys(program, "enter");
    wait_for_any_text(program, "QV_42");
    wait_for_no_text(program, "Paste");
    pick_answer();
    keys(program, "shift-enter");
    wait_for_no_text(program, "Paste");
    wait_until(program, "Shift-Enter leaves the snippet on the prompt",
               [&](const std::vector<json>&) { return occurrences(screen(), "echo QV_$((6*7))") == 2; });
    check(occurrences(screen(), "QV_42") == 1, "the pasted snippet did not run:\n" + screen());
    type(program, " && echo PASTED_$((1+1))");
    keys(program, "enter");
    wait_for_any_text(program, "PASTED_2");
    check(occurrences(screen(), "QV_42") == 2, "the pasted text ran once, when Enter was pressed:\n" + screen());
    stage.program.reset();
}

// Import SSH config: a ~/.ssh/config with an Include, a bastion whose key is sealed, a host behind it with a forward, a
// wildcard block and a line the vault cannot hold. The review lists each alias with what it resolves to and what does
// not come along; the import asks for the key's passphrase, then the vault holds both hosts, the inner one jumping
// through the bastion, and the key.
void Run::import_ssh_config() {
    if (!stage.from("signed up", [this] { return signed_up(); })) return;
    AutomatedProgram& program = *stage;
    // Only what the import adds counts: in the whole journey the account already holds the scenes' items.
    std::set<std::string> held_before;
    for (VaultItemKind kind : {VaultItemKind::SshHost, VaultItemKind::SshKey}) {
        for (const auto& item : items_of(journey, kind)) held_before.insert(item.id.to_string());
    }
    const Servers& s = *servers;
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "bench words", "-C", "", "-f", (ssh_dir / "id_bench").string()});
    std::filesystem::create_directories(ssh_dir / "config.d");
    quorvane_testing::write_file(ssh_dir / "config.d" / "inner",
                                 "Host inner\n    HostName 127.0.0.1\n    Port " + std::to_string(s.rsa->port()) +
                                     "\n    ProxyJump bastion\n    LocalForward 8080 localhost:80\n");
    quorvane_testing::write_file(ssh_dir / "config",
                                 "Include config.d/*\n"
                                 "Host bastion\n"
                                 "    HostName 127.0.0.1\n"
                                 "    Port " +
                                     s.port_a +
                                     "\n"
                                     "    IdentityFile ~/.ssh/id_bench\n"
                                     "    ForwardAgent yes\n"
                                     "Host *\n"
                                     "    User " +
                                     s.ed25519->user() +
                                     "\n"
                                     "    ServerAliveInterval 30\n");
    open_tab(program, "Known hosts", "known-hosts-view");
    click(program, "known-hosts-import-config");
    if (!wait_for_text(program, "ssh-config-import-dialog", "Import 2 hosts")) return;
    const auto dialog = text_of(program, "ssh-config-import-dialog").value_or("");
    const std::string user = s.ed25519->user();
    check(contains(dialog, "inner") && contains(dialog, user + "@127.0.0.1:" + std::to_string(s.rsa->port()) +
                                                            " · SSH agent · via bastion · 1 forward"),
          "the included alias is listed with what it resolves to: " + dialog);
    check(contains(dialog, user + "@127.0.0.1:" + s.port_a + " · key ~/.ssh/id_bench · agent forwarding"),
          "the bastion is listed with its key and agent forwarding: " + dialog);
    check(contains(dialog, "Host * — applied to 2 hosts"), "the wildcard block is listed, not imported");
    check(contains(dialog, "~/.ssh/config:9  ServerAliveInterval 30 — not kept"),
          "the line the vault cannot hold is listed with its place");
    click(program, "config-import-confirm");
    if (!wait_for_text(program, "ssh-config-import-dialog", "is protected by a passphrase")) return;
    quorvane_journeys::click_input(program, "config-import-passphrase", 0);
    type(program, "bench words");
    keys(program, "enter");
    wait_for_any_text(program, "SSH config imported");
    wait_for_any_text(program, "Imported 2 hosts and 1 key.");

    std::map<std::string, json> hosts;
    std::map<std::string, std::string> ids;
    for (const auto& item : items_of(journey, VaultItemKind::SshHost)) {
        if (held_before.contains(item.id.to_string())) continue;
        hosts[item.content.value("name", "")] = item.content;
        ids[item.content.value("name", "")] = item.id.to_string();
    }
    auto keys_stored = items_of(journey, VaultItemKind::SshKey);
    std::erase_if(keys_stored, [&](const auto& item) { return held_before.contains(item.id.to_string()); });
    check(hosts.size() == 2 && keys_stored.size() == 1, "the vault holds two hosts and one key");
    if (hosts.size() != 2 || keys_stored.size() != 1) return;
    check(hosts["inner"].value("jump_host_id", "") == ids["bastion"], "inner jumps through the bastion");
    check(hosts["bastion"]["agent_forwarding"] == true && hosts["inner"]["agent_forwarding"] == false,
          "agent forwarding is on for the bastion only");
    check(hosts["bastion"]["auth"].value("type", "") == "Key" &&
              hosts["bastion"]["auth"].value("key_id", "") == keys_stored[0].id.to_string(),
          "the bastion logs in with the imported key");
    check(keys_stored[0].content.value("passphrase", "") == "bench words" &&
              keys_stored[0].content.value("is_encrypted", false),
          "the sealed key is kept with its passphrase");
    check(hosts["inner"]["port_forwards"].size() == 1 &&
              hosts["inner"]["port_forwards"][0].value("bind_address", "") == "127.0.0.1",
          "the forward is imported, listening on loopback");
}

// The pictures on a desktop with no colour-scheme preference (light), and on one that prefers dark.
void Run::pictures() {
    pictures_at_fixed_home([](Journey home) { return home; }, "ada_lovelace");
}

void Run::pictures_dark() {
    DarkDesktop desktop;
    if (desktop.ready())
        pictures_at_fixed_home([&](Journey home) { return desktop.apply(std::move(home)); }, "ada_in_the_dark");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Run pages(setup.journey);
    return setup.run({
        {"import-local", [&] { pages.import_local(); }},
        {"sessions-trust-imported", [&] { pages.sessions_trust_imported(); }},
        {"hosts-page-trusts-imported", [&] { pages.hosts_page_trusts_imported(); }},
        {"import-notices", [&] { pages.import_notices(); }},
        {"search-by-host-name", [&] { pages.search_by_host_name(); }},
        {"refused-writes", [&] { pages.refused_writes(); }},
        {"new-snippets", [&] { pages.new_snippets(); }},
        {"sort-kept-after-restart", [&] { pages.sort_kept_after_restart(); }},
        {"edit-and-delete", [&] { pages.edit_and_delete(); }},
        {"snippet-from-palette", [&] { pages.snippet_from_palette(); }},
        {"import-ssh-config", [&] { pages.import_ssh_config(); }},
        {"pictures", [&] { pages.pictures(); }},
        {"pictures-dark", [&] { pages.pictures_dark(); }},
    });
}
