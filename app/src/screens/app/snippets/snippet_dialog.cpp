/*
 * Lets the user create or edit a snippet in a dialog and writes the result to the vault.
 * SnippetDialog::create reads the shared editing cell, fills the form's starting values from it
 * and ties the two inputs to the form. Submitting starts run_save, which reads the cell again for
 * the id and calls save_snippet. Success hides the dialog, while a failure goes back into the
 * form, whose change makes the dialog draw again with the error. An empty cell means a new snippet
 * throughout.
 */
#include "quorvane/screens/app/snippets/snippet_dialog.hpp"

#include <vector>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/input/single_line_input.hpp"
#include "ui_primitives/text_area/text_area.hpp"

namespace quorvane::screens::app::snippets {

namespace types = services::vault::types;

SnippetDialogTexts snippet_dialog_texts(bool editing) {
    if (editing) return {"Edit snippet", "Update this saved terminal snippet.", "Save changes"};
    return {"Create snippet", "Save a reusable terminal snippet in your vault.", "Save snippet"};
}

std::optional<std::string_view> snippet_name_error(std::string_view name) {
    // Blank covers more than empty: a name of spaces alone is refused too, since save_snippet
    // would trim it down to nothing.
    if (quorvane_core::is_blank(name)) return "Name is required";
    return std::nullopt;
}

std::optional<std::string_view> snippet_text_error(std::string_view text) {
    if (quorvane_core::is_blank(text)) return "Content is required";
    return std::nullopt;
}

quorvane_core::Result<types::Uuid> save_snippet(ui::App& app, std::optional<types::Uuid> id, std::string_view name,
                                                std::string_view text) {
    // Only the name is trimmed. The text is stored exactly as typed, because leading spaces and a
    // final line break can matter to what a terminal does with it.
    const types::Snippet snippet{std::string(quorvane_core::trim(name)), std::string(text)};
    // An id updates that snippet, and an empty one asks for a new entry. The batch is a named
    // variable because the id is read back from it after the write.
    std::vector<services::vault::VaultMutation> batch{
        services::vault::VaultMutation::upsert(types::VaultItemKind::Snippet, id, types::to_content_value(snippet))};
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::snippets::snippet_dialog", "failed to save snippet: {:#}", saved.error());
        return std::unexpected(std::move(saved.error()));
    }
    // For a new snippet the id went in empty, so this relies on mutate_vault having filled it into
    // the batch. The batch holds the single upsert made above, which is why index 0 and the Upsert
    // alternative are right; adding mutations in front would break this.
    return *std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
}

std::string_view name_of(SnippetFormField field) { return field == SnippetFormField::Name ? "Name" : "Text"; }

namespace {

namespace kit = components::ui;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;
using ui_primitives::text_area::TextArea;

// The submit: one save; success closes the dialog, a failed write keeps it open with the error on the form.
ui::Task<void> run_save(SnippetFormValues values, ui::WeakEntity<SnippetForm> form, ui::App& app,
                        SnippetDialog::Handle handle, EditingSnippetCell editing) {
    // The id is copied out in a scope of its own so that the borrow ends before the save and the
    // hide. Code reached from either may want to borrow the same cell.
    std::optional<types::Uuid> id;
    {
        auto edited = editing.borrow();
        if (*edited) id = (*edited)->id;
    }
    auto saved = save_snippet(app, id, values.name, values.text);
    if (saved) {
        handle.hide(app);
    } else if (auto open = form.upgrade()) {
        // The form is held weakly, so it may be gone by now; then the failure is only in the log
        // that save_snippet wrote. Completing the submit with the error hands the form its message
        // while the typed values stay in place.
        quorvane_core::Result<void> failed = std::unexpected(std::move(saved.error()));
        // The callback captures the result by reference, which holds only because update runs it
        // before returning.
        open->update(app, [&](SnippetForm& f, ui::Context<SnippetForm>& cx) { f.complete_submit(failed, cx); });
    }
    // This makes the function a coroutine, as the form's submit task requires. Nothing is awaited,
    // so once started it runs through to the end.
    co_return;
}

}  // namespace

SnippetDialog::SnippetDialog(Handle handle, EditingSnippetCell editing, ui::Entity<SnippetForm> form,
                             ui::Entity<SingleLineInput> name_input, ui::Entity<TextArea> content_area)
    : handle_(std::move(handle)),
      editing_(std::move(editing)),
      form_(std::move(form)),
      name_input_(std::move(name_input)),
      content_area_(std::move(content_area)) {
    // The container tracks focus for the dialog as a whole but is no stop of its own, so Tab moves
    // between the fields and buttons.
    focus_handle_.tab_stop(false);
}

bool SnippetDialog::editing() const {
    auto edited = editing_.borrow();
    return edited->has_value();
}

ui::Entity<SnippetDialog> SnippetDialog::create(ui::App& app, Handle handle, EditingSnippetCell editing) {
    // Stays blank when the cell is empty. The values are a copy, so typing does not alter the
    // snippet held in the cell, and closing without saving leaves it as it was.
    SnippetFormValues initial;
    {
        auto edited = editing.borrow();
        if (*edited) initial = {(*edited)->content.name, (*edited)->content.text};
    }
    // The inputs are made before the form because its fields are bound to them, and the form
    // before the dialog, which observes it.
    auto name_input = app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) {
        SingleLineInput input = kit::input(cx);
        input.set_placeholder(std::string(kNamePlaceholder), cx);
        input.core.autofocus = true;
        return input;
    });
    // Snippets are terminal text, so the content field uses the terminal's font. It is read once
    // here, so a later change of the setting reaches the next dialog, not one already open.
    const std::string font = services::app_settings::current_settings(app).terminal.font_family;
    auto content_area = app.make_entity<TextArea>([&](ui::Context<TextArea>& cx) {
        TextArea area = kit::textarea(cx);
        area.core.placeholder = std::string(kContentPlaceholder);
        area.rows = kContentRows;
        area.core.style.refine(ui::StyleRefinement(ui::style_refinement(ui::StyleRefinement{}).font_family(font)));
        return area;
    });
    auto form = app.make_entity<SnippetForm>([&](ui::Context<SnippetForm>& cx) {
        // Each field pairs a getter and a setter on the form's values with the input that edits
        // them. The messages for missing input come from the two error functions above, so their
        // wording is kept in one place.
        return SnippetForm(std::move(initial))
            .field(SnippetFormField::Name, ui_primitives::form::FormField<SnippetFormValues>(
                                               [](const SnippetFormValues& v) { return v.name; },
                                               [](SnippetFormValues& v, std::string text) { v.name = std::move(text); })
                                               .required(std::string(*snippet_name_error("")))
                                               .input(name_input))
            .field(SnippetFormField::Text, ui_primitives::form::FormField<SnippetFormValues>(
                                               [](const SnippetFormValues& v) { return v.text; },
                                               [](SnippetFormValues& v, std::string text) { v.text = std::move(text); })
                                               .required(std::string(*snippet_text_error("")))
                                               .textarea(content_area))
            .on_submit_task([handle, editing](SnippetFormValues values, ui::WeakEntity<SnippetForm> f, ui::App& a) {
                // handle and editing are captured as copies, since the originals are moved into
                // the dialog further down. The cell is read at submit time, not here, so it must
                // still hold the snippet being edited when the user saves.
                return run_save(std::move(values), std::move(f), a, handle, editing);
            })
            .finish(cx);
    });
    return app.make_entity<SnippetDialog>([&](ui::Context<SnippetDialog>& cx) {
        // Errors and the submitting flag live in the form, a separate entity, yet the dialog draws
        // them. Without this observer a failed save would not make the dialog render again. The
        // dialog stores no handle for the subscription, hence the detach.
        cx.observe(form, [](SnippetDialog&, const ui::Entity<SnippetForm>&, ui::Context<SnippetDialog>& c) {
              c.notify();
          }).detach();
        return SnippetDialog(std::move(handle), std::move(editing), form, name_input, content_area);
    });
}

ui::AnyElement SnippetDialog::render(ui::Window& window, ui::Context<SnippetDialog>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    // Worked out on each render from the cell, so the heading and the save label follow what it
    // holds at that moment.
    const SnippetDialogTexts texts = snippet_dialog_texts(editing());
    const SnippetForm& form = form_.read(app);

    ui::Div body = ui::div().flex().flex_col().gap(ui::rems(0.75f));
    // An error of the whole form, such as a failed vault write, comes first in the body, above the
    // fields.
    if (form.form_error) body.child(kit::form_error(app, form.form_error->str()));
    // A line is kept under each field for its error: one that appears moves neither the panel nor its buttons.
    body.child(
        kit::form_field(app, form.fields, SnippetFormField::Name, std::string(kNameLabel), kit::ErrorRoom::kept));
    body.child(
        kit::form_field(app, form.fields, SnippetFormField::Text, std::string(kContentLabel), kit::ErrorRoom::kept));

    ui::Div footer = kit::dialog_footer(app);
    // Cancel only hides the dialog; nothing is written and the form is not consulted.
    footer.child(kit::dialog_button(ui::ElementId(kSnippetCancelId), kit::ButtonVariant::Secondary)
                     .child(ui::AnyElement(ui::text("Cancel")))
                     .on_click([handle = handle_](const ui::ClickEvent&, ui::Window&, ui::App& a) { handle.hide(a); }));
    // Disabled while a submit is under way, since a second click on a new snippet could save it
    // twice.
    footer.child(kit::dialog_button(ui::ElementId(kSnippetSaveId), kit::ButtonVariant::Primary)
                     .disabled(form.submitting)
                     .child(ui::AnyElement(ui::text(std::string(texts.save_label))))
                     .on_click(SnippetForm::submit_button_handler(form_)));

    // Only the body sits in the scrollable part, so the header and the buttons stay in view when
    // the content is taller than the panel.
    return ui::AnyElement(
        ui::div()
            .id("snippet-dialog")
            .track_focus(focus_handle_)
            .w_full()  // as wide as the panel: the fields take its width, not their content's
            .flex()
            .flex_col()
            .gap(ui::rems(1))
            .child(kit::dialog_header(kSnippetDialogIcon, {theme.surface.to_hsla(), theme.text_muted.to_hsla()},
                                      texts.title, texts.subtitle, app))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, app))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::snippets
