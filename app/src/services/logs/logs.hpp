#pragma once
// Where the program writes its log, and setting the log up at start: the previous run's "Quorvane.log" becomes
// "Quorvane.log.old" (the one before that is deleted) and this run writes a fresh "Quorvane.log". When that fails the
// log goes to standard error, after one line saying why; start-up goes on either way.
//
// QUORVANE_LOG holds the filter ("quorvane=info,terminal_ui=info,warn" when unset); QUORVANE_LOG_STYLE "always"
// forces colour codes, "never" suppresses them, anything else colours only a terminal.

#include <filesystem>

#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::logs {

// "$XDG_STATE_HOME/com.brackmoor.quorvane/logs", with XDG's default "$HOME/.local/state" when XDG_STATE_HOME is
// unset, empty or not absolute; "could not resolve home directory" when neither gives an absolute path. Creates
// nothing.
quorvane_core::Result<std::filesystem::path> logs_dir();

// Rotates the log files in the logs directory and installs the file logger; the error says which step failed.
quorvane_core::Result<void> init_file_logging();

// `init_file_logging`, or on its failure the line "failed to initialize file logging: {error}; falling back to
// stderr" on standard error and a logger writing there.
void init_logging();

}  // namespace quorvane::services::logs
