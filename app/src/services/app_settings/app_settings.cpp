#include "quorvane/services/app_settings/app_settings.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::app_settings {

namespace json = quorvane_core::json;

using quorvane_core::fail;

namespace {

// Trims `text`; a blank result becomes `fallback` (which may itself be empty).
void trim_or_default(std::string& text, std::string_view fallback) {
    std::string_view trimmed = quorvane_core::trim(text);
    text = trimmed.empty() ? std::string(fallback) : std::string(trimmed);
}

// Keeps of `characters` what can change a double click's word: printable ASCII punctuation, each once. Letters and
// digits always count; spaces and control characters would join words across their gaps, and characters beyond ASCII
// are words already, so they are dropped. An empty set is kept: only letters and digits then.
std::string word_characters_only(std::string_view characters) {
    std::string kept;
    for (const char c : characters) {
        const bool punctuation = c > ' ' && c < 0x7f && !std::isalnum(static_cast<unsigned char>(c));
        if (punctuation && kept.find(c) == std::string::npos) kept.push_back(c);
    }
    return kept;
}

}  // namespace

std::uint64_t TerminalSettings::scrollback_lines() const { return std::min(scrollback_history, kMaxScrollbackHistory); }

Result<AppSettings> AppSettings::from_json(const JsonValue& value) { return json::from_value<AppSettings>(value); }

Result<JsonValue> AppSettings::to_json() const {
    auto text = json::write(*this);
    if (!text) {
        return fail(text.error());
    }
    return json::parse(*text);
}

void AppSettings::normalize() {
    trim_or_default(theme.fixed_theme_name, kDefaultDarkThemeName);
    trim_or_default(theme.light_theme_name, kDefaultLightThemeName);
    trim_or_default(theme.dark_theme_name, kDefaultDarkThemeName);
    trim_or_default(appearance.app_font_family, kDefaultAppFontFamily);
    trim_or_default(terminal.shell_path, "");
    trim_or_default(terminal.font_family, kDefaultTerminalFontFamily);
    terminal.font_size = std::clamp(terminal.font_size, 8.0f, 32.0f);
    terminal.word_characters = word_characters_only(terminal.word_characters);
    std::erase_if(keyboard.bindings,
                  [](const KeybindingOverride& binding) { return quorvane_core::trim(binding.command_id).empty(); });
    for (KeybindingOverride& binding : keyboard.bindings) {
        trim_or_default(binding.command_id, "");
    }
}

}  // namespace quorvane::services::app_settings
