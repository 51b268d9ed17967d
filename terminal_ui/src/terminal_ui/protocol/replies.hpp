#pragma once
// The bytes a terminal writes back when a program asks it something: colours, the text-area size, device
// attributes and cursor reports, the clipboard.

#include <functional>
#include <optional>
#include <string>

#include "terminal_engine/colors.hpp"
#include "terminal_engine/events.hpp"
#include "terminal_ui/protocol/query_colors.hpp"
#include "terminal_ui/runtime/config.hpp"

namespace terminal_ui::protocol::replies {

// Reads the system clipboard's text, none when it holds no text.
using ClipboardReader = std::function<std::optional<std::string>()>;

// None for events that need no reply, and for colour requests nobody can answer. The caller holds the engine's
// lock while it reads `colors` for a colour request.
std::optional<std::string> reply_bytes_for_event(const terminal_engine::Event& event,
                                                 const runtime::TerminalGeometry& size,
                                                 const terminal_engine::ColorTable& colors,
                                                 const query_colors::TerminalQueryColors& query_colors,
                                                 const ClipboardReader& clipboard);

}  // namespace terminal_ui::protocol::replies
