/*
 * Turns theme documents into finished themes: a strict JSON parse, then a typed record whose
 * colours go through a hex codec, then a palette from which the interface colours are derived. The
 * built-in list and the two default themes use this same reader on documents compiled into the
 * program, but treat failure differently: the list leaves a bad document out, while a default
 * stops the program. The list is built once and shared; a default is parsed again on each call.
 */
#include "quorvane/theme/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "quorvane/shared/assets/embedded_file.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::theme {

namespace json = quorvane_core::json;
using quorvane_core::fail;

// The unnamed parameter only selects this overload by its type; its value is never read.
constexpr std::array<json::EnumText<ThemeKind>, 2> json_enum_texts(ThemeKind) {
    return {{{ThemeKind::Dark, "dark"}, {ThemeKind::Light, "light"}}};
}

namespace {

// A colour text of a theme document, read by the UI framework's hex reader.
struct HexColor {
    ui::Rgba value;
};

}  // namespace

}  // namespace quorvane::theme

// A specialisation must stand in a namespace that encloses its template, which is why the theme
// namespace is closed above and reopened below. It must also come before the records that use it.
template <>
struct quorvane_core::json::Codec<quorvane::theme::HexColor> {
    static Result<void> read(const Value& value, quorvane::theme::HexColor& out) {
        if (!value.is_string()) {
            return fail(fmt::format("invalid type: {}, expected a colour text", type_name(value)));
        }
        auto colour = ui::Rgba::from_hex(quorvane_core::trim(value.get_ref<const std::string&>()));
        if (!colour) {
            return fail(colour.error());
        }
        out.value = *colour;
        return {};
    }
    static void write(Writer& out, const quorvane::theme::HexColor& colour) {
        // Padded to eight digits so that leading zeros survive: 0x00ff00ff becomes "#00ff00ff".
        // Unpadded it would be "#ff00ff", which reads back as another colour.
        out.string(fmt::format("#{:08x}", colour.value.to_u32()));
    }
};

namespace quorvane::theme {

namespace {

// Mirrors `ThemePalette` with fields of the codec's type, so the palette itself stays free of
// JSON. The members use the program's spelling, the record below the document's, as in
// `bright_black` for "brightBlack".
struct ThemeColors {
    HexColor black, red, green, yellow, blue, magenta, cyan, white;
    HexColor bright_black, bright_red, bright_green, bright_yellow, bright_blue, bright_magenta, bright_cyan,
        bright_white;
    HexColor background, foreground, cursor, selection_background;

    static constexpr auto json_record() {
        using C = ThemeColors;
        // The order of the fields matters: it is the order of a document written as an array, and
        // it decides which missing key is named first.
        return json::record(
            "ThemePalette", json::field("black", &C::black), json::field("red", &C::red),
            json::field("green", &C::green), json::field("yellow", &C::yellow), json::field("blue", &C::blue),
            json::field("magenta", &C::magenta), json::field("cyan", &C::cyan), json::field("white", &C::white),
            json::field("brightBlack", &C::bright_black), json::field("brightRed", &C::bright_red),
            json::field("brightGreen", &C::bright_green), json::field("brightYellow", &C::bright_yellow),
            json::field("brightBlue", &C::bright_blue), json::field("brightMagenta", &C::bright_magenta),
            json::field("brightCyan", &C::bright_cyan), json::field("brightWhite", &C::bright_white),
            json::field("background", &C::background), json::field("foreground", &C::foreground),
            json::field("cursor", &C::cursor), json::field("selectionBackground", &C::selection_background));
    }

    // Initialises by position, so the values must follow the order in which `ThemePalette`
    // declares its members. All twenty have one type: a swapped pair would compile and show only
    // as wrong colours.
    ThemePalette palette() const {
        return {black.value,        red.value,
                green.value,        yellow.value,
                blue.value,         magenta.value,
                cyan.value,         white.value,
                bright_black.value, bright_red.value,
                bright_green.value, bright_yellow.value,
                bright_blue.value,  bright_magenta.value,
                bright_cyan.value,  bright_white.value,
                background.value,   foreground.value,
                cursor.value,       selection_background.value};
    }
};

struct ThemeDocument {
    std::string name;
    ThemeKind kind = ThemeKind::Dark;
    ThemeColors colors;

    static constexpr auto json_record() {
        return json::record("ThemeDocument", json::field("name", &ThemeDocument::name),
                            json::field("type", &ThemeDocument::kind), json::field("colors", &ThemeDocument::colors));
    }
};

float clamp_unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Takes the document by value so that its name can be moved out. The palette has to be filled
// before the derived colours, which read it through references. For a channel at 0.1 in the
// background and 0.9 in the foreground, `surface` gets 0.14, `border` 0.18 and `text_muted` 0.5.
Theme build_theme(ThemeDocument document) {
    Theme theme;
    theme.name = std::move(document.name);
    theme.kind = document.kind;
    theme.palette = document.colors.palette();
    const ui::Rgba& background = theme.palette.background;
    const ui::Rgba& foreground = theme.palette.foreground;
    theme.surface = mix(background, foreground, 0.05f);
    // Not a mix but the foreground made translucent, so it tints whatever lies beneath; an opaque
    // foreground gives alpha 0.05.
    theme.hover = {foreground.r, foreground.g, foreground.b, clamp_unit(foreground.a * 0.05f)};
    theme.border = mix(background, foreground, 0.10f);
    theme.surface_subtle = mix(background, foreground, 0.03f);
    theme.border_strong = mix(background, foreground, 0.20f);
    theme.text_muted = mix(background, foreground, 0.50f);
    const ui::Rgba& blue = theme.palette.blue;
    theme.focus_ring = {blue.r, blue.g, blue.b, 0.75f};
    return theme;
}

std::vector<Theme> build_builtin_list() {
    const auto folder = shared::assets::embedded_theme_files();
    std::vector<Theme> themes;
    themes.reserve(kThemeFileNames.size());
    for (std::string_view listed : kThemeFileNames) {
        std::string name(listed);
        // Lookups use forward slashes, whichever separator a listed name has.
        std::replace(name.begin(), name.end(), '\\', '/');
        const shared::assets::EmbeddedFile* file = shared::assets::find_embedded_file(folder, name);
        // Skipped without a message, so the list can be shorter than the table of names.
        if (file == nullptr || !quorvane_core::is_valid_utf8(file->bytes)) {
            continue;
        }
        if (auto theme = Theme::from_json_str(file->bytes)) {
            themes.push_back(std::move(*theme));
        }
    }
    // Compares bytes, so "Z" sorts before "a". Being stable, it leaves themes of equal name in the
    // order of the table.
    std::stable_sort(themes.begin(), themes.end(), [](const Theme& a, const Theme& b) { return a.name < b.name; });
    return themes;
}

// `what` serves only the messages. Both checks rely on the fatal call not returning, since the
// lines after them dereference what was checked.
Theme bundled_theme(std::string_view file_name, std::string_view what) {
    const shared::assets::EmbeddedFile* file =
        shared::assets::find_embedded_file(shared::assets::embedded_theme_files(), file_name);
    if (file == nullptr) {
        ui::detail::fatal(fmt::format("parse bundled {} theme: {} is not compiled in", what, file_name));
    }
    auto theme = Theme::from_json_str(file->bytes);
    if (!theme) {
        ui::detail::fatal(fmt::format("parse bundled {} theme: {}", what, theme.error().chain_text()));
    }
    // The theme is a part of the local result, not the local itself, so without the explicit move
    // it would be copied.
    return std::move(*theme);
}

}  // namespace

Result<Theme> Theme::from_json_str(std::string_view text) {
    // Parsed strictly first: any repeated key and any text after the document are errors.
    auto value = json::parse(text);
    if (!value) {
        return fail(value.error());
    }
    auto document = json::from_value<ThemeDocument>(*value);
    if (!document) {
        // Read again, this time to learn where in the text the offending value is.
        auto positioned = json::read<ThemeDocument>(text, json::ErrorPosition::append);
        // Should the second reading succeed, the first error still stands: a rejected document
        // never turns into a success here.
        return fail(positioned ? document.error() : positioned.error());
    }
    return build_theme(std::move(*document));
}

const std::vector<Theme>& Theme::cached_themes() {
    // Threads that arrive during the first call wait until the list is complete; it is const
    // afterwards, so reading it needs no lock.
    static const std::vector<Theme> themes = build_builtin_list();
    return themes;
}

std::vector<Theme> Theme::all_themes() { return cached_themes(); }

Theme Theme::default_dark() { return bundled_theme("quorvane-dark.json", "dark"); }

Theme Theme::default_light() { return bundled_theme("quorvane-light.json", "light"); }

ui::Rgba mix(const ui::Rgba& from, const ui::Rgba& to, float t) {
    // Only the result is clamped, not `t`: from 0.2 to 0.8 with `t` 1.5 gives 1.1, which is cut to
    // 1.
    auto channel = [t](float a, float b) { return std::clamp(a * (1 - t) + b * t, 0.0f, 1.0f); };
    return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b), channel(from.a, to.a)};
}

// Refers into the shared theme rather than copying it, so the reference must not be kept past the
// installation of another theme unless the caller holds a pointer to this one.
const Theme& app_theme(const ui::App& app) { return *app.global<AppTheme>().theme; }

}  // namespace quorvane::theme
