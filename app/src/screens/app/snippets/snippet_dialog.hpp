#pragma once
// The snippet dialog's texts, its field rules and its save, without drawing.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::snippets {

inline constexpr std::string_view kSnippetDialogIcon = "brackets-curly";
inline constexpr std::string_view kNameLabel = "Name";
inline constexpr std::string_view kContentLabel = "Content";
inline constexpr std::string_view kNamePlaceholder = "Restart web service";
inline constexpr std::string_view kContentPlaceholder = "sudo systemctl restart nginx";
inline constexpr int kContentRows = 10;

// What the dialog says in each mode: creating (no snippet being edited) or editing.
struct SnippetDialogTexts {
    std::string_view title;
    std::string_view subtitle;
    std::string_view save_label;
};
SnippetDialogTexts snippet_dialog_texts(bool editing);

// The fields' rule: required, that is not empty once trimmed of white space at both ends. The message when it fails:
// "Name is required" and "Content is required".
std::optional<std::string_view> snippet_name_error(std::string_view name);
std::optional<std::string_view> snippet_text_error(std::string_view text);

// Saves the form's values: the name trimmed of white space at both ends, the text exactly as typed, as the snippet
// `id` (a new one with a new id when none). A failure is logged at error level as "failed to save snippet: {}" and
// returned, so the dialog can stay open with it.
quorvane_core::Result<services::vault::types::Uuid> save_snippet(ui::App& app,
                                                                 std::optional<services::vault::types::Uuid> id,
                                                                 std::string_view name, std::string_view text);

}  // namespace quorvane::screens::app::snippets
