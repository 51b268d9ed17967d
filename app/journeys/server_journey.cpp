// A server the user chose, end to end: a second account server beside the journey's own, serving HTTPS with a
// certificate of a private CA (made with openssl here), which no system store knows. The real `quorvane` (a
// development build) under Xvfb signs up against it through the "Advanced" disclosure with that CA's file, adds a
// host, and a second device (a program in a home of its own) signs in to the same server the same way, finds the
// host, and sees the next one the first device adds arrive over its event stream. The forms are filled and their
// buttons pressed as a user does: real X key presses and clicks (XTest). Then the same on three machines: network
// namespaces on one segment (the testing library's `NamespaceNetwork`), the server on one, a device on each of the
// others, the server known by its address there, its certificate naming that address; and once more with the
// server's accounts in PostgreSQL (the testing library's private cluster). Scenes: sign-up, add-host, second-device,
// two-machines, postgresql.
//
//     quorvane_server_journey PATH/TO/quorvane REFERENCE_DIR [--scene NAME | --list-scenes]
//
// Exits 0 when every check holds.

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "journey_support.hpp"
#include "quorvane_testing/namespace_network.hpp"
#include "quorvane_testing/postgres_fixture.hpp"
#include "quorvane_testing/private_ca.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace {

using namespace quorvane_journeys;

constexpr const char* kUser = "selfhosted_sam";
constexpr const char* kPassword = "correct horse battery";

// The middle of an element's box as the tree gives it.
std::pair<float, float> middle_of(const json& element) {
    const json& b = element["bounds"];
    return {b[0].get<float>() + b[2].get<float>() / 2, b[1].get<float>() + b[3].get<float>() / 2};
}

// A real left click in the middle of the element `id` as drawn once the program is idle; false (and a failed check)
// when it is not drawn.
bool real_click(AutomatedProgram& program, const XInput& input, const std::string& id) {
    wait_idle(program, "the screen settles before a click on " + id);
    const auto element = program.element(id);
    check(element.has_value(), id + " is drawn for a click");
    if (!element) return false;
    const auto [x, y] = middle_of(*element);
    return input.click(x, y);
}

// A real click into the `index`-th input drawn under `parent`, then `text` typed key by key once the click has been
// taken; the field is then read back through the input method's query (a password field's text is not).
bool real_fill(AutomatedProgram& program, const XInput& input, const std::string& parent, std::size_t index,
               const std::string& text, bool masked = false) {
    wait_idle(program, "the form settles before its input " + std::to_string(index));
    const auto field = input_in(elements(program), parent, index);
    check(field.has_value(), "input " + std::to_string(index) + " of " + parent + " is drawn");
    if (!field) return false;
    const auto [x, y] = middle_of(*field);
    if (!input.click(x, y)) return false;
    wait_idle(program, "the click on input " + std::to_string(index) + " of " + parent + " is taken");
    if (!input.type(text)) return false;
    if (masked) return wait_idle(program, "the typed password is taken");
    std::string seen;
    return poll_until(
        "input " + std::to_string(index) + " of " + parent + " holds what was typed",
        [&] {
            const json reply = program.ask({{"cmd", "input-method-query"}});
            seen = reply["surrounding_text"].is_string() ? reply["surrounding_text"].get<std::string>() : "";
            return seen == text;
        },
        std::chrono::seconds(10), [&] { return " (it holds \"" + seen + "\")"; });
}

// The second server and what a client needs to trust it.
struct PrivateServer {
    std::unique_ptr<quorvane_testing::TempDir> dir;
    quorvane_testing::PrivateCa ca;
    std::unique_ptr<quorvane_testing::AccountServer> server;
    std::string address;  // "https://127.0.0.1:PORT", as the user types it
};

// Opens "Advanced" on the sign-in or sign-up screen `screen` ("signin" or "signup") with a real click and fills its
// "Server" and "CA file" inputs, the `first`-th and the next one under the screen.
bool choose_server(AutomatedProgram& program, const XInput& input, const std::string& screen, std::size_t first,
                   const PrivateServer& server) {
    if (!real_click(program, input, screen + "-advanced")) return false;
    if (!wait_until(program, "\"Advanced\" shows the server's fields", [&](const std::vector<json>& all) {
            return input_in(all, screen + "-screen", first + 1).has_value();
        }))
        return false;
    return real_fill(program, input, screen + "-screen", first, server.address) &&
           real_fill(program, input, screen + "-screen", first + 1, server.ca.ca_certificate.string());
}

// A host named `name` at `address` made in the host dialog with real clicks and keys.
bool add_host(AutomatedProgram& program, const XInput& input, const std::string& name, const std::string& address) {
    if (!real_click(program, input, "create-host") || !wait_for(program, "host-dialog")) return false;
    // Name, address, (port,) username.
    if (!real_fill(program, input, kDialogBody, 0, name) || !real_fill(program, input, kDialogBody, 1, address) ||
        !real_fill(program, input, kDialogBody, 3, "deploy"))
        return false;
    if (!real_click(program, input, "host-save")) return false;
    return wait_gone(program, "host-dialog") && wait_for_card(program, name);
}

// A second server over https with a private CA whose certificate names `host` (loopback unless given), started under
// `run_under` when given (a machine of its own).
std::unique_ptr<PrivateServer> start_private_server(const std::vector<std::string>& extra_arguments,
                                                    const std::string& host = "127.0.0.1",
                                                    const std::vector<std::string>& run_under = {}) {
    auto made = std::make_unique<PrivateServer>();
    auto dir = quorvane_testing::TempDir::create("quorvane-private-server-");
    check(dir.has_value(), "a directory for the private CA");
    if (!dir) return nullptr;
    made->dir = std::make_unique<quorvane_testing::TempDir>(std::move(*dir));
    auto ca = quorvane_testing::make_private_ca(made->dir->path(), {host});
    check(ca.has_value(), "openssl makes the private CA: " + (ca ? std::string() : ca.error().chain_text()));
    if (!ca) return nullptr;
    made->ca = *ca;
    quorvane_testing::AccountServerOptions options;
    options.tls = {ca->server_certificate, ca->server_key, ca->ca_certificate};
    options.host = host;
    options.command_prefix = run_under;
    options.extra_arguments = extra_arguments;
    auto server = quorvane_testing::AccountServer::start(options);
    check(server.has_value(),
          "the second server starts over https: " + (server ? std::string() : server.error().chain_text()));
    if (!server) return nullptr;
    made->server = std::move(*server);
    cheap_key_stretching(*made->server);
    made->address = "https://" + host + ":" + std::to_string(made->server->port());
    return made;
}

// From a first start in `journey`'s home: the sign-up screen through "Create one", its fields and "Advanced" filled
// with real keys and clicks, and the account made on `server`; with `picture`, the screen with "Advanced" open (its
// fields empty: what an empty field stands for is in the picture) is compared first. The program, on the Hosts page,
// or none (and a failed check).
std::unique_ptr<AutomatedProgram> sign_up_on(Journey& journey, const PrivateServer& server, bool picture) {
    auto started = journey.start();
    if (!started || !wait_for(*started, "signin-screen")) return nullptr;
    AutomatedProgram& program = *started;
    const XInput input(program.display());
    if (!click_text(program, "Create one") || !wait_for(program, "signup-screen")) return nullptr;
    const std::string values[] = {kUser, std::string(kUser) + "@example.test", kPassword, kPassword};
    for (std::size_t field = 0; field < 4; ++field) {
        if (!real_fill(program, input, "signup-screen", field, values[field], field >= 2)) return nullptr;
    }
    if (picture) {
        real_click(program, input, "signup-advanced");
        wait_until(program, "\"Advanced\" shows the server's fields",
                   [](const std::vector<json>& all) { return input_in(all, "signup-screen", 5).has_value(); });
        journey.picture(program, "signup-advanced-" + journey.theme);
        real_click(program, input, "signup-advanced");
        wait_until(program, "\"Advanced\" closes",
                   [](const std::vector<json>& all) { return !input_in(all, "signup-screen", 4).has_value(); });
    }
    if (!choose_server(program, input, "signup", 4, server)) return nullptr;
    if (!real_click(program, input, "signup-submit")) return nullptr;
    if (!wait_for(program, "main-shell", std::chrono::seconds(90)) || !wait_for(program, "hosts-page")) return nullptr;
    return started;
}

// A first start in `journey`'s home signed in to the account on `server` the same way. The program, on the Hosts
// page, or none (and a failed check).
std::unique_ptr<AutomatedProgram> sign_in_on(Journey& journey, const PrivateServer& server) {
    auto started = journey.start();
    if (!started || !wait_for(*started, "signin-screen")) return nullptr;
    AutomatedProgram& program = *started;
    const XInput input(program.display());
    if (!real_fill(program, input, "signin-screen", 0, kUser) ||
        !real_fill(program, input, "signin-screen", 1, kPassword, true) ||
        !choose_server(program, input, "signin", 2, server))
        return nullptr;
    input.key("Return");
    if (!wait_for(program, "main-shell", std::chrono::seconds(90)) || !wait_for(program, "hosts-page")) return nullptr;
    return started;
}

// The second device signs in and finds the host "web" the first added; while both run, the host "db" added on the
// first arrives on the second by itself (the event stream over TLS, trusted through the CA file).
void second_device_follows(AutomatedProgram& first, Journey& second_home, const PrivateServer& server) {
    auto second = sign_in_on(second_home, server);
    if (!second) return;
    check(wait_for_card(*second, "web"), "the host added on the first device is on the second");
    if (!add_host(first, XInput(first.display()), "db", "10.0.0.6")) return;
    check(wait_for_card(*second, "db"), "the next host arrives on the second device while it runs");
}

}  // namespace

int main(int argc, char** argv) {
    quorvane_journeys::JourneyMain setup(argc, argv);
    if (setup.failed()) return *setup.failed();
    Journey& journey = setup.journey;
    Stage stage;
    std::unique_ptr<PrivateServer> second_server;

    const auto server_started = [&] {
        if (!second_server) second_server = start_private_server({});
        return second_server != nullptr;
    };
    const auto signed_up = [&](bool picture) {
        if (!server_started()) return false;
        stage.program = sign_up_on(journey, *second_server, picture);
        return stage.program != nullptr;
    };
    const auto host_added = [&] {
        return signed_up(false) && add_host(*stage, XInput(stage->display()), "web", "10.0.0.5");
    };

    return setup.run({
        {"sign-up",
         [&] {
             if (!stage.from("first start", [&] { return true; })) return;
             if (!signed_up(true)) return;
             // The account is the second server's, not the journey's own.
             auto listed = second_server->server->test_hook("GET", "test/requests");
             check(listed.has_value() && listed->dump().find("/auth/register/finish") != std::string::npos,
                   "the sign-up went to the server named under \"Advanced\"");
             stage.leave("signed up on the second server");
         }},
        {"add-host",
         [&] {
             if (!stage.from("signed up on the second server", [&] { return signed_up(false); })) return;
             if (!add_host(*stage, XInput(stage->display()), "web", "10.0.0.5")) return;
             // The server holds the host, sealed: the account's vault there has an item.
             auto vault = account_vault(journey.data(), kUser, kPassword);
             check(vault.has_value(), "the account's vault is read from the program's database");
             if (vault) {
                 poll_until("the host reaches the second server", [&] {
                     auto items = second_server->server->test_hook("GET", "test/vaults/" + vault->vault_id);
                     return items && !(*items)["items"].empty();
                 });
             }
             stage.leave("a host added on the second server");
         }},
        {"second-device",
         [&] {
             if (!stage.from("a host added on the second server", host_added)) return;
             Journey second = journey.elsewhere(journey.root / "second-device");
             second_device_follows(*stage, second, *second_server);
             stage.leave("two devices on the second server");
         }},
        {"two-machines",
         [&] {
             // Three machines on one segment: the server on one, a device on each of the others. Nothing of the
             // journey's loopback reaches them; the server is known by its address on the segment only.
             if (!stage.from("no program", [&] { return true; })) return;
             auto network = quorvane_testing::NamespaceNetwork::create({"server", "alice", "bob"});
             check(network.has_value(),
                   "network namespaces are made: " + (network ? std::string() : network.error().chain_text()));
             if (!network) return;
             auto server = start_private_server({}, (*network)->address("server"), (*network)->run_on("server"));
             if (!server) return;
             Journey alice = journey.elsewhere(journey.root / "alice");
             alice.run_under = (*network)->run_on("alice");
             Journey bob = journey.elsewhere(journey.root / "bob");
             bob.run_under = (*network)->run_on("bob");
             auto first = sign_up_on(alice, *server, false);
             if (!first || !add_host(*first, XInput(first->display()), "web", "10.0.0.5")) return;
             second_device_follows(*first, bob, *server);
             // The programs and the server end before their machines go.
             first.reset();
             server.reset();
             stage.leave("no program");
         }},
        {"postgresql",
         [&] {
             // The same story with the server's accounts in PostgreSQL (a private cluster) instead of SQLite.
             if (!stage.from("no program", [&] { return true; })) return;
             auto cluster = quorvane_testing::PostgresCluster::start();
             check(cluster.has_value(),
                   "a PostgreSQL cluster starts: " + (cluster ? std::string() : cluster.error().chain_text()));
             if (!cluster) return;
             auto database = (*cluster)->create_database("quorvane_journey");
             check(database.has_value(), "the server's database is made");
             if (!database) return;
             auto server = start_private_server({"--database", *database});
             if (!server) return;
             Journey first_home = journey.elsewhere(journey.root / "postgresql-first");
             Journey second_home = journey.elsewhere(journey.root / "postgresql-second");
             auto first = sign_up_on(first_home, *server, false);
             if (!first || !add_host(*first, XInput(first->display()), "web", "10.0.0.5")) return;
             second_device_follows(*first, second_home, *server);
             const auto in_database = [&](const std::string& sql) {
                 auto answer = (*cluster)->query("quorvane_journey", sql);
                 return answer ? *answer : "(" + answer.error().chain_text() + ")";
             };
             check(in_database("SELECT username FROM accounts") == std::string(kUser) + "\n",
                   "the account is a row of the PostgreSQL database");
             check(in_database("SELECT count(*) FROM items") == "2\n",
                   "both hosts are rows of the PostgreSQL database: " + in_database("SELECT count(*) FROM items"));
             first.reset();
             server.reset();
             stage.leave("no program");
         }},
    });
}
