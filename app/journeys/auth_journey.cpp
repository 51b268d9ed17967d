// Signing up, signing in (with a second factor), unlocking and forgetting remembered accounts, end to end: the real
// `quorvane` (a development build) under Xvfb, driven through the automation socket, against the stand-in account
// server (accounts' second factor switched on and codes read through its test hooks). One home is used across the
// program's restarts, with the file key chain (no desktop bus); a last run uses a private gnome-keyring instead.
// The main shell's account menu locks everything ("Lock all"); restarts unlock as well.
// The sign-in, code-step, sign-up and unlock screens are compared with committed pictures, light and dark, at
// 1280 x 800. Scenes: sign-up, unlock-offline, use-a-different-account, two-factor, offline-sign-in,
// remembered-accounts, dark, desktop-keyring.
//
//     quorvane_auth_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// QUORVANE_UPDATE_REFERENCES=1 writes the pictures instead of comparing. Exits 0 when every check holds.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "journey_support.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/secret_service_fixture.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kSecondPassword = "second staple battery";

// The remembered accounts in the database: (hyphenated id, username), in insertion order.
std::vector<std::pair<std::string, std::string>> remembered(const std::filesystem::path& data) {
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    check(connection.has_value(), "the database opens");
    if (!connection) return {};
    auto rows = connection->query_rows(
        "SELECT id, username FROM accounts ORDER BY rowid",
        [](const quorvane::shared::db::Statement& row) -> quorvane_core::Result<std::pair<std::string, std::string>> {
            auto id = row.column_blob(0);
            auto name = row.column_text(1);
            if (!id || !name) return quorvane_core::fail("unreadable account row");
            auto uuid = quorvane_core::Uuid::from_bytes(*id);
            if (!uuid) return quorvane_core::fail("account id is not a UUID");
            return std::pair{uuid->to_string(), *name};
        });
    check(rows.has_value(), "the accounts read");
    return rows ? *rows : std::vector<std::pair<std::string, std::string>>{};
}

// The active-account entry as stored (JSON), or "" when there is none.
std::string active_account_entry(const std::filesystem::path& data) {
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    if (!connection) return "";
    auto value =
        connection->query_optional_row("SELECT value FROM kv_store WHERE key = 'active_account'",
                                       [](const quorvane::shared::db::Statement& row) { return row.column_text(0); });
    return value && *value ? **value : "";
}

// Signs up through the sign-up screen (the program shows the sign-in screen) and waits for the main shell.
void sign_up_as(Journey& journey, AutomatedProgram& program, const std::string& username, const std::string& password,
                bool check_errors) {
    // The link is clicked once the screen has settled (its fade-in ended, a resize laid out).
    quorvane_journeys::wait_idle(program, "the sign-in screen settles");
    if (!quorvane_journeys::click_text(program, "Create one") || !quorvane_journeys::wait_for(program, "signup-screen"))
        return;
    if (check_errors) {
        click(program, "signup-submit");
        wait_until(program, "an empty sign-up shows the four required messages", [](const std::vector<json>& all) {
            for (const json& e : all) {
                const std::string text = e["text"];
                if (text.find("Username is required") != std::string::npos &&
                    text.find("Email is required") != std::string::npos &&
                    text.find("Password is required") != std::string::npos &&
                    text.find("Confirm your password") != std::string::npos)
                    return true;
            }
            return false;
        });
        click_input(program, "signup-screen", 0);
        type(program, "ab");
        wait_for_text(program, "signup-screen", "Username must be at least 3 characters");
        journey.picture(program, "signup-errors-" + journey.theme);
        click_input(program, "signup-screen", 0);
        keys(program, "end backspace backspace");
        // The registration slowed down by the server: the submit shows its spinner while it runs.
        check(
            journey.server
                ->test_hook("POST", "test/faults", nlohmann::json{{"path", "auth/register/start"}, {"delay_ms", 1500}})
                .has_value(),
            "the registration is slowed down");
        quorvane_journeys::fill_sign_up(program, username, password);
        keys(program, "enter");
        wait_for(program, "signup-submit / loading-spinner", std::chrono::seconds(10));
        wait_for(program, "main-shell", std::chrono::seconds(90));
        return;
    }
    quorvane_journeys::submit_sign_up(program, username, password);
}

// Waits for the sign-in's code step, where a five-digit code is refused, and compares that with `journey`'s picture
// `name`; false when the code step never shows.
bool short_code_refused(Journey& journey, AutomatedProgram& program, const std::string& name) {
    if (!wait_for_text(program, "signin-screen", "Two-factor authentication", std::chrono::seconds(60))) return false;
    type(program, "12345");
    keys(program, "enter");
    wait_for_text(program, "signin-screen", "Enter a 6-digit code");
    journey.picture(program, name);
    return true;
}

// "Use a different account" from the unlock screen: the active account is forgotten, the sign-in screen shown.
bool forget_active(AutomatedProgram& program) {
    click(program, "unlock-different-account");
    return wait_for(program, "signin-screen");
}

// The journey's run: its home, the stand-in server (stopped and started again by the scenes), the two accounts' names,
// and the stage its scenes hand on. Each scene is a member; one that does not find the state it goes on from makes it
// in the same home with the members that make states.
struct Run {
    Run(Journey& home, quorvane_testing::AccountServer& account_server) : journey(home), server(account_server) {}

    // What a scene makes its start with when the scene before did not leave it.
    bool first_signed_up();
    bool first_remembered_none_active();
    // The first remembered account's id, or "".
    std::string first_id();

    // The scenes, in the order the journey plays them.
    void sign_up();
    void unlock_offline();
    void use_a_different_account();
    void two_factor();
    void offline_sign_in();
    void remembered_accounts();
    void dark();
    void desktop_keyring();

    Journey& journey;
    quorvane_testing::AccountServer& server;
    const std::string first_name = "ada_lovelace";
    const std::string second_name = "grace_hopper";
    Stage stage;
};

// The first account signed up on a first start (the program stopped again), for a scene that starts later.
bool Run::first_signed_up() {
    auto program = journey.start();
    if (!program || !wait_for(*program, "signin-screen")) return false;
    return quorvane_journeys::sign_up(*program, first_name, kPassword);
}

// The first account remembered and none active: signed up, then forgotten from the unlock screen.
bool Run::first_remembered_none_active() {
    if (!first_signed_up()) return false;
    auto program = journey.start();
    return program && wait_for(*program, "unlock-screen") && forget_active(*program);
}

std::string Run::first_id() {
    const auto accounts = remembered(journey.data());
    return accounts.empty() ? std::string() : accounts[0].first;
}

// From a new home: the sign-in screen, sign-up with its errors, then "Lock all" from the account menu and an offline
// unlock: a wrong password errs in the field until typing clears it, the right one opens the main shell again. The
// server stays down.
void Run::sign_up() {
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for(*program, "signin-screen")) {
            check(contains(text_of(*program, "auth-shell"), "Quorvane v0.1.1"), "the title bar names the version");
            check(contains(text_of(*program, "signin-screen"), "Sign in to your account"), "the sign-in title");
            check(!contains(text_of(*program, "signin-screen"), "Remembered accounts"),
                  "no remembered accounts on a new device");
            // The identifier input holds the focus: typed text lands there.
            type(*program, "zq");
            check(contains(text_of(*program, "signin-screen"), "zq"), "the identifier input has the focus");
            keys(*program, "backspace backspace");
            journey.picture(*program, "signin-light");
            sign_up_as(journey, *program, first_name, kPassword, true);
            quorvane_journeys::choose_from_menu(*program, "account-menu-trigger", "Lock all");
            if (wait_for_text(*program, "unlock-screen", "Welcome back, " + first_name)) {
                check(!text_of(*program, "main-shell").has_value(), "the main shell is gone once locked");
                check(server.stop().has_value(), "the server stops");
                click_input(*program, "unlock-screen", 0);
                type(*program, "wrong password");
                keys(*program, "enter");
                wait_for_text(*program, "unlock-screen", "Incorrect password. Try again.", std::chrono::seconds(60));
                type(*program, "!");
                wait_until(*program, "typing clears the wrong-password message", [](const std::vector<json>& all) {
                    for (const json& e : all) {
                        if (e["text"].get<std::string>().find("Incorrect password") != std::string::npos) return false;
                    }
                    return true;
                });
                keys(*program, "ctrl-a backspace");
                type(*program, kPassword);
                keys(*program, "enter");
                wait_for(*program, "main-shell", std::chrono::seconds(60));
            }
        }
    }
    const auto accounts = remembered(journey.data());
    check(accounts.size() == 1 && accounts[0].second == first_name, "the new account is remembered");
    check(active_account_entry(journey.data()).find(accounts.empty() ? "?" : accounts[0].first) != std::string::npos,
          "the new account is the active one");
    stage.leave("the first account signed up, the server down");
}

// A restart: the unlock screen, still offline; then the server is started again.
void Run::unlock_offline() {
    if (!stage.from("the first account signed up, the server down", [this] {
            if (!first_signed_up()) return false;
            check(server.stop().has_value(), "the server stops");
            return true;
        }))
        return;
    fix_avatar_colours(journey.data());
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for_text(*program, "unlock-screen", "Welcome back, " + first_name)) {
            // The password input took the focus: typed text lands there.
            type(*program, "x");
            check(contains(text_of(*program, "unlock-screen"), "\u2022"), "the password input has the focus");
            keys(*program, "backspace");
            journey.picture(*program, "unlock-light");
            click_input(*program, "unlock-screen", 0);
            type(*program, kPassword);
            keys(*program, "enter");
            wait_for(*program, "main-shell", std::chrono::seconds(60));
        }
    }
    check(server.restart().has_value(), "the server starts again");
    stage.leave("the first account remembered");
}

// A restart: "Use a different account" forgets the active account, and the next start opens on sign-in.
void Run::use_a_different_account() {
    if (!stage.from("the first account remembered", [this] { return first_signed_up(); })) return;
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for(*program, "unlock-screen") && forget_active(*program)) {
            check(contains(text_of(*program, "remembered-accounts"), first_name + " Locked"),
                  "the account is listed as locked");
        }
    }
    check(active_account_entry(journey.data()).empty(), "no active account is stored");
    stage.leave("the first account remembered, none active");
}

// Two-factor sign-in of the first account on a second device (a home of its own).
void Run::two_factor() {
    if (!stage.from("the first account remembered, none active", [this] { return first_remembered_none_active(); }))
        return;
    const std::string account_id = first_id();
    auto enabled = server.test_hook("POST", "test/accounts/" + account_id + "/totp");
    check(enabled.has_value(), "the second factor is switched on");
    Journey second = journey.elsewhere(journey.root / "second-device");
    auto program = second.start();
    if (!program) return;
    if (wait_for(*program, "signin-screen")) {
        type(*program, first_name);
        click_input(*program, "signin-screen", 1);
        type(*program, "seven77");
        keys(*program, "enter");
        wait_for_text(*program, "signin-screen", "Password must be at least 8 characters");
        keys(*program, "ctrl-a backspace");
        type(*program, kPassword);
        keys(*program, "enter");
        if (short_code_refused(journey, *program, "code-light")) {
            click_input(*program, "signin-screen", 0);
            keys(*program, "backspace backspace backspace backspace backspace");
            // A code that cannot be the current one: its first digit differs.
            auto code = server.test_hook("GET", "test/accounts/" + account_id + "/totp-code");
            std::string wrong = code ? (*code)["code"].get<std::string>() : "000000";
            wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
            type(*program, wrong);
            keys(*program, "enter");
            wait_for_text(*program, "signin-screen", "Invalid verification code", std::chrono::seconds(30));
            check(contains(text_of(*program, "signin-screen"), "Two-factor authentication"),
                  "a wrong code keeps the code step");
            click(*program, "totp-different-account");
            wait_for_text(*program, "signin-screen", "Sign in to your account");
            check(!contains(text_of(*program, "signin-screen"), first_name),
                  "\"Use a different account\" empties the form");
            // Again, to the code the server expects now.
            click_input(*program, "signin-screen", 0);
            type(*program, first_name);
            click_input(*program, "signin-screen", 1);
            type(*program, kPassword);
            keys(*program, "enter");
            if (wait_for_text(*program, "signin-screen", "Two-factor authentication", std::chrono::seconds(60))) {
                auto right = server.test_hook("GET", "test/accounts/" + account_id + "/totp-code");
                check(right.has_value(), "the server gives the current code");
                click_input(*program, "signin-screen", 0);  // drawn before, so it took no focus this time
                type(*program, right ? (*right)["code"].get<std::string>() : "");
                keys(*program, "enter");
                wait_for(*program, "main-shell", std::chrono::seconds(60));
            }
        }
    }
    stage.leave("the first account remembered, none active");
}

// From a home on the sign-in screen (a new one will do): offline, the transport failure becomes the offline text; the
// log masks the identifier.
void Run::offline_sign_in() {
    check(server.stop().has_value(), "the server stops");
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for(*program, "signin-screen")) {
            type(*program, second_name);
            click_input(*program, "signin-screen", 1);
            type(*program, kPassword);
            keys(*program, "enter");
            wait_for_text(*program, "signin-screen", "couldn't reach the server", std::chrono::seconds(60));
        }
    }
    const std::string log_text = quorvane_testing::read_file(journey.log());
    check(log_text.find("/auth/params/<identifier>") != std::string::npos, "the log masks the lookup:\n" + log_text);
    check(log_text.find(second_name) == std::string::npos, "the log never names the identifier");
    check(server.restart().has_value(), "the server starts again");
}

// A second remembered account; then the list with its two rows, a locked row's unlock, and a removal.
void Run::remembered_accounts() {
    if (!stage.from("the first account remembered, none active", [this] { return first_remembered_none_active(); }))
        return;
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for(*program, "signin-screen")) sign_up_as(journey, *program, second_name, kSecondPassword, false);
    }
    auto accounts = remembered(journey.data());
    check(accounts.size() == 2, "two accounts are remembered");
    const std::string account_id = first_id();
    {
        auto program = journey.start();
        if (!program) return;
        if (wait_for_text(*program, "unlock-screen", "Welcome back, " + second_name)) {
            click(*program, "unlock-different-account");
            if (wait_for(*program, "remembered-accounts")) {
                const auto list = text_of(*program, "remembered-accounts");
                check(contains(list, second_name + " Locked") && contains(list, first_name + " Locked"),
                      "both accounts are listed with their badges: " + list.value_or(""));
                // The locked row opens its unlock route.
                if (accounts.size() == 2) click(*program, accounts[0].first);
                wait_for_text(*program, "unlock-screen", "Welcome back, " + first_name);
                click(*program, "unlock-different-account");
                wait_for(*program, "remembered-accounts");
                // The trash button asks first and does not navigate.
                click(*program, "remove_account/1");
                wait_for_text(*program, "confirmation-panel", "Remove account?");
                check(contains(text_of(*program, "confirmation-panel"),
                               first_name + " will be removed from your remembered accounts."),
                      "the confirmation names the account");
                check(text_of(*program, "signin-screen").has_value(), "the trash button does not navigate");
                click(*program, "confirm-accept");
                wait_until(*program, "the removed account leaves the list", [&](const std::vector<json>& all) {
                    for (const json& e : all) {
                        if (e["text"].get<std::string>().find(first_name) != std::string::npos) return false;
                    }
                    return true;
                });
            }
        }
    }
    accounts = remembered(journey.data());
    check(accounts.size() == 1 && accounts[0].second == second_name, "only the second account is remembered");
    const std::string store = quorvane_testing::read_file(journey.data() / "secure-store.json");
    check(!account_id.empty() && store.find(account_id) == std::string::npos,
          "the removed account's key-chain entries are gone");
}

// From a new home of its own on a desktop that prefers dark: the sign-in, sign-up, unlock and code pictures.
void Run::dark() {
    DarkDesktop desktop;
    if (!desktop.ready()) return;
    Journey dark = desktop.apply(journey.elsewhere(journey.root / "dark"));
    const std::string dark_name = "ada_in_the_dark";
    {
        auto program = dark.start();
        if (program && wait_for(*program, "signin-screen")) {
            journey.picture(*program, "signin-dark");
            sign_up_as(dark, *program, dark_name, kPassword, true);
        }
    }
    fix_avatar_colours(dark.data());
    const auto dark_accounts = remembered(dark.data());
    const std::string dark_id = dark_accounts.empty() ? "" : dark_accounts[0].first;
    check(server.test_hook("POST", "test/accounts/" + dark_id + "/totp").has_value(),
          "the second factor is switched on");
    auto program = dark.start();
    if (program && wait_for_text(*program, "unlock-screen", "Welcome back, " + dark_name)) {
        journey.picture(*program, "unlock-dark");
        click(*program, "unlock-different-account");
        if (wait_for(*program, "signin-screen")) {
            type(*program, dark_name);
            click_input(*program, "signin-screen", 1);
            type(*program, kPassword);
            keys(*program, "enter");
            short_code_refused(journey, *program, "code-dark");
        }
    }
}

// From a new home of its own whose desktop has a key chain: a private gnome-keyring on a private bus.
void Run::desktop_keyring() {
    auto keyring = quorvane_testing::SecretServiceFixture::start();
    check(keyring.has_value(), "the private keyring starts");
    if (!keyring) return;
    Journey keyed = journey.elsewhere(journey.root / "keyring");
    keyed.environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString((*keyring)->bus_address()));
    {
        auto program = keyed.start();
        if (program && wait_for(*program, "signin-screen"))
            sign_up_as(keyed, *program, "keyring_user", kPassword, false);
    }
    {
        auto program = keyed.start();
        if (program && wait_for_text(*program, "unlock-screen", "Welcome back, keyring_user")) {
            type(*program, kPassword);
            keys(*program, "enter");
            wait_for(*program, "main-shell", std::chrono::seconds(60));
        }
    }
    check(!std::filesystem::exists(keyed.data() / "secure-store.json"),
          "the secrets went to the keyring, not the file store");
}

}  // namespace

int main(int argc, char** argv) {
    JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Run auth(setup.journey, setup.server());
    return setup.run({
        {"sign-up", [&] { auth.sign_up(); }},
        {"unlock-offline", [&] { auth.unlock_offline(); }},
        {"use-a-different-account", [&] { auth.use_a_different_account(); }},
        {"two-factor", [&] { auth.two_factor(); }},
        {"offline-sign-in", [&] { auth.offline_sign_in(); }},
        {"remembered-accounts", [&] { auth.remembered_accounts(); }},
        {"dark", [&] { auth.dark(); }},
        {"desktop-keyring", [&] { auth.desktop_keyring(); }},
    });
}
