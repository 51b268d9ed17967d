#pragma once
// The main window's size, position and maximised state, kept across runs in "window.json" of the state directory
// ("$XDG_STATE_HOME/com.brackmoor.quorvane"): written when the program quits, read when it starts, so that the window
// opens where the user left it. The platform decides whether a kept position still lies on a screen.
//
//     {"x": 120, "y": 80, "width": 1100, "height": 720, "maximized": false}

#include <filesystem>
#include <optional>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/platform/platform.hpp"

namespace quorvane::startup {

inline constexpr const char* kWindowPlacementFile = "window.json";

// The placement kept in `file`; none when there is no file or it does not hold one (a file that does not parse, or a
// size below `minimum` or absurdly large, is ignored with a warning in the log: the window then opens as on a first
// start).
std::optional<ui::WindowPlacement> read_window_placement(const std::filesystem::path& file, ui::Size<float> minimum);

// Writes `placement` to `file` whole or not at all (a temporary file renamed over it), creating its directory.
quorvane_core::Result<void> write_window_placement(const std::filesystem::path& file,
                                                   const ui::WindowPlacement& placement);

// Where the main window's placement is kept, or none when the state directory cannot be resolved.
std::optional<std::filesystem::path> window_placement_file();

}  // namespace quorvane::startup
