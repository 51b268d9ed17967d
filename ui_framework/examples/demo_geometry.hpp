#pragma once
// Where the demo draws what, and in which colours: shared by the demo and by the check of its screenshot.

#include <cstdint>

namespace ui::demo {

inline constexpr float kWindowWidth = 800;
inline constexpr float kWindowHeight = 630;

inline constexpr std::uint32_t kPageBackground = 0xeef1f5;
inline constexpr std::uint32_t kGradientFrom = 0x4f46e5;
inline constexpr std::uint32_t kGradientTo = 0x06b6d4;
inline constexpr std::uint32_t kToastBackground = 0x111827;
// The text colour of both scenes (the demo and the input scene).
inline constexpr std::uint32_t kInk = 0x1e293b;

// The toast sits this far from the bottom-right corner of the window.
inline constexpr float kToastInset = 24;
inline constexpr float kToastWidth = 280;
inline constexpr float kToastHeight = 64;

// The header card spans the body's width below the title bar.
inline constexpr float kTitleBarHeight = 40;
inline constexpr float kBodyPadding = 24;
inline constexpr float kHeaderHeight = 128;

}  // namespace ui::demo
