// `cat` on a pseudo-terminal of its own, the echoing peer of the key-to-pixels floors: what a key writes to the
// terminal comes back as output, with nothing between but the terminal driver and one small program.
#pragma once

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace quorvane::bench {

class CatOnPty {
public:
    // `cat` started on a terminal of `columns` x `rows`; none, reported on stderr under `program`'s name, when the
    // terminal cannot be made.
    static std::optional<CatOnPty> start(const char* program, int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        int pty = -1;
        const pid_t child = forkpty(&pty, nullptr, nullptr, &size);
        if (child < 0) {
            std::perror((std::string(program) + ": forkpty").c_str());
            return std::nullopt;
        }
        if (child == 0) {
            execlp("cat", "cat", static_cast<char*>(nullptr));
            std::perror((std::string(program) + ": cat").c_str());
            _exit(127);
        }
        return CatOnPty(child, pty);
    }

    CatOnPty(CatOnPty&& other) noexcept : child_(other.child_), pty_(other.pty_) { other.child_ = -1; }
    CatOnPty(const CatOnPty&) = delete;
    CatOnPty& operator=(const CatOnPty&) = delete;
    CatOnPty& operator=(CatOnPty&&) = delete;

    // Hangs up on `cat` and waits for it to end.
    ~CatOnPty() {
        if (child_ < 0) return;
        ::close(pty_);
        ::kill(child_, SIGHUP);
        ::waitpid(child_, nullptr, 0);
    }

    // The terminal's controlling side: keys are written to it, the echo read from it.
    int pty() const { return pty_; }

private:
    CatOnPty(pid_t child, int pty) : child_(child), pty_(pty) {}

    pid_t child_;
    int pty_;
};

}  // namespace quorvane::bench
