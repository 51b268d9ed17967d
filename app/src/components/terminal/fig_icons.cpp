/*
 * Turns a suggestion's icon text into a picture, badge, short text or glyph, and builds the
 * element that shows it. resolve_fig_icon tries the forms in a fixed order and leaves parsing to
 * helpers that return nothing on bad input, so a malformed icon ends as the kind glyph and a
 * malformed badge colour as the row's tint. kind_glyph supplies both that tint and the glyph, so
 * its result is wanted before resolving and again by fig_icon_element. Nothing is kept between
 * calls; the tables are constants.
 */
#include "quorvane/components/terminal/fig_icons.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/text.hpp"

namespace quorvane::components::terminal {

namespace {

using terminal_ui::view::TerminalAutocompleteSuggestion;
using Kind = terminal_ui::view::TerminalAutocompleteSuggestionKind;

// Both prefixes end in "?", so what is left after removing one is the bare query.
constexpr std::string_view kIconPrefix = "fig://icon?";
constexpr std::string_view kTemplatePrefix = "fig://template?";

// Every name here except "command" becomes the asset path icons/fig/{name}.png in
// resolve_fig_icon, so a new entry needs a picture of that name or a rule of its own there.
constexpr std::array<std::string_view, 47> kIconTypes = {
    "alert",
    "android",
    "apple",
    "asterisk",
    "aws",
    "azure",
    "box",
    "carrot",
    "characters",
    "command",
    "commandkey",
    "commit",
    "cpu",
    "database",
    "default-file-icon",
    "default-folder-icon",
    "discord",
    "docker",
    "file",
    "firebase",
    "flag",
    "folder",
    "gcloud",
    "gear",
    "git",
    "github",
    "gitlab",
    "gradle",
    "heroku",
    "invite",
    "kubernetes",
    "netlify",
    "node",
    "npm",
    "okteto",
    "option",
    "package",
    "q",
    "red-flag",
    "slack",
    "statusbar",
    "string",
    "symlink",
    "template",
    "twitter",
    "vercel",
    "yarn",
};

// Remote addresses the completion specs name that the assets hold no picture for: user avatars, and two marks with no
// drawing of a permissive set to stand for them.
constexpr std::array<std::string_view, 10> kRemoteIconsWithoutImage = {
    "https://avatars.githubusercontent.com/u/1714870?v=4",
    "https://avatars.githubusercontent.com/u/20165699?s=200&v=4",
    "https://avatars.githubusercontent.com/u/210414?s=48&v=4",
    "https://avatars.githubusercontent.com/u/25686615?s=200&v=4",
    "https://avatars.githubusercontent.com/u/2639205?s=200&v=4",
    "https://avatars.githubusercontent.com/u/4223?s=48&v=4",
    "https://avatars.githubusercontent.com/u/45050444?s=48&v=4",
    "https://avatars.githubusercontent.com/u/8085?s=16&v=4",
    "https://raw.githubusercontent.com/aws-amplify/docs/refs/heads/main/public/favicon.ico",
    "https://terragrunt.gruntwork.io/assets/img/favicon/favicon.ico",
};

// Media types the window layer's image decoding reads (Qt's image plugins, SVG drawn by size).
constexpr std::array<std::string_view, 11> kDecodableImageTypes = {
    "image/png",
    "image/jpeg",
    "image/jpg",
    "image/webp",
    "image/gif",
    "image/svg+xml",
    "image/bmp",
    "image/tiff",
    "image/ico",
    "image/x-icon",
    "image/vnd.microsoft.icon",
};

// Compares ranges directly, so the answer does not depend on the locale, and the bytes of a
// multi-byte UTF-8 character, which may be negative as char, simply fail.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Counts Unicode scalars, not bytes or visible characters: a flag emoji made of two regional
// indicators counts as 2 although it takes 8 bytes.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto c = quorvane_core::decode_utf8_char(text);
        // A byte that does not decode is dropped alone and counted as one, so malformed text still
        // gets shorter on each pass and the loop ends.
        text.remove_prefix(c ? c->length : 1);
        ++count;
    }
    return count;
}

// "RRGGBB" (after trimming and dropping leading "#") as an opaque colour.
std::optional<::ui::Rgba> six_digit_colour(std::string_view text) {
    text = quorvane_core::trim(text);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Exactly six digits are accepted, which also keeps the indexing below in range; three-digit
    // shorthand and eight digits with alpha are refused.
    if (text.size() != 6) return std::nullopt;
    std::array<int, 3> channels{};
    // For "#ff8000" the pairs give 255, 128 and 0, which the return scales to 1.0, about 0.502 and
    // 0.
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = quorvane_core::hex_digit_value(text[2 * i]);
        const int low = quorvane_core::hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = high * 16 + low;
    }
    return ::ui::Rgba{channels[0] / 255.0f, channels[1] / 255.0f, channels[2] / 255.0f, 1.0f};
}

// The decoded bytes of a "data:" URL whose header marks base64 and names an image type the window layer decodes.
std::optional<std::string> data_url_image(std::string_view text) {
    // The caller must have checked the prefix, because removing more characters than a view holds
    // is undefined.
    text.remove_prefix(5);  // "data:"
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = text.substr(0, comma);
    bool base64 = false;
    std::string_view media_type;
    // Walks the ";"-separated header. For "image/png;base64" (16 characters) the first piece ends
    // at 9, the second starts at 10 and ends at 16, and start becomes 17, which stops the loop.
    // The "<=" lets an empty header or a trailing ";" yield one empty piece, which matches
    // nothing.
    for (std::size_t start = 0, index = 0; start <= header.size(); ++index) {
        const std::size_t end = std::min(header.find(';', start), header.size());
        const std::string_view piece = header.substr(start, end - start);
        // Only the first piece can be the media type, while the base64 mark counts at any position
        // and in any letter case.
        if (index == 0) media_type = quorvane_core::trim(piece);
        if (quorvane_core::equals_ignoring_ascii_case(piece, "base64")) base64 = true;
        start = end + 1;
    }
    if (!base64) return std::nullopt;
    const std::string lowered = quorvane_core::to_ascii_lower(media_type);
    if (std::find(kDecodableImageTypes.begin(), kDecodableImageTypes.end(), lowered) == kDecodableImageTypes.end()) {
        return std::nullopt;
    }
    auto bytes = quorvane_core::base64_decode(quorvane_core::trim(text.substr(comma + 1)));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

::ui::Div icon_box() {
    ::ui::Div box = ::ui::div();
    box.w(::ui::rems(1)).h(::ui::rems(1)).flex_none();
    return box;
}

::ui::Div centred_box() {
    ::ui::Div box = icon_box();
    box.flex().items_center().justify_center();
    return box;
}

}  // namespace

std::optional<std::string> fig_icon_type(std::string_view text) {
    if (!text.starts_with(kIconPrefix)) return std::nullopt;
    std::string_view rest = text.substr(kIconPrefix.size());
    while (true) {
        const std::size_t amp = rest.find('&');
        // Without a further "&", amp is npos and substr takes all that is left, so the last
        // parameter needs no case of its own.
        const std::string_view piece = rest.substr(0, amp);
        // The first "type=" parameter decides: if its value is empty or unknown the search ends
        // there, even when a later one would match. Other parameters are skipped, so
        // "size=2&type=git" gives "git".
        if (piece.starts_with("type=")) {
            const std::string_view value = quorvane_core::trim(piece.substr(5));
            if (value.empty()) return std::nullopt;
            if (std::find(kIconTypes.begin(), kIconTypes.end(), value) == kIconTypes.end()) return std::nullopt;
            return std::string(value);
        }
        if (amp == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(amp + 1);
    }
}

std::optional<std::string> fig_template_query_value(std::string_view query, std::string_view key) {
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        // The key length is built in: "=" must stand at index 5, so the value starts at 6. Asked
        // for "badge" in "color=ff8000&badge=A", the first piece fails on its name and the second
        // gives "A". A key of any other length never matches.
        if (piece.find('=') == 5 && piece.substr(0, 5) == key) {
            return terminal_ui::osc_intercept::percent_decode_path(piece.substr(6));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::string remote_icon_path(std::string_view url) {
    std::string_view file = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
    // The query is cut off before the search for a dot, so a dot inside the query is not taken for
    // the start of the extension.
    file = file.substr(0, file.find('?'));
    std::string_view extension;
    if (const std::size_t dot = file.rfind('.'); dot != std::string_view::npos) extension = file.substr(dot + 1);
    static constexpr std::array<std::string_view, 6> kKept = {"png", "svg", "ico", "jpg", "jpeg", "webp"};
    if (std::find(kKept.begin(), kKept.end(), extension) == kKept.end()) extension = "png";
    // The whole address goes into the name, query included, so pictures that differ only in their
    // query get separate files. For example "a/b.svg?x=1" becomes
    // "icons/fig/remote/a_b_svg_x_1.svg". Replacement works byte by byte, so a two-byte character
    // leaves two underscores.
    std::string safe(url);
    for (char& c : safe) {
        if (!is_ascii_alnum(c)) c = '_';
    }
    return "icons/fig/remote/" + safe + "." + std::string(extension);
}

bool remote_icon_without_image(std::string_view url) {
    return std::find(kRemoteIconsWithoutImage.begin(), kRemoteIconsWithoutImage.end(), url) !=
           kRemoteIconsWithoutImage.end();
}

KindGlyph kind_glyph(const TerminalAutocompleteSuggestion& suggestion, const theme::Theme& theme) {
    const theme::ThemePalette& palette = theme.palette;
    if (suggestion.icon) {
        // A type named by the icon outranks the suggestion's kind: an Arg with type "folder" gets
        // "D" on cyan, not "A" on green. Types not listed here, such as "git", fall through to the
        // kind.
        if (const auto type = fig_icon_type(*suggestion.icon)) {
            if (*type == "command") return {palette.magenta, "$"};
            if (*type == "option") return {palette.yellow, "-"};
            if (*type == "file" || *type == "symlink" || *type == "default-file-icon") return {palette.cyan, "F"};
            if (*type == "folder" || *type == "default-folder-icon") return {palette.cyan, "D"};
        }
    }
    switch (suggestion.kind) {
        case Kind::Command:
        case Kind::Subcommand:
            return {palette.magenta, "$"};
        case Kind::Option:
            return {palette.yellow, "-"};
        case Kind::Arg:
            return {palette.green, "A"};
        case Kind::File:
            return {palette.cyan, "F"};
        case Kind::Folder:
            return {palette.cyan, "D"};
        // Leaves for the muted "?" below. With no default label, a compiler can warn when a kind
        // is added but not handled here.
        case Kind::Other:
            break;
    }
    return {theme.text_muted, "?"};
}

::ui::Rgba contrast_text_colour(::ui::Rgba box) {
    // Pure green gives 0.7152 and takes black text; pure red gives 0.2126 and takes white. Alpha
    // plays no part.
    const float luma = 0.2126f * box.r + 0.7152f * box.g + 0.0722f * box.b;
    return luma > 0.6f ? ::ui::Rgba{0, 0, 0, 1} : ::ui::Rgba{1, 1, 1, 1};
}

FigIcon resolve_fig_icon(const TerminalAutocompleteSuggestion& suggestion, ::ui::Rgba tint) {
    if (!suggestion.icon) return GlyphIcon{};
    const std::string_view text = quorvane_core::trim(*suggestion.icon);
    if (text.empty()) return GlyphIcon{};
    if (text.starts_with(kTemplatePrefix)) {
        const std::string_view query = text.substr(kTemplatePrefix.size());
        std::optional<::ui::Rgba> colour;
        // The value is percent-decoded before it is parsed, so "%23ff8000" arrives as "#ff8000". A
        // missing or malformed colour leaves the optional empty, and the tint steps in.
        if (auto value = fig_template_query_value(query, "color")) colour = six_digit_colour(*value);
        return TemplateBadge{colour.value_or(tint), fig_template_query_value(query, "badge")};
    }
    if (const auto type = fig_icon_type(text)) {
        // No asset is used for this type; the "$" box from kind_glyph stands for it.
        if (*type == "command") return GlyphIcon{};
        return AssetImage{"icons/fig/" + *type + ".png"};
    }
    if (text.starts_with("http://") || text.starts_with("https://")) {
        // Must come before remote_icon_path, which builds a path for any address and cannot tell
        // whether a picture exists there.
        if (remote_icon_without_image(text)) return GlyphIcon{};
        return AssetImage{remote_icon_path(text)};
    }
    if (text.starts_with("data:")) {
        // A data URL that fails to decode falls through to the glyph: "data:" alone already has
        // five scalars, so the short-text rule below cannot show it as text.
        if (auto bytes = data_url_image(text)) return DataImage{std::move(*bytes)};
    }
    if (scalar_count(text) < 5 && text.find("://") == std::string_view::npos) return TextIcon{std::string(text)};
    return GlyphIcon{};
}

::ui::AnyElement fig_icon_element(const FigIcon& icon, const KindGlyph& kind) {
    // Each alternative but GlyphIcon returns from its own branch, and only the final box reads
    // `kind`. A new alternative without a branch would silently draw as the kind glyph.
    if (const auto* image = std::get_if<AssetImage>(&icon)) {
        return ::ui::AnyElement(::ui::img(image->path).w(::ui::rems(1)).h(::ui::rems(1)).flex_none());
    }
    if (const auto* data = std::get_if<DataImage>(&icon)) {
        return ::ui::AnyElement(
            ::ui::img(::ui::encoded_image(data->bytes)).w(::ui::rems(1)).h(::ui::rems(1)).flex_none());
    }
    if (const auto* badge = std::get_if<TemplateBadge>(&icon)) {
        ::ui::Div box = centred_box();
        // Clipping keeps a long badge text inside the square. Without a badge text the plain
        // coloured square is drawn.
        box.rounded(::ui::rems(0.25f)).overflow_hidden().bg(badge->colour.to_hsla());
        if (badge->text) {
            box.font_weight(::ui::FontWeight::medium())
                .text_size(::ui::rems(0.75f))
                .text_color(contrast_text_colour(badge->colour).to_hsla())
                .child(::ui::text(*badge->text));
        }
        return ::ui::AnyElement(std::move(box));
    }
    if (const auto* shown = std::get_if<TextIcon>(&icon)) {
        ::ui::Div box = centred_box();
        box.overflow_hidden().text_size(::ui::rems(0.875f)).child(::ui::text(shown->text));
        return ::ui::AnyElement(std::move(box));
    }
    ::ui::Div box = centred_box();
    box.rounded(::ui::rems(0.25f))
        .bg(kind.tint.to_hsla())
        .font_weight(::ui::FontWeight::medium())
        .text_size(::ui::rems(0.875f))
        .text_color(contrast_text_colour(kind.tint).to_hsla())
        .child(::ui::text(kind.glyph));
    return ::ui::AnyElement(std::move(box));
}

}  // namespace quorvane::components::terminal
