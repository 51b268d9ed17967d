/*
 * Builds the form that creates or edits an SSH host and saves the result to the vault.
 * HostDialog::create copies the vault's lists, makes the menus and inputs from them and ties both
 * to a HostForm, whose values decide what render draws. A submit runs run_save, which turns the
 * values into a host and passes it to save_host; success hides the dialog, failure puts the error
 * on the form. The editing cell separates the two uses: empty means a new host. It is read on
 * creation, on each render and again on saving, so it has to be set before create and stay the
 * same while the dialog is open.
 */
#include "quorvane/screens/app/hosts/host_dialog.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/host_icon.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/components/ui/toggle.hpp"
#include "quorvane/services/vault/jump_hosts.hpp"
#include "quorvane/services/vault/port_forward_argument.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/task.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/select/select.hpp"

namespace quorvane::screens::app::hosts {

namespace kit = components::ui;
namespace vault = services::vault;
using keychain::KeyOption;
using services::vault::types::SshHost;
using services::vault::types::VaultItemKind;
using ui_primitives::button::Button;
using ui_primitives::form::FormField;
using ui_primitives::form::SharedText;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;

// The returned views refer to string literals and so stay valid for the whole run. ForwardDraft
// leaves the switch for the final return, which gives a value on each path; with no default label
// a compiler can point out a field that was added without a name.
std::string_view name_of(HostFormField field) {
    switch (field) {
        case HostFormField::Name:
            return "Name";
        case HostFormField::Address:
            return "Address";
        case HostFormField::Port:
            return "Port";
        case HostFormField::Group:
            return "Group";
        case HostFormField::AuthMode:
            return "AuthMode";
        case HostFormField::Identity:
            return "Identity";
        case HostFormField::Username:
            return "Username";
        case HostFormField::Password:
            return "Password";
        case HostFormField::Key:
            return "Key";
        case HostFormField::JumpHost:
            return "JumpHost";
        case HostFormField::AgentForwarding:
            return "AgentForwarding";
        case HostFormField::ForwardDraft:
            break;
    }
    return "ForwardDraft";
}

// The text of an option is its id, not its name, so two groups with the same name still give
// different texts. The "No group" option has no id and gives an empty text.
std::string display_text(const GroupOption& option) { return option.id ? option.id->to_string() : std::string(); }
std::string display_text(const IdentityOption& option) { return option.id.to_string(); }

// Writes the host as a batch of one mutation. The id is empty for a new host and that of the
// edited item for a change.
quorvane_core::Result<void> save_host(::ui::App& app, const std::optional<quorvane_core::Uuid>& id,
                                      const SshHost& host) {
    std::vector<vault::VaultMutation> batch{
        vault::VaultMutation::upsert(VaultItemKind::SshHost, id, vault::types::to_content_value(host))};
    // The error is logged here and also returned, so that the caller can show it to the user.
    if (auto saved = vault::mutate_vault(app, batch); !saved) {
        QLOG_ERROR("quorvane::screens::app::hosts::host_dialog", "failed to save host: {}", saved.error().message());
        return saved;
    }
    return {};
}

namespace {

using Field = FormField<HostFormValues>;

// One pointer to member serves for both reading and writing: text_field(&HostFormValues::port)
// reads v.port and moves new text into v.port. It suits the members of the values that are plain
// strings.
Field text_field(std::string HostFormValues::*member) {
    return Field([member](const HostFormValues& v) { return v.*member; },
                 [member](HostFormValues& v, std::string text) { v.*member = std::move(text); });
}

// A rule that applies only in some login modes (read from the values when it runs).
Field::Validator required_in(std::initializer_list<HostAuthMode> modes, const char* message) {
    // The modes are copied into a vector because the array behind an initializer_list ends with
    // the calling expression, while the validator is kept in the form and runs later.
    std::vector<HostAuthMode> applies(modes);
    return [applies, message](std::string_view text, const HostFormValues& values) -> std::optional<SharedText> {
        // An empty result means no error. With the mode on Profile, the username rule for
        // Password, Key and Agent stops here, so a field that is not on screen cannot block the
        // save.
        if (std::find(applies.begin(), applies.end(), values.auth_mode) == applies.end()) return std::nullopt;
        // Text made of blanks counts as missing, since it is trimmed before the test.
        if (!quorvane_core::trim(text).empty()) return std::nullopt;
        return SharedText(message);
    };
}

::ui::Entity<SingleLineInput> make_input(::ui::App& app, const char* placeholder, bool masked, bool autofocus) {
    // The mask and the autofocus flag are set while the entity is being made, so they already hold
    // when the input is first drawn.
    return app.make_entity<SingleLineInput>([&](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput input = kit::input(cx);
        input.set_placeholder(placeholder, cx);
        input.masked = masked;
        input.core.autofocus = autofocus;
        return input;
    });
}

template <typename T>
::ui::AnyElement draw_select(const ::ui::Entity<SelectState<T>>& state, const char* id, const char* placeholder,
                             ::ui::App& app) {
    // A null placeholder leaves the trigger as the kit made it; the authentication menu is drawn
    // that way.
    auto trigger = kit::select(state).id(::ui::ElementId(id));
    if (placeholder) trigger.placeholder(placeholder);
    return ::ui::AnyElement(kit::SelectExt::select_variant(std::move(trigger), app));
}

// The submit: the host from the values, one save; success closes the dialog, a failure keeps it open with the
// error on the form.
::ui::Task<void> run_save(HostFormValues values, ::ui::WeakEntity<HostForm> form, ::ui::App& app,
                          HostDialog::Handle dialog, EditingHostCell editing) {
    std::optional<vault::types::VaultItem<SshHost>> edited;
    {
        // The edited item is copied inside its own scope, so the borrow of the cell has ended
        // before saving and hiding run other code.
        auto cell = editing.borrow();
        edited = *cell;
    }
    // The edited host's present content goes in along with the form values; for a new host there
    // is none to pass.
    auto host = host_from_values(values, edited ? std::optional(edited->content) : std::nullopt);
    quorvane_core::Result<void> outcome;
    // Values that do not make a host take the same way out as a failed save, so both kinds of
    // error end up on the form.
    if (!host) {
        outcome = std::unexpected(host.error());
    } else {
        // Passing the edited item's id makes the save replace that item; without one the same call
        // adds a host.
        outcome = save_host(app, edited ? std::optional(edited->id) : std::nullopt, *host);
    }
    // The form is held weakly, so a running save does not keep it alive. If it is already gone
    // when a save fails, there is nowhere left to show the error and the result is dropped;
    // save_host has logged its own failures by then.
    if (outcome) {
        dialog.hide(app);
    } else if (auto open = form.upgrade()) {
        open->update(app, [&](HostForm& f, ::ui::Context<HostForm>& cx) { f.complete_submit(outcome, cx); });
    }
    // Makes this function a coroutine, as its Task result requires. Nothing in the body is
    // awaited. Since app is a reference, any code added after a suspension would depend on it
    // still being valid there.
    co_return;
}

using vault::types::SshHostGroup;
using vault::types::SshIdentity;
using vault::types::SshKey;
using vault::types::VaultItem;

::ui::Entity<SelectState<GroupOption>> make_group_select(::ui::App& app,
                                                         const std::vector<VaultItem<SshHostGroup>>& groups) {
    // The first entry carries a real option with no id, so going back to no group is a choice like
    // the others. The groups follow in the vault's order.
    return app.make_entity<SelectState<GroupOption>>([&](::ui::Context<SelectState<GroupOption>>&) {
        SelectState<GroupOption> state;
        state.child(SelectItem<GroupOption>().child("No group").label("No group").value(GroupOption{"No group", {}}));
        for (const auto& g : groups) {
            state.child(SelectItem<GroupOption>()
                            .child(g.content.name)
                            .label(g.content.name)
                            .value(GroupOption{g.content.name, g.id}));
        }
        return state;
    });
}

// A saved profile is a way in only when the vault has one.
::ui::Entity<SelectState<HostAuthMode>> make_auth_select(::ui::App& app, bool has_profiles) {
    return app.make_entity<SelectState<HostAuthMode>>([&](::ui::Context<SelectState<HostAuthMode>>&) {
        SelectState<HostAuthMode> state;
        // This list sets the order of the menu; a mode left out of it could not be picked. With no
        // saved profile the menu starts at Password and has three entries.
        for (const HostAuthMode mode :
             {HostAuthMode::Profile, HostAuthMode::Password, HostAuthMode::Key, HostAuthMode::Agent}) {
            if (mode == HostAuthMode::Profile && !has_profiles) continue;
            const std::string label(host_auth_mode_label(mode));
            state.child(SelectItem<HostAuthMode>().child(label).label(label).value(mode));
        }
        return state;
    });
}

::ui::Entity<SelectState<IdentityOption>> make_identity_select(::ui::App& app,
                                                               const std::vector<VaultItem<SshIdentity>>& identities) {
    return app.make_entity<SelectState<IdentityOption>>([&](::ui::Context<SelectState<IdentityOption>>&) {
        SelectState<IdentityOption> state;
        for (const auto& i : identities) {
            // Built outside the drawing function and captured by copy, because that function runs
            // later, when the loop's item is no longer there. A profile "Admin" with the user
            // "root" reads "Admin (root)" in the menu.
            const std::string username = "(" + i.content.username + ")";
            // The username is a dynamic child so that its muted colour comes from the theme in
            // force when it is drawn. The label holds the name alone, without the username.
            state.child(SelectItem<IdentityOption>()
                            .child(i.content.name + " ")
                            .child_dyn([username](::ui::App& a) {
                                return ::ui::div()
                                    .text_color(theme::app_theme(a).text_muted.to_hsla())
                                    .child(::ui::text(username));
                            })
                            .label(i.content.name)
                            .value(IdentityOption{i.content.name, i.id}));
        }
        return state;
    });
}

::ui::Entity<SelectState<KeyOption>> make_key_select(::ui::App& app, const std::vector<VaultItem<SshKey>>& keys) {
    return app.make_entity<SelectState<KeyOption>>([&](::ui::Context<SelectState<KeyOption>>&) {
        SelectState<KeyOption> state;
        for (const auto& k : keys) {
            state.child(SelectItem<KeyOption>()
                            .child(k.content.name)
                            .label(k.content.name)
                            .value(KeyOption{k.content.name, k.id}));
        }
        // Unlike "No group", this entry has no value of its own: it clears the selection. It
        // stands last, after the keys.
        state.child(SelectItem<KeyOption>().child("No key").label("No key").clears(true));
        return state;
    });
}

::ui::Entity<SelectState<JumpHostOption>> make_jump_host_select(::ui::App& app,
                                                                const std::vector<VaultItem<SshHost>>& hosts,
                                                                const std::optional<VaultItem<SshHost>>& edited) {
    return app.make_entity<SelectState<JumpHostOption>>([&](::ui::Context<SelectState<JumpHostOption>>&) {
        SelectState<JumpHostOption> state;
        // An option without an id stands for a direct connection, so a jump host chosen earlier
        // can be taken away again.
        state.child(SelectItem<JumpHostOption>()
                        .child("No jump host")
                        .label("No jump host")
                        .value(JumpHostOption{"No jump host", {}}));
        // While a host is being edited, each candidate goes through may_jump_through with the
        // whole host list, and one that is turned down gets no entry. It therefore cannot be
        // picked here at all, and no error has to be shown for it later.
        for (const auto& h : hosts) {
            // A new host is in no chain yet: every host may carry it.
            if (edited && !vault::may_jump_through(hosts, edited->id, h.id)) continue;
            state.child(SelectItem<JumpHostOption>()
                            .child(h.content.name)
                            .label(h.content.name)
                            .value(JumpHostOption{h.content.name, h.id}));
        }
        return state;
    });
}

// The dialog's select menus, filled from the vault.
struct HostSelects {
    ::ui::Entity<SelectState<GroupOption>> group;
    ::ui::Entity<SelectState<HostAuthMode>> auth;
    ::ui::Entity<SelectState<IdentityOption>> identity;
    ::ui::Entity<SelectState<KeyOption>> key;
    ::ui::Entity<SelectState<JumpHostOption>> jump_host;
};

// The form's text inputs, the name's focused on opening.
struct HostInputs {
    ::ui::Entity<SingleLineInput> name;
    ::ui::Entity<SingleLineInput> address;
    ::ui::Entity<SingleLineInput> port;
    ::ui::Entity<SingleLineInput> username;
    ::ui::Entity<SingleLineInput> password;
    ::ui::Entity<SingleLineInput> forward_draft;
};

// The texts given here are placeholders, not values: an empty port input shows 22 while the form's
// port is still an empty string.
HostInputs make_inputs(::ui::App& app) {
    auto name = make_input(app, "Production", false, true);
    auto address = make_input(app, "prod-web-01.example.com", false, false);
    auto port = make_input(app, "22", false, false);
    auto username = make_input(app, "ubuntu", false, false);
    // The dots are a placeholder too and say nothing about whether a password is stored. This is
    // the one masked input.
    auto password = make_input(app, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022", true, false);
    auto forward_draft = make_input(app, "L 8080:localhost:80", false, false);
    // The order has to match the members of HostInputs. They share one type, so two swapped
    // entries would still compile and tie a field to the wrong input.
    return {std::move(name),     std::move(address),  std::move(port),
            std::move(username), std::move(password), std::move(forward_draft)};
}

// Every field of the form with its rule, over its input where it has one; the submit saves.
HostForm host_form_fields(const HostFormValues& initial, const HostInputs& inputs, HostDialog::Handle dialog,
                          EditingHostCell editing, ::ui::Context<HostForm>& cx) {
    // Each field pairs an accessor with its rule. Most values are strings and use text_field; the
    // login mode and agent forwarding are not, so their fields convert in both directions. Agent
    // forwarding reads as "on" or as empty text, and any text that is not empty sets it. Group,
    // password, jump host and agent forwarding have no rule, so leaving them empty does not stop a
    // submit.
    return HostForm(initial)
        .field(HostFormField::Name, text_field(&HostFormValues::name).required("Name is required").input(inputs.name))
        .field(HostFormField::Address,
               text_field(&HostFormValues::address).required("Address is required").input(inputs.address))
        .field(HostFormField::Port,
               text_field(&HostFormValues::port)
                   .validate([](std::string_view text, const HostFormValues&) -> std::optional<SharedText> {
                       // The text is tested as typed, without trimming here, and each refusal
                       // gives the same kPortError message.
                       if (valid_port_text(text)) return std::nullopt;
                       return SharedText(kPortError);
                   })
                   .input(inputs.port))
        .field(HostFormField::Group, text_field(&HostFormValues::group))
        .field(HostFormField::AuthMode,
               Field([](const HostFormValues& v) { return std::string(to_text(v.auth_mode)); },
                     [](HostFormValues& v, std::string text) { v.auth_mode = host_auth_mode_from_text(text); })
                   .required("Select an authentication method"))
        .field(HostFormField::Identity, text_field(&HostFormValues::identity)
                                            .validate(required_in({HostAuthMode::Profile}, "Select a saved profile")))
        .field(HostFormField::Username,
               text_field(&HostFormValues::username)
                   .validate(required_in({HostAuthMode::Password, HostAuthMode::Key, HostAuthMode::Agent},
                                         "Username is required"))
                   .input(inputs.username))
        .field(HostFormField::Password, text_field(&HostFormValues::password).input(inputs.password))
        .field(HostFormField::Key,
               text_field(&HostFormValues::key).validate(required_in({HostAuthMode::Key}, "Select a saved key")))
        .field(HostFormField::JumpHost, text_field(&HostFormValues::jump_host))
        .field(HostFormField::AgentForwarding,
               Field([](const HostFormValues& v) { return std::string(v.agent_forwarding ? "on" : ""); },
                     [](HostFormValues& v, std::string text) { v.agent_forwarding = !text.empty(); }))
        .field(HostFormField::ForwardDraft,
               text_field(&HostFormValues::forward_draft)
                   .validate([](std::string_view text, const HostFormValues&) -> std::optional<SharedText> {
                       // The line for a new rule may stay empty. Text left in it without pressing
                       // Add is still checked, so a rule that cannot be parsed shows its error
                       // here.
                       if (quorvane_core::trim(text).empty()) return std::nullopt;
                       // Parsed for its error alone; the resulting rule is thrown away, and
                       // add_forward_draft parses the text again when it adds the rule.
                       auto forward = vault::parse_port_forward(text);
                       if (forward) return std::nullopt;
                       return SharedText(forward.error().message());
                   })
                   .input(inputs.forward_draft))
        .on_submit_task([dialog, editing](HostFormValues values, ::ui::WeakEntity<HostForm> f, ::ui::App& a) {
            // The handle and the cell were captured by copy, so they are still there when the
            // submit happens, long after this function has returned.
            return run_save(std::move(values), std::move(f), a, dialog, editing);
        })
        .finish(cx);
}

// The select menus drawn in their fields' places.
void bind_selects(HostForm& form, const HostSelects& parts, ::ui::Context<HostForm>& cx) {
    // The drawing functions capture nothing and receive the menu's state on each call. Every menu
    // has its own element id, which keeps the five apart within the dialog.
    form.bind_select(
        HostFormField::Group, parts.group,
        [](::ui::Entity<SelectState<GroupOption>> s, ::ui::App& a) { return draw_select(s, "host-group", "None", a); },
        cx);
    form.bind_select(
        HostFormField::AuthMode, parts.auth,
        [](::ui::Entity<SelectState<HostAuthMode>> s, ::ui::App& a) { return draw_select(s, "host-auth", nullptr, a); },
        cx);
    form.bind_select(
        HostFormField::Identity, parts.identity,
        [](::ui::Entity<SelectState<IdentityOption>> s, ::ui::App& a) {
            return draw_select(s, "host-identity", "Production Admin", a);
        },
        cx);
    form.bind_select(
        HostFormField::JumpHost, parts.jump_host,
        [](::ui::Entity<SelectState<JumpHostOption>> s, ::ui::App& a) {
            return draw_select(s, "host-jump", "No jump host", a);
        },
        cx);
    form.bind_select(
        HostFormField::Key, parts.key,
        [](::ui::Entity<SelectState<KeyOption>> s, ::ui::App& a) {
            return draw_select(s, "host-key", "Production Ed25519", a);
        },
        cx);
}

}  // namespace

// Takes over the handles that create has gathered. The dialog holds the form and the menus itself,
// so they live at least as long as it does.
HostDialog::HostDialog(Parts parts)
    : dialog_(std::move(parts.dialog)),
      editing_(std::move(parts.editing)),
      form_(std::move(parts.form)),
      group_(std::move(parts.group)),
      auth_(std::move(parts.auth)),
      identity_(std::move(parts.identity)),
      key_(std::move(parts.key)),
      jump_host_(std::move(parts.jump_host)) {}

// Looks into the cell on each call and keeps no flag of its own, so the answer follows the cell.
bool HostDialog::editing() const {
    auto edited = editing_.borrow();
    return edited->has_value();
}

::ui::Entity<HostDialog> HostDialog::create(::ui::App& app, Handle dialog, EditingHostCell editing,
                                            std::optional<quorvane_core::Uuid> preset_group) {
    // The four lists are copied out of the vault's items, because the calls below change the app
    // while they make entities, and a reference into its state should not be relied on across
    // them.
    const auto& items = vault::vault_items(app);
    const auto groups = items.ssh_host_groups;
    const auto identities = items.ssh_identities;
    const auto keys = items.ssh_keys;
    const auto hosts = items.ssh_hosts;
    std::optional<VaultItem<SshHost>> edited;
    {
        // The scope ends the borrow before the entities are made; the copy in edited is used from
        // here on.
        auto cell = editing.borrow();
        edited = *cell;
    }
    // Whether the vault has any saved profile is passed both here and to the login menu, so the
    // starting mode and the menu's entries are worked out from the same fact.
    const HostFormValues initial = initial_host_values(edited, preset_group, !identities.empty());

    // The members have five different types, so an entry in the wrong place does not compile,
    // unlike in HostInputs.
    const HostSelects selects{make_group_select(app, groups), make_auth_select(app, !identities.empty()),
                              make_identity_select(app, identities), make_key_select(app, keys),
                              make_jump_host_select(app, hosts, edited)};
    const HostInputs inputs = make_inputs(app);
    // Comes after the menus and inputs, since its fields are tied to them. It copies the dialog
    // handle and the cell for its submit, which leaves the originals free to be moved into the
    // HostDialog below.
    auto form = app.make_entity<HostForm>([&](::ui::Context<HostForm>& cx) {
        HostForm made = host_form_fields(initial, inputs, dialog, editing, cx);
        bind_selects(made, selects, cx);
        return made;
    });
    return app.make_entity<HostDialog>([&](::ui::Context<HostDialog>& cx) {
        // Render reads the form's values, so a change there has to redraw the dialog too;
        // otherwise picking another login mode would leave the old fields standing. Detaching
        // keeps the observation going without a subscription stored in the dialog.
        cx.observe(form, [](HostDialog&, const ::ui::Entity<HostForm>&, ::ui::Context<HostDialog>& c) {
              c.notify();
          }).detach();
        return HostDialog(Parts{std::move(dialog), std::move(editing), form, selects.group, selects.auth,
                                selects.identity, selects.key, selects.jump_host});
    });
}

// Moves the typed rule into the list. With "L 8080:localhost:80" in the line, the text is parsed,
// the rule is appended, the line is emptied and its error removed. The function needs no dialog
// object, which lets the Add button call it with the form alone.
void HostDialog::add_forward_draft(HostForm& form, ::ui::Context<HostForm>& cx) {
    // Pressing Add on an empty or blank line does nothing and shows no error.
    if (quorvane_core::trim(form.values.forward_draft).empty()) return;
    auto forward = vault::parse_port_forward(form.values.forward_draft);
    // A rule that cannot be parsed puts its message on the line and keeps the text, so the user
    // can correct it instead of typing it again.
    if (!forward) {
        (void)form.set_error(HostFormField::ForwardDraft, SharedText(forward.error().message()), cx);
        return;
    }
    // Appended before the line is cleared, so the text is given up only once its rule is in the
    // list.
    form.values.port_forwards.push_back(std::move(*forward));
    (void)form.set_value(HostFormField::ForwardDraft, "", cx);
    // Emptying the value is followed by removing the line's error, so a message from an earlier
    // failed attempt does not stay beside an empty input.
    for (auto& registered : form.fields) {
        if (registered.id == HostFormField::ForwardDraft) registered.error.reset();
    }
    // The list of rules is changed directly and not through a field, so the form has to announce
    // the change itself; the dialog observes it and redraws.
    cx.notify();
}

// Agent forwarding's switch, the host's forwarding rules (each with its remove button) and the line a new rule is
// typed in, as `-L`, `-R` and `-D` take it.
::ui::AnyElement HostDialog::render_forwarding(const HostForm& form, ::ui::Context<HostDialog>& cx) {
    // Draws from the form passed in, while the click handlers capture the form_ handle and update
    // through it, since the reference is meant for this render alone.
    const theme::Theme& theme = theme::app_theme(cx);
    auto muted = [&](std::string text) {
        return ::ui::div()
            .text_size(::ui::rems(0.75f))
            .text_color(theme.text_muted.to_hsla())
            .child(::ui::text(std::move(text)));
    };
    ::ui::Div section = ::ui::div().flex().flex_col().gap(::ui::rems(0.75f));
    section.child(
        ::ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.75f))
            .child(::ui::div()
                       .flex_1()
                       .flex()
                       .flex_col()
                       .child(kit::label_inner(cx, "Forward SSH agent", false))
                       .child(muted("The host can use your agent's keys while you are connected. Only for hosts you "
                                    "trust.")))
            .child(kit::Toggle(::ui::ElementId("host-agent-forwarding"), form.values.agent_forwarding)
                       .on_change([form = form_](bool on, ::ui::Window&, ::ui::App& app) {
                           // The switch goes through the field like typed text does, using the
                           // same "on" and empty text that the AgentForwarding field converts to a
                           // bool.
                           form.update(app, [&](HostForm& f, ::ui::Context<HostForm>& fcx) {
                               f.handle_input_change(HostFormField::AgentForwarding, on ? "on" : "", fcx);
                           });
                       })));

    ::ui::Div rules = ::ui::div().flex().flex_col().gap(::ui::rems(0.25f));
    // Each rule gets a row whose remove button is keyed by its position: the first is "remove-0",
    // the second "remove-1". After a removal the next render numbers the remaining rows afresh.
    for (std::size_t i = 0; i < form.values.port_forwards.size(); ++i) {
        Button remove = kit::unstyled_button_keyed(::ui::ElementId("host-forward"), fmt::format("remove-{}", i));
        remove = kit::ButtonExt::btn_variant(std::move(remove), kit::ButtonVariant::Ghost);
        remove.rounded(::ui::rems(0.5f)).padding(::ui::rems(0.125f));
        remove = kit::ButtonExt::with_tooltip(std::move(remove), "Remove forward");
        remove.child(::ui::AnyElement(ui_primitives::icon::Icon::named("xmark").size(::ui::rems(1))));
        // Captures the position by value and not a reference to the rule, which would dangle once
        // the list changes.
        remove.on_click([form = form_, i](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
            form.update(app, [&](HostForm& f, ::ui::Context<HostForm>& fcx) {
                // The list may have become shorter since this row was drawn. With two rules, a
                // second click on row 1 after its rule is gone finds a size of 1, so 1 < 1 fails
                // and nothing is erased.
                if (i < f.values.port_forwards.size()) {
                    f.values.port_forwards.erase(f.values.port_forwards.begin() + static_cast<std::ptrdiff_t>(i));
                }
                fcx.notify();
            });
        });
        // The text cell takes the free width and may shrink below its content, so a long rule does
        // not push the remove button out of the row.
        rules.child(::ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(::ui::rems(0.5f))
                        .child(::ui::div()
                                   .flex_1()
                                   .min_w(::ui::px(0))
                                   .text_size(::ui::rems(0.875f))
                                   .child(::ui::text(vault::types::describe(form.values.port_forwards[i]))))
                        .child(std::move(remove)));
    }
    Button add = kit::dialog_button(::ui::ElementId("host-forward-add"), kit::ButtonVariant::Secondary);
    add.child(::ui::AnyElement(::ui::text("Add")));
    // Adding happens inside an update of the form, which gives add_forward_draft the context it
    // needs for setting errors and announcing changes.
    add.on_click([form = form_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
        form.update(app, [](HostForm& f, ::ui::Context<HostForm>& fcx) { add_forward_draft(f, fcx); });
    });
    // The row is aligned at the top and the button is lowered by 1.25 rem to clear the label above
    // the input. That way the button stays put when the field grows downward with an error.
    section.child(::ui::div()
                      .flex()
                      .flex_col()
                      .gap(::ui::rems(0.25f))
                      .child(std::move(rules))
                      .child(::ui::div()
                                 .flex()
                                 .flex_row()
                                 .items_start()
                                 .gap(::ui::rems(0.5f))
                                 .child(::ui::div().flex_1().flex().flex_col().child(kit::form_field_inner(
                                     cx, form.fields, HostFormField::ForwardDraft, "Port forwarding", false)))
                                 .child(::ui::div().padding_top(::ui::rems(1.25f)).child(std::move(add))))
                      .child(muted("L [bind:]port:host:port, R [bind:]port:host:port or D [bind:]port; local "
                                   "listeners bind 127.0.0.1 unless a bind address is given.")));
    return ::ui::AnyElement(std::move(section));
}

::ui::AnyElement HostDialog::render(::ui::Window& window, ::ui::Context<HostDialog>& cx) {
    const theme::Theme& theme = theme::app_theme(cx);
    // Read once, so the title, the subtitle and the save button agree within one render.
    const bool is_edit = editing();
    std::optional<std::string> icon;
    {
        // The icon is copied out under a short borrow, which is over before the body is built. A
        // new host, or one without an icon, falls back to "server" in the header.
        auto edited = editing_.borrow();
        if (*edited) icon = (*edited)->content.icon;
    }
    // The values are read afresh on each render, so the body follows the chosen login mode.
    const HostForm& form = form_.read(cx);
    const HostAuthMode mode = form.values.auth_mode;

    // Each field keeps a line for its error, so an error appearing on a save moves neither the fields below nor the
    // buttons.
    auto row = [&](HostFormField id, const char* label, bool required) {
        return kit::form_field_inner(cx, form.fields, id, label, required, kit::ErrorRoom::kept);
    };
    ::ui::Div body = ::ui::div().flex().flex_col().gap(::ui::rems(0.75f));
    // An error that belongs to the form as a whole goes above the fields and takes up room only
    // when there is one.
    if (form.form_error) body.child(kit::form_error(cx, form.form_error->str()));
    body.child(row(HostFormField::Name, "Name", true));
    // The address and the narrow port side by side, their errors on one line under both.
    auto beside = [&](HostFormField id, const char* label, bool required) {
        // Draws the field without an error line of its own; form_errors below gives the address
        // and the port a shared one.
        return kit::form_field_beside(cx, form.fields, id, label, required);
    };
    // The address takes the width that is left beside the 6 rem port column. Keeping the error
    // room under the pair holds the fields below in place.
    body.child(
        ::ui::div()
            .flex()
            .flex_col()
            .child(::ui::div()
                       .flex()
                       .flex_row()
                       .gap(::ui::rems(0.5f))
                       // Each cell a column, so that its field stretches to the cell's width as the body's rows do.
                       .child(::ui::div().flex_1().flex().flex_col().child(
                           beside(HostFormField::Address, "Hostname/IP", true)))
                       .child(::ui::div()
                                  .w(::ui::rems(6))
                                  .flex()
                                  .flex_col()
                                  .child(beside(HostFormField::Port, "Port", false))))
            .child(kit::form_errors(cx, form.fields, {HostFormField::Address, HostFormField::Port},
                                    kit::ErrorRoom::kept)));
    body.child(row(HostFormField::Group, "Group", false));
    body.child(row(HostFormField::AuthMode, "Authentication", true));
    // Only the fields that the mode uses are drawn: Profile shows the saved profile, Password the
    // username and password, Key the username and key, Agent the username alone. These branches
    // have to agree with the modes given to required_in, or a rule could fail on a field that the
    // user cannot see.
    if (mode == HostAuthMode::Profile) {
        body.child(row(HostFormField::Identity, "Saved profile", true));
    } else {
        body.child(row(HostFormField::Username, "Username", true));
        if (mode == HostAuthMode::Password) {
            // Not marked as required, in line with its field, which has no rule: a host can be
            // saved with an empty password.
            body.child(row(HostFormField::Password, "Password", false));
        } else if (mode == HostAuthMode::Key) {
            body.child(row(HostFormField::Key, "Saved key", true));
        }
    }

    // Drawn for each login mode, as is the forwarding section after it.
    body.child(row(HostFormField::JumpHost, "Jump host", false));
    body.child(render_forwarding(form, cx));

    ::ui::Div footer = kit::dialog_footer(cx);
    // Hides the dialog without submitting, so the vault is left untouched.
    footer.child(kit::dialog_button(::ui::ElementId("host-cancel"), kit::ButtonVariant::Secondary)
                     .child(::ui::AnyElement(::ui::text("Cancel")))
                     .on_click([dialog = dialog_](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& app) {
                         dialog.hide(app);
                     }));
    // Disabled while a submit is running, so a second click cannot start another save of the same
    // values.
    footer.child(kit::dialog_button(::ui::ElementId("host-save"), kit::ButtonVariant::Primary)
                     .disabled(form.submitting)
                     .child(::ui::AnyElement(::ui::text(is_edit ? "Save changes" : "Save host")))
                     .on_click(HostForm::submit_button_handler(form_)));

    ::ui::Div header =
        ::ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.75f))
            .padding_top(::ui::rems(1))  // inset like the body and the footer
            .padding_x(::ui::rems(1))
            .child(kit::HostIcon(icon ? icon : std::optional<std::string>("server")).size(kit::HostIconSize::Large))
            .child(::ui::div()
                       .flex()
                       .flex_col()
                       .child(::ui::div()
                                  .font_weight(::ui::FontWeight{500})
                                  .child(::ui::text(is_edit ? "Edit host" : "Create host")))
                       .child(::ui::div()
                                  .text_size(::ui::rems(0.875f))
                                  .text_color(theme.text_muted.to_hsla())
                                  .child(::ui::text(is_edit ? "Update the host details and authentication profile."
                                                            : "Save a new SSH host to your vault."))));
    // The header and the footer are placed outside the scrolling part, so the title and the
    // buttons stay in view when the fields are taller than the window allows.
    return ::ui::AnyElement(
        ::ui::div()
            .id("host-dialog")
            .track_focus(focus_handle_)
            .w_full()  // as wide as the panel: the fields take its width, not their content's
            .flex()
            .flex_col()
            .gap(::ui::rems(1))
            .child(std::move(header))
            .child(kit::scrollable_dialog_content_key(std::move(body), kit::kDialogScrollKey, window, cx))
            .child(std::move(footer)));
}

}  // namespace quorvane::screens::app::hosts
