/*
 * Turns one engine event into the bytes to write back, by testing for the four event types that
 * can need an answer. Three of them carry their own formatter, so this code only supplies the
 * value: clipboard text, a colour or the text-area size. PtyWrite already holds its finished text.
 * An event that matches no test gives no reply.
 */
#include "terminal_ui/protocol/replies.hpp"

#include <algorithm>

namespace terminal_ui::protocol::replies {

namespace ev = terminal_engine::event;

namespace {
// Clamped first, because converting a float outside the target's range is undefined. The fraction
// is dropped: 8.9 gives 8, and 70000 gives 65535.
std::uint16_t whole_cells(float value) { return static_cast<std::uint16_t>(std::clamp(value, 0.0f, 65535.0f)); }
}  // namespace

std::optional<std::string> reply_bytes_for_event(const terminal_engine::Event& event,
                                                 const runtime::TerminalGeometry& size,
                                                 const terminal_engine::ColorTable& colors,
                                                 const query_colors::TerminalQueryColors& query_colors,
                                                 const ClipboardReader& clipboard) {
    if (const auto* load = std::get_if<ev::ClipboardLoad>(&event)) {
        // Calling an empty std::function would throw, so having no reader means no reply.
        if (!clipboard) return std::nullopt;
        auto text = clipboard();
        if (!text) return std::nullopt;
        return load->format(*text);
    }
    if (const auto* request = std::get_if<ev::ColorRequest>(&event)) {
        auto rgb = query_colors.resolve_color(request->index, colors);
        if (!rgb) return std::nullopt;
        return request->format(*rgb);
    }
    if (const auto* write = std::get_if<ev::PtyWrite>(&event)) return write->text;
    if (const auto* request = std::get_if<ev::TextAreaSizeRequest>(&event)) {
        return request->format(terminal_engine::WindowSize{size.lines, size.columns, whole_cells(size.cell_width),
                                                           whole_cells(size.cell_height)});
    }
    return std::nullopt;
}

}  // namespace terminal_ui::protocol::replies
