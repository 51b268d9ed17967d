#pragma once
// A child process on a pseudo-terminal: the master side (non-blocking), the child's id, a descriptor that becomes
// readable when the child ends, and its exit status once collected. Letting go of it hangs the child up and reaps
// it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "terminal_ui/runtime/local_shell.hpp"

namespace terminal_ui::runtime {

struct PtyWindowSize {
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t cell_width = 0;   // whole pixels
    std::uint16_t cell_height = 0;  // whole pixels
    friend bool operator==(const PtyWindowSize&, const PtyWindowSize&) = default;
};

// Cells clamped to 0..65535 and truncated.
PtyWindowSize pty_window_size(const TerminalGeometry& size);

struct PtySpawn {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_directory;
    EnvMap environment;  // the child's whole environment
    PtyWindowSize size;
};

class Pty {
public:
    static quorvane_core::Result<Pty> spawn(const PtySpawn& spawn);

    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&&) = delete;
    Pty(const Pty&) = delete;
    ~Pty();

    int master() const { return master_; }
    int exit_notifier() const { return exit_fd_; }
    pid_t pid() const { return pid_; }
    const std::optional<int>& exit_status() const { return exit_status_; }

    // Checks the child without blocking; true once it has ended (its status is then recorded).
    quorvane_core::Result<bool> try_reap();
    // Sets the kernel window size: rows, columns and pixel extents of columns x cell width, rows x cell height.
    void set_window_size(PtyWindowSize size) const;
    // Closes the master side early (the loop keeps the child's exit notifier).
    void close_master();

private:
    Pty(int master, pid_t pid, int exit_fd) : master_(master), pid_(pid), exit_fd_(exit_fd) {}

    int master_ = -1;
    pid_t pid_ = -1;
    int exit_fd_ = -1;
    std::optional<int> exit_status_;
};

}  // namespace terminal_ui::runtime
