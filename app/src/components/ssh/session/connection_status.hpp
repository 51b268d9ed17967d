#pragma once
// The progress messages an SSH tab's view receives, and the answers its dialogs send back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvane::components::ssh::session {

struct HostKeyInfo {
    std::string key_type;
    std::string fingerprint;
    std::optional<std::string> expected_fingerprint;  // the stored one, for a changed key
};

enum class HostKeyDecision : std::uint8_t { AcceptOnce = 0, AcceptAndSave = 1, Reject = 2 };
enum class CompanionDecision : std::uint8_t { Install = 0, ContinueWithout = 1, NeverAskAgain = 2 };

struct DetectedHostMetadata {
    std::optional<std::string> os;    // the OS label as the host printed it
    std::optional<std::string> icon;  // icon key of the recognised family
    friend bool operator==(const DetectedHostMetadata&, const DetectedHostMetadata&) = default;
};

struct CompanionPromptReason {
    struct Missing {};
    struct InstallFailed {
        std::string error;
    };
    struct UpdateFailed {
        std::string error;
    };
    std::variant<Missing, InstallFailed, UpdateFailed> value;
};

struct CompanionPromptInfo {
    CompanionPromptReason reason;
    std::string required_version;
    std::optional<std::string> installed_version;
};

struct ConnectionStatus {
    struct Connecting {};
    struct HostKeyPrompt {
        HostKeyInfo info;
    };
    struct Authenticating {};
    struct CheckingCompanion {};
    struct CompanionPrompt {
        CompanionPromptInfo info;
    };
    struct InstallingCompanion {};
    struct UpdatingCompanion {
        std::string installed_version;
    };
    struct CompanionReady {};
    struct StartingShell {};
    struct HostMetadata {
        DetectedHostMetadata metadata;
    };
    struct Ready {};
    struct Failed {
        std::string message;
    };
    // A jump host's step on the way (0 connecting, 1 key verified, 2 logged in, 3 open to the next host); no step of
    // the card's own.
    struct JumpHop {
        std::size_t hop = 0;
        std::string host;
        std::uint16_t port = 0;
        std::uint8_t stage = 0;
    };
    // A port-forwarding rule's state (as the session's `ForwardState`), its error and the port it listens on.
    struct Forward {
        std::string id;
        std::uint8_t state = 0;
        std::string error;
        std::uint16_t bound_port = 0;
    };
    std::variant<Connecting, HostKeyPrompt, Authenticating, CheckingCompanion, CompanionPrompt, InstallingCompanion,
                 UpdatingCompanion, CompanionReady, StartingShell, HostMetadata, Ready, Failed, JumpHop, Forward>
        value;
};

}  // namespace quorvane::components::ssh::session
