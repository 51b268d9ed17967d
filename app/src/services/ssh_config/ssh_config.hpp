#pragma once
// The user's OpenSSH client configuration (~/.ssh/config and what it includes), read for an import into the vault
// by a reader of our own: each concrete `Host` alias with what OpenSSH would resolve it to, the pattern and `Match`
// blocks with the aliases they apply to, and every line the vault cannot hold, so that nothing is dropped silently.
//
// Resolution follows ssh_config(5): lines are read in order, the first value of a keyword wins (IdentityFile and the
// forwarding keywords add up), a `Host` line's patterns match the alias (`*` and `?` wildcards, `!` negation, case
// ignored), an `Include` (globs, relative to ~/.ssh) is read in place and a `Host` or `Match` line inside it ends at
// its file's end. `Match` criteria that can be judged without running anything are: all, host, originalhost, user,
// localuser, final (true: there is no canonicalisation pass) and canonical (false); a block with `exec`,
// `localnetwork` or `tagged` is not applied and is listed as such. The files are only read, never run or written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::ssh_config {

// The file as messages name it.
inline constexpr std::string_view kDefaultConfigLabel = "~/.ssh/config";
// Includes nest at most this deep, as OpenSSH allows.
inline constexpr int kMaxIncludeDepth = 16;
// A larger file is refused.
inline constexpr std::uintmax_t kMaxConfigFileSize = 4u * 1024 * 1024;

// A line of a file: the file as the user knows it ("~/.ssh/config", "~/.ssh/config.d/work"), its number from 1 and
// its text trimmed.
struct SourceLine {
    std::string file;
    std::size_t number = 0;
    std::string text;

    bool operator==(const SourceLine&) const = default;
};

// One hop of a ProxyJump list: "[user@]host[:port]" or "ssh://[user@]host[:port]".
struct JumpHop {
    std::optional<std::string> user;
    std::string host;
    std::optional<std::uint16_t> port;

    bool operator==(const JumpHop&) const = default;
};

// A concrete alias and what it resolves to.
struct ResolvedHost {
    std::string alias;
    std::string hostname;  // HostName with %h and %% expanded, else the alias
    std::string user;      // User, else the local user, as ssh does
    std::uint16_t port = 22;
    std::vector<std::filesystem::path> identity_files;  // in order, "~" and %d %u %h %r %% expanded
    std::vector<JumpHop> proxy_jump;                    // in dialling order; empty for a direct connection
    bool forward_agent = false;
    std::vector<services::vault::types::PortForward> forwards;
    SourceLine declared;  // the first Host line naming the alias

    bool operator==(const ResolvedHost&) const = default;
};

// A `Host` line of patterns only, or a `Match` line: never a host of its own, applied to the aliases it covers.
struct PatternBlock {
    SourceLine line;
    std::vector<std::string> applies_to;       // aliases, in file order
    std::optional<std::string> not_evaluated;  // why a Match block was not applied ("Match exec runs a command")

    bool operator==(const PatternBlock&) const = default;
};

// A line the vault cannot hold, and why.
struct UnrepresentedLine {
    SourceLine line;
    std::string reason;

    bool operator==(const UnrepresentedLine&) const = default;
};

struct SshConfig {
    std::vector<ResolvedHost> hosts;  // in the order their aliases first appear
    std::vector<PatternBlock> pattern_blocks;
    std::vector<UnrepresentedLine> unrepresented;
};

// What the resolution takes from the machine: the home directory ("~", %d, relative Includes) and the local user
// (the default User, %u, Match localuser).
struct LocalContext {
    std::filesystem::path home;
    std::string local_user;
};

// A path as the user knows it: "~/..." under the home directory, else in full.
std::string home_label(const std::filesystem::path& path, const LocalContext& context);

// The context of this process: the home directory as the known-hosts reader finds it, the user of the process.
quorvane_core::Result<LocalContext> local_context();

// Reads the configuration at `path` (labelled `label` in source lines) with its Includes. Errors: "Failed to read
// {label}" (the file missing, unreadable, not a regular file, larger than kMaxConfigFileSize, or not UTF-8); an
// included file that cannot be read is an unrepresented line, not an error.
quorvane_core::Result<SshConfig> read_ssh_config(const std::filesystem::path& path, std::string_view label,
                                                 const LocalContext& context);

// Reads a ProxyJump value; none when a hop does not read (its line is then unrepresented).
std::optional<std::vector<JumpHop>> parse_proxy_jump(std::string_view value);

}  // namespace quorvane::services::ssh_config
