#pragma once
// Where the demo draws what, and in which colours: shared by the demo and by the check of its screenshot.

#include <cstdint>

namespace ui::demo {

inline constexpr float window_width = 800;
inline constexpr float window_height = 630;

inline constexpr std::uint32_t page_background = 0xeef1f5;
inline constexpr std::uint32_t gradient_from = 0x4f46e5;
inline constexpr std::uint32_t gradient_to = 0x06b6d4;
inline constexpr std::uint32_t toast_background = 0x111827;

// The toast sits this far from the bottom-right corner of the window.
inline constexpr float toast_inset = 24;
inline constexpr float toast_width = 280;
inline constexpr float toast_height = 64;

// The header card spans the body's width below the title bar.
inline constexpr float title_bar_height = 40;
inline constexpr float body_padding = 24;
inline constexpr float header_height = 128;

}  // namespace ui::demo
