/*
 * Finds the entries of the user's OpenSSH known_hosts file that the vault does not hold yet and
 * returns them for review; neither the file nor the vault is changed.
 * prepare_local_known_hosts_import runs the steps in order: find the path, read the file under a
 * size cap, parse it, compare the entries with the stored ones. A step that fails or leaves no
 * entries ends the run with its own outcome. An unreadable file fails as a whole, while an
 * unusable line is skipped.
 */
#include "quorvane/services/known_hosts/known_hosts.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quorvane_core/keys/public_key.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/known_hosts.hpp"

namespace quorvane::services::known_hosts {

using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;
using services::vault::VaultItem;

namespace {

constexpr std::string_view kHomeUnresolved = "Failed to resolve the local home directory";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint16_t kDefaultPort = 22;

// HOME wins when it is an absolute path, else the home directory that the user database has for
// the real user id. An empty path means neither gave one; local_known_hosts_path turns it into an
// error.
std::filesystem::path home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::filesystem::path path(home);
        if (path.is_absolute()) return path;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit, hence the fallback size. The strings of
    // `entry` lie in this buffer, so it must live until the path is built.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        std::filesystem::path path(found->pw_dir);
        if (path.is_absolute()) return path;
    }
    return {};
}

// An unsigned decimal port with an optional leading "+"; none when empty, not all digits after the sign, or above
// 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked at each digit, so `value` is at most 65535 before a step and 655359 after it,
        // and cannot overflow however long the text is. "65536" fails at its last digit: 6553 * 10
        // + 6.
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool all_ascii_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Standard base64 whose "=" padding may be left out: a text without any "=" is completed to whole groups before
// the strict decoder sees it, so a partly padded text, a stray "=" and non-zero trailing bits are still refused.
std::optional<std::vector<std::uint8_t>> decode_key(std::string_view text) {
    // Declared outside the block because `text` may view it until the decoder has run.
    std::string padded;
    if (text.find('=') == std::string_view::npos && text.size() % 4 != 0) {
        // One character over a multiple of four carries six bits, too few for a byte, so no
        // padding completes it; a text of six characters gets "==" and makes eight.
        if (text.size() % 4 == 1) return std::nullopt;
        padded.assign(text);
        padded.append(4 - text.size() % 4, '=');
        text = padded;
    }
    auto bytes = quorvane_core::base64_decode(text);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

// The lines of the text: split at LF, a CR before the LF dropped; the last line needs no LF.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The NUL bytes keep the parts apart: without them host "h1" with port 22 and host "h" with port
// 122 would both begin "h122".
std::string join_key(std::string_view hostname, std::uint16_t port, std::string_view fingerprint) {
    std::string key;
    key.reserve(hostname.size() + fingerprint.size() + 8);
    key.append(hostname);
    key.push_back('\0');
    key.append(std::to_string(port));
    key.push_back('\0');
    key.append(fingerprint);
    return key;
}

Error read_error(std::string_view label, std::string cause) {
    return Error(std::move(cause)).context("Failed to read " + std::string(label));
}

}  // namespace

Result<std::filesystem::path> local_known_hosts_path() {
    auto home = home_directory();
    if (home.empty()) return fail(std::string(kHomeUnresolved));
    return home / ".ssh" / "known_hosts";
}

std::string known_hosts_path_label() {
    // The file is always the home directory's .ssh/known_hosts: named from the home, it reads the same for every user.
    return std::string(kDefaultPathLabel);
}

// OpenSSH writes a hashed host as "|1|salt|hash". The name cannot be read back from it, so the
// whole text stands as the host name.
bool is_hashed_host_name(std::string_view hostname) { return hostname.starts_with("|1|"); }

std::string known_host_title(const SshKnownHost& entry) {
    if (is_hashed_host_name(entry.hostname)) return entry.hostname;
    return entry.hostname + ":" + std::to_string(entry.port);
}

HostPattern parse_host_pattern(std::string_view pattern) {
    if (pattern.starts_with('[')) {
        const std::string_view rest = pattern.substr(1);
        const auto close = rest.find("]:");
        if (close == std::string_view::npos) return {std::string(pattern), kDefaultPort};
        return {std::string(rest.substr(0, close)), read_port(rest.substr(close + 2)).value_or(kDefaultPort)};
    }
    const auto colon = pattern.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view before = pattern.substr(0, colon);
        const std::string_view after = pattern.substr(colon + 1);
        // More than one colon means a bare IPv6 address, not a port: for "::1" `before` is ":", so
        // the text stays whole.
        if (!after.empty() && all_ascii_digits(after) && before.find(':') == std::string_view::npos) {
            return {std::string(before), read_port(after).value_or(kDefaultPort)};
        }
    }
    return {std::string(pattern), kDefaultPort};
}

ParsedKnownHosts parse_known_hosts(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    ParsedKnownHosts parsed;
    // An @revoked line may stand below the entries it concerns, so the fingerprints are gathered
    // here and applied after the last line.
    std::unordered_set<std::string> revoked;
    for_each_line(text, [&](std::string_view line) {
        // A line that is not UTF-8 could not be stored as text; it is skipped like any other unusable line.
        if (!quorvane_core::is_valid_utf8(line)) return;
        line = quorvane_core::trim(line);
        if (line.empty() || line.front() == '#') return;
        const auto fields = quorvane_core::split_at_white_space(line);
        // A marker line never becomes an entry. For @revoked the fields are marker, hosts, key
        // type and key; the hosts are not read, so the key is dropped for every host. Other
        // markers, such as @cert-authority, are skipped.
        if (line.front() == '@') {
            if (fields.size() >= 4 && fields[0] == "@revoked") {
                if (auto blob = decode_key(fields[3])) revoked.insert(quorvane_core::keys::sha256_fingerprint(*blob));
            }
            return;
        }
        if (fields.size() < 3) return;
        const auto blob = decode_key(fields[2]);
        if (!blob) return;
        const std::string fingerprint = quorvane_core::keys::sha256_fingerprint(*blob);
        std::string_view hosts = fields[0];
        if (is_hashed_host_name(hosts)) {
            // One hashed name per line: its text has no commas and no port of its own.
            if (hosts.find(',') != std::string_view::npos) return;
            // Port 0 stands for a port that cannot be told from the hash; known_host_title leaves
            // it out.
            parsed.entries.push_back(SshKnownHost{std::string(hosts), 0, std::string(fields[1]), fingerprint});
            return;
        }
        // Each pattern of the comma list becomes an entry with the same key: "[a]:2222,b" gives a
        // with 2222 and b with 22. An empty pattern, as in "a,,b", is passed over.
        while (true) {
            const auto comma = hosts.find(',');
            auto pattern = parse_host_pattern(quorvane_core::trim(hosts.substr(0, comma)));
            if (!pattern.hostname.empty()) {
                parsed.entries.push_back(
                    SshKnownHost{std::move(pattern.hostname), pattern.port, std::string(fields[1]), fingerprint});
            }
            if (comma == std::string_view::npos) break;
            hosts.remove_prefix(comma + 1);
        }
    });
    if (!revoked.empty()) {
        const auto before = parsed.entries.size();
        std::erase_if(parsed.entries, [&](const SshKnownHost& entry) { return revoked.contains(entry.fingerprint); });
        // Counts entries, not @revoked lines: one revoked key listed for "a,b" counts as 2.
        parsed.revoked = before - parsed.entries.size();
    }
    parsed.hashed = static_cast<std::size_t>(std::count_if(
        parsed.entries.begin(), parsed.entries.end(), [](const auto& e) { return is_hashed_host_name(e.hostname); }));
    return parsed;
}

Result<std::string> read_known_hosts_file(const std::filesystem::path& path, std::string_view label) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one; the type check below then refuses both.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(read_error(label, std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &status) != 0) return fail(read_error(label, std::strerror(errno)));
    if (!S_ISREG(status.st_mode)) return fail(read_error(label, "not a regular file"));
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxKnownHostsFileSize) {
        return fail(read_error(label, "larger than 16 MiB"));
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(read_error(label, std::strerror(errno)));
        }
        // The file may grow while it is read; the cap holds for what is read, not only for what fstat saw.
        if (text.size() + static_cast<std::size_t>(got) > kMaxKnownHostsFileSize) {
            return fail(read_error(label, "larger than 16 MiB"));
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // One invalid byte refuses the whole file, where parse_known_hosts on its own skips just the
    // line.
    if (!quorvane_core::is_valid_utf8(text)) return fail(read_error(label, "not UTF-8 text"));
    return text;
}

std::vector<SshKnownHost> new_known_hosts(const std::vector<SshKnownHost>& entries,
                                          const std::vector<VaultItem<SshKnownHost>>& stored) {
    // Host, port and fingerprint select the stored key types an entry is compared with.
    std::unordered_map<std::string, std::vector<std::string_view>> held;
    // Key types stay out of the joined key because same_key_type, not equal text, decides whether
    // two match. A known host with a changed key has another fingerprint, so it comes out as new.
    held.reserve(stored.size());
    for (const auto& item : stored) {
        // A reference, not a copy: `held` keeps views of the key types inside `stored`.
        const auto& host = item.content;
        held[join_key(host.hostname, host.port, host.fingerprint)].push_back(host.key_type);
    }
    std::vector<SshKnownHost> fresh;
    for (const auto& entry : entries) {
        const auto found = held.find(join_key(entry.hostname, entry.port, entry.fingerprint));
        bool is_held = false;
        if (found != held.end()) {
            for (const auto key_type : found->second) {
                if (quorvane_core::ssh::same_key_type(key_type, entry.key_type)) {
                    is_held = true;
                    break;
                }
            }
        }
        if (!is_held) fresh.push_back(entry);
    }
    return fresh;
}

ImportOutcome prepare_local_known_hosts_import(const std::vector<VaultItem<SshKnownHost>>& stored) {
    const std::string label = known_hosts_path_label();
    auto path = local_known_hosts_path();
    if (!path) return ImportFailed{path.error().message()};
    auto text = read_known_hosts_file(*path, label);
    // A missing file ends here too, since it cannot be opened.
    if (!text) return ImportFailed{text.error().message()};
    auto parsed = parse_known_hosts(*text);
    // Also the outcome when every entry was revoked.
    if (parsed.entries.empty()) return NothingToImport{label};
    auto fresh = new_known_hosts(parsed.entries, stored);
    if (fresh.empty()) return NothingNewToImport{};
    // parsed.hashed also counts entries that are already stored, so the new ones are counted
    // again; parsed.revoked stays the figure for the whole file.
    const auto hashed = static_cast<std::size_t>(
        std::count_if(fresh.begin(), fresh.end(), [](const auto& e) { return is_hashed_host_name(e.hostname); }));
    return ImportReview{std::move(fresh), parsed.revoked, hashed};
}

std::string nothing_to_import_text(std::string_view label) {
    return "No parsable entries found in " + std::string(label) + ".";
}

}  // namespace quorvane::services::known_hosts
