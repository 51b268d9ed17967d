/*
 * Decides by a non-blocking file lock whether this process owns the profile, and connects later
 * starts to the owner over a Unix socket. `claim_profile` either returns a claim, with the lock
 * taken before the socket is made, or runs the client side of the exchange and returns its
 * outcome. The owner passes its claim to `serve_later_starts`, whose accept loop gives each
 * connection a task of its own. Both sides compare the whole message with the same two constants,
 * so these must change together.
 */
#include "quorvane/startup/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/fd_readable.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::startup {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;
using UniqueFd = services::auto_update::UniqueFd;

namespace {

// Each side reads until it has at least as many bytes as the expected message and then compares
// for equality, so the length does the framing.
constexpr std::string_view kRequest = "raise\n";
constexpr std::string_view kReply = "raised\n";
// How long a later start waits for the holder: to make its socket (it locks first, then listens) and to answer.
constexpr std::chrono::milliseconds kConnectPatience{2000};
constexpr std::chrono::milliseconds kConnectRetry{50};
// Applies to each wait for more bytes, not to the whole answer.
constexpr int kAnswerPatienceMs = 5000;

// The socket address of `path`, or nothing when the path does not fit one.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // Equality is refused too, because the terminating NUL needs a byte: with a 108-byte
    // `sun_path`, a path of 107 bytes fits and one of 108 does not.
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Listens on `path`, replacing a socket a crashed holder left; an invalid descriptor (logged) when it cannot.
UniqueFd listen_on(const fs::path& path) {
    const auto address = socket_address(path);
    if (!address) {
        QLOG_WARN("quorvane::startup", "the profile's socket path is too long: {}", path.string());
        return UniqueFd();
    }
    // Non-blocking, so that an accept finding no connection waiting returns to the event loop
    // instead of stalling the UI thread.
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        QLOG_WARN("quorvane::startup", "no socket for later starts: {}", std::strerror(errno));
        return UniqueFd();
    }
    ::unlink(path.c_str());
    // bind fails while the name exists, even if nobody listens on it, hence the unlink just
    // before. That unlink relies on `claim_profile` already holding the lock; without it, a
    // running holder's socket could lose its name.
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listener.get(), 8) != 0) {
        QLOG_WARN("quorvane::startup", "no socket for later starts at {}: {}", path.string(), std::strerror(errno));
        return UniqueFd();
    }
    return listener;
}

// Asks the holder of the profile to bring its window forward.
ProfileHeld ask_holder(const fs::path& path) {
    const auto address = socket_address(path);
    if (!address) return ProfileHeld::NotAnswering;
    // The holder locks before it listens: a start that comes in between finds no socket yet, so it tries again for a
    // moment before it gives up.
    UniqueFd connection;
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    for (;;) {
        // Each attempt starts with a fresh socket, and the assignment drops the one whose connect
        // failed. With 50 ms pauses in 2000 ms, that makes about 40 attempts at most.
        connection = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!connection.valid()) return ProfileHeld::NotAnswering;
        if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) break;
        if (std::chrono::steady_clock::now() >= deadline) return ProfileHeld::NotAnswering;
        std::this_thread::sleep_for(kConnectRetry);
    }
    // MSG_NOSIGNAL turns a holder that has closed the connection into an error return; otherwise
    // SIGPIPE would end this process.
    if (::send(connection.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(kRequest.size())) {
        return ProfileHeld::NotAnswering;
    }
    std::string reply;
    pollfd readable{connection.get(), POLLIN, 0};
    // The reply may arrive in pieces, so they are collected. A timeout or a closed connection ends
    // the loop with a short reply, which the comparison below reports as not answering.
    while (reply.size() < kReply.size() && ::poll(&readable, 1, kAnswerPatienceMs) == 1) {
        char buffer[16];
        const ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply == kReply ? ProfileHeld::BroughtForward : ProfileHeld::NotAnswering;
}

void bring_windows_forward(ui::App& app) {
    if (auto* windows = app.try_global<ui::Windows>()) {
        for (const auto& window : windows->all()) window->activate();
    }
}

// One later start's request: read, answered by bringing the windows forward. A peer that sends something else, or
// nothing, is closed unanswered.
ui::Task<void> answer(ui::App& app, UniqueFd connection) {
    // `connection` is a by-value parameter, so it lives in the coroutine's frame and stays open
    // across every wait until the task ends.
    std::string request;
    while (request.size() < kRequest.size()) {
        co_await ui::fd_readable(connection.get());
        char buffer[16];
        const ssize_t got = ::recv(connection.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        // Nothing to read after all, or an interrupted call: wait again. An end of stream (0) or
        // another error ends the task below.
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) co_return;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    // "rai" followed by "se\n" passes, while "raise\n" with extra bytes read along with it does
    // not.
    if (request != kRequest) co_return;
    QLOG_INFO("quorvane::startup", "another start on this profile: the window is brought forward");
    bring_windows_forward(app);
    (void)::send(connection.get(), kReply.data(), kReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Members are destroyed in reverse order, so `task` goes before `claim`, whose listening
// descriptor the accept loop uses. Keep `claim` declared first.
struct LaterStarts {
    std::shared_ptr<ProfileClaim> claim;
    ui::Task<void> task;
};

// Borrows the descriptor; the claim stored beside this task owns it.
ui::Task<void> accept_later_starts(ui::App& app, int listener) {
    for (;;) {
        co_await ui::fd_readable(listener);
        UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection.valid()) {
            // These concern a single connection, for instance a peer that gave up before it was
            // accepted, so the loop goes on. Other errors end it, while the claim and its lock
            // stay held.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            QLOG_WARN("quorvane::startup", "later starts are no longer answered: {}", std::strerror(errno));
            co_return;
        }
        // Detached, so a peer that connects and sends nothing holds up neither this loop nor other
        // requests.
        app.spawn(answer(app, std::move(connection))).detach();
    }
}

}  // namespace

ProfileClaim::~ProfileClaim() {
    // A destructor's body runs before its members are destroyed, so `lock_` is still open during
    // the unlink. Without a listener the name is left alone.
    if (listener_.valid() && !socket_path_.empty()) ::unlink(socket_path_.c_str());
}

Result<ProfileClaimResult> claim_profile(const fs::path& data_dir) {
    if (auto made = shared::ensure_private_directory(data_dir); !made) return fail(made.error());
    const fs::path lock_path = data_dir / kInstanceLockName;
    // The file is only something to lock; nothing is written to it. O_NOFOLLOW makes the open fail
    // if the name is a symbolic link.
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) return failf("could not open {}: {}", lock_path.string(), std::strerror(errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another open of the file holds the lock. Returning closes this start's
        // descriptor, which does not release the holder's lock.
        if (errno != EWOULDBLOCK) return failf("could not lock {}: {}", lock_path.string(), std::strerror(errno));
        return ProfileClaimResult{ask_holder(data_dir / kInstanceSocketName)};
    }
    const fs::path socket_path = data_dir / kInstanceSocketName;
    // May be invalid, and the claim is still made: the lock alone keeps the profile exclusive.
    UniqueFd listener = listen_on(socket_path);
    return ProfileClaimResult{ProfileClaim(std::move(lock), std::move(listener), socket_path)};
}

std::string profile_held_message(ProfileHeld held, const fs::path& data_dir) {
    switch (held) {
        case ProfileHeld::BroughtForward:
            return "Quorvane is already running with this profile; its window was brought forward";
        case ProfileHeld::NotAnswering:
            break;
    }
    return fmt::format("the profile {} is in use by another Quorvane that does not answer; close it and start again",
                       data_dir.string());
}

void serve_later_starts(ui::App& app, ProfileClaim claim) {
    auto held = std::make_shared<ProfileClaim>(std::move(claim));
    ui::Task<void> task;
    // Without a listener no task is spawned, but the claim is still stored below, which keeps the
    // profile locked. The descriptor is read here, before `held` is moved away.
    if (held->listen_fd() >= 0) task = app.spawn(accept_later_starts(app, held->listen_fd()));
    app.set_global(LaterStarts{std::move(held), std::move(task)});
}

}  // namespace quorvane::startup
