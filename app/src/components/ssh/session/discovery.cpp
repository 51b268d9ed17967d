/*
 * Learns two things about a host on a detached background thread: its operating system, sent to
 * the view as a status, and its directories and command names, stored for completion. The system
 * probes run first, and completion discovery follows whatever they found. Probe output is reduced
 * to one label, which is matched against a table of known systems. The completion data goes into
 * the tab's shared context under its mutex, which is released before each remote command.
 */
#include "quorvane/components/ssh/session/discovery.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include "quorvane/components/ssh/session/log_target.hpp"
#include "quorvane/components/ssh/session/remote_names.hpp"
#include "quorvane_core/companion/shell_quote.hpp"
#include "quorvane_core/lib/text.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane::components::ssh::session {

using quorvane_core::trim;
using quorvane_core::truncate_for_log;
using quorvane_core::companion::shell_quote;

namespace {

// Bounds the directory query and the command listing separately, so both together can take about
// twice this long.
constexpr std::uint64_t kDiscoveryTimeoutMs = 5000;

struct OsPattern {
    std::string_view pattern;
    RemoteHostOs os;
};

// Rows are tried from the top and the first pattern found anywhere in the label wins, so a label
// naming both debian and ubuntu gives Debian. Patterns must be lower case because the label is
// lowered before the search.
constexpr OsPattern kPatterns[] = {
    {"alpine linux", RemoteHostOs::Alpine},
    {"almalinux", RemoteHostOs::Alma},
    {"alma linux", RemoteHostOs::Alma},
    {"arch linux", RemoteHostOs::Arch},
    {"centos", RemoteHostOs::CentOs},
    {"debian gnu/linux", RemoteHostOs::Debian},
    {"debian", RemoteHostOs::Debian},
    {"endeavouros", RemoteHostOs::EndeavourOs},
    {"fedora linux", RemoteHostOs::Fedora},
    {"gentoo", RemoteHostOs::Gentoo},
    {"kali gnu/linux", RemoteHostOs::Kali},
    {"manjaro linux", RemoteHostOs::Manjaro},
    {"nixos", RemoteHostOs::NixOs},
    {"opensuse", RemoteHostOs::OpenSuse},
    {"oracle linux server", RemoteHostOs::OracleLinux},
    {"pop!_os", RemoteHostOs::PopOs},
    {"raspbian gnu/linux", RemoteHostOs::Raspbian},
    {"red hat enterprise linux", RemoteHostOs::Rhel},
    {"rocky linux", RemoteHostOs::Rocky},
    {"suse linux enterprise", RemoteHostOs::OpenSuse},
    {"sles", RemoteHostOs::OpenSuse},
    {"ubuntu", RemoteHostOs::Ubuntu},
    {"void linux", RemoteHostOs::VoidLinux},
    {"zorin os", RemoteHostOs::Zorin},
    {"macos", RemoteHostOs::MacOs},
    {"mac os", RemoteHostOs::MacOs},
    {"darwin", RemoteHostOs::MacOs},
    {"freebsd", RemoteHostOs::FreeBsd},
    {"openbsd", RemoteHostOs::OpenBsd},
    {"netbsd", RemoteHostOs::NetBsd},
    {"windows", RemoteHostOs::Windows},
    {"win32", RemoteHostOs::Windows},
    {"routeros", RemoteHostOs::RouterOs},
    {"openwrt", RemoteHostOs::OpenWrt},
    {"android", RemoteHostOs::Android},
};

// The views point into the given text, which must outlive them. A final line break yields one more
// empty line, and empty text yields one empty line, so callers have to skip empties.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(trim(line));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Sent as the command text itself: a host whose login shell is PowerShell runs it directly.
constexpr std::string_view kPowerShellProbe =
    "try { (Get-CimInstance -ClassName Win32_OperatingSystem -ErrorAction Stop).Caption } "
    "catch { [System.Environment]::OSVersion.Platform }";

}  // namespace

RemoteHostOs remote_host_os_from_label(std::string_view label) {
    std::string lower(trim(label));
    if (lower.empty()) {
        return RemoteHostOs::Other;
    }
    // Only ASCII letters are lowered; other bytes pass unchanged, whatever the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); });
    // Tested ahead of the table, so a label such as Unknown OS (Windows) stays Other instead of
    // matching windows.
    if (lower.starts_with("unknown os")) {
        return RemoteHostOs::Other;
    }
    for (const auto& row : kPatterns) {
        if (lower.find(row.pattern) != std::string::npos) {
            return row.os;
        }
    }
    return RemoteHostOs::Other;
}

// A recognised system can still have no icon: Arch, for one, falls to the default.
std::optional<std::string> remote_host_os_icon(RemoteHostOs os) {
    switch (os) {
        case RemoteHostOs::Alpine:
            return "os/alpine";
        case RemoteHostOs::Alma:
            return "os/alma";
        case RemoteHostOs::CentOs:
            return "os/centos";
        case RemoteHostOs::Debian:
            return "os/debian";
        case RemoteHostOs::Fedora:
            return "os/fedora";
        case RemoteHostOs::OpenSuse:
            return "os/suse";
        case RemoteHostOs::OracleLinux:
            return "os/oracle";
        case RemoteHostOs::Rhel:
            return "os/rhel";
        case RemoteHostOs::Rocky:
            return "os/rocky";
        case RemoteHostOs::Ubuntu:
            return "os/ubuntu";
        case RemoteHostOs::MacOs:
            return "os/macos";
        case RemoteHostOs::FreeBsd:
            return "os/freebsd";
        case RemoteHostOs::Windows:
            return "os/windows";
        default:
            return std::nullopt;
    }
}

std::string parse_os_release_value(std::string_view text) {
    auto value = trim(text);
    // Two characters are required, so a lone quote is not taken as both ends. "Void Linux" with
    // its quotes has 12 characters and becomes the 10 from index 1; unmatched quotes stay.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// The most descriptive key wins, whatever the order of the lines: NAME="Void" with
// PRETTY_NAME="Void Linux" gives Void Linux, which the table knows, where Void alone would match
// no row. Output without these keys, such as FreeBSD, falls back to its first non-empty line.
// Nothing is returned only when every line is blank.
std::optional<std::string> os_label_from_probe_output(std::string_view stdout_text) {
    std::map<std::string, std::string> keys;
    std::optional<std::string> first_line;
    for (auto line : lines_of(stdout_text)) {
        if (line.empty()) {
            continue;
        }
        if (!first_line) {
            first_line = std::string(line);
        }
        if (line.starts_with('#')) {
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        auto key = trim(line.substr(0, equals));
        if (key == "PRETTY_NAME" || key == "NAME" || key == "ID") {
            keys[std::string(key)] = parse_os_release_value(line.substr(equals + 1));
        }
    }
    for (const char* key : {"PRETTY_NAME", "NAME", "ID"}) {
        if (keys.count(key)) {
            return keys[key];
        }
    }
    return first_line;
}

// The MINGW, CYGWIN and MSYS names become a label containing Windows, which the table matches,
// while a Linux without a readable os-release file prints just Linux, which matches no row. When
// uname fails or gives an unlisted name, the script ends with no output, which the probe loop
// treats as no answer.
std::string posix_os_probe_script() {
    return "HISTFILE=; "
           "OS=$(uname -s 2>/dev/null) || exit 0; "
           "case \"$OS\" in "
           "Linux) if [ -r /etc/os-release ]; then cat /etc/os-release; "
           "elif [ -r /usr/lib/os-release ]; then cat /usr/lib/os-release; else echo Linux; fi ;; "
           "Darwin) VERSION=$(sw_vers -productVersion 2>/dev/null); "
           "if [ -n \"$VERSION\" ]; then echo \"macOS $VERSION\"; else echo macOS; fi ;; "
           "FreeBSD|OpenBSD|NetBSD) echo \"$OS\" ;; "
           "MINGW*|CYGWIN*|MSYS*) echo 'Windows (POSIX layer)' ;; "
           "*) ;; "
           "esac";
}

// Probes run one after another, and the first label the table recognises ends the search, so the
// later commands are sent only when the earlier ones gave nothing usable.
std::optional<DetectedHostMetadata> probe_host_metadata(quorvane_core::ssh::RemoteExecutor& session) {
    const std::pair<std::string_view, std::string> probes[] = {
        {"posix", "sh -lc " + shell_quote(posix_os_probe_script())},
        {"cmd", "ver"},
        {"powershell", std::string(kPowerShellProbe)},
    };
    for (const auto& [label, command] : probes) {
        RemoteExecOutput output = run_ssh_exec_capture(session, command);
        quorvane_core::ssh::log_debug(kSessionLogTarget,
                                      "SSH host metadata probe completed: probe={} status={} stdout={} stderr={}",
                                      label, output.status, trim(output.stdout_text), trim(output.stderr_text));
        if (output.status != 0 || trim(output.stdout_text).empty()) {
            continue;
        }
        auto os_label = os_label_from_probe_output(output.stdout_text);
        if (!os_label) {
            continue;
        }
        RemoteHostOs os = remote_host_os_from_label(*os_label);
        // An answer that names no known system, an empty label included, moves on to the next
        // probe instead of being reported.
        if (os == RemoteHostOs::Other) {
            continue;
        }
        DetectedHostMetadata metadata{*os_label, remote_host_os_icon(os)};
        quorvane_core::ssh::log_debug(kSessionLogTarget, "SSH host metadata detected: probe={} os={} icon={}", label,
                                      *os_label, metadata.icon.value_or("None"));
        return metadata;
    }
    quorvane_core::ssh::log_debug(kSessionLogTarget, "SSH host metadata probe found no supported OS metadata");
    return std::nullopt;
}

std::string command_listing_command(const std::vector<std::string>& spec_names) {
    std::string script =
        "p=${PATH-}; old_ifs=$IFS; IFS=:; set -f; for d in $p; do IFS=$old_ifs; set +f; [ -d \"$d\" ] || continue; "
        "for f in \"$d\"/*; do [ -f \"$f\" ] && [ -x \"$f\" ] && printf \"%s\\n\" \"${f##*/}\"; done; done; "
        "IFS=$old_ifs; set +f";
    std::string names;
    for (const auto& name : spec_names) {
        // Spec names come from local file names; only plain command names may reach the remote command line.
        if (is_safe_command_name(name)) {
            names += " " + shell_quote(name);
        }
    }
    // The PATH scan sees only files, so command -v adds those spec names that the shell itself
    // provides, such as cd.
    if (!names.empty()) {
        script += "; for cmd in" + names +
                  "; do if command -v \"$cmd\" >/dev/null 2>&1; then printf \"%s\\n\" \"$cmd\"; fi; done";
    }
    return "sh -lc " + shell_quote(script) + " | sort -u";
}

void discover_ssh_completion_context(quorvane_core::ssh::RemoteExecutor& session,
                                     const std::vector<std::string>& spec_names, SshCompletionState& state) {
    {
        std::lock_guard lock(state.context_mutex);
        // Test and set happen under one lock, so of two concurrent callers just one proceeds. The
        // flag stays set after a success.
        if (state.context.discovery_started) {
            return;
        }
        state.context.discovery_started = true;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDiscoveryTimeoutMs);
    RemoteExecOutput directories = run_ssh_exec_capture(
        session, "sh -lc " + shell_quote("printf 'PWD=%s\\nHOME=%s\\n' \"$PWD\" \"$HOME\""), deadline);
    if (directories.status == 1 && directories.stderr_text == quorvane_core::ssh::kTimedOut) {
        directories.stderr_text = fmt::format("autocomplete exec timed out after {}ms", kDiscoveryTimeoutMs);
    }
    // A failed directory query is not fatal: the context keeps what it had and the command listing
    // still runs.
    if (directories.status == 0) {
        for (auto line : lines_of(directories.stdout_text)) {
            if (line.empty()) {
                continue;
            }
            std::lock_guard lock(state.context_mutex);
            if (line.starts_with("PWD=")) {
                auto rest = trim(line.substr(4));
                if (!rest.empty()) {
                    state.context.working_directory = std::string(rest);
                }
            } else if (line.starts_with("HOME=")) {
                auto rest = trim(line.substr(5));
                if (!rest.empty()) {
                    state.context.environment["HOME"] = std::string(rest);
                    // PWD is printed before HOME, so the home directory stands in only when no
                    // working directory is known: an empty PWD with HOME=/home/u gives /home/u.
                    if (!state.context.working_directory) {
                        state.context.working_directory = std::string(rest);
                    }
                } else {
                    // An empty HOME also removes a value left by an earlier attempt.
                    state.context.environment.erase("HOME");
                }
            }
        }
    }
    RemoteExecOutput listing = execute_cached_remote_command(session, command_listing_command(spec_names),
                                                             kDiscoveryTimeoutMs, state.exec_cache, false);
    if (listing.status != 0) {
        quorvane_core::ssh::log_debug(kSessionLogTarget,
                                      "SSH autocomplete command discovery failed: status={} stderr={}", listing.status,
                                      truncate_for_log(listing.stderr_text));
        std::lock_guard lock(state.context_mutex);
        // Clearing the flag lets a later call try again; directories already stored stay.
        state.context.discovery_started = false;
        return;
    }
    std::vector<std::string> commands;
    for (auto line : lines_of(listing.stdout_text)) {
        if (!line.empty()) {
            commands.emplace_back(line);
        }
    }
    // The host sorts by its own locale, so the names are sorted again by bytes. The order matters
    // for the next step too, since unique drops only equal neighbours.
    std::sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    std::lock_guard lock(state.context_mutex);
    state.context.available_commands = std::move(commands);
}

void spawn_ssh_background_discovery(quorvane_core::ssh::Session session, std::vector<std::string> spec_names,
                                    quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                                    std::shared_ptr<SshCompletionState> state) {
    // The thread owns the session, the names, the status sender and a share of the state, because
    // nobody joins it and it may outlive the call that started it. A host whose system is not
    // recognised sends no status, but its commands are still discovered.
    std::thread([session = std::move(session), spec_names = std::move(spec_names), status = std::move(status),
                 state = std::move(state)]() mutable {
        if (auto metadata = probe_host_metadata(session)) {
            status.send(ConnectionStatus{ConnectionStatus::HostMetadata{*metadata}});
        }
        discover_ssh_completion_context(session, spec_names, *state);
    }).detach();
}

}  // namespace quorvane::components::ssh::session
