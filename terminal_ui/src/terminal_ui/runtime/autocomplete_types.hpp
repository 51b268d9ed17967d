#pragma once
// What a backend tells the command completion about its shell side, and the commands completion asks it to run.
// One definition serves local and SSH tabs alike: the SSH layer below declares them, this runtime names them here.

#include "quorvane_core/ssh/session/autocomplete_types.hpp"

namespace terminal_ui::runtime {

using quorvane::components::ssh::session::AutocompleteBackendKind;
using quorvane::components::ssh::session::AutocompleteExecutor;
using quorvane::components::ssh::session::TerminalAutocompleteContext;
using quorvane::components::ssh::session::TerminalAutocompleteExecRequest;
using quorvane::components::ssh::session::TerminalAutocompleteExecResponse;

}  // namespace terminal_ui::runtime
