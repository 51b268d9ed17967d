#pragma once
// The icon at the start of each completion row: chosen from the suggestion's `icon` text and its kind. An icon text
// may name an icon type ("fig://icon?type=git"), describe a badge ("fig://template?color=...&badge=..."), be the
// address of a remote picture (served from the program's own assets under a name derived from the address; nothing
// is fetched), an inline base64 data URL or a short text such as an emoji; anything else, and every failure, draws the
// kind's one-character glyph on the kind's colour.
//
// Resolution (`resolve_fig_icon`) draws nothing, so it is tested as a table; `fig_icon_element` draws its result as a
// 1 rem square.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "terminal_ui/view/autocomplete_records.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/scene/color.hpp"

namespace quorvane::theme {
struct Theme;
}

namespace quorvane::components::terminal {

// The icon type a "fig://icon?" reference names through its first "type=" parameter (trimmed, compared exactly with
// the 47 known names, no percent-decoding); none for anything else.
std::optional<std::string> fig_icon_type(std::string_view text);
// The percent-decoded value of `key` (five characters: "color" or "badge") in a "&"-separated query; none when no
// parameter has that key.
std::optional<std::string> fig_template_query_value(std::string_view query, std::string_view key);

// The served path of a remote icon address: "icons/fig/remote/{safe}.{extension}", the safe name being the whole
// address with every character but ASCII letters and digits replaced by "_", the extension that of the file part
// when it is png, svg, ico, jpg, jpeg or webp (exact case), else "png".
std::string remote_icon_path(std::string_view url);
// Whether the assets hold no picture for this remote address (it draws the kind glyph instead).
bool remote_icon_without_image(std::string_view url);

// The colour and glyph of a row's kind box.
struct KindGlyph {
    ::ui::Rgba tint;
    std::string glyph;
    friend bool operator==(const KindGlyph&, const KindGlyph&) = default;
};
KindGlyph kind_glyph(const terminal_ui::view::TerminalAutocompleteSuggestion& suggestion, const theme::Theme& theme);

// Black on a box whose Rec. 709 luma is above 0.6, else white; fully opaque.
::ui::Rgba contrast_text_colour(::ui::Rgba box);

// What a row's icon is.
struct GlyphIcon {};  // the kind glyph box
struct AssetImage {
    std::string path;
    friend bool operator==(const AssetImage&, const AssetImage&) = default;
};
struct TemplateBadge {
    ::ui::Rgba colour;
    std::optional<std::string> text;
    friend bool operator==(const TemplateBadge&, const TemplateBadge&) = default;
};
struct DataImage {
    std::string bytes;  // decoded
    friend bool operator==(const DataImage&, const DataImage&) = default;
};
struct TextIcon {
    std::string text;
    friend bool operator==(const TextIcon&, const TextIcon&) = default;
};
using FigIcon = std::variant<GlyphIcon, AssetImage, TemplateBadge, DataImage, TextIcon>;
inline bool operator==(const GlyphIcon&, const GlyphIcon&) { return true; }

// The icon of `suggestion`, by the first rule that applies to its trimmed `icon` text. `tint` is the row's kind
// colour (a badge without a valid colour uses it).
FigIcon resolve_fig_icon(const terminal_ui::view::TerminalAutocompleteSuggestion& suggestion, ::ui::Rgba tint);

// The icon drawn as a 1 rem square that neither grows nor shrinks.
::ui::AnyElement fig_icon_element(const FigIcon& icon, const KindGlyph& kind);

}  // namespace quorvane::components::terminal
