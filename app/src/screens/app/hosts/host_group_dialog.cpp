/*
 * Draws the host group dialog and writes its result to the vault as one item. create reads the
 * editing cell once for the starting name and colour, then builds the name input, the form around
 * it and the dialog around the form. The name lives in the form, while the colour lives in a
 * shared cell that the swatches write and the submit reads. A submit goes through run_save to
 * save_group, which either hides the dialog or hands the error back to the form. The form has to
 * be built before the dialog, because its submit handler copies the handles that the dialog then
 * takes over.
 */
#include "quorvane/screens/app/hosts/host_group_dialog.hpp"

#include <vector>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/screens/app/hosts/group_colors.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app::hosts {

namespace kit = components::ui;
namespace vault = services::vault;
using services::vault::types::HostGroupColor;
using services::vault::types::SshHostGroup;
using services::vault::types::VaultItemKind;
using ui_primitives::button::Button;

// The enum has one value, so the argument is ignored; a second field would need a real choice
// here.
std::string_view name_of(HostGroupFormField) { return "Name"; }

quorvane_core::Result<void> save_group(::ui::App& app, const std::optional<quorvane_core::Uuid>& id,
                                       std::string_view name, const std::optional<HostGroupColor>& colour) {
    // The content is built from the name and colour alone, so any other group field would be
    // written with its default, even on an edit. "  Production servers " is stored as "Production
    // servers". An empty name is not refused here: the form's required rule stands in front of
    // this call.
    const SshHostGroup group{std::string(quorvane_core::trim(name)), colour};
    // With an id the upsert names the item being edited; with nullopt it makes a new one.
    std::vector<vault::VaultMutation> batch{
        vault::VaultMutation::upsert(VaultItemKind::SshHostGroup, id, vault::types::to_content_value(group))};
    if (auto saved = vault::mutate_vault(app, batch); !saved) {
        QLOG_ERROR("quorvane::screens::app::hosts::host_group_dialog", "failed to save group: {}",
                   saved.error().message());
        return saved;
    }
    return {};
}

namespace {

// The submit: one save; success closes the dialog, a failed write keeps it open with the error on the form.
::ui::Task<void> run_save(HostGroupFormValues values, ::ui::WeakEntity<HostGroupForm> form, ::ui::App& app,
                          HostGroupDialog::Handle dialog, EditingGroupCell editing,
                          HostGroupDialog::ColourCell colour) {
    // The id is taken from the editing cell when the save runs, not when the dialog was made. The
    // inner scope ends the borrow before the save, so the cell is not held while the vault write
    // and the closing dialog run other code.
    std::optional<quorvane_core::Uuid> id;
    {
        auto edited = editing.borrow();
        if (*edited) id = (*edited)->id;
    }
    // The colour comes through the shared cell because it is not a form value; this reads the
    // swatch picked last.
    auto saved = save_group(app, id, values.name, *colour);
    if (saved) {
        // Only a failure reaches complete_submit. The form is held weakly, so if it has gone by
        // then, the error is left to the log line in save_group.
        dialog.hide(app);
    } else if (auto open = form.upgrade()) {
        open->update(app, [&](HostGroupForm& f, ::ui::Context<HostGroupForm>& cx) { f.complete_submit(saved, cx); });
    }
    // Nothing above suspends; this statement is what makes the function a coroutine, so that it
    // can return the Task the form's submit hook works with.
    co_return;
}

// Builds one round colour button. The hover look is either another fill or a lower opacity: an
// empty hover_fill leaves the fill alone, and a hover_opacity of 1 leaves the opacity alone.
Button swatch(const char* id, ::ui::Hsla fill, std::optional<::ui::Hsla> hover_fill, float hover_opacity, bool marked) {
    Button button = kit::button_cursor_style(Button::keyed(::ui::ElementId(id)));
    button.size(::ui::rems(1.75f)).rounded_full().bg(fill).flex().items_center().justify_center();
    // Captured by value, since the button keeps this function after swatch has returned.
    button.hover_style_fn([hover_fill, hover_opacity](::ui::StyleRefinement s, ::ui::App&) {
        ::ui::RefinementBuilder b(std::move(s));
        if (hover_fill) b.bg(*hover_fill);
        if (hover_opacity < 1.0f) b.opacity(hover_opacity);
        return ::ui::StyleRefinement(std::move(b));
    });
    button.focus_style_fn([](::ui::StyleRefinement s, ::ui::App& app) {
        return ::ui::StyleRefinement(::ui::RefinementBuilder(std::move(s))
                                         .border(2)
                                         .border_color(theme::app_theme(app).palette.bright_white.to_hsla()));
    });
    if (marked) {
        // The mark is a white ring laid inside the disc. An inset of 0.25 rem on each side of a
        // 1.75 rem disc leaves a ring 1.25 rem across, and absolute placement keeps it out of the
        // flex layout that centres the other content.
        button.child(::ui::AnyElement(::ui::div()
                                          .id("selected")
                                          .absolute()
                                          .inset(::ui::rems(0.25f))
                                          .rounded_full()
                                          .border(2.5f)
                                          .border_color(::ui::Hsla{0, 0, 1, 1})));
    }
    return button;
}

}  // namespace

// The colour cell must be the same one the form's submit handler holds, otherwise a picked swatch
// would show here but not be saved.
HostGroupDialog::HostGroupDialog(Handle dialog, EditingGroupCell editing, ColourCell colour,
                                 ::ui::Entity<HostGroupForm> form)
    : dialog_(std::move(dialog)), editing_(std::move(editing)), colour_(std::move(colour)), form_(std::move(form)) {}

// Asks the cell on each call, so the titles drawn by render follow what the page has put there.
bool HostGroupDialog::editing() const {
    auto edited = editing_.borrow();
    return edited->has_value();
}

::ui::Entity<HostGroupDialog> HostGroupDialog::create(::ui::App& app, Handle dialog, EditingGroupCell editing) {
    std::string initial_name;
    std::optional<HostGroupColor> initial_colour;
    {
        auto edited = editing.borrow();
        if (*edited) {
            initial_name = (*edited)->content.name;
            initial_colour = (*edited)->content.color;
        }
    }
    // Shared by the dialog and the submit handler. It starts as the edited group's colour, or
    // empty for a new group, and picking a swatch changes this copy, not the editing cell.
    auto colour = std::make_shared<std::optional<HostGroupColor>>(initial_colour);
    auto name_input = app.make_entity<ui_primitives::input::SingleLineInput>(
        [](::ui::Context<ui_primitives::input::SingleLineInput>& cx) {
            ui_primitives::input::SingleLineInput input = kit::input(cx);
            input.set_placeholder("Production servers", cx);
            input.core.autofocus = true;
            return input;
        });
    auto form = app.make_entity<HostGroupForm>([&](::ui::Context<HostGroupForm>& cx) {
        return HostGroupForm(HostGroupFormValues{initial_name})
            .field(HostGroupFormField::Name,
                   ui_primitives::form::FormField<HostGroupFormValues>(
                       [](const HostGroupFormValues& v) { return v.name; },
                       [](HostGroupFormValues& v, std::string text) { v.name = std::move(text); })
                       .required("Name is required")
                       .input(name_input))
            .on_submit_task(
                [dialog, editing, colour](HostGroupFormValues values, ::ui::WeakEntity<HostGroupForm> f, ::ui::App& a) {
                    return run_save(std::move(values), std::move(f), a, dialog, editing, colour);
                })
            .finish(cx);
    });
    return app.make_entity<HostGroupDialog>([&](::ui::Context<HostGroupDialog>& cx) {
        // render reads the form's error and submitting flag, so a change in the form has to redraw
        // the dialog too.
        cx.observe(form, [](HostGroupDialog&, const ::ui::Entity<HostGroupForm>&, ::ui::Context<HostGroupDialog>& c) {
              c.notify();
          }).detach();
        return HostGroupDialog(std::move(dialog), std::move(editing), std::move(colour), form);
    });
}

::ui::AnyElement HostGroupDialog::render(::ui::Window& window, ::ui::Context<HostGroupDialog>& cx) {
    const theme::Theme& theme = theme::app_theme(cx);
    const bool is_edit = editing();
    const HostGroupForm& form = form_.read(cx);
    // Worked out from the picked colour on each draw, so the header icon previews the choice
    // before it is saved.
    const GroupColors colours = group_colors(theme, *colour_);
    const ::ui::WeakEntity<HostGroupDialog> self = cx.weak_entity();

    // Makes the click handler for one swatch; nullopt clears the colour. The weak handle keeps the
    // handlers from holding the dialog alive, and notify is needed because writing through the
    // shared pointer redraws nothing by itself.
    auto pick = [self](std::optional<HostGroupColor> value) {
        return [self, value](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
            if (auto open = self.upgrade()) {
                open->update(app, [&](HostGroupDialog& d, ::ui::Context<HostGroupDialog>& c) {
                    *d.colour_ = value;
                    c.notify();
                });
            }
        };
    };
    ::ui::Div swatches = ::ui::div().id("group-colors").flex().flex_row().items_center().gap(::ui::rems(0.5f));
    // The swatch for no colour passes false for the mark, so no ring is drawn while the colour is
    // empty.
    swatches.child(swatch("none", theme.border_strong.to_hsla(), theme.text_muted.to_hsla(), 1.0f, false)
                       .child(::ui::AnyElement(ui_primitives::icon::Icon::named("xmark").size(::ui::rems(0.75f))))
                       .on_click(pick(std::nullopt)));
    for (const HostGroupColor c : services::vault::types::kHostGroupColors) {
        const std::string_view name = services::vault::types::to_string(c);
        // An empty colour equals none of the palette values, so at most the one matching swatch
        // gets the ring. These swatches keep their fill on hover and fade to 0.8 instead.
        swatches.child(
            swatch(name.data(), palette_colour(theme.palette, c).to_hsla(), std::nullopt, 0.8f, *colour_ == c)
                .on_click(pick(c)));
    }

    ::ui::Div body = ::ui::div().flex().flex_col().gap(::ui::rems(0.75f));
    if (form.form_error) body.child(kit::form_error(cx, form.form_error->str()));
    body.child(kit::form_field(cx, form.fields, HostGroupFormField::Name, "Name", kit::ErrorRoom::kept));
    body.child(::ui::div()
                   .flex()
                   .flex_col()
                   .gap(::ui::rems(0.375f))
                   .child(kit::label_inner(cx, "Color", false))
                   .child(std::move(swatches)));

    ::ui::Div footer = kit::dialog_footer(cx);
    // Hides the dialog without touching the vault; a picked colour is dropped, as create makes a
    // fresh cell the next time.
    footer.child(kit::dialog_button(::ui::ElementId("group-cancel"), kit::ButtonVariant::Secondary)
                     .child(::ui::AnyElement(::ui::text("Cancel")))
                     .on_click([dialog = dialog_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                         dialog.hide(app);
                     }));
    // Disabled while a submit is under way, so a second click cannot start another save.
    footer.child(kit::dialog_button(::ui::ElementId("group-save"), kit::ButtonVariant::Primary)
                     .disabled(form.submitting)
                     .child(::ui::AnyElement(::ui::text(is_edit ? "Save changes" : "Save group")))
                     .on_click(HostGroupForm::submit_button_handler(form_)));

    return ::ui::AnyElement(
        ::ui::div()
            .id("host-group-dialog")
            .w_full()  // as wide as the panel: the fields take its width, not their content's
            .track_focus(focus_handle_)
            .flex()
            .flex_col()
            .gap(::ui::rems(1))
            .child(kit::dialog_header(
                "group", {colours.background, colours.icon}, is_edit ? "Edit group" : "Create group",
                is_edit ? "Update the group name and color." : "Save a new host group to your vault.", cx))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, cx))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::hosts
