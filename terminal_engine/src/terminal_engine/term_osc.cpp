// Operating system commands: titles, the colour table and its queries, and clipboard access.

#include <charconv>
#include <string>

#include "quorvane_core/utf8/utf8.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine {
namespace {

// Handles OSC sequences once they are split into parameters: osc_dispatch reads the number in the
// first one and then changes the terminal's title or colours, or hands the rest to dynamic_color
// or clipboard. Queries are not answered here. They go out as events carrying a closure that
// formats the reply, which whoever handles the event calls with the colour or text. Colour changes
// also mark the whole screen as damaged, since a palette entry may be used in any cell. Malformed
// input is dropped without a reply.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Collects six bits per character in acc and emits a byte once eight are waiting. For "TQ==", T
// (19) and Q (16) make 1232 in twelve bits; shifting out the low four gives 77, 'M', and those
// four bits are discarded.
std::optional<std::string> base64_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : in) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after padding
        const auto pos = kBase64Alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        // Old bits run off the top of the unsigned accumulator harmlessly, because fewer than
        // eight bits are ever pending and the mask below removes the rest.
        acc = (acc << 6) | static_cast<std::uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    if (padding > 2) return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for inputs shorter
    // than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(in[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8) |
                                static_cast<unsigned char>(in[i + 2]);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    // One or two bytes remain: one gives two characters and "==", two give three characters and
    // "=".
    if (i < in.size()) {
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(in[i])} << 16;
        if (i + 1 < in.size()) v |= std::uint32_t{static_cast<unsigned char>(in[i + 1])} << 8;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A title is a line of text for a tab; keeping megabytes of it (times the title stack) only serves a hostile stream.
constexpr std::size_t kMaxTitleBytes = 4096;

// The whole string must be a decimal number that fits: "", "-1", "12x" and overflowing values all
// give nullopt.
std::optional<std::size_t> parse_index(std::string_view s) {
    std::size_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// Stores the title before announcing it; nullopt means going back to the default, which is a
// different event from an empty title.
void Term::set_title(std::optional<std::string> title) {
    title_ = std::move(title);
    if (title_)
        send(event::Title{*title_});
    else
        send(event::ResetTitle{});
}

void Term::osc_dispatch(std::span<const std::string_view> params, bool bell_terminated) {
    if (params.empty()) return;
    // Replies end with the same terminator as the request, BEL or ESC backslash.
    const std::string_view terminator = bell_terminated ? "\x07" : "\x1b\\";
    const auto code = parse_index(params[0]);
    if (!code) return;
    switch (*code) {
        case 0:
        case 2: {
            std::string title;
            for (std::size_t i = 1; i < params.size(); ++i) {
                // The parameters were split at semicolons, so a title such as "a;b" has to be
                // joined again.
                if (i > 1) title += ';';
                title += params[i];
            }
            set_title(quorvane_core::lossy_utf8(quorvane_core::utf8_prefix(title, kMaxTitleBytes)));
            return;
        }
        case 4: {
            // Parameters come as index and colour pairs; a last index without a colour is ignored.
            for (std::size_t i = 1; i + 1 < params.size(); i += 2) {
                const auto index = parse_index(params[i]);
                // A bad index ends the whole command, though pairs already handled stay in effect;
                // a bad colour only skips its own pair.
                if (!index || *index > 255) return;
                if (params[i + 1] == "?") {
                    const std::string prefix = "\x1b]4;" + std::to_string(*index) + ";";
                    // The closure owns copies of its strings, so it can outlive the parameter
                    // views.
                    send(event::ColorRequest{*index, [prefix, t = std::string(terminator)](Rgb rgb) {
                                                 return prefix + format_color_spec(rgb) + t;
                                             }});
                } else if (auto rgb = parse_color_spec(params[i + 1])) {
                    colors_.set(*index, *rgb);
                    damage_.set_full();
                }
            }
            return;
        }
        case 10:
        case 11:
        case 12:
            dynamic_color(params, *code, terminator);
            return;
        case 52:
            clipboard(params, terminator);
            return;
        case 104:
            // Without an index, or with a single empty one, the whole 256-colour palette is reset.
            // Otherwise only the listed entries are, and invalid ones are skipped.
            if (params.size() == 1 || (params.size() == 2 && params[1].empty())) {
                for (std::size_t i = 0; i < 256; ++i) colors_.reset(i);
            } else {
                for (std::size_t i = 1; i < params.size(); ++i)
                    if (auto index = parse_index(params[i]); index && *index < 256) colors_.reset(*index);
            }
            damage_.set_full();
            return;
        case 110:
            colors_.reset(named::kForeground);
            damage_.set_full();
            return;
        case 111:
            colors_.reset(named::kBackground);
            damage_.set_full();
            return;
        case 112:
            colors_.reset(named::kCursor);
            damage_.set_full();
            return;
        default:
            return;
    }
}

void Term::dynamic_color(std::span<const std::string_view> params, std::size_t code, std::string_view terminator) {
    // "OSC 10;fg;bg;cursor": each further parameter addresses the next dynamic colour.
    for (std::size_t i = 1; i < params.size(); ++i) {
        // Starting from code 11, the first colour sets 11 and the second 12; a third would be 13
        // and ends the loop. A colour that does not parse still uses up its position.
        const std::size_t this_code = code + i - 1;
        if (this_code > 12) return;
        // Relies on the foreground, background and cursor indices being consecutive and in this
        // order.
        const std::size_t index = named::kForeground + (this_code - 10);
        if (params[i] == "?") {
            const std::string prefix = "\x1b]" + std::to_string(this_code) + ";";
            send(event::ColorRequest{
                index, [prefix, t = std::string(terminator)](Rgb rgb) { return prefix + format_color_spec(rgb) + t; }});
        } else if (auto rgb = parse_color_spec(params[i])) {
            colors_.set(index, *rgb);
            damage_.set_full();
        }
    }
}

void Term::clipboard(std::span<const std::string_view> params, std::string_view terminator) {
    if (params.size() < 3 || config_.osc52 == Osc52::Disabled) return;
    const std::string_view selector = params[1];
    // Selection is chosen only if the selector has 'p' or 's' and no 'c': "p" gives Selection,
    // while "pc" and an empty selector give Clipboard.
    const ClipboardType type =
        selector.find_first_of("ps") != std::string_view::npos && selector.find('c') == std::string_view::npos
            ? ClipboardType::Selection
            : ClipboardType::Clipboard;
    const std::string_view data = params[2];
    // '?' is not in the base64 alphabet, so a query cannot be mistaken for data.
    if (data == "?") {
        if (config_.osc52 != Osc52::OnlyPaste && config_.osc52 != Osc52::CopyPaste) return;
        // The reply repeats the selector as it was sent, with "c" in place of an empty one.
        const std::string prefix = "\x1b]52;" + std::string(selector.empty() ? "c" : selector) + ";";
        send(event::ClipboardLoad{type, [prefix, t = std::string(terminator)](std::string_view text) {
                                      return prefix + base64_encode(text) + t;
                                  }});
        return;
    }
    // Reading and writing are permitted separately, so a store needs OnlyCopy or CopyPaste even
    // where a query would be answered.
    if (config_.osc52 != Osc52::OnlyCopy && config_.osc52 != Osc52::CopyPaste) return;
    auto text = base64_decode(data);
    if (!text || !quorvane_core::is_valid_utf8(*text)) return;
    send(event::ClipboardStore{type, std::move(*text)});
}

}  // namespace terminal_engine
