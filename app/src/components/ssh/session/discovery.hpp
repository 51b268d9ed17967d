#pragma once
// Background discovery of an SSH tab: the remote operating system (for the host's icon) and the remote shell's
// directory, home and commands (for completion), learnt over extra exec channels, never in the user's shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/components/ssh/session/completion.hpp"
#include "quorvane/components/ssh/session/connection_status.hpp"
#include "quorvane_core/ssh/queue.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane::components::ssh::session {

enum class RemoteHostOs {
    Alpine,
    Alma,
    Arch,
    CentOs,
    Debian,
    EndeavourOs,
    Fedora,
    Gentoo,
    Kali,
    Manjaro,
    NixOs,
    OpenSuse,
    OracleLinux,
    PopOs,
    Raspbian,
    Rhel,
    Rocky,
    Ubuntu,
    VoidLinux,
    Zorin,
    MacOs,
    FreeBsd,
    OpenBsd,
    NetBsd,
    Windows,
    RouterOs,
    OpenWrt,
    Android,
    Other
};

RemoteHostOs remote_host_os_from_label(std::string_view label);
std::optional<std::string> remote_host_os_icon(RemoteHostOs os);

// Trims, then removes one pair of matching surrounding quotes (both ' or both ").
std::string parse_os_release_value(std::string_view text);

// The label a probe printed: PRETTY_NAME, else NAME, else ID of os-release lines, else the first non-empty line.
std::optional<std::string> os_label_from_probe_output(std::string_view stdout_text);

// The POSIX probe script (before quoting).
std::string posix_os_probe_script();

// Runs the three OS probes in order; the metadata of the first recognised label, if any.
std::optional<DetectedHostMetadata> probe_host_metadata(quorvane_core::ssh::RemoteExecutor& session);

// Directory probe and command listing into `state` (once per state; a failed listing allows another run).
void discover_ssh_completion_context(quorvane_core::ssh::RemoteExecutor& session,
                                     const std::vector<std::string>& spec_names, SshCompletionState& state);

// The remote command of the command listing for `spec_names` (names outside [A-Za-z0-9._+-]+ are left out).
std::string command_listing_command(const std::vector<std::string>& spec_names);

// Starts the detached discovery thread: OS probe (sending `HostMetadata` on success), then the completion context.
void spawn_ssh_background_discovery(quorvane_core::ssh::Session session, std::vector<std::string> spec_names,
                                    quorvane_core::ssh::QueueSender<ConnectionStatus> status,
                                    std::shared_ptr<SshCompletionState> state);

}  // namespace quorvane::components::ssh::session
