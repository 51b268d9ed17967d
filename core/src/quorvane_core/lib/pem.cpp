/*
 * Decodes one PEM block in a single forward pass. decode_pem takes line after line from next_line,
 * which moves a shared position on, and boundary_label picks out the BEGIN and END lines among
 * them. Body lines are joined into one string, and that string is base64-decoded only after
 * labels, line widths and trailing text have passed. The first rule broken ends the call with an
 * error, so a refused block yields no partial contents.
 */
#include "quorvane_core/lib/pem.hpp"

#include <optional>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core {

namespace {

constexpr std::size_t kLineWidth = 64;
constexpr std::string_view kDashes = "-----";

// The next line of `text` from `position` without its line ending; `position` moves past the ending.
std::string_view next_line(std::string_view text, std::size_t& position) {
    const std::size_t end = text.find('\n', position);
    std::string_view line =
        text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
    position = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The label of a boundary line "-----{kind} label-----", or nothing when the line is not one.
std::optional<std::string_view> boundary_label(std::string_view line, std::string_view kind) {
    const std::string prefix = fmt::format("{}{} ", kDashes, kind);
    // The shortest line accepted is prefix plus dashes: "-----BEGIN -----" has 11 + 5 = 16
    // characters and gives an empty label, which is_label refuses for the BEGIN line.
    if (line.size() < prefix.size() + kDashes.size() || !line.starts_with(prefix) || !line.ends_with(kDashes)) {
        return std::nullopt;
    }
    return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

bool is_label(std::string_view label) {
    if (label.empty() || label.front() == ' ' || label.back() == ' ') return false;
    for (char c : label) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == '-') return false;
    }
    return true;
}

}  // namespace

Result<PemBlock> decode_pem(std::string_view text) {
    std::size_t position = 0;
    const auto begin = boundary_label(next_line(text, position), "BEGIN");
    if (!begin) return fail("PEM text does not start with a BEGIN line");
    if (!is_label(*begin)) return failf("PEM label '{}' is not valid", *begin);

    std::string base64;
    // Starting at the full width lets the first body line pass. After that a narrower line may be
    // followed only by END: widths 64, 64, 20 pass, while 64, 20, 64 fail at the third line.
    std::size_t last_width = kLineWidth;
    for (;;) {
        // Checked before reading, because next_line at the end of the text would give an empty
        // line and the error would be the wrong one.
        if (position >= text.size()) return fail("PEM text has no END line");
        const std::string_view line = next_line(text, position);
        if (const auto end = boundary_label(line, "END")) {
            if (*end != *begin) return failf("PEM END label '{}' does not match BEGIN label '{}'", *end, *begin);
            break;
        }
        if (line.empty()) return fail("PEM text has an empty line inside the block");
        if (line.size() > kLineWidth) return failf("PEM line is longer than {} characters", kLineWidth);
        if (last_width != kLineWidth)
            return failf("PEM line before the last is shorter than {} characters", kLineWidth);
        last_width = line.size();
        base64.append(line);
    }
    // The position is already past the END line's own ending, so only what follows it is examined.
    for (char c : text.substr(position)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return fail("PEM text goes on after the END line");
    }
    auto contents = base64_decode(base64);
    if (!contents) return std::unexpected(std::move(contents.error()).context("PEM contents are not valid base64"));
    return PemBlock{std::string(*begin), std::move(*contents)};
}

}  // namespace quorvane_core
