#pragma once
// One sshd per test suite with its throwaway login account, and the account's home as the tests arrange it: files
// written there belong to the account, the home is emptied before each test and the login shell set explicitly.
// Without root there is no throwaway account (the login would be the tester's own, with the real home), so the
// suites skip.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "quorvane/components/ssh/session/exec_capture.hpp"
#include "quorvane/components/ssh/session/exec_config.hpp"
#include "quorvane_core/ssh/session.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "quorvane_testing/sshd_fixture.hpp"

namespace quorvane::components::ssh::testing {

namespace fs = std::filesystem;
namespace qssh = quorvane_core::ssh;
using namespace std::chrono_literals;

// Runs `body` with the authenticated connection on the session thread, before any shell.
class CallbackHook final : public qssh::SessionLifecycleHook {
public:
    explicit CallbackHook(std::function<void(qssh::RemoteConnection&)> body) : body_(std::move(body)) {}
    quorvane_core::Result<void> after_authentication(qssh::RemoteConnection& connection) override {
        body_(connection);
        done_.set_value();
        return {};
    }
    std::future<void> done() { return done_.get_future(); }

private:
    std::function<void(qssh::RemoteConnection&)> body_;
    std::promise<void> done_;
};

class RemoteAccountSuite : public quorvane_testing::SshdSuite {
protected:
    void SetUp() override {
        if (!sshd_ || !sshd_->has_password_login()) {
            GTEST_SKIP() << "needs root for a throwaway login account";
        }
        for (const auto& entry : fs::directory_iterator(home())) {
            fs::remove_all(entry.path());
        }
        set_login_shell("/bin/bash");
    }

    static fs::path home() { return sshd_->dir() / "home"; }

    static qssh::KnownHost trusted_host() {
        return qssh::KnownHost{sshd_->host(), sshd_->host_key_type(), sshd_->host_key_fingerprint(), sshd_->port()};
    }
    static qssh::Credentials password_credentials() {
        return qssh::Credentials{qssh::Credentials::Password{sshd_->user(), sshd_->password()}};
    }
    static qssh::SessionConfig session_config(bool open_shell) {
        auto config = session::core_exec_config(sshd_->host(), sshd_->port(), password_credentials(), {trusted_host()});
        config.open_shell = open_shell;
        return config;
    }

    // Hands `path` (and everything below it) to the login account.
    static void give_to_account(const fs::path& path) {
        passwd* entry = ::getpwnam(sshd_->user().c_str());
        ASSERT_NE(entry, nullptr);
        auto own = [&](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), entry->pw_uid, entry->pw_gid), 0) << p; };
        own(path);
        if (fs::is_directory(path) && !fs::is_symlink(path)) {
            for (const auto& entry_path : fs::recursive_directory_iterator(path)) {
                own(entry_path.path());
            }
        }
    }

    // Writes a file under the home as the account's own, creating its directories.
    static void write_home_file(const std::string& relative, const std::string& content,
                                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
        fs::path path = home() / relative;
        quorvane_testing::write_file(path, content);
        fs::permissions(path, mode);
        for (fs::path p = path; p != home(); p = p.parent_path()) {
            give_to_account(p);
        }
    }

    static std::string read_home_file(const std::string& relative) {
        return quorvane_testing::read_file(home() / relative);
    }

    static void set_login_shell(const std::string& shell) {
        auto changed = quorvane_testing::run_program({"usermod", "-s", shell, sshd_->user()});
        for (int attempt = 1; !changed && attempt < 10; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
            changed = quorvane_testing::run_program({"usermod", "-s", shell, sshd_->user()});
        }
        ASSERT_TRUE(changed) << changed.error().chain_text();
    }

    // Runs `body` on an authenticated connection to the account and waits until the session has ended.
    static void on_connection(std::function<void(qssh::RemoteConnection&)> body) {
        auto hook = std::make_shared<CallbackHook>(std::move(body));
        auto done = hook->done();
        auto session = qssh::Session::connect_with_hook(session_config(false), hook);
        std::string errors;
        while (done.wait_for(0s) != std::future_status::ready) {
            auto event = session.events.recv_for(100ms);
            if (!event) {
                if (session.events.closed()) {
                    break;
                }
                continue;
            }
            if (auto* error = std::get_if<qssh::SessionEvent::Error>(&event->event.value)) {
                errors += error->text + "\n";
            }
        }
        ASSERT_EQ(done.wait_for(0s), std::future_status::ready) << "the session ended before its hook ran: " << errors;
        session.send(qssh::Command{qssh::Command::Close{}});
        while (session.events.recv_for(30s)) {
        }
    }

    // One command on a fresh connection, as the account.
    static session::RemoteExecOutput run_remote(const std::string& command) {
        session::RemoteExecOutput output{"", "not run", 1};
        on_connection(
            [&](qssh::RemoteConnection& connection) { output = session::run_ssh_exec_capture(connection, command); });
        return output;
    }
};

}  // namespace quorvane::components::ssh::testing
