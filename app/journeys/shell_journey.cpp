// The signed-in window end to end: the real `quorvane` (a development build) under Xvfb, driven through the
// automation socket, against the stand-in account server. An account made through the server's test hooks, under a
// vault key this journey chose, gets its items from "another device" (the server's push hook); the journey signs in
// and walks the vault page (sections, footer, the narrow layout), a conflict made by a lost deletion and resolved
// from its card, a deletion, a sort order saved into the synced preferences, the account menu with a second
// account, the indicator once the server is gone, and the palette (its root rows with and without a terminal, the
// snippets page, the theme page's live preview and a theme kept across a restart). The vault page, the open account
// menu and the conflict dialog are compared with committed pictures, light and dark, at 1280 x 800, each made on a
// server of its own so that they show the same data. Scenes: vault-page, conflict-resolved, host-deleted, sort-order,
// account-menu, offline, theme-kept, palette-with-terminal, pictures-light, pictures-dark.
//
//     quorvane_shell_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journey_support.hpp"
#include "quorvane_testing/files.hpp"

namespace {

using namespace quorvane_journeys;
using quorvane_core::Uuid;
namespace vt = quorvane::services::vault::types;
using Kind = vt::VaultItemKind;

constexpr const char* kPasswordA = "correct horse battery";
constexpr const char* kPasswordB = "second staple battery";

// The vault key of the journey's accounts, chosen here so that the journey seals and opens items as the program does.
std::vector<std::uint8_t> vault_key() {
    std::vector<std::uint8_t> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x51 + 3 * i);
    return key;
}

vt::JsonValue host(const std::string& name, const std::string& address, const std::string& password) {
    return {{"name", name},
            {"hostname", address},
            {"port", 22},
            {"os", nullptr},
            {"icon", nullptr},
            {"group_id", nullptr},
            {"auth", {{"type", "Password"}, {"username", "deploy"}, {"password", password}}}};
}

// What the other device put into the vault: four hosts made in an order that is neither alphabetical nor its reverse,
// a known host, an identity and a snippet.
struct Items {
    Uuid bravo = Uuid::new_v7();
    Uuid alpha = Uuid::new_v7();
    Uuid delta = Uuid::new_v7();
    Uuid charlie = Uuid::new_v7();
    Uuid known_host = Uuid::new_v7();
    Uuid identity = Uuid::new_v7();
    Uuid snippet = Uuid::new_v7();

    std::vector<SecondDeviceItem> changes() const {
        return {
            {Kind::SshHost, bravo.to_string(), host("bravo-db", "bravo.example.test", "bravo-secret")},
            {Kind::SshHost, alpha.to_string(), host("alpha-web", "alpha.example.test", "alpha-secret")},
            {Kind::SshHost, delta.to_string(), host("delta-mail", "delta.example.test", "delta-secret")},
            {Kind::SshHost, charlie.to_string(), host("charlie-cache", "charlie.example.test", "charlie-secret")},
            {Kind::SshKnownHost, known_host.to_string(),
             vt::JsonValue{{"hostname", "alpha.example.test"},
                           {"port", 22},
                           {"key_type", "ssh-ed25519"},
                           {"fingerprint", "SHA256:o5cbtnBKMdpQyZ0Cmp6L2VJqvNkPwcZJkU3PYWxwbbQ"}}},
            {Kind::SshIdentity, identity.to_string(),
             vt::JsonValue{{"name", "deploy identity"},
                           {"username", "deploy"},
                           {"password", "identity-secret"},
                           {"key_id", nullptr}}},
            {Kind::Snippet, snippet.to_string(), vt::JsonValue{{"name", "disk usage"}, {"text", "df -h\ndu -sh ."}}}};
    }
};

// The account the journey signs in with, and its items on the server.
struct Seeded {
    quorvane_testing::TestAccount account;
    Items items;
};

// The vault as the other device knows it.
AccountVault vault_of(const quorvane_testing::TestAccount& account) {
    return {account.user_id, account.vault_id, quorvane_core::SecureBytes(vault_key())};
}

std::optional<Seeded> seed_account(quorvane_testing::AccountServer& server, const std::string& username) {
    auto account = create_account_with_vault_key(server, username, kPasswordA, vault_key());
    check(account.has_value(), "the account is made: " + (account ? "" : account.error().message()));
    if (!account) return std::nullopt;
    // The pictures show fixed data: the server would pick the avatar colour at random.
    check(server.test_hook("POST", "test/accounts/" + account->user_id + "/profile", {{"avatar_color", "#0090FF"}})
              .has_value(),
          "the avatar colour is set");
    Seeded seeded{std::move(*account), {}};
    auto pushed = push_items_as_second_device(server, vault_of(seeded.account), seeded.items.changes());
    check(pushed.has_value(), "the other device's items reach the server: " + (pushed ? "" : pushed.error().message()));
    return seeded;
}

bool any_text(const std::vector<json>& all, const std::string& text) {
    return std::any_of(all.begin(), all.end(), [&](const json& e) { return e["text"] == text; });
}

// The Hosts page's list of cards.
constexpr const char* kHostsList = "hosts-list";

// The names on the host cards, in drawing order (the grid's reading order), joined by spaces. A card is an element
// of the list keyed by its item id; its text is its name, then its subtitle and, while the pointer is over it, its
// actions.
std::string card_names(const std::vector<json>& all) {
    std::string names;
    for (const json& e : all) {
        const std::string whole = e["id"];
        if (whole.find(std::string(kHostsList) + " / ") == std::string::npos) continue;
        if (!Uuid::parse(own_id(e)).has_value()) continue;
        std::string name = e["text"];
        for (const json& inner : all) {
            const std::string inner_id = inner["id"];
            if (inner_id.rfind(whole + " / ", 0) != 0 || own_id(inner) != "subtitle") continue;
            const auto at = name.find(" " + inner["text"].get<std::string>());
            if (at != std::string::npos) name.resize(at);
            break;
        }
        names += (names.empty() ? "" : " ") + name;
    }
    return names;
}

// Waits until the host cards' names read `text`.
bool wait_for_cards(AutomatedProgram& program, const std::string& text) {
    std::string seen;
    const bool shown = wait_until(program, "the cards read \"" + text + "\"", [&](const std::vector<json>& all) {
        seen = card_names(all);
        return seen == text;
    });
    if (!shown) std::fprintf(stderr, "  the cards read \"%s\"\n", seen.c_str());
    return shown;
}

// Rests the pointer over the card `id` until its "Resolve" (shown only while the pointer is over a conflicted card)
// is drawn.
bool hover_for_resolve(AutomatedProgram& program, const Uuid& id) {
    const std::string card = id.to_string();
    program.ask({{"cmd", "move"}, {"id", card}});
    return wait_for_text(program, card, "Resolve");
}

// Rests the pointer over the sync indicator until its tooltip shows `text`, then moves it away again. The tooltip
// keeps the text it opened with, so the pointer leaves and comes back while the status may still change.
bool indicator_says(AutomatedProgram& program, const std::string& text) {
    std::string seen;
    const bool said = poll_until(
        "the sync indicator's tooltip reads \"" + text + "\"",
        [&] {
            program.ask({{"cmd", "move"}, {"id", "sync-indicator"}});
            // The tooltip's delay and fade are the program's own: idle once it shows.
            wait_idle(program, "the sync indicator's tooltip shows");
            const auto all = elements(program);
            const bool shown = any_text(all, text);
            if (auto tip = element_in(all, "tooltip-container")) seen = (*tip)["text"];
            program.ask({{"cmd", "move"}, {"x", 1100}, {"y", 700}});
            wait_idle(program, "the sync indicator's tooltip goes");
            return shown;
        },
        std::chrono::seconds(30), [&] { return ", not \"" + seen + "\""; });
    return said;
}

// Asks to delete the card `id` (its delete action shows while the pointer is over it) and waits for the question;
// one press, also while the dialog of the step before still fades out.
bool ask_delete(AutomatedProgram& program, const Uuid& id) {
    const std::string card = id.to_string();
    program.ask({{"cmd", "move"}, {"id", card}});
    if (!wait_for(program, card + ">delete")) return false;
    click(program, card + ">delete");
    return wait_for_text(program, "confirmation-panel", "Delete host?");
}

// Chooses a sort mode by its label: a button of its own, or an option of the "Sorting mode" select.
void choose_sort(AutomatedProgram& program, const std::string& label) {
    if (any_text(elements(program), label)) {
        click_text(program, label);
        return;
    }
    for (const json& e : elements(program)) {
        const std::string id = own_id(e);
        if (id.size() >= 4 && id.compare(id.size() - 4, 4, "sort") == 0) {
            click(program, id);
            break;
        }
    }
    wait_until(program, "the sort options are shown",
               [&](const std::vector<json>& all) { return any_text(all, label); });
    click_text(program, label);
}

// The account menu's entries (account rows first, "<initial> <username> <badge>"), in order.
std::vector<json> menu_entries(const std::vector<json>& all) {
    std::vector<json> found;
    for (const json& e : all) {
        if (own_id(e).find("context-menu-entry") != std::string::npos) found.push_back(e);
    }
    return found;
}

bool menu_open(const std::vector<json>& all) {
    const auto entries = menu_entries(all);
    return std::any_of(entries.begin(), entries.end(),
                       [](const json& e) { return e["text"].get<std::string>().rfind("Lock all", 0) == 0; });
}

// Opens the account menu with one press on its trigger and waits for its entries, also while the palette or a dialog
// of the step before still fades out.
bool open_account_menu(AutomatedProgram& program) {
    click(program, "account-menu-trigger");
    return wait_until(program, "the account menu is open", menu_open);
}

bool click_entry(AutomatedProgram& program, const std::string& text);

// Opens the account menu, chooses its entry `text` and waits for the element `shown`.
bool choose_account_entry(AutomatedProgram& program, const std::string& text, const std::string& shown) {
    if (!open_account_menu(program)) return false;
    if (!click_entry(program, text)) return false;
    return wait_for(program, shown);
}

// Clicks the menu entry whose text is `text`, or else the first that starts with it (an entry showing its keys,
// an account row after the initial).
bool click_entry(AutomatedProgram& program, const std::string& text) {
    const auto entries = menu_entries(elements(program));
    auto found = std::find_if(entries.begin(), entries.end(), [&](const json& e) { return e["text"] == text; });
    if (found == entries.end()) {
        found = std::find_if(entries.begin(), entries.end(), [&](const json& e) {
            const std::string shown = e["text"];
            return shown.rfind(text, 0) == 0 || shown.find(" " + text + " ") != std::string::npos;
        });
    }
    if (found == entries.end()) {
        check(false, "the menu entry \"" + text + "\" is drawn");
        return false;
    }
    const auto& b = (*found)["bounds"];
    click_middle(program, b);
    return true;
}

// The account row for `username` reads "<initial> <username> <badge>".
bool row_shown(const std::vector<json>& all, const std::string& username, const std::string& badge) {
    const std::string wanted =
        std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(username[0])))) + " " + username +
        " " + badge;
    const auto entries = menu_entries(all);
    return std::any_of(entries.begin(), entries.end(), [&](const json& e) { return e["text"] == wanted; });
}

bool wait_for_row(AutomatedProgram& program, const std::string& username, const std::string& badge) {
    return wait_until(program, "the account menu shows " + username + " " + badge,
                      [&](const std::vector<json>& all) { return row_shown(all, username, badge); });
}

// Opens the account menu with one press and waits for its row for `username` to carry `badge`.
bool open_menu_with_row(AutomatedProgram& program, const std::string& username, const std::string& badge) {
    click(program, "account-menu-trigger");
    return wait_until(program, "the account menu shows " + username + " " + badge,
                      [&](const std::vector<json>& all) { return menu_open(all) && row_shown(all, username, badge); });
}

// The avatar in the title bar shows the signed-in account's initial, once the route's cross-fade has let the
// previous shell go (until then a click by id may reach the leaving one).
bool wait_for_active(AutomatedProgram& program, const std::string& initial) {
    return wait_until(program, "one shell, signed in as " + initial, [&](const std::vector<json>& all) {
        const auto shells =
            std::count_if(all.begin(), all.end(), [](const json& e) { return own_id(e) == "main-shell"; });
        auto trigger = element_in(all, "account-menu-trigger");
        return shells == 1 && trigger && (*trigger)["text"] == initial;
    });
}

// A deletion here whose push never arrives, then a changed version from the other device: the vault service holds
// a conflict for the host. Gives the remote version.
std::int64_t make_conflict(AutomatedProgram& program, quorvane_testing::AccountServer& server, const Seeded& seeded) {
    // Every push of the program's is dropped until the other device's change is in: a retry that got through first
    // would make the deletion the server's version, and the other device's change the late one.
    check(server.test_hook("POST", "test/faults", {{"path", "vaults/push"}, {"drop", "before"}, {"always", true}})
              .has_value(),
          "the program's pushes are dropped");
    if (ask_delete(program, seeded.items.bravo)) click(program, "confirm-accept");
    wait_gone(program, "dialog-root");
    wait_until(program, "the deleted host's card leaves", [](const std::vector<json>& all) {
        return element_in(all, kHostsList) && card_names(all).find("bravo-db") == std::string::npos;
    });
    indicator_says(program, "Can't reach sync server");
    auto pushed = push_items_as_second_device(server, vault_of(seeded.account),
                                              {{Kind::SshHost, seeded.items.bravo.to_string(),
                                                host("bravo-db-moved", "bravo2.example.test", "moved-secret")}});
    check(pushed.has_value(), "the other device changes the host");
    auto remote = server_vault_item(server, seeded.account.vault_id, vault_key(), seeded.items.bravo);
    check(remote && *remote, "the server holds the changed host");
    check(server.test_hook("DELETE", "test/faults").has_value(), "the program's pushes go through again");
    return remote && *remote ? (*remote)->version : -1;
}

// The palette's rows as drawn.
std::vector<json> palette_rows(const std::vector<json>& all) {
    std::vector<json> rows;
    for (const json& e : all) {
        const std::string id = own_id(e);
        if (id.rfind("cmd-item/", 0) == 0 || id.rfind("cmd-custom/", 0) == 0) rows.push_back(e);
    }
    return rows;
}

bool wait_for_rows(AutomatedProgram& program, std::size_t count) {
    return wait_until(program, "the palette shows " + std::to_string(count) + " rows",
                      [&](const std::vector<json>& all) { return palette_rows(all).size() == count; });
}

void close_palette(AutomatedProgram& program) {
    keys(program, "escape");
    wait_until(program, "the palette closes", [](const std::vector<json>& all) { return palette_rows(all).empty(); });
    wait_gone(program, "dialog-root");
}

// The colour drawn at (100, 600): the window's background below the vault sections, outside the palette.
QRgb background(AutomatedProgram& program, const std::filesystem::path& scratch) {
    const std::string path = (scratch / "background.png").string();
    program.ask({{"cmd", "sync"}});
    program.ask({{"cmd", "screenshot"}, {"path", path}});
    const QImage image(QString::fromStdString(path));
    return image.isNull() ? 0 : image.pixel(100, 600);
}

bool wait_for_background(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& what,
                         const std::function<bool(QRgb)>& ready) {
    QRgb seen = 0;
    return poll_until(
        what,
        [&] {
            seen = background(program, scratch);
            return ready(seen);
        },
        std::chrono::seconds(30), [&] { return " (background #" + QString::number(seen, 16).toStdString() + ")"; });
}

// `model` on its own `server`, in a home at `root`.
Journey journey_on(const Journey& model, quorvane_testing::AccountServer& server, const std::filesystem::path& root) {
    Journey journey = model;
    journey.server = &server;
    return journey.elsewhere(root);
}

// The three pictures in the theme of `desktop` (light without one), each from the same data on a server of its own.
void pictures(const Journey& model, const DarkDesktop* desktop) {
    auto server = quorvane_testing::AccountServer::start();
    check(server.has_value(), "the pictures' server starts");
    if (!server) return;
    cheap_key_stretching(**server);
    auto seeded = seed_account(**server, "ada_lovelace");
    if (!seeded) return;
    const std::string theme = desktop ? "dark" : "light";
    Journey journey = journey_on(model, **server, model.root / ("pictures-" + theme));
    journey.theme = theme;
    if (desktop) journey = desktop->apply(journey);
    auto program = journey.start();
    if (!program || !wait_for(*program, "signin-screen") || !sign_in(*program, "ada_lovelace", kPasswordA)) return;
    if (!wait_for_cards(*program, "charlie-cache delta-mail alpha-web bravo-db")) return;
    indicator_says(*program, "Vault is currently synced");
    journey.picture(*program, "vault-" + theme);

    if (open_account_menu(*program)) {
        program->ask({{"cmd", "move"}, {"x", 1100}, {"y", 700}});
        compare_screen(*program, journey.root, journey.references + "/account-menu-" + theme + ".png",
                       journey.tolerance);
        keys(*program, "escape");
        wait_until(*program, "the account menu closes", [](const std::vector<json>& all) { return !menu_open(all); });
    }

    make_conflict(*program, **server, *seeded);
    if (wait_for_text(*program, "sidebar-tab-badge/0", "1") && hover_for_resolve(*program, seeded->items.bravo) &&
        click_text(*program, "Resolve") && wait_for(*program, "conflict-keep-remote")) {
        program->ask({{"cmd", "move"}, {"x", 100}, {"y", 700}});
        compare_screen(*program, journey.root, journey.references + "/conflict-dialog-" + theme + ".png",
                       journey.tolerance);
        check_layout(*program, theme, "the conflict dialog");
    }
}

// The journey's story, a member a scene. Its server's two accounts are made once: the first with the other device's
// items, the second under the same vault key. A scene begins from the state the scene before left; when it does not
// find it, it makes it with the steps that lead there, starting with the first account signed in on a new device (a
// new home). A scene's start made again (after a scene that failed) takes another new home; the server's copy of the
// vault goes on from where the earlier scenes left it.
class ShellStory {
public:
    explicit ShellStory(JourneyMain& setup) : setup_(setup), model_(setup.journey) {}

    void vault_page();
    void conflict_resolved();
    void host_deleted();
    void sort_order();
    void account_menu();
    void offline();
    void theme_kept();
    void palette_with_terminal();
    void pictures_light();
    void pictures_dark();

private:
    bool accounts();
    bool signed_in();
    bool resolve_conflict();
    bool delete_host();
    bool lock_all();
    bool unlock_offline();
    bool unlocked_offline() { return signed_in() && lock_all() && unlock_offline(); }

    JourneyMain& setup_;
    const Journey& model_;
    Stage stage_;
    std::optional<Seeded> seeded_;
    bool second_made_ = false;
    bool server_down_ = false;
    Journey journey_;  // the home the scenes go on in
    int takes_ = 0;    // homes signed in so far
};

// The journey's two accounts on its server, made once.
bool ShellStory::accounts() {
    if (!seeded_) {
        seeded_ = seed_account(setup_.server(), "ada_shell");
        if (!seeded_) return false;
        auto second = create_account_with_vault_key(setup_.server(), "brook_shell", kPasswordB, vault_key());
        check(second.has_value(), "the second account is made");
        second_made_ = second.has_value();
    }
    return second_made_;
}

// The first account signed in on a new device (a new home), the server up: the vault page.
bool ShellStory::signed_in() {
    if (!accounts()) return false;
    if (server_down_) {
        server_down_ = !setup_.server().restart().has_value();
        check(!server_down_, "the server starts again");
        if (server_down_) return false;
    }
    ++takes_;
    journey_ = model_.elsewhere(model_.root / (takes_ == 1 ? std::string("main") : "main-" + std::to_string(takes_)));
    stage_.program = journey_.start();
    return stage_.program && wait_for(*stage_.program, "signin-screen") &&
           sign_in(*stage_.program, "ada_shell", kPasswordA);
}

// A conflict: the deletion here is lost, the other device changes the host; "Keep Remote" brings it back.
bool ShellStory::resolve_conflict() {
    auto& program = stage_.program;
    const Items& items = seeded_->items;
    const std::int64_t remote_version = make_conflict(*program, setup_.server(), *seeded_);
    if (wait_for_text(*program, "sidebar-tab-badge/0", "1")) {
        indicator_says(*program, "1 vault conflict needs review");
        hover_for_resolve(*program, items.bravo);
        const std::string card = text_of(*program, items.bravo.to_string()).value_or("");
        check(card.find("bravo-db-moved") != std::string::npos && card.find("Resolve") != std::string::npos,
              "the conflicted host has a card with Resolve: " + card);
        click_text(*program, "Resolve");
        if (wait_for(*program, "conflict-keep-remote")) {
            const auto local = text_of(*program, "conflict-local-panel").value_or("");
            const auto remote = text_of(*program, "conflict-remote-panel").value_or("");
            check(local.find("Deleted") != std::string::npos, "the local side is a deletion: " + local);
            check(remote.find("\"password\": \"[redacted]\"") != std::string::npos &&
                      remote.find("moved-secret") == std::string::npos,
                  "the remote password is redacted: " + remote);
            check(remote.find("at version " + std::to_string(remote_version) + ".") != std::string::npos,
                  "the subtitle names the remote version " + std::to_string(remote_version) + ": " + remote);
            check(text_of(*program, "conflict-keep-local").has_value() &&
                      !text_of(*program, "conflict-duplicate-local").has_value(),
                  "only Keep Remote and Keep Local are offered");
            // The two sides span the panel with this window's fonts: as much room right of the remote side as left
            // of the local one, and each as wide as the other whatever its text.
            {
                const std::vector<json> shown = elements(*program);
                const auto panel = element_in(shown, "dialog-panel");
                const auto left = element_in(shown, "conflict-local-panel");
                const auto right = element_in(shown, "conflict-remote-panel");
                check(panel && left && right, "the dialog and its two sides are drawn");
                if (panel && left && right) {
                    auto edge = [](const json& e, int i) { return e["bounds"][i].get<float>(); };
                    const float left_gap = edge(*left, 0) - edge(*panel, 0);
                    const float right_gap = edge(*panel, 0) + edge(*panel, 2) - (edge(*right, 0) + edge(*right, 2));
                    check(std::abs(right_gap - left_gap) <= 2 && std::abs(edge(*left, 2) - edge(*right, 2)) <= 2,
                          "the sides fill the panel: " + left->dump() + " " + right->dump() + " " + panel->dump());
                }
            }
            click(*program, "conflict-keep-remote");
            wait_gone(*program, "dialog-root");
            wait_gone(*program, "sidebar-tab-badge/0");
            wait_for_cards(*program, "charlie-cache delta-mail alpha-web bravo-db-moved");
            program->ask({{"cmd", "move"}, {"id", items.bravo.to_string()}});
            // The card under the pointer offers its own actions again, and no "Resolve".
            wait_for(*program, items.bravo.to_string() + ">delete");
            check(!contains(text_of(*program, kHostsList), "Resolve"), "no Resolve is left");
        }
    }
    return true;
}

// A deletion: "Cancel" keeps the host, "Delete" removes it here and on the server.
bool ShellStory::delete_host() {
    auto& program = stage_.program;
    const Items& items = seeded_->items;
    if (ask_delete(*program, items.charlie)) {
        click(*program, "confirm-cancel");
        wait_gone(*program, "dialog-root");
        check(contains(card_names(elements(*program)), "charlie-cache"), "Cancel keeps the host");
        if (ask_delete(*program, items.charlie)) {
            click(*program, "confirm-accept");
            wait_for_cards(*program, "delta-mail alpha-web bravo-db-moved");
            wait_gone(*program, "dialog-root");
        }
    }
    poll_until("the server's vault records the deletion", [&] {
        auto item = server_vault_item(setup_.server(), seeded_->account.vault_id, vault_key(), items.charlie);
        return item && *item && (*item)->deleted;
    });
    return true;
}

// "Lock all" from the account menu: the unlock screen.
bool ShellStory::lock_all() { return choose_account_entry(*stage_.program, "Lock all", "unlock-screen"); }

// Offline: the password still unlocks, and the indicator tells the server cannot be reached.
bool ShellStory::unlock_offline() {
    auto& program = stage_.program;
    server_down_ = true;
    check(setup_.server().stop().has_value(), "the server stops");
    if (!wait_for(*program, "unlock-screen")) return false;
    type(*program, kPasswordA);
    keys(*program, "enter");
    if (!wait_for(*program, "main-shell", std::chrono::seconds(60))) return false;
    indicator_says(*program, "Can't reach sync server");
    return true;
}

// The other device's hosts (newest first), one tab, four sections and the footer; the sidebar's breakpoint.
void ShellStory::vault_page() {
    if (!stage_.from("the first account signed in", [this] { return signed_in(); })) return;
    auto& program = stage_.program;
    if (!wait_for_cards(*program, "charlie-cache delta-mail alpha-web bravo-db")) return;
    const auto all = elements(*program);
    std::vector<std::string> tabs;
    for (const json& e : all) {
        if (own_id(e).rfind("tab/", 0) == 0) tabs.push_back(e["text"]);
    }
    check(tabs == std::vector<std::string>{"Vault"}, "only the Vault tab is open");
    const char* sections[] = {"Hosts", "Known hosts", "Keychain", "Snippets"};
    for (int i = 0; i < 4; ++i) {
        auto tab = element_in(all, "sidebar-tab/" + std::to_string(i));
        check(tab && (*tab)["text"] == sections[i], std::string("the section ") + sections[i]);
    }
    check(!element_in(all, "sidebar-tab/4"), "four sections");
    auto footer = element_in(all, "vault-sidebar-footer");
    check(footer && (*footer)["text"] == "Quorvane v" QUORVANE_VERSION, "the footer names the product and version");
    indicator_says(*program, "Vault is currently synced");

    // The other sections hold the other device's items.
    const std::pair<int, const char*> others[] = {{1, "alpha.example.test"}, {2, "deploy identity"}, {3, "disk usage"}};
    for (const auto& [index, name] : others) {
        click(*program, "sidebar-tab/" + std::to_string(index));
        wait_for_text(*program, "vault-view", name);
    }
    click(*program, "sidebar-tab/0");
    wait_for_cards(*program, "charlie-cache delta-mail alpha-web bravo-db");

    // The breakpoint: at 650 px the sidebar shows icons only; one pixel more brings the labels and the footer.
    program->ask({{"cmd", "resize"}, {"width", 650}, {"height", 800}});
    wait_until(*program, "icons only at 650 px", [](const std::vector<json>& shown) {
        auto tab = element_in(shown, "sidebar-tab/0");
        return tab && (*tab)["text"] == "" && !element_in(shown, "vault-sidebar-footer");
    });
    program->ask({{"cmd", "resize"}, {"width", 651}, {"height", 800}});
    wait_until(*program, "labels and footer at 651 px", [](const std::vector<json>& shown) {
        auto tab = element_in(shown, "sidebar-tab/0");
        return tab && (*tab)["text"] == "Hosts" && element_in(shown, "vault-sidebar-footer");
    });
    program->ask({{"cmd", "resize"}, {"width", 1280}, {"height", 800}});
    stage_.leave("the first account signed in");
}

void ShellStory::conflict_resolved() {
    if (!stage_.from("the first account signed in", [this] { return signed_in(); })) return;
    if (resolve_conflict()) stage_.leave("the conflict resolved");
}

void ShellStory::host_deleted() {
    if (!stage_.from("the conflict resolved", [this] { return signed_in() && resolve_conflict(); })) return;
    if (delete_host()) stage_.leave("a host deleted");
}

// Sorting: "Z-A" reaches the server in the preferences item, survives leaving the section, and a click on the open
// section's tab clears a search.
void ShellStory::sort_order() {
    if (!stage_.from("a host deleted", [this] { return signed_in() && resolve_conflict() && delete_host(); })) return;
    auto& program = stage_.program;
    choose_sort(*program, "Z-A");
    wait_for_cards(*program, "delta-mail bravo-db-moved alpha-web");
    {
        std::string seen;
        poll_until(
            "the server's preferences hold the hosts' order",
            [&] {
                auto item = server_vault_item(setup_.server(), seeded_->account.vault_id, vault_key(),
                                              vt::user_preferences_item_id());
                if (!item || !*item || (*item)->kind != Kind::UserPreferences) return false;
                seen = (*item)->content.contains("hosts") ? (*item)->content["hosts"].dump() : "";
                return seen == R"({"sortMode":"alphabeticalDesc"})";
            },
            std::chrono::seconds(30), [&] { return ": " + seen; });
    }
    click(*program, "sidebar-tab/3");
    wait_for_text(*program, "vault-view", "disk usage");
    click(*program, "sidebar-tab/0");
    wait_for_cards(*program, "delta-mail bravo-db-moved alpha-web");
    click_text(*program, "Search hosts\u2026");
    type(*program, "alpha");
    wait_for_cards(*program, "alpha-web");
    click(*program, "sidebar-tab/0");
    wait_for_cards(*program, "delta-mail bravo-db-moved alpha-web");
    stage_.leave("the first account signed in");
}

// The account menu: a second account, switching, locking one, unlocking it in the shell, the dashboard, the
// settings and locking all.
void ShellStory::account_menu() {
    if (!stage_.from("the first account signed in", [this] { return signed_in(); })) return;
    auto& program = stage_.program;
    if (open_account_menu(*program)) {
        wait_for_row(*program, "ada_shell", "Active");
        click_entry(*program, "Add account");
        if (wait_for(*program, "back-to-vault") && sign_in(*program, "brook_shell", kPasswordB)) {
            wait_for_active(*program, "B");
            if (open_menu_with_row(*program, "ada_shell", "Unlocked")) {
                check(row_shown(elements(*program), "brook_shell", "Active"), "the new account is active");
                click_entry(*program, "ada_shell");
                wait_for_active(*program, "A");
            }
            if (open_menu_with_row(*program, "ada_shell", "Active")) {
                click_entry(*program, "Lock");
                wait_for_active(*program, "B");
            }
            if (open_menu_with_row(*program, "ada_shell", "Locked")) {
                click_entry(*program, "ada_shell");
                if (wait_for(*program, "unlock-account-dialog")) {
                    const auto dialog = element_in(elements(*program), "dialog-panel");
                    check(dialog && (*dialog)["bounds"][2].get<float>() == 400.0f, "the unlock dialog is 400 px wide");
                    const std::string field = "dialog-scroll-content>overflow-y-scrollbar-root";
                    click_input(*program, field, 0);
                    type(*program, "not the password");
                    click(*program, "unlock-dialog-submit");
                    wait_for_text(*program, "unlock-account-dialog", "Incorrect password. Try again.",
                                  std::chrono::seconds(60));
                    click_input(*program, field, 0);
                    keys(*program, "ctrl-a backspace");
                    type(*program, kPasswordA);
                    click(*program, "unlock-dialog-submit");
                    wait_gone(*program, "unlock-account-dialog");
                    wait_for_active(*program, "A");
                }
            }
        }
    }
    if (open_menu_with_row(*program, "ada_shell", "Active")) {
        click_entry(*program, "ada_shell");
        const std::string wanted = std::string(QUORVANE_SITE_BASE_URL) + "/dashboard";
        std::string opened;
        poll_until("the active row opens the dashboard", [&] {
            opened = quorvane_testing::read_file(journey_.root / "opened.txt");
            return opened.find(wanted) != std::string::npos;
        });
        check(opened == wanted + "\n", "the active row opens the dashboard once: " + opened);
        wait_for_active(*program, "A");
    }
    if (choose_account_entry(*program, "Settings", "settings-close")) {
        click(*program, "settings-close");
        wait_gone(*program, "settings-overlay");
        wait_for(*program, "vault-view");
    }
    if (lock_all()) stage_.leave("all accounts locked");
}

void ShellStory::offline() {
    if (!stage_.from("all accounts locked", [this] { return signed_in() && lock_all(); })) return;
    if (unlock_offline()) stage_.leave("unlocked offline");
}

// The palette on the Vault tab: its root rows. The theme page previews the theme under the selection, Escape shows
// the saved one again, and Enter saves it: it is still shown after a restart.
void ShellStory::theme_kept() {
    if (!stage_.from("unlocked offline", [this] { return unlocked_offline(); })) return;
    auto& program = stage_.program;
    const QRgb first_background = background(*program, journey_.root);
    keys(*program, "ctrl-shift-p");
    wait_for_rows(*program, 8);
    close_palette(*program);
    const auto theme_page = [&] {
        if (!choose_account_entry(*program, "Theme", "dialog-panel") ||
            !wait_until(*program, "the theme page lists the themes",
                        [](const std::vector<json>& all) { return palette_rows(all).size() > 1; }))
            return false;
        keys(*program, "down");
        return wait_for_background(*program, journey_.root, "the next theme is shown at once",
                                   [&](QRgb c) { return c != first_background; });
    };
    if (!theme_page()) return;
    const QRgb previewed = background(*program, journey_.root);
    keys(*program, "escape");
    wait_for_background(*program, journey_.root, "Escape shows the saved theme again",
                        [&](QRgb c) { return c == first_background; });
    if (!theme_page()) return;
    check(background(*program, journey_.root) == previewed, "the same theme is previewed again");
    keys(*program, "enter");
    wait_until(*program, "the palette closes", [](const std::vector<json>& all) { return palette_rows(all).empty(); });
    check(background(*program, journey_.root) == previewed, "Enter keeps the chosen theme");
    program.reset();
    program = journey_.start();
    if (!program || !wait_for(*program, "unlock-screen")) return;
    type(*program, kPasswordA);
    keys(*program, "enter");
    if (!wait_for(*program, "vault-view", std::chrono::seconds(60))) return;
    wait_for_background(*program, journey_.root, "the chosen theme is shown after a restart",
                        [&](QRgb c) { return c == previewed; });
    stage_.leave("unlocked offline");
}

// With a terminal open the palette has one more root row; its snippets page shows a snippet of two lines on one.
void ShellStory::palette_with_terminal() {
    if (!stage_.from("unlocked offline", [this] { return unlocked_offline(); })) return;
    auto& program = stage_.program;
    keys(*program, "ctrl-shift-t");
    wait_for(*program, "tab/1");
    keys(*program, "ctrl-shift-p");
    wait_for_rows(*program, 9);
    close_palette(*program);
    keys(*program, "ctrl-shift-s");
    if (wait_until(*program, "the snippets page lists the snippet", [](const std::vector<json>& all) {
            const auto rows = palette_rows(all);
            return rows.size() == 1 && contains(rows[0]["text"].get<std::string>(), "disk usage");
        })) {
        const std::string row = palette_rows(elements(*program))[0]["text"];
        check(row.find("df -h du -sh .") != std::string::npos && row.find('\n') == std::string::npos,
              "the snippet's two lines are shown on one: " + row);
    }
    close_palette(*program);
    program.reset();
}

void ShellStory::pictures_light() {
    stage_.program.reset();
    pictures(model_, nullptr);
}

// A desktop that prefers dark, through its portal on a private bus.
void ShellStory::pictures_dark() {
    stage_.program.reset();
    DarkDesktop desktop;
    if (desktop.ready()) pictures(model_, &desktop);
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    ShellStory story(setup);
    return setup.run({
        {"vault-page", [&] { story.vault_page(); }},
        {"conflict-resolved", [&] { story.conflict_resolved(); }},
        {"host-deleted", [&] { story.host_deleted(); }},
        {"sort-order", [&] { story.sort_order(); }},
        {"account-menu", [&] { story.account_menu(); }},
        {"offline", [&] { story.offline(); }},
        {"theme-kept", [&] { story.theme_kept(); }},
        {"palette-with-terminal", [&] { story.palette_with_terminal(); }},
        {"pictures-light", [&] { story.pictures_light(); }},
        {"pictures-dark", [&] { story.pictures_dark(); }},
    });
}
