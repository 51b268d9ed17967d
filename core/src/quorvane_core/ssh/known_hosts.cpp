/*
 * Decides whether a server's host key is accepted. A key from the library is reduced to a type
 * name and a SHA-256 fingerprint, then compared with the stored entries by host, key type and
 * digest, in that order. A match is accepted at once; otherwise, if prompting is allowed, a prompt
 * event goes out and the calling thread blocks on the command queue until a decision arrives or
 * the queue gives up. The handler also remembers whether the key was verified, which is stricter
 * than accepted.
 */
#include "quorvane_core/ssh/known_hosts.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane_core::ssh {

namespace {

constexpr std::string_view kKnownHostsLogTarget = "quorvane_core::ssh::known_hosts";
constexpr std::string_view kSha256Prefix = "SHA256:";

std::string_view without_prefix(std::string_view fingerprint) {
    if (fingerprint.starts_with(kSha256Prefix)) {
        fingerprint.remove_prefix(kSha256Prefix.size());
    }
    return fingerprint;
}

// "SHA256:abc" and "abc" compare equal. Only the prefix is evened out: a stored digest must have
// no "=" padding, because host_key_fingerprint strips it.
bool same_fingerprint(std::string_view a, std::string_view b) { return without_prefix(a) == without_prefix(b); }

bool is_rsa_name(std::string_view name) {
    return name == "ssh-rsa" || name == "rsa-sha2-256" || name == "rsa-sha2-512";
}

constexpr std::string_view kHashedNamePrefix = "|1|";

// A hashed name is "|1|" + base64(salt) + "|" + base64(HMAC-SHA1(salt, name)).
bool hashed_name_matches(std::string_view hashed, std::string_view name) {
    // The caller must have checked the prefix already; removing more characters than the view
    // holds is undefined.
    hashed.remove_prefix(kHashedNamePrefix.size());
    const auto bar = hashed.find('|');
    if (bar == std::string_view::npos) return false;
    const auto salt = base64_decode(hashed.substr(0, bar));
    const auto digest = base64_decode(hashed.substr(bar + 1));
    // 20 bytes is the length of a SHA-1 digest, so a stored hash of another size cannot match.
    if (!salt || !digest || digest->size() != 20) return false;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
             reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac.data(), &length) == nullptr) {
        return false;
    }
    // The lengths are compared first so that CRYPTO_memcmp, whose running time does not depend on
    // where the bytes differ, stays within both buffers.
    return length == digest->size() && CRYPTO_memcmp(mac.data(), digest->data(), length) == 0;
}

}  // namespace

bool known_host_names(const KnownHost& entry, std::string_view host, std::uint16_t port) {
    if (entry.host.starts_with(kHashedNamePrefix)) {
        // The name is built from the port asked for, not from entry.port: port 22 gives
        // "example.org", port 2222 gives "[example.org]:2222".
        const std::string name = port == 22 ? std::string(host) : "[" + std::string(host) + "]:" + std::to_string(port);
        return hashed_name_matches(entry.host, name);
    }
    return entry.host == host && entry.port == port;
}

bool same_key_type(std::string_view a, std::string_view b) { return a == b || (is_rsa_name(a) && is_rsa_name(b)); }

// One equal digest wins wherever it stands in the list: with stored keys A and B of one type and B
// presented, A only sets same_type_seen and B returns Trusted. Changed is therefore known only
// after the whole list. A host stored only with other key types gives Unknown.
HostKeyMatch match_known_host(const std::vector<KnownHost>& known_hosts, const PresentedHostKey& presented) {
    bool same_type_seen = false;
    for (const auto& entry : known_hosts) {
        if (!known_host_names(entry, presented.host, presented.port)) {
            continue;
        }
        if (!same_key_type(entry.key_type, presented.key_type)) {
            continue;
        }
        if (same_fingerprint(entry.fingerprint, presented.fingerprint)) {
            return HostKeyMatch::Trusted;
        }
        same_type_seen = true;
    }
    return same_type_seen ? HostKeyMatch::Changed : HostKeyMatch::Unknown;
}

Result<std::string> host_key_fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK || hash == nullptr) {
        return fail("could not fingerprint the server key");
    }
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // terminating NUL: 32 digest bytes need 4 * 11 + 1 = 45.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), hash, static_cast<int>(length));
    ssh_clean_pubkey_hash(&hash);
    // The returned count leaves out the NUL, so 44 characters remain, and dropping the single "="
    // below leaves 43.
    encoded.resize(static_cast<std::size_t>(written));
    while (!encoded.empty() && encoded.back() == '=') {
        encoded.pop_back();
    }
    return std::string(kSha256Prefix) + encoded;
}

std::string host_key_type_name(ssh_key key) {
    // libssh 0.10 does not tell which RSA signature algorithm the key exchange settled on, so an RSA key is named by
    // its key type; matching treats the three RSA names as one.
    const char* name = ssh_key_type_to_char(ssh_key_type(key));
    // The library returns null for a type it cannot name, and a std::string must not be built from
    // null.
    return name != nullptr ? name : "unknown";
}

// A key that cannot be fingerprinted is refused without a prompt, since there would be nothing to
// compare or show.
bool ClientHandler::check_server_key(ssh_key key) {
    auto fingerprint = host_key_fingerprint(key);
    if (!fingerprint) {
        log_debug(kKnownHostsLogTarget, "{}", fingerprint.error().message());
        return false;
    }
    return check_presented(host_key_type_name(key), *fingerprint);
}

bool ClientHandler::check_presented(const std::string& key_type, const std::string& fingerprint) {
    PresentedHostKey presented{host_, key_type, fingerprint, std::nullopt, port_};
    HostKeyMatch match = match_known_host(known_hosts_, presented);
    if (match == HostKeyMatch::Trusted) {
        verified_ = true;
        return true;
    }
    // Without a way to ask, unknown and changed keys are both refused.
    if (!prompt_allowed_ || commands_ == nullptr) {
        return false;
    }
    // Finds the first stored fingerprint that conflicts, to be shown beside the new one; for an
    // unknown key the field stays empty.
    if (match == HostKeyMatch::Changed) {
        for (const auto& entry : known_hosts_) {
            if (known_host_names(entry, host_, port_) && same_key_type(entry.key_type, key_type) &&
                !same_fingerprint(entry.fingerprint, fingerprint)) {
                presented.stored_fingerprint = entry.fingerprint;
                break;
            }
        }
    }
    events_.send(SessionEvent{SessionEvent::HostKeyPrompt{presented.host, presented.key_type, presented.fingerprint,
                                                          presented.stored_fingerprint, presented.port}});
    // Anything but a decision sent while the prompt is open is dropped (resizes are kept for the pty); `Close` or a
    // closed queue refuses.
    while (auto answer = commands_->wait_for_answer()) {
        if (auto* decision = std::get_if<Command::HostKeyDecision>(&answer->value)) {
            // A key accepted and saved is one the user checked; one accepted once only is let in this time.
            verified_ = decision->decision == kHostKeyAcceptAndSave;
            return host_key_decision_accepts(decision->decision);
        }
    }
    return false;
}

}  // namespace quorvane_core::ssh
