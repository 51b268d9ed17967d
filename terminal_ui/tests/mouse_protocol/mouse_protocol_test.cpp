#include "terminal_ui/mouse_protocol/mouse_protocol.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::mouse_protocol {
namespace {

using runtime::MouseMode;
using namespace std::string_literals;

constexpr MouseMode click_x10{.active = true, .click = true};
constexpr MouseMode click_sgr{.active = true, .click = true, .sgr = true};
constexpr MouseMode click_utf8{.active = true, .click = true, .utf8 = true};
constexpr MouseMode drag_x10{.active = true, .click = true, .drag = true};
constexpr MouseMode motion_sgr{.active = true, .click = true, .motion = true, .sgr = true};
constexpr MouseMode inactive_sgr{.sgr = true};

struct ReportCase {
    const char* name;
    MouseMode mode;
    MouseReportKind kind;
    std::uint8_t button;
    std::size_t column;
    std::size_t line;
    MouseModifiers modifiers;
    std::optional<std::string> expected;
};

constexpr MouseModifiers none{};
constexpr MouseModifiers control{.control = true};
constexpr MouseModifiers shift_alt{.shift = true, .alt = true};
constexpr MouseModifiers all_three{.shift = true, .alt = true, .control = true};

const ReportCase report_cases[] = {
    {"sgr left press at origin", click_sgr, MouseReportKind::Press, mouse_button::left, 0, 0, none, "\x1b[<0;1;1M"},
    {"sgr left release keeps its button", click_sgr, MouseReportKind::Release, mouse_button::left, 0, 0, none,
     "\x1b[<0;1;1m"},
    {"sgr right release", click_sgr, MouseReportKind::Release, mouse_button::right, 3, 7, none, "\x1b[<2;4;8m"},
    {"sgr wheel up with control", click_sgr, MouseReportKind::WheelUp, 0, 9, 4, control, "\x1b[<80;10;5M"},
    {"sgr wheel down", click_sgr, MouseReportKind::WheelDown, 0, 0, 0, none, "\x1b[<65;1;1M"},
    {"sgr wheel left", click_sgr, MouseReportKind::WheelLeft, 0, 0, 0, none, "\x1b[<66;1;1M"},
    {"sgr wheel right", click_sgr, MouseReportKind::WheelRight, 0, 0, 0, none, "\x1b[<67;1;1M"},
    {"sgr middle press with shift and alt", click_sgr, MouseReportKind::Press, mouse_button::middle, 0, 0, shift_alt,
     "\x1b[<13;1;1M"},
    {"sgr has no coordinate limit", click_sgr, MouseReportKind::Press, mouse_button::left, 5000, 2015, none,
     "\x1b[<0;5001;2016M"},
    {"x10 right press", click_x10, MouseReportKind::Press, mouse_button::right, 0, 0, none, "\x1b[M\x22\x21\x21"},
    {"x10 release is button 3", click_x10, MouseReportKind::Release, mouse_button::right, 0, 0, none,
     "\x1b[M\x23\x21\x21"},
    {"x10 release keeps modifier bits", click_x10, MouseReportKind::Release, mouse_button::left, 0, 0, all_three,
     "\x1b[M\x3f\x21\x21"},
    {"x10 last column that fits a byte", click_x10, MouseReportKind::Press, mouse_button::left, 222, 0, none,
     "\x1b[M\x20\xff\x21"},
    {"x10 column past the byte range", click_x10, MouseReportKind::Press, mouse_button::left, 223, 0, none,
     std::nullopt},
    {"x10 line past the byte range", click_x10, MouseReportKind::Press, mouse_button::left, 0, 223, none, std::nullopt},
    {"utf8 small coordinates stay single bytes", click_utf8, MouseReportKind::Press, mouse_button::left, 10, 94, none,
     "\x1b[M\x20\x2b\x7f"},
    {"utf8 first two-byte coordinate", click_utf8, MouseReportKind::Press, mouse_button::left, 95, 0, none,
     "\x1b[M\x20\xc2\x80\x21"},
    {"utf8 column 223", click_utf8, MouseReportKind::Press, mouse_button::left, 223, 0, none, "\x1b[M\x20\xc4\x80\x21"},
    {"utf8 last column", click_utf8, MouseReportKind::Press, mouse_button::left, 2014, 2014, none,
     "\x1b[M\x20\xdf\xbf\xdf\xbf"},
    {"utf8 column 2015", click_utf8, MouseReportKind::Press, mouse_button::left, 2015, 0, none, std::nullopt},
    {"drag with click reporting only", click_sgr, MouseReportKind::Drag, mouse_button::left, 0, 0, none, std::nullopt},
    {"drag with drag reporting", drag_x10, MouseReportKind::Drag, mouse_button::middle, 1, 1, none,
     "\x1b[M\x41\x22\x22"},
    {"drag with motion reporting adds 32", motion_sgr, MouseReportKind::Drag, mouse_button::right, 0, 0, none,
     "\x1b[<34;1;1M"},
    {"motion with drag reporting only", drag_x10, MouseReportKind::Motion, 0, 0, 0, none, std::nullopt},
    {"motion with motion reporting", motion_sgr, MouseReportKind::Motion, 0, 4, 2, control, "\x1b[<51;5;3M"},
    {"nothing while reporting is off", inactive_sgr, MouseReportKind::Press, mouse_button::left, 0, 0, none,
     std::nullopt},
    {"no wheel while reporting is off", inactive_sgr, MouseReportKind::WheelUp, 0, 0, 0, none, std::nullopt},
};

TEST(MouseProtocolTest, EncodesReports) {
    for (const auto& c : report_cases) {
        EXPECT_EQ(encode_mouse_report(c.mode, c.kind, c.button, c.column, c.line, c.modifiers), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace terminal_ui::mouse_protocol
