#pragma once
// Terminal modes the owner reads (keyboard and mouse encoding, paste, screens) and the kitty keyboard flags.

#include <cstdint>

namespace terminal_engine {

enum class TermMode : std::uint32_t {
    None = 0,
    ShowCursor = 1u << 0,
    AppCursor = 1u << 1,            // DECCKM
    AppKeypad = 1u << 2,            // DECKPAM
    MouseReportClick = 1u << 3,     // 1000
    BracketedPaste = 1u << 4,       // 2004
    SgrMouse = 1u << 5,             // 1006
    MouseMotion = 1u << 6,          // 1003
    LineWrap = 1u << 7,             // DECAWM
    LineFeedNewLine = 1u << 8,      // LNM
    Origin = 1u << 9,               // DECOM
    Insert = 1u << 10,              // IRM
    FocusInOut = 1u << 11,          // 1004
    AltScreen = 1u << 12,           // 1049 / 1047 / 47
    MouseDrag = 1u << 13,           // 1002
    Utf8Mouse = 1u << 14,           // 1005
    AlternateScroll = 1u << 15,     // 1007
    SynchronizedUpdate = 1u << 16,  // 2026
    BlinkingCursor = 1u << 17,      // 12
    // Kitty keyboard flags of the active screen, mirrored here for one-stop reading.
    DisambiguateEscCodes = 1u << 18,
    ReportEventTypes = 1u << 19,
    ReportAlternateKeys = 1u << 20,
    ReportAllKeysAsEsc = 1u << 21,
    ReportAssociatedText = 1u << 22,
};

constexpr TermMode operator|(TermMode a, TermMode b) {
    return static_cast<TermMode>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TermMode operator&(TermMode a, TermMode b) {
    return static_cast<TermMode>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr TermMode operator~(TermMode a) { return static_cast<TermMode>(~static_cast<std::uint32_t>(a)); }
constexpr bool contains(TermMode set, TermMode m) { return (set & m) == m && m != TermMode::None; }

// The modes a terminal starts with and a reset returns to. The wheel on the alternate screen sends cursor keys
// (1007) from the start, as the common terminals do, so that `less` and `man` scroll; a program may turn it off.
inline constexpr TermMode kDefaultModes = TermMode::ShowCursor | TermMode::LineWrap | TermMode::AlternateScroll;

inline constexpr TermMode kMouseModes = TermMode::MouseReportClick | TermMode::MouseDrag | TermMode::MouseMotion;
inline constexpr TermMode kKittyKeyboardModes = TermMode::DisambiguateEscCodes | TermMode::ReportEventTypes |
                                                TermMode::ReportAlternateKeys | TermMode::ReportAllKeysAsEsc |
                                                TermMode::ReportAssociatedText;

// Kitty keyboard protocol flags as programs send them (CSI > flags u and friends).
namespace keyboard_flag {
inline constexpr std::uint8_t kDisambiguate = 1;
inline constexpr std::uint8_t kReportEventTypes = 2;
inline constexpr std::uint8_t kReportAlternateKeys = 4;
inline constexpr std::uint8_t kReportAllKeysAsEsc = 8;
inline constexpr std::uint8_t kReportAssociatedText = 16;
inline constexpr std::uint8_t kAll = 31;
}  // namespace keyboard_flag

enum class CursorShape : std::uint8_t { Block, Underline, Beam, Hidden };

struct CursorStyle {
    CursorShape shape = CursorShape::Block;
    bool blinking = false;
    friend bool operator==(const CursorStyle&, const CursorStyle&) = default;
};

}  // namespace terminal_engine
