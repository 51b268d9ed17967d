#pragma once
// Shared helpers for the visual tests: one offscreen Qt application per process, fonts from the Debian font
// packages, and pixel access that reads straight colours back from rendered images.

#include <QImage>
#include <memory>
#include <string>

#include "quorvane_testing/files.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/color.hpp"
#include "ui_framework/test_app.hpp"
#include "ui_framework/window/window.hpp"

namespace ui::testing {

// Creates the offscreen application on first use (fonts need one); later calls are no-ops.
void ensure_gui_application();

using quorvane_testing::read_file;

inline constexpr const char* kInterRegularPath = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr const char* kInterBoldPath = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
inline constexpr const char* kHackRegularPath = "/usr/share/fonts/truetype/hack/Hack-Regular.ttf";
inline constexpr const char* kDejavuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The straight (non-premultiplied) colour of a pixel as 0xRRGGBBAA.
std::uint32_t pixel(const QImage& image, int x, int y);

// True when every channel of `got` is within `tolerance` (0..255) of `want`.
bool near_color(std::uint32_t got, std::uint32_t want, int tolerance = 2);

// Opaque white, red and blue as `pixel` gives them.
inline constexpr std::uint32_t kWhitePx = 0xffffffff;
inline constexpr std::uint32_t kRedPx = 0xff0000ff;
inline constexpr std::uint32_t kBluePx = 0x0000ffff;

// Whether fontconfig offers a colour font (emoji) that has the character; false where the configuration hides them.
bool colour_font_has(char32_t c);

// Pixels of the image inside [x0, x1) x [y0, y1) whose channels spread by more than 60: drawn in colour, not grey.
int coloured_pixels(const QImage& image, int x0, int y0, int x1, int y1);

// A test application and platform with one window (no client-side decorations), for fixtures to derive from.
class WindowHarness {
protected:
    WindowHarness() { ensure_gui_application(); }
    // Opens the window (replacing any earlier one) and draws its first frame.
    Window& open(Window::RootBuilder root, Size<float> size = {400, 300});
    App& app() { return test_.app(); }
    TestWindow& surface() { return *platform_.last_window(); }

    TestApp test_;
    TestPlatform platform_;
    std::unique_ptr<Window> window_;
};

}  // namespace ui::testing
