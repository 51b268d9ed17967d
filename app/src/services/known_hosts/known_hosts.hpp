#pragma once
// The user's own OpenSSH known-hosts file, read for an import into the vault: where it is, how it is read (never
// written), how its lines become known-host entries, and which entries the vault does not hold yet.
//
// Plain lines and hashed host names ("|1|salt|hash", as `ssh-keygen -H` and Debian's default write them) are imported;
// a hashed name is kept as it stands, with port 0 (the port is inside the hash), and the session's host-key check
// matches it against the host it connects to. Comments and marker lines ("@cert-authority", "@revoked") are skipped.
// The keys of "@revoked" lines are still collected, and no entry carrying such a key is offered: importing a revoked
// key as trusted would undo the revocation.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvane/services/vault/item_store.hpp"
#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::known_hosts {

using services::vault::types::SshKnownHost;

// The file as messages name it: under the home directory, written "~" as a shell writes it.
inline constexpr std::string_view kDefaultPathLabel = "~/.ssh/known_hosts";
// A larger file is refused rather than read into memory on the UI thread.
inline constexpr std::uintmax_t kMaxKnownHostsFileSize = 16u * 1024 * 1024;

// The home directory joined with ".ssh" and "known_hosts". The home directory is $HOME when it is an absolute path,
// else the account's entry in the password database; without either the error is
// "Failed to resolve the local home directory".
quorvane_core::Result<std::filesystem::path> local_known_hosts_path();

// The file as messages name it, the same whether or not the home directory resolves: "~/.ssh/known_hosts", the way
// its user knows it, rather than the home directory's full path.
std::string known_hosts_path_label();

// A host pattern of the file read as a host name and a port (22 unless the pattern names another): "[host]:port",
// "host:port" (one colon, digits after it), anything else whole. The host name may come out empty (":22", "[]:22");
// such a pattern gives no entry.
struct HostPattern {
    std::string hostname;
    std::uint16_t port = 22;

    bool operator==(const HostPattern&) const = default;
};
HostPattern parse_host_pattern(std::string_view pattern);

// What a known-hosts text holds for the import.
struct ParsedKnownHosts {
    // In file order, the entries of one line in the order of its host patterns; equal lines give equal entries.
    std::vector<SshKnownHost> entries;
    // The entries left out because an "@revoked" line revokes their key.
    std::size_t revoked = 0;
    // How many of `entries` have a hashed name.
    std::size_t hashed = 0;
};

// Whether a stored host name is a hashed one ("|1|...").
bool is_hashed_host_name(std::string_view hostname);
// "{hostname}:{port}", or the hashed name alone (its port is inside the hash).
std::string known_host_title(const SshKnownHost& entry);

// Reads the text of a known-hosts file. Never fails: a line it cannot use (too few fields, a key that is not strict
// base64, only empty host names) is skipped. The key type is kept as written; the fingerprint is "SHA256:" and the
// unpadded base64 of the SHA-256 digest of the decoded key. A byte-order mark at the start is dropped, a CR before a
// LF belongs to the line ending, and lines are trimmed of Unicode white space and split into fields at runs of it.
ParsedKnownHosts parse_known_hosts(std::string_view text);

// The whole file as UTF-8 text. Opened without blocking and refused unless it is a regular file (a FIFO or a device
// at that path would hang the caller) of at most kMaxKnownHostsFileSize bytes. Every failure, of whatever kind, is
// the error "Failed to read {label}" (the cause is kept in the error's chain).
quorvane_core::Result<std::string> read_known_hosts_file(const std::filesystem::path& path, std::string_view label);

// The entries the vault does not hold yet, in their order. An entry is held when a stored item has its host name,
// port and fingerprint and a key type naming the same kind of key ("ssh-rsa", "rsa-sha2-256" and "rsa-sha2-512" are
// one, as the session's host-key check has it). Only `stored` counts: the entries are not compared with each other.
std::vector<SshKnownHost> new_known_hosts(const std::vector<SshKnownHost>& entries,
                                          const std::vector<services::vault::VaultItem<SshKnownHost>>& stored);

// What "Import Local" comes to before any dialog: one of the notices below, or the entries to review.
struct ImportFailed {
    std::string message;  // "Failed to read {label}" or "Failed to resolve the local home directory"
};
struct NothingToImport {
    std::string label;  // the file's path label
};
struct NothingNewToImport {};
struct ImportReview {
    std::vector<SshKnownHost> entries;  // never empty
    std::size_t revoked = 0;            // entries withheld because their key is revoked
    std::size_t hashed = 0;             // entries with a hashed name among `entries`
};
using ImportOutcome = std::variant<ImportFailed, NothingToImport, NothingNewToImport, ImportReview>;

// Locates, reads and parses the user's file and drops what `stored` already holds.
ImportOutcome prepare_local_known_hosts_import(const std::vector<services::vault::VaultItem<SshKnownHost>>& stored);

// The notice texts of the outcomes that end the import.
inline constexpr std::string_view kImportFailedTitle = "Known hosts import failed";
inline constexpr std::string_view kNothingToImportTitle = "Nothing to import";
inline constexpr std::string_view kNothingNewTitle = "Nothing new to import";
inline constexpr std::string_view kNothingNewText = "All local known hosts already exist in your vault.";
// "No parsable entries found in {label}."
std::string nothing_to_import_text(std::string_view label);

}  // namespace quorvane::services::known_hosts
