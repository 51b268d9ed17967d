#pragma once
// The size and the configuration a terminal is created with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "terminal_engine/term.hpp"
#include "terminal_ui/protocol/query_colors.hpp"

namespace terminal_ui::runtime {

using protocol::query_colors::TerminalQueryColors;

// Computed by the view from its font.
struct TerminalGeometry {
    float cell_width = 0;
    float cell_height = 0;
    std::uint16_t columns = 0;
    std::uint16_t lines = 0;
    friend bool operator==(const TerminalGeometry&, const TerminalGeometry&) = default;
};

struct TerminalRuntimeConfig {
    std::string term = "xterm-256color";
    std::optional<std::string> shell;  // override of the local shell
    std::optional<std::string> colorterm = std::string("truecolor");
    std::size_t scrollback_lines = 2000;
    TerminalQueryColors query_colors = TerminalQueryColors::defaults();
    bool inherit_working_directory = true;
    bool block_cursor = false;      // the engine's default cursor: block when on, beam when off
    bool draw_bold_bright = false;  // carried for the view; nothing here acts on it
    // What a double click takes into a word besides letters and digits.
    std::u32string word_characters{terminal_engine::kDefaultWordCharacters};
};

// What a caller may ask of a local shell beyond the configuration.
struct LocalShellOptions {
    std::string tab_title_prefix;   // exported for tab titles; blank means the default prefix
    bool shell_integration = true;  // prepare the integration files and set the integration variables
};

}  // namespace terminal_ui::runtime
