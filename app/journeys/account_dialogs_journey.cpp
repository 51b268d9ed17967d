// The account dialogs of the main shell, end to end: the real `quorvane` (a development build) under Xvfb, driven
// through the automation socket, against the stand-in account server. A second remembered account that is locked
// opens the unlock-account dialog from the account menu; the settings' "Reset password" opens the reset dialog,
// where an offline reset changes nothing stored and a reset with a token the server's test hooks issued changes
// the password: after "Lock all" the old password fails, the new one unlocks, and the vault's items are there.
// The reset dialog is compared with committed pictures, light and dark, at 1280 x 800. Scenes: two-accounts,
// unlock-account-dialog, password-reset, new-password-unlocks, reset-dialog-dark.
//
//     quorvane_account_dialogs_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_testing/account_server_fixture.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kFirstName = "ada_lovelace";
constexpr const char* kSecondName = "grace_hopper";
constexpr const char* kPassword = "correct horse battery";
constexpr const char* kSecondPassword = "second staple battery";
constexpr const char* kNewPassword = "a brand new passphrase";
constexpr const char* kSnippetName = "deploy notes";
constexpr const char* kDarkName = "ada_in_the_dark";

std::optional<quorvane::shared::db::Connection> database(const Journey& journey) {
    auto connection = quorvane::shared::db::Connection::open(journey.data() / "app.sqlite");
    check(connection.has_value(), "the database opens");
    if (!connection) return std::nullopt;
    return std::move(*connection);
}

// The hyphenated id of the remembered account `username`, or "".
std::string account_id(const Journey& journey, const std::string& username) {
    auto connection = database(journey);
    if (!connection) return "";
    auto id = connection->query_optional_row(
        "SELECT id FROM accounts WHERE username = ?1",
        [](const quorvane::shared::db::Statement& row) { return row.column_blob(0); }, username);
    if (!id || !*id) return "";
    auto uuid = quorvane_core::Uuid::from_bytes(**id);
    return uuid ? uuid->to_string() : "";
}

// What a password reset rewrites for the account `id`: its key-derivation salt and costs, its verification blob and
// its vault's wrapped key, as one text to compare.
std::string reset_rows(const Journey& journey, const std::string& id) {
    auto connection = database(journey);
    auto uuid = quorvane_core::Uuid::parse(id);
    if (!connection || !uuid) return "";
    auto rows = connection->query_rows(
        "SELECT hex(a.kdf_salt) || ':' || a.kdf_memory || ':' || a.kdf_iterations || ':' || a.kdf_parallelism || ':' "
        "|| hex(a.verification_blob) || ':' || hex(v.key) FROM accounts a JOIN vaults v ON v.account_id = a.id "
        "WHERE a.id = ?1",
        [](const quorvane::shared::db::Statement& row) { return row.column_text(0); }, *uuid);
    check(rows && rows->size() == 1, "the account and its vault are stored once");
    return rows && rows->size() == 1 ? (*rows)[0] : "";
}

// Opens the settings from the account menu and the reset dialog from its account page.
bool open_reset_dialog(AutomatedProgram& program) {
    if (!choose_from_menu(program, "account-menu-trigger", "Settings")) return false;
    if (!wait_for(program, "settings-sidebar")) return false;
    if (!text_of(program, "account-reset-password")) click_text(program, "Account");
    if (!wait_for(program, "account-reset-password")) return false;
    click(program, "account-reset-password");
    return wait_for(program, "password-reset-dialog");
}

// Fills the reset dialog's three fields: the token, the new password twice.
void fill_reset(AutomatedProgram& program, const std::string& token, const std::string& password) {
    fill_dialog_inputs(program, {token, password, password});
}

// A snippet saved through the Snippets page of the vault view.
void save_snippet(AutomatedProgram& program, const std::string& name, const std::string& text) {
    click_text(program, "Snippets");
    if (!wait_for(program, "snippets-new")) return;
    click(program, "snippets-new");
    if (!wait_for(program, "snippet-dialog")) return;
    fill_dialog_inputs(program, {name, text});
    click(program, "snippet-save");
    wait_gone_ending(program, "snippet-dialog");
    wait_for_text(program, "snippets-view", name);
}

// The journey's story, a member a scene, in the journey's one home: two accounts on one device, the first one
// unlocked from the account menu, its password reset and the new one unlocking. A scene that does not find the state
// the scene before left makes it with the steps that lead there. The dark picture is taken in a home of its own.
class AccountDialogsStory {
public:
    explicit AccountDialogsStory(JourneyMain& setup) : setup_(setup), journey_(setup.journey) {}

    void two_accounts();
    void unlock_account_dialog();
    void password_reset();
    void new_password_unlocks();
    void reset_dialog_dark();

private:
    bool make_two_accounts();
    bool unlock_first_from_menu();
    bool reset_password();

    JourneyMain& setup_;
    Journey& journey_;
    Stage stage_;
    std::string first_id_;  // the first account's, once it is remembered
};

// Two accounts on one device, the first with a snippet in its vault; the program stopped.
bool AccountDialogsStory::make_two_accounts() {
    {
        auto program = journey_.start();
        if (!program) return false;
        if (!wait_for(*program, "signin-screen") || !quorvane_journeys::sign_up(*program, kFirstName, kPassword))
            return false;
        save_snippet(*program, kSnippetName, "kubectl rollout status");
        choose_from_menu(*program, "account-menu-trigger", "Add account");
        if (wait_for(*program, "signin-screen")) quorvane_journeys::sign_up(*program, kSecondName, kSecondPassword);
    }
    first_id_ = account_id(journey_, kFirstName);
    check(!first_id_.empty() && !account_id(journey_, kSecondName).empty(), "both accounts are remembered");
    quorvane_journeys::fix_avatar_colours(journey_.data());
    quorvane_journeys::fix_account_dates(journey_.data());
    return true;
}

// After a restart only the active (second) account is unlocked: the first one's row in the account menu offers the
// unlock-account dialog, which makes it the active one.
bool AccountDialogsStory::unlock_first_from_menu() {
    stage_.program = quorvane_journeys::unlock(journey_, kSecondName, kSecondPassword);
    if (!stage_.program) return false;
    AutomatedProgram& program = *stage_;

    choose_from_menu(program, "account-menu-trigger", std::string(kFirstName) + " Locked");
    if (wait_for(program, "unlock-account-dialog")) {
        const auto dialog = program.element("dialog-panel");
        check(dialog && (*dialog)["bounds"][2].get<float>() == 400.0f,
              "the unlock-account dialog is 400 px wide: " + (dialog ? dialog->dump() : std::string("none")));
        check(contains(text_of(program, "unlock-account-dialog"), kFirstName), "the dialog names the account");
        check_layout(program, journey_.theme, "the unlock-account dialog");
        click_input(program, kDialogBody, 0);
        type(program, "not the password");
        keys(program, "enter");
        wait_for_text(program, "unlock-account-dialog", "Incorrect password", std::chrono::seconds(60));
        keys(program, "ctrl-a backspace");
        type(program, kPassword);
        keys(program, "enter");
        wait_gone_ending(program, "unlock-account-dialog");  // the right password closes it
        // The menu now lists the first account as the active one; Escape closes it again.
        click(program, "account-menu-trigger");
        wait_until(program, "the menu shows the first account as active", [](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["id"].get<std::string>().find("context-menu") != std::string::npos &&
                    e["text"].get<std::string>().find(std::string(kFirstName) + " Active") != std::string::npos)
                    return true;
            }
            return false;
        });
        keys(program, "escape");
        wait_gone_ending(program, "context-menu-panel");
    }
    return true;
}

// The reset dialog from the settings: its picture, then a reset while the server is down (nothing changes), then one
// with a token the server issued (the rows are rewritten). The dialog is closed again.
bool AccountDialogsStory::reset_password() {
    AutomatedProgram& program = *stage_;
    if (!open_reset_dialog(program)) return false;
    const auto dialog = program.element("dialog-panel");
    check(dialog && (*dialog)["bounds"][2].get<float>() == 420.0f,
          "the reset dialog is 420 px wide: " + (dialog ? dialog->dump() : std::string("none")));
    dialog_picture(journey_, program, "password-reset-dialog", "reset-light");

    const std::string before = reset_rows(journey_, first_id_);
    check(setup_.server().stop().has_value(), "the server stops");
    fill_reset(program, "an-unreachable-token", kNewPassword);
    const std::string filled = text_of(program, "password-reset-dialog").value_or("");
    click(program, "password-reset-submit");
    // Done once an error is drawn (the dialog's text grew) and the spinner is gone. The submit empties the masked
    // password fields, so their dots are left out of the count.
    const auto without_dots = [](std::string text) {
        for (std::size_t at; (at = text.find("\u2022")) != std::string::npos;) text.erase(at, 3);
        return text.size();
    };
    wait_until(
        program, "the offline reset ends in an error",
        [&](const std::vector<json>& all) {
            bool grew = false;
            for (const json& e : all) {
                const std::string& id = e["id"].get_ref<const std::string&>();
                if (id.ends_with("password-reset-submit / loading-spinner")) return false;
                if (id.ends_with("password-reset-dialog"))
                    grew = without_dots(e["text"].get<std::string>()) > without_dots(filled);
            }
            return grew;
        },
        std::chrono::seconds(60));
    check(!text_of(program, "password-reset-done").has_value(), "an offline reset does not succeed");
    check(reset_rows(journey_, first_id_) == before, "an offline reset changes no row");
    check(setup_.server().restart().has_value(), "the server starts again");

    // A real reset, slowed down by the server so that the submit's spinner is seen.
    auto token = setup_.server().test_hook("POST", "test/accounts/" + first_id_ + "/reset-token");
    check(token.has_value(), "the server issues a reset token");
    check(setup_.server()
              .test_hook("POST", "test/faults", json{{"path", "auth/password-reset/start"}, {"delay_ms", 1500}})
              .has_value(),
          "the reset's first request is slowed down");
    fill_reset(program, token ? (*token)["token"].get<std::string>() : "", kNewPassword);
    click(program, "password-reset-submit");
    wait_for(program, "password-reset-submit / loading-spinner", std::chrono::seconds(10));
    if (wait_for(program, "password-reset-done", std::chrono::seconds(90))) {
        check(!program.element("password-reset-submit / loading-spinner").has_value(),
              "the spinner stops once the reset is done");
        const std::string after = reset_rows(journey_, first_id_);
        check(!after.empty() && after != before, "the reset rewrote the account's rows");
    }
    click(program, "password-reset-cancel");
    wait_gone_ending(program, "password-reset-dialog");
    return true;
}

// From a new home.
void AccountDialogsStory::two_accounts() {
    if (make_two_accounts()) stage_.leave("two accounts");
}

void AccountDialogsStory::unlock_account_dialog() {
    if (!stage_.from("two accounts", [this] { return make_two_accounts(); })) return;
    if (unlock_first_from_menu()) stage_.leave("the first account unlocked from the menu");
}

void AccountDialogsStory::password_reset() {
    if (!stage_.from("the first account unlocked from the menu",
                     [this] { return make_two_accounts() && unlock_first_from_menu(); }))
        return;
    if (reset_password()) stage_.leave("the password reset");
}

// Lock all: the old password fails, the new one unlocks, and the snippet is still readable.
void AccountDialogsStory::new_password_unlocks() {
    if (!stage_.from("the password reset",
                     [this] { return make_two_accounts() && unlock_first_from_menu() && reset_password(); }))
        return;
    AutomatedProgram& program = *stage_;
    click(program, "settings-close");
    wait_gone_ending(program, "settings-close");
    choose_from_menu(program, "account-menu-trigger", "Lock all");
    if (wait_for_text(program, "unlock-screen", std::string("Welcome back, ") + kFirstName)) {
        click_input(program, "unlock-screen", 0);
        type(program, kPassword);
        keys(program, "enter");
        wait_for_text(program, "unlock-screen", "Incorrect password. Try again.", std::chrono::seconds(60));
        keys(program, "ctrl-a backspace");
        type(program, kNewPassword);
        keys(program, "enter");
        if (wait_for(program, "main-shell", std::chrono::seconds(60))) {
            click_text(program, "Snippets");
            wait_for_text(program, "snippets-view", kSnippetName);
        }
    }
    stage_.program.reset();
}

// From a new home of its own on a desktop that prefers dark: an account signed up, the program restarted with fixed
// avatar colours and dates, the reset dialog opened from the settings.
void AccountDialogsStory::reset_dialog_dark() {
    DarkDesktop desktop;
    if (!desktop.ready()) return;
    Journey dark = desktop.apply(journey_.elsewhere(journey_.root / "dark"));
    {
        auto program = dark.start();
        if (program && wait_for(*program, "signin-screen")) quorvane_journeys::sign_up(*program, kDarkName, kPassword);
    }
    quorvane_journeys::fix_avatar_colours(dark.data());
    quorvane_journeys::fix_account_dates(dark.data());
    auto program = quorvane_journeys::unlock(dark, kDarkName, kPassword);
    if (program && open_reset_dialog(*program)) dialog_picture(dark, *program, "password-reset-dialog", "reset-dark");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    AccountDialogsStory story(setup);
    return setup.run({
        {"two-accounts", [&] { story.two_accounts(); }},
        {"unlock-account-dialog", [&] { story.unlock_account_dialog(); }},
        {"password-reset", [&] { story.password_reset(); }},
        {"new-password-unlocks", [&] { story.new_password_unlocks(); }},
        {"reset-dialog-dark", [&] { story.reset_dialog_dark(); }},
    });
}
