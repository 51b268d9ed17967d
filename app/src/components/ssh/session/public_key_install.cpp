/*
 * Checks an install request against the vault's lists, builds the login settings and the remote
 * command, then runs that command once and reads the outcome from its status and output. A host,
 * key or known-host entry that cannot be found ends the attempt as plain error text before any
 * connection. Secrets gathered during preparation either move on with the connection settings or
 * are wiped on the way out.
 */
#include "quorvane/components/ssh/session/public_key_install.hpp"

#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane/components/ssh/session/vault_credentials.hpp"
#include "quorvane_core/companion/text_lines.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/execute.hpp"

namespace quorvane::components::ssh::session {

namespace {

namespace qssh = quorvane_core::ssh;
namespace companion = quorvane_core::companion;

struct PreparedInstall {
    qssh::SessionConfig config;
    std::string command;
};

// Every check that needs no connection, in order; the first failing one ends the install.
quorvane_core::Result<PreparedInstall> prepare_install_public_key_request(const InstallPublicKeyRequest& request) {
    // The result points into the request's own list, so it is good only while the caller's vector
    // is alive and unchanged. The first item with a matching id wins.
    const auto* host = [&]() -> const services::vault::types::VaultItem<SshHost>* {
        for (const auto& item : request.hosts) {
            if (item.id == request.host_id) {
                return &item;
            }
        }
        return nullptr;
    }();
    if (host == nullptr) {
        return quorvane_core::fail("Unknown SSH host");
    }
    auto credentials = resolve_auth_from_items(host->content, request.identities, request.keys);
    if (!credentials) {
        return quorvane_core::fail(credentials.error().message());
    }
    // The login's secrets go with the settings to the connection, which wipes them; a refusal before that wipes them
    // here.
    struct WipeUnlessUsed {
        // Refers to the value inside the Result, so it also covers credentials replaced further
        // down. It has to be declared after that Result, so that its destructor runs first.
        qssh::Credentials& credentials;
        bool used = false;
        ~WipeUnlessUsed() {
            if (!used) {
                qssh::wipe(credentials);
            }
        }
    } wipe_unless_used{*credentials};
    const services::vault::types::VaultItem<SshKey>* key = nullptr;
    for (const auto& item : request.keys) {
        if (item.id == request.key_id) {
            key = &item;
            break;
        }
    }
    if (key == nullptr) {
        return quorvane_core::fail("Unknown SSH key");
    }
    // The script is made now so that a key that is blank or spans several lines is refused before connecting.
    auto command = companion::authorized_keys_install_command(key->content.public_key);
    if (!command) {
        return quorvane_core::fail(command.error().message());
    }

    std::vector<qssh::KnownHost> known_hosts;
    for (const auto& item : request.known_hosts) {
        // Name and port both have to match exactly: an entry saved for port 22 does not count for
        // the same host on port 2222.
        if (item.content.hostname == host->content.hostname && item.content.port == host->content.port) {
            known_hosts.push_back(qssh::KnownHost{item.content.hostname, item.content.key_type,
                                                  item.content.fingerprint, item.content.port});
        }
    }
    if (known_hosts.empty()) {
        return quorvane_core::fail("Save this host's key first by opening an SSH session and trusting the server");
    }

    // A non-empty account password takes precedence, and the passphrase is then ignored. Only
    // emptiness is tested, so a password of spaces is used as typed, whereas a passphrase of
    // spaces counts as none.
    if (request.account_password && !request.account_password->empty()) {
        // The host's own login was refused: the account's password, for this one connection (which wipes it).
        const std::string user = credentials->user();
        // The user name was copied out beforehand, because the old login is wiped and then
        // replaced.
        qssh::wipe(*credentials);
        *credentials = qssh::Credentials{qssh::Credentials::Password{user, *request.account_password}};
    } else if (request.connection_key_passphrase && !quorvane_core::is_blank(*request.connection_key_passphrase)) {
        if (auto* key_credentials = std::get_if<qssh::Credentials::Key>(&credentials->value)) {
            key_credentials->passphrase = *request.connection_key_passphrase;
        }
    }
    // From here the connection settings own the secrets, so the guard stands down.
    wipe_unless_used.used = true;
    return PreparedInstall{
        core_exec_config(host->content.hostname, host->content.port, std::move(*credentials), known_hosts),
        std::move(*command)};
}

}  // namespace

// Goes by the exact opening words, case included, so a changed wording of that error would stop
// the password question.
bool install_login_refused(std::string_view error) { return error.starts_with("authentication failed for "); }

quorvane_core::Result<InstallPublicKeyStatus> install_public_key_on_host(const InstallPublicKeyRequest& request) {
    return install_public_key_on_host(request, kInstallPublicKeyTimeout);
}

quorvane_core::Result<InstallPublicKeyStatus> install_public_key_on_host(const InstallPublicKeyRequest& request,
                                                                         std::chrono::milliseconds limit) {
    auto prepared = prepare_install_public_key_request(request);
    if (!prepared) {
        return quorvane_core::fail(prepared.error().message());
    }
    // One command on a private connection; no terminal, no shell.
    prepared->config.open_shell = false;
    // The deadline is one point in time, taken before the call: with the default 15 s, a login
    // that takes 10 s leaves 5 s for the command.
    auto result = qssh::execute(std::move(prepared->config), qssh::RemoteExecRequest{std::move(prepared->command), {}},
                                std::chrono::steady_clock::now() + limit);
    if (!result) {
        if (qssh::is_timed_out(result.error())) {
            return quorvane_core::failf("Timed out while installing the SSH public key after {}ms", limit.count());
        }
        return quorvane_core::fail(result.error().message());
    }
    const auto output = RemoteExecOutput::from(std::move(*result));
    return companion::read_authorized_keys_install_result(output.status, output.stdout_text, output.stderr_text);
}

}  // namespace quorvane::components::ssh::session
