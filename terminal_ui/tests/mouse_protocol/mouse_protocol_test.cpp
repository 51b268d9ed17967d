/*
 * Checks the byte sequences that mouse events become under the X10, UTF-8 and SGR encodings, and
 * which events produce no report. Each table row gives a mode, an event with zero-based cell
 * coordinates and the expected bytes, and one loop sends the rows through encode_mouse_report. The
 * mode flags decide both whether an event is reported and how its numbers are written.
 */
#include "terminal_ui/mouse_protocol/mouse_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::mouse_protocol {
namespace {

using runtime::MouseMode;
using namespace std::string_literals;

constexpr MouseMode kClickX10{.active = true, .click = true};
constexpr MouseMode kClickSgr{.active = true, .click = true, .sgr = true};
constexpr MouseMode kClickUtf8{.active = true, .click = true, .utf8 = true};
constexpr MouseMode kDragX10{.active = true, .click = true, .drag = true};
constexpr MouseMode kMotionSgr{.active = true, .click = true, .motion = true, .sgr = true};
// SGR is chosen but active is off, so the encoding flag alone must not cause any report.
constexpr MouseMode kInactiveSgr{.sgr = true};

struct ReportCase {
    const char* name;
    MouseMode mode;
    MouseReportKind kind;
    // Used for presses, releases and drags. Wheel and plain motion rows pass 0, and their button
    // code follows from the kind.
    std::uint8_t button;
    std::size_t column;
    std::size_t line;
    MouseModifiers modifiers;
    // nullopt means that nothing is sent, either because the mode does not ask for the event or
    // because a coordinate cannot be encoded.
    std::optional<std::string> expected;
};

constexpr MouseModifiers kNone{};
constexpr MouseModifiers kControl{.control = true};
// In the button code shift adds 4, alt 8 and control 16, so this adds 12 and the three together
// add 28.
constexpr MouseModifiers kShiftAlt{.shift = true, .alt = true};
constexpr MouseModifiers kAllThree{.shift = true, .alt = true, .control = true};

// Wheel codes start at 64, so wheel up with control is 64 + 16 = 80. Movement adds 32: a right
// drag is 2 + 32 = 34, and motion without a button is 3 + 32, or 51 with control. SGR writes
// decimal, one-based coordinates and marks a release with a final "m". The other encodings add 32
// to the button code and 33 to a zero-based coordinate: 222 becomes 255, the last single byte, and
// 223 no longer fits. With UTF-8, 95 becomes 128 and takes two bytes, and 2014 becomes 2047, the
// last two-byte value.
const ReportCase kReportCases[] = {
    {"sgr left press at origin", kClickSgr, MouseReportKind::Press, mouse_button::kLeft, 0, 0, kNone, "\x1b[<0;1;1M"},
    {"sgr left release keeps its button", kClickSgr, MouseReportKind::Release, mouse_button::kLeft, 0, 0, kNone,
     "\x1b[<0;1;1m"},
    {"sgr right release", kClickSgr, MouseReportKind::Release, mouse_button::kRight, 3, 7, kNone, "\x1b[<2;4;8m"},
    {"sgr wheel up with control", kClickSgr, MouseReportKind::WheelUp, 0, 9, 4, kControl, "\x1b[<80;10;5M"},
    {"sgr wheel down", kClickSgr, MouseReportKind::WheelDown, 0, 0, 0, kNone, "\x1b[<65;1;1M"},
    {"sgr wheel left", kClickSgr, MouseReportKind::WheelLeft, 0, 0, 0, kNone, "\x1b[<66;1;1M"},
    {"sgr wheel right", kClickSgr, MouseReportKind::WheelRight, 0, 0, 0, kNone, "\x1b[<67;1;1M"},
    {"sgr middle press with shift and alt", kClickSgr, MouseReportKind::Press, mouse_button::kMiddle, 0, 0, kShiftAlt,
     "\x1b[<13;1;1M"},
    {"sgr has no coordinate limit", kClickSgr, MouseReportKind::Press, mouse_button::kLeft, 5000, 2015, kNone,
     "\x1b[<0;5001;2016M"},
    {"x10 right press", kClickX10, MouseReportKind::Press, mouse_button::kRight, 0, 0, kNone, "\x1b[M\x22\x21\x21"},
    {"x10 release is button 3", kClickX10, MouseReportKind::Release, mouse_button::kRight, 0, 0, kNone,
     "\x1b[M\x23\x21\x21"},
    {"x10 release keeps modifier bits", kClickX10, MouseReportKind::Release, mouse_button::kLeft, 0, 0, kAllThree,
     "\x1b[M\x3f\x21\x21"},
    {"x10 last column that fits a byte", kClickX10, MouseReportKind::Press, mouse_button::kLeft, 222, 0, kNone,
     "\x1b[M\x20\xff\x21"},
    {"x10 column past the byte range", kClickX10, MouseReportKind::Press, mouse_button::kLeft, 223, 0, kNone,
     std::nullopt},
    {"x10 line past the byte range", kClickX10, MouseReportKind::Press, mouse_button::kLeft, 0, 223, kNone,
     std::nullopt},
    {"utf8 small coordinates stay single bytes", kClickUtf8, MouseReportKind::Press, mouse_button::kLeft, 10, 94, kNone,
     "\x1b[M\x20\x2b\x7f"},
    {"utf8 first two-byte coordinate", kClickUtf8, MouseReportKind::Press, mouse_button::kLeft, 95, 0, kNone,
     "\x1b[M\x20\xc2\x80\x21"},
    {"utf8 column 223", kClickUtf8, MouseReportKind::Press, mouse_button::kLeft, 223, 0, kNone,
     "\x1b[M\x20\xc4\x80\x21"},
    {"utf8 last column", kClickUtf8, MouseReportKind::Press, mouse_button::kLeft, 2014, 2014, kNone,
     "\x1b[M\x20\xdf\xbf\xdf\xbf"},
    {"utf8 column 2015", kClickUtf8, MouseReportKind::Press, mouse_button::kLeft, 2015, 0, kNone, std::nullopt},
    {"drag with click reporting only", kClickSgr, MouseReportKind::Drag, mouse_button::kLeft, 0, 0, kNone,
     std::nullopt},
    {"drag with drag reporting", kDragX10, MouseReportKind::Drag, mouse_button::kMiddle, 1, 1, kNone,
     "\x1b[M\x41\x22\x22"},
    {"drag with motion reporting adds 32", kMotionSgr, MouseReportKind::Drag, mouse_button::kRight, 0, 0, kNone,
     "\x1b[<34;1;1M"},
    {"motion with drag reporting only", kDragX10, MouseReportKind::Motion, 0, 0, 0, kNone, std::nullopt},
    {"motion with motion reporting", kMotionSgr, MouseReportKind::Motion, 0, 4, 2, kControl, "\x1b[<51;5;3M"},
    {"nothing while reporting is off", kInactiveSgr, MouseReportKind::Press, mouse_button::kLeft, 0, 0, kNone,
     std::nullopt},
    {"no wheel while reporting is off", kInactiveSgr, MouseReportKind::WheelUp, 0, 0, 0, kNone, std::nullopt},
};

TEST(MouseProtocolTest, EncodesReports) {
    // The row name is printed on failure, since the escape bytes alone would not show which case
    // broke.
    for (const auto& c : kReportCases) {
        EXPECT_EQ(encode_mouse_report(c.mode, c.kind, c.button, c.column, c.line, c.modifiers), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace terminal_ui::mouse_protocol
