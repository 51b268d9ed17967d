#pragma once
// The progress messages an SSH tab's view receives, and the answers its dialogs send back.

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
    std::variant<Connecting, HostKeyPrompt, Authenticating, CheckingCompanion, CompanionPrompt, InstallingCompanion,
                 UpdatingCompanion, CompanionReady, StartingShell, HostMetadata, Ready, Failed>
        value;
};

}  // namespace quorvane::components::ssh::session
