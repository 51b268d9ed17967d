#pragma once
// The application kit's gallery: the component gallery's registry and root (ui_primitives/examples/gallery), filled
// with the kit's sections and drawn in a built-in theme. Each section lives in its own file, <group>_section.cpp,
// and registers itself with `ui_primitives::gallery::register_section`; its checks under Xvfb live in
// checks/<group>_check.cpp over the fixture in checks/kit_check.hpp.

namespace quorvane::gallery {

// Wide enough for a section to lay its components out in rows; the check's screen is larger.
inline constexpr float kWindowWidth = 1240;
inline constexpr float kWindowHeight = 1340;

}  // namespace quorvane::gallery
