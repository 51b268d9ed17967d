/*
 * Reads an OpenSSH client configuration and resolves it for the aliases it names, without running
 * any command. A Reader goes through the file and its includes once and appends to a shared
 * ParsedFiles: the blocks, the directives with the indexes of the blocks they depend on, and the
 * lines that cannot be kept. read_ssh_config then replays the directives in file order for each
 * alias, tests their blocks and takes the first value of a setting, while identity files and
 * forwards add up. Reading order therefore decides the result. Defaults and identity paths are
 * filled in last.
 */
#include "quorvane/services/ssh_config/ssh_config.hpp"

#include <fnmatch.h>
#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <variant>

#include "quorvane/services/known_hosts/known_hosts.hpp"
#include "quorvane/services/vault/port_forward_argument.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::ssh_config {

using quorvane_core::fail;
using quorvane_core::Result;
using services::vault::types::PortForward;
using services::vault::types::PortForwardKind;

namespace {

constexpr std::string_view kNoSuchSetting = "not kept: the vault has no such setting";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The words of a line as OpenSSH splits them: white space between words, double quotes around a word that holds
// some, "=" allowed between the keyword and its value. None when a quote is not closed.
std::optional<std::vector<std::string>> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string word;
        // A quote counts at the start of a word only. An empty pair of quotes gives an empty word,
        // and text right after the closing quote starts a new one.
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            // An "=" ends the keyword but is kept in later words: Port=2222 gives Port and 2222,
            // while SetEnv A=B keeps A=B whole.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && (line[i] != '=' || !words.empty())) {
                word += line[i++];
            }
            if (i < line.size() && line[i] == '=' && words.empty()) ++i;
        }
        words.push_back(std::move(word));
        // "Keyword = value": the "=" stands alone after the keyword.
        if (words.size() == 2 && words[1] == "=") words.pop_back();
    }
    return words;
}

// Tells the names that become aliases from the patterns that merely select: web is concrete;
// *.example.com, web? and !web are not.
bool is_concrete_pattern(std::string_view pattern) {
    return !pattern.empty() && pattern.front() != '!' && pattern.find_first_of("*?") == std::string_view::npos;
}

// Case is folded on both sides. Without flags fnmatch lets * match dots and slashes too, and it
// returns 0 for a match.
bool glob_matches(const std::string& pattern, const std::string& text) {
    return ::fnmatch(lower(pattern).c_str(), lower(text).c_str(), 0) == 0;
}

// A pattern list (comma- or space-separated words): some positive pattern matches and no negated one does.
bool pattern_list_matches(const std::vector<std::string>& patterns, const std::string& text) {
    // A negated match ends the search at once, wherever it stands in the list. For
    // *.example.com,!db.example.com the text db.example.com fails and web.example.com passes. A
    // list of negated patterns alone matches nothing, and neither does an empty list.
    bool matched = false;
    for (const auto& word : patterns) {
        std::string_view rest = word;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string pattern(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (pattern.empty()) continue;
            if (pattern.front() == '!') {
                if (glob_matches(pattern.substr(1), text)) return false;
            } else if (glob_matches(pattern, text)) {
                matched = true;
            }
        }
    }
    return matched;
}

std::optional<std::uint16_t> config_port(std::string_view text) {
    auto port = services::vault::parse_port(text);
    return port ? std::optional(*port) : std::nullopt;
}

// ---- What a file holds, read once.

struct Block {
    enum class Kind : std::uint8_t { Host, Match } kind = Kind::Host;
    std::vector<std::string> patterns;                          // Host
    std::vector<std::pair<std::string, std::string>> criteria;  // Match: lower-cased criterion and its argument
    SourceLine line;
    // When set, the block does not match any alias, and this text tells why.
    std::optional<std::string> not_evaluated;
};

// One setting line that can be kept, with its value already parsed. An alias takes it when all its
// blocks match; with no blocks, as for lines above the first Host of the main file, it applies to
// all aliases.
struct Directive {
    struct HostName {
        std::string value;
    };
    struct User {
        std::string value;
    };
    struct Port {
        std::uint16_t value;
    };
    struct IdentityFile {
        std::string value;
    };
    struct ProxyJump {
        std::vector<JumpHop> hops;  // empty for "none"
    };
    struct ForwardAgent {
        bool value;
    };
    struct Forward {
        PortForward value;
    };
    std::variant<HostName, User, Port, IdentityFile, ProxyJump, ForwardAgent, Forward> value;
    // Indexes into ParsedFiles::blocks, outermost first. A line in a file included under block 0
    // and below that file's own block 3 carries 0 and 3.
    std::vector<std::size_t> conditions;  // blocks that must all match
};

// Filled by one Reader over the main file and its includes, so blocks and directives share one
// numbering and one order. Blocks are appended and not removed, which keeps the indexes in
// conditions valid. aliases keeps the order of first mention, and alias_lines the line of that
// mention.
struct ParsedFiles {
    std::vector<Block> blocks;
    std::vector<Directive> directives;
    std::vector<std::string> aliases;
    std::map<std::string, SourceLine> alias_lines;
    std::vector<UnrepresentedLine> unrepresented;
};

// Handles ~ and ~/ alone; a form such as ~name/key stays as written.
std::filesystem::path expand_tilde(std::string_view text, const LocalContext& context) {
    if (text == "~") return context.home;
    if (text.starts_with("~/")) return context.home / std::string(text.substr(2));
    return std::filesystem::path(std::string(text));
}

// One criterion that cannot be judged rules out the whole block, since the criteria must all hold.
// The first such one gives the reason. A negated criterion such as !host is compared with its mark
// and so counts as not understood.
std::optional<std::string> match_not_evaluated(const std::vector<std::pair<std::string, std::string>>& criteria) {
    for (const auto& [criterion, argument] : criteria) {
        if (criterion == "exec") return "Match exec runs a command: its lines were not applied";
        if (criterion == "localnetwork") return "Match localnetwork depends on the network: its lines were not applied";
        if (criterion == "tagged") return "Match tagged depends on a tag: its lines were not applied";
        if (criterion != "all" && criterion != "final" && criterion != "canonical" && criterion != "host" &&
            criterion != "originalhost" && criterion != "user" && criterion != "localuser") {
            return "Match " + criterion + " is not understood: its lines were not applied";
        }
    }
    return std::nullopt;
}

class Reader {
public:
    Reader(const LocalContext& context, ParsedFiles& out) : context_(context), out_(out) {}

    // outer holds the blocks around the Include that led here, none for the main file. conditions
    // starts from it and is local to this call, so a Host line in an included file does not affect
    // the lines after the Include.
    void read_text(std::string_view text, const std::string& label, int depth, std::vector<std::size_t> outer) {
        std::vector<std::size_t> conditions = outer;
        std::size_t number = 0;
        while (!text.empty() || number == 0) {
            const auto end = text.find('\n');
            std::string_view raw = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            ++number;
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            const std::string_view line = quorvane_core::trim(raw);
            if (line.empty() || line.front() == '#') {
                if (text.empty()) break;
                continue;
            }
            SourceLine source{label, number, std::string(line)};
            auto words = split_words(line);
            if (!words || words->empty()) {
                unrepresented(source, "cannot be read: a quote is not closed");
            } else {
                handle(*words, source, depth, outer, conditions);
            }
            if (text.empty()) break;
        }
    }

private:
    void unrepresented(const SourceLine& line, std::string reason) {
        out_.unrepresented.push_back(UnrepresentedLine{line, std::move(reason)});
    }

    template <typename V>
    void add(V value, const std::vector<std::size_t>& conditions) {
        out_.directives.push_back(Directive{std::move(value), conditions});
    }

    void handle(std::vector<std::string>& words, const SourceLine& source, int depth,
                const std::vector<std::size_t>& outer, std::vector<std::size_t>& conditions) {
        const std::string keyword = lower(words[0]);
        const std::vector<std::string> args(words.begin() + 1, words.end());
        if (keyword == "host") {
            Block block{Block::Kind::Host, args, {}, source, std::nullopt};
            out_.blocks.push_back(block);
            // A new block replaces the one before it rather than nesting in it, but stays under
            // the blocks around the Include.
            conditions = outer;
            conditions.push_back(out_.blocks.size() - 1);
            for (const auto& pattern : args) {
                if (!is_concrete_pattern(pattern)) continue;
                if (!out_.alias_lines.contains(pattern)) {
                    out_.aliases.push_back(pattern);
                    out_.alias_lines.emplace(pattern, source);
                }
            }
            return;
        }
        if (keyword == "match") {
            Block block{Block::Kind::Match, {}, {}, source, std::nullopt};
            // Pairs criteria with arguments: Match host *.example.com user deploy gives (host,
            // *.example.com) and (user, deploy). The criteria all, final and canonical take none.
            // An argument missing at the end of the line stays empty.
            for (std::size_t i = 0; i < args.size(); ++i) {
                const std::string criterion = lower(args[i]);
                const bool takes_argument = criterion != "all" && criterion != "final" && criterion != "canonical";
                std::string argument;
                if (takes_argument && i + 1 < args.size()) argument = args[++i];
                block.criteria.emplace_back(criterion, argument);
            }
            block.not_evaluated = match_not_evaluated(block.criteria);
            out_.blocks.push_back(block);
            conditions = outer;
            conditions.push_back(out_.blocks.size() - 1);
            return;
        }
        if (keyword == "include") {
            // The main file has depth 0. The limit also stops a file that includes itself.
            if (depth >= kMaxIncludeDepth) {
                unrepresented(source, "Includes nest too deep");
                return;
            }
            for (const auto& argument : args) include(argument, source, depth, conditions);
            return;
        }
        if (args.empty()) {
            unrepresented(source, "has no value");
            return;
        }
        const std::string& value = args[0];
        if (keyword == "hostname") {
            add(Directive::HostName{value}, conditions);
        } else if (keyword == "user") {
            add(Directive::User{value}, conditions);
        } else if (keyword == "port") {
            if (const auto port = config_port(value)) {
                add(Directive::Port{*port}, conditions);
            } else {
                unrepresented(source, "not a port between 1 and 65535");
            }
        } else if (keyword == "identityfile") {
            if (lower(value) != "none") add(Directive::IdentityFile{value}, conditions);
        } else if (keyword == "proxyjump") {
            // Kept as an empty list rather than skipped, so that it counts as the first value and
            // shuts out a later ProxyJump, for example one under Host *.
            if (lower(value) == "none") {
                add(Directive::ProxyJump{}, conditions);
            } else if (auto hops = parse_proxy_jump(value)) {
                add(Directive::ProxyJump{std::move(*hops)}, conditions);
            } else {
                unrepresented(source, "a jump host that cannot be read");
            }
        } else if (keyword == "forwardagent") {
            const std::string flag = lower(value);
            if (flag == "yes" || flag == "true") {
                add(Directive::ForwardAgent{true}, conditions);
            } else if (flag == "no" || flag == "false") {
                add(Directive::ForwardAgent{false}, conditions);
            } else {
                unrepresented(source, "forwards another agent than $SSH_AUTH_SOCK's: not kept");
            }
        } else if (keyword == "localforward" || keyword == "remoteforward" || keyword == "dynamicforward") {
            forward(keyword, args, source, conditions);
        } else if (keyword == "proxycommand") {
            unrepresented(source, "runs a command: not kept (the vault chains jump hosts itself)");
        } else {
            unrepresented(source, std::string(kNoSuchSetting));
        }
    }

    void forward(const std::string& keyword, const std::vector<std::string>& args, const SourceLine& source,
                 const std::vector<std::size_t>& conditions) {
        PortForwardKind kind = PortForwardKind::Dynamic;
        std::string argument = args[0];
        if (keyword == "dynamicforward") {
            if (args.size() != 1) return unrepresented(source, "a dynamic forward takes one [bind_address:]port");
        } else {
            kind = keyword == "localforward" ? PortForwardKind::Local : PortForwardKind::Remote;
            // The two words are joined into the form parse_forward_argument is given: LocalForward
            // 8080 db:5432 becomes 8080:db:5432. A RemoteForward with a single word asks for a
            // SOCKS proxy and is listed with a reason of its own.
            if (args.size() != 2) {
                return unrepresented(source, kind == PortForwardKind::Remote && args.size() == 1
                                                 ? "a SOCKS proxy on the host's side: not kept"
                                                 : "a forward takes [bind_address:]port host:hostport");
            }
            argument = args[0] + ":" + args[1];
        }
        auto forward = services::vault::parse_forward_argument(kind, argument);
        if (!forward) return unrepresented(source, forward.error().message());
        // OpenSSH's own default bind address for a forward without one is loopback, as ours is.
        add(Directive::Forward{std::move(*forward)}, conditions);
    }

    void include(const std::string& argument, const SourceLine& source, int depth,
                 const std::vector<std::size_t>& conditions) {
        std::filesystem::path pattern = expand_tilde(argument, context_);
        // Relative to ~/.ssh, not to the folder of the including file.
        if (pattern.is_relative()) pattern = context_.home / ".ssh" / pattern;
        glob_t found{};
        const int status = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found);
        std::vector<std::filesystem::path> files;
        // A pattern without a match is no error: the Include then adds nothing. The paths are
        // copied before globfree releases them.
        if (status == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
        }
        ::globfree(&found);
        // The first value of a setting wins, so the order of the files decides results;
        // GLOB_NOSORT leaves that order open and sorting fixes it.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string label = home_label(file, context_);
            auto text = services::known_hosts::read_known_hosts_file(file, label);
            if (!text) {
                // An included file that cannot be read is listed against the Include line and the
                // rest goes on, unlike the main file, whose failure ends the read.
                unrepresented(source, fmt::format("{:#}", text.error()));
                continue;
            }
            read_text(*text, label, depth + 1, conditions);
        }
    }

    const LocalContext& context_;
    ParsedFiles& out_;
};

// ---- Resolution of one alias.

struct Resolution {
    // An unset optional means no directive has spoken yet, which differs from a set but empty
    // proxy_jump or a forward_agent of false.
    std::optional<std::string> hostname;
    std::optional<std::string> user;
    std::optional<std::uint16_t> port;
    std::vector<std::string> identity_files;
    std::optional<std::vector<JumpHop>> proxy_jump;
    std::optional<bool> forward_agent;
    std::vector<PortForward> forwards;
};

// Judged in the middle of a resolution: so_far holds what earlier directives have set. With alias
// web, Match host *.example.com fails before HostName web.example.com is taken and holds after it,
// while originalhost keeps testing web. The criteria must all hold; all and final add no test.
bool block_matches(const Block& block, const std::string& alias, const Resolution& so_far,
                   const LocalContext& context) {
    if (block.kind == Block::Kind::Host) return pattern_list_matches(block.patterns, alias);
    if (block.not_evaluated) return false;
    for (const auto& [criterion, argument] : block.criteria) {
        const std::vector<std::string> patterns{argument};
        // Host names are not canonicalised here, so such a block does not apply.
        if (criterion == "canonical") return false;
        if (criterion == "host" && !pattern_list_matches(patterns, so_far.hostname.value_or(alias))) return false;
        if (criterion == "originalhost" && !pattern_list_matches(patterns, alias)) return false;
        if (criterion == "user" && !pattern_list_matches(patterns, so_far.user.value_or(context.local_user))) {
            return false;
        }
        if (criterion == "localuser" && !pattern_list_matches(patterns, context.local_user)) return false;
    }
    return true;
}

// %h becomes the alias and %% a percent sign; other tokens and a lone % at the end stay as
// written. For alias web, %h.example.com gives web.example.com.
std::string expand_hostname(std::string_view value, const std::string& alias) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size()) {
            const char token = value[++i];
            if (token == 'h') {
                out += alias;
                continue;
            }
            if (token == '%') {
                out += '%';
                continue;
            }
            out += '%';
        }
        out += value[i];
    }
    return out;
}

// Needs the host's hostname, user and port filled in already. With user deploy and hostname
// web.example.com, ~/.ssh/%r_%h becomes .ssh/deploy_web.example.com under the home folder. Tokens
// are expanded before the tilde and relative paths are resolved, so a value that starts with %d is
// already absolute when the home folder is, and is not put under ~/.ssh.
std::filesystem::path expand_identity(std::string_view value, const ResolvedHost& host, const LocalContext& context) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size()) {
            const char token = value[++i];
            switch (token) {
                case 'd':
                    out += context.home.string();
                    continue;
                case 'u':
                    out += context.local_user;
                    continue;
                case 'h':
                    out += host.hostname;
                    continue;
                case 'n':
                    out += host.alias;
                    continue;
                case 'r':
                    out += host.user;
                    continue;
                case 'p':
                    out += std::to_string(host.port);
                    continue;
                case '%':
                    out += '%';
                    continue;
                default:
                    // An unknown token is kept: the percent sign here, its letter by the append
                    // below the switch.
                    out += '%';
                    break;
            }
        }
        out += value[i];
    }
    std::filesystem::path path = expand_tilde(out, context);
    if (path.is_relative()) path = context.home / ".ssh" / path;
    return path;
}

}  // namespace

std::string home_label(const std::filesystem::path& path, const LocalContext& context) {
    // Compares the paths as text, without touching the disk. A relative form that starts with ..
    // counts as outside the home folder and gets the full path.
    const auto relative = path.lexically_relative(context.home);
    if (!context.home.empty() && !relative.empty() && !relative.string().starts_with("..")) {
        return "~/" + relative.string();
    }
    return path.string();
}

// All or nothing: one hop that cannot be read rejects the list, so a host is not given a shortened
// chain. ops@gate:2200,web gives ops, gate and 2200, then web without user or port.
std::optional<std::vector<JumpHop>> parse_proxy_jump(std::string_view value) {
    std::vector<JumpHop> hops;
    while (true) {
        const auto comma = value.find(',');
        std::string_view hop = quorvane_core::trim(value.substr(0, comma));
        if (hop.starts_with("ssh://")) hop.remove_prefix(6);
        JumpHop parsed;
        if (const auto at = hop.rfind('@'); at != std::string_view::npos) {
            parsed.user = std::string(hop.substr(0, at));
            hop.remove_prefix(at + 1);
            if (parsed.user->empty()) return std::nullopt;
        }
        // Brackets keep the colons of an IPv6 address apart from the port: [::1]:2222 gives host
        // ::1 and port 2222. Without brackets the first colon starts the port.
        if (hop.starts_with('[')) {
            const auto close = hop.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            parsed.host = std::string(hop.substr(1, close - 1));
            hop.remove_prefix(close + 1);
            if (!hop.empty()) {
                if (hop.front() != ':') return std::nullopt;
                parsed.port = config_port(hop.substr(1));
                if (!parsed.port) return std::nullopt;
            }
        } else if (const auto colon = hop.find(':'); colon != std::string_view::npos) {
            parsed.host = std::string(hop.substr(0, colon));
            parsed.port = config_port(hop.substr(colon + 1));
            if (!parsed.port) return std::nullopt;
        } else {
            parsed.host = std::string(hop);
        }
        // Also catches empty hops, as in a,,b or after a trailing comma.
        if (parsed.host.empty() || parsed.host.find_first_of(" \t/") != std::string::npos) return std::nullopt;
        hops.push_back(std::move(parsed));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return hops;
}

Result<LocalContext> local_context() {
    auto known_hosts = services::known_hosts::local_known_hosts_path();
    if (!known_hosts) return std::unexpected(known_hosts.error());
    LocalContext context;
    // Home is taken as two levels above the known_hosts file, so this code and that path agree on
    // it.
    context.home = known_hosts->parent_path().parent_path();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    // pw_name points into buffer and is copied while that still lives.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        context.local_user = found->pw_name;
    } else if (const char* user = std::getenv("USER")) {
        context.local_user = user;
    }
    return context;
}

Result<SshConfig> read_ssh_config(const std::filesystem::path& path, std::string_view label,
                                  const LocalContext& context) {
    auto text = services::known_hosts::read_known_hosts_file(path, label);
    if (!text) return std::unexpected(text.error());
    ParsedFiles files;
    Reader(context, files).read_text(*text, std::string(label), 0, {});

    SshConfig config;
    // Parallel to files.blocks: the aliases that took a directive from that block.
    std::vector<std::vector<std::string>> applied(files.blocks.size());
    for (const std::string& alias : files.aliases) {
        Resolution r;
        std::set<std::size_t> matched_blocks;
        // Replayed in file order for each alias with a fresh Resolution. Host web with Port 2222,
        // followed by Host * with Port 22 and User deploy, gives web port 2222 and user deploy.
        for (const Directive& d : files.directives) {
            bool applies = true;
            for (const std::size_t b : d.conditions) {
                if (!block_matches(files.blocks[b], alias, r, context)) {
                    applies = false;
                    break;
                }
            }
            if (!applies) continue;
            // A block counts as applied when a directive under it did, so one that holds nothing
            // but unkept lines is later listed without aliases.
            matched_blocks.insert(d.conditions.begin(), d.conditions.end());
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, Directive::HostName>) {
                        if (!r.hostname) r.hostname = expand_hostname(v.value, alias);
                    } else if constexpr (std::is_same_v<V, Directive::User>) {
                        if (!r.user) r.user = v.value;
                    } else if constexpr (std::is_same_v<V, Directive::Port>) {
                        if (!r.port) r.port = v.value;
                    } else if constexpr (std::is_same_v<V, Directive::IdentityFile>) {
                        // These add up instead of the first one winning; their order decides which
                        // key the import tries first.
                        r.identity_files.push_back(v.value);
                    } else if constexpr (std::is_same_v<V, Directive::ProxyJump>) {
                        if (!r.proxy_jump) r.proxy_jump = v.hops;
                    } else if constexpr (std::is_same_v<V, Directive::ForwardAgent>) {
                        if (!r.forward_agent) r.forward_agent = v.value;
                    } else {
                        r.forwards.push_back(v.value);
                    }
                },
                d.value);
        }
        for (const std::size_t b : matched_blocks) applied[b].push_back(alias);

        ResolvedHost host;
        host.alias = alias;
        host.hostname = r.hostname.value_or(alias);
        host.user = r.user.value_or(context.local_user);
        host.port = r.port.value_or(22);
        host.proxy_jump = r.proxy_jump.value_or(std::vector<JumpHop>{});
        host.forward_agent = r.forward_agent.value_or(false);
        host.forwards = std::move(r.forwards);
        host.declared = files.alias_lines.at(alias);
        // Comes last, because the tokens may refer to the hostname, user and port set above.
        for (const auto& identity : r.identity_files) {
            host.identity_files.push_back(expand_identity(identity, host, context));
        }
        config.hosts.push_back(std::move(host));
    }

    for (std::size_t b = 0; b < files.blocks.size(); ++b) {
        const Block& block = files.blocks[b];
        // A Host block whose patterns are all concrete already shows through its aliases and is
        // left out; Host web *.example.com is listed because of its second word.
        const bool pattern_only_part = block.kind == Block::Kind::Match ||
                                       std::any_of(block.patterns.begin(), block.patterns.end(),
                                                   [](const std::string& p) { return !is_concrete_pattern(p); });
        if (!pattern_only_part) continue;
        PatternBlock listed{block.line, {}, block.not_evaluated};
        // Aliases in file order, once each.
        for (const auto& alias : files.aliases) {
            if (std::find(applied[b].begin(), applied[b].end(), alias) != applied[b].end()) {
                listed.applies_to.push_back(alias);
            }
        }
        config.pattern_blocks.push_back(std::move(listed));
    }
    config.unrepresented = std::move(files.unrepresented);
    return config;
}

}  // namespace quorvane::services::ssh_config
