#pragma once
// One running program per profile (the data directory): two copies over one database would each write it and
// neither would see the other's changes. The first start holds an advisory lock on "instance.lock" in the data
// directory for as long as it runs and listens on "instance.sock" beside it; a later start finds the lock taken,
// asks the running program over the socket to bring its window forward, and ends without touching the profile
// (not even the log). A holder that does not answer leaves the later start with a clear "in use" message.
//
// The lock is the kernel's (flock), so a program that crashed leaves nothing held; the socket is replaced by the
// next holder. Both descriptors are close-on-exec: shells the program starts must not keep the profile locked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "quorvane/services/auto_update/unique_fd.hpp"
#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::startup {

inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kInstanceSocketName = "instance.sock";

// This process's hold on a profile: the locked file and the listening socket (none when the socket could not be
// made: later starts then say the profile is in use instead of bringing the window forward).
class ProfileClaim {
public:
    using UniqueFd = services::auto_update::UniqueFd;
    ProfileClaim(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path)
        : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}
    ProfileClaim(ProfileClaim&&) noexcept = default;
    ProfileClaim& operator=(ProfileClaim&&) noexcept = default;
    ProfileClaim(const ProfileClaim&) = delete;
    ProfileClaim& operator=(const ProfileClaim&) = delete;
    // Takes the socket's name away while the lock is still held, so that it never names another holder's socket.
    ~ProfileClaim();

    int listen_fd() const { return listener_.get(); }

private:
    UniqueFd lock_;
    UniqueFd listener_;
    std::filesystem::path socket_path_;
};

// What a start found when another program holds the profile.
enum class ProfileHeld : std::uint8_t {
    BroughtForward,  // the running program answered and showed its window
    NotAnswering,    // the lock is held, but nothing answered on the socket
};

using ProfileClaimResult = std::variant<ProfileClaim, ProfileHeld>;

// Claims the profile in `data_dir` (created private when missing), or asks its holder to bring its window forward.
// Fails when the directory or the lock file cannot be made or locked for another reason than another holder.
quorvane_core::Result<ProfileClaimResult> claim_profile(const std::filesystem::path& data_dir);

// What a start that found the profile held says before it ends.
std::string profile_held_message(ProfileHeld held, const std::filesystem::path& data_dir);

// Keeps `claim` for the application's life and answers later starts on the UI thread: each request brings every
// window forward.
void serve_later_starts(ui::App& app, ProfileClaim claim);

}  // namespace quorvane::startup
