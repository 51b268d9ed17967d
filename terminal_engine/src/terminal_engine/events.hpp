#pragma once
// What the engine tells its owner. Requests that need an answer from outside the engine (a colour the program did
// not set, the clipboard, the pixel size of the text area) carry a formatter that turns the answer into the exact
// bytes to write back.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "terminal_engine/cell.hpp"

namespace terminal_engine {

enum class ClipboardType : std::uint8_t { Clipboard, Selection };

struct WindowSize {
    std::uint16_t lines = 0;
    std::uint16_t columns = 0;
    std::uint16_t cell_width = 0;
    std::uint16_t cell_height = 0;
};

namespace event {
struct MouseCursorDirty {};
struct Title {
    std::string title;
};
struct ResetTitle {};
struct ClipboardStore {
    ClipboardType clipboard;
    std::string text;
};
struct ClipboardLoad {
    ClipboardType clipboard;
    std::function<std::string(std::string_view text)> format;
};
struct ColorRequest {
    std::size_t index;
    std::function<std::string(Rgb)> format;
};
struct PtyWrite {
    std::string text;
};
struct TextAreaSizeRequest {
    std::function<std::string(WindowSize)> format;
};
struct CursorBlinkingChange {};
struct Wakeup {};
struct Bell {};
struct Exit {};
struct ChildExit {
    int status;
};
}  // namespace event

using Event = std::variant<event::MouseCursorDirty, event::Title, event::ResetTitle, event::ClipboardStore,
                           event::ClipboardLoad, event::ColorRequest, event::PtyWrite, event::TextAreaSizeRequest,
                           event::CursorBlinkingChange, event::Wakeup, event::Bell, event::Exit, event::ChildExit>;

// Receives the engine's events, on whatever thread feeds the engine, while the engine's state is being changed:
// an implementation must not call back into the engine.
class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void send_event(Event event) = 0;
};

}  // namespace terminal_engine
