#pragma once
// The snippet dialog: a name and a multi-line content (10 rows in the terminal font, Enter a new line, Shift-Enter
// saves), creating a snippet or editing the one the page put in its shared cell. The name is saved trimmed, the text
// exactly as typed. A vault write that fails keeps the dialog open with the error on the form.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/shared_cell.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/text_area/text_area.hpp"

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

enum class SnippetFormField : std::uint8_t { Name, Text };
std::string_view name_of(SnippetFormField field);

struct SnippetFormValues {
    std::string name;
    std::string text;
};
using SnippetForm = ui_primitives::form::FormController<SnippetFormField, SnippetFormValues>;

// The snippet the next dialog edits, or none to create one; the page writes it, the dialog only reads it.
using EditingSnippetCell =
    ui::SharedCell<std::optional<services::vault::types::VaultItem<services::vault::types::Snippet>>>;

inline constexpr float kSnippetDialogWidth = 640;
// Element ids of the footer buttons.
inline constexpr const char* kSnippetCancelId = "snippet-cancel";
inline constexpr const char* kSnippetSaveId = "snippet-save";

class SnippetDialog {
public:
    using Handle = ui_primitives::dialog::DialogHandle<SnippetDialog>;

    // A new dialog over fresh values: the edited snippet's name and text, or two empty texts.
    static ui::Entity<SnippetDialog> create(ui::App& app, Handle handle, EditingSnippetCell editing);
    SnippetDialog(Handle handle, EditingSnippetCell editing, ui::Entity<SnippetForm> form,
                  ui::Entity<ui_primitives::input::SingleLineInput> name_input,
                  ui::Entity<ui_primitives::text_area::TextArea> content_area);

    const ui::Entity<SnippetForm>& form() const { return form_; }
    const ui::Entity<ui_primitives::input::SingleLineInput>& name_input() const { return name_input_; }
    const ui::Entity<ui_primitives::text_area::TextArea>& content_area() const { return content_area_; }
    bool editing() const;

    ui::FocusHandle focus_handle(ui::App&) const { return focus_handle_; }
    ui::AnyElement render(ui::Window& window, ui::Context<SnippetDialog>& cx);

private:
    Handle handle_;
    EditingSnippetCell editing_;
    ui::Entity<SnippetForm> form_;
    ui::Entity<ui_primitives::input::SingleLineInput> name_input_;
    ui::Entity<ui_primitives::text_area::TextArea> content_area_;
    ui::FocusHandle focus_handle_;
};

}  // namespace quorvane::screens::app::snippets
