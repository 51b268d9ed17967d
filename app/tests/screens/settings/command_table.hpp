#pragma once
// The application's command table as the settings screen reads it, in table order: the data the keymap filter and
// the sidebar's categories are tested against.

#include <vector>

#include "quorvane/screens/settings/search.hpp"
#include "quorvane/services/keybindings/commands.hpp"

namespace quorvane::screens::settings::testing {

inline std::vector<CommandTexts> command_table() { return command_texts(services::keybindings::commands()); }

}  // namespace quorvane::screens::settings::testing
