// The host dialog in a window over a real vault: field rules on a submit, what a save stores, the group preset,
// switching logins, and a vault write refused by the database keeping the dialog open with the error on its form.

#include "quorvane/screens/app/hosts/host_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "hosts_harness.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/services/vault/port_forward_argument.hpp"
#include "quorvane_testing/log_capture.hpp"

namespace quorvane::screens::app::hosts {
namespace {

using namespace std::chrono_literals;
namespace types = services::vault::types;
using quorvane_core::Uuid;
using types::SshHost;
using types::SshHostAuth;
using types::SshHostGroup;
using types::VaultItem;
using types::VaultItemKind;

// Opens the dialog through its handle, fills the form, clicks the real buttons and then reads the
// vault to see what was stored. The window is built once per test and later openings reuse it:
// open_dialog puts the host to edit and the preset group into shared cells, and the content
// builder reads them when it makes the next dialog. The builder leaves that dialog in another
// shared cell, from which open_dialog returns it. A dialog has to be closed, with its fade run
// out, before the next one is opened.
class HostDialogTest : public testing::HostsHarness {
protected:
    // `height`: the window's; the dialog's body scrolls once it is taller than the window allows.
    ::ui::Entity<HostDialog> open_dialog(std::optional<VaultItem<SshHost>> edited = std::nullopt,
                                         std::optional<Uuid> preset = std::nullopt, float height = 700) {
        *editing_.borrow_mut() = std::move(edited);
        *preset_ = preset;
        // Only the first call in a test builds the window, so a height passed to a later call has
        // no effect.
        if (!window_) {
            open_window(
                [handle = handle_, editing = editing_, built = built_, preset = preset_](::ui::Window&, ::ui::App&) {
                    // At the width the page gives it.
                    return ::ui::AnyElement(::ui::div().size_full().child(
                        components::ui::app_dialog(handle)
                            .content([handle, editing, built, preset](::ui::Window&, ::ui::App& app) {
                                *built = HostDialog::create(app, handle, editing, *preset);
                                // Returns the entity just stored in the shared cell, so the test
                                // and the window work on the same dialog.
                                return std::optional(**built);
                            })
                            .panel_style(components::ui::panel_width(kHostDialogWidth))));
                },
                {1000, height});
        }
        // The content is built as a result of showing, so settling has to come before built_ is
        // unwrapped at the end.
        handle_.show_internal(window(), app(), true);
        settle();
        EXPECT_TRUE(handle_.is_open());
        return **built_;
    }
    // Writes into the form model instead of typing, and fails the test if the form does not accept
    // the field. Settling afterwards lets the window catch up before the next click.
    void set(const ::ui::Entity<HostDialog>& dialog, HostFormField field, std::string_view text) {
        dialog.read(app()).form().update(
            app(), [&](HostForm& form, ::ui::Context<HostForm>& cx) { ASSERT_TRUE(form.set_value(field, text, cx)); });
        settle();
    }
    // Gives nullopt both for a field without an error and for one the form does not list.
    std::optional<std::string> error_of(const ::ui::Entity<HostDialog>& dialog, HostFormField field) {
        for (const auto& f : dialog.read(app()).form().read(app()).fields) {
            if (f.id == field && f.error) return f.error->str();
        }
        return std::nullopt;
    }
    void save() { click(::ui::ElementId("host-save")); }
    // Moves the clock past the closing fade before looking. The same call also proves the
    // opposite, that a refused save has left the dialog open.
    bool closed_after_fade() {
        advance(300ms);
        return !handle_.is_open();
    }
    // Reads the vault's items and not the form, so the tests compare what was really stored.
    std::vector<VaultItem<SshHost>> hosts() { return items().ssh_hosts; }

    HostDialog::Handle handle_;
    EditingHostCell editing_;
    std::shared_ptr<std::optional<Uuid>> preset_ = std::make_shared<std::optional<Uuid>>();
    std::shared_ptr<std::optional<::ui::Entity<HostDialog>>> built_ =
        std::make_shared<std::optional<::ui::Entity<HostDialog>>>();
};

TEST_F(HostDialogTest, RulesOnSubmitThenTheSavedHost) {
    auto dialog = open_dialog();
    EXPECT_EQ(dialog.read(app()).form().read(app()).values.auth_mode, HostAuthMode::Password)
        << "without profiles a new host logs in with a password";
    // Nothing has been typed yet, so this one save brings out the message of each required field
    // together.
    save();
    EXPECT_EQ(error_of(dialog, HostFormField::Name), "Name is required");
    EXPECT_EQ(error_of(dialog, HostFormField::Address), "Address is required");
    EXPECT_EQ(error_of(dialog, HostFormField::Username), "Username is required");
    EXPECT_EQ(error_of(dialog, HostFormField::Port), std::nullopt) << "an empty port is 22";

    set(dialog, HostFormField::Name, "  web  ");
    set(dialog, HostFormField::Address, " web.example ");
    set(dialog, HostFormField::Username, " root ");
    set(dialog, HostFormField::Password, "  pw  ");
    set(dialog, HostFormField::Port, "0");
    save();
    EXPECT_EQ(error_of(dialog, HostFormField::Port), std::string(kPortError));
    // A refused submit must store nothing, not even the fields that were valid.
    EXPECT_TRUE(hosts().empty());

    set(dialog, HostFormField::Port, "+2222");
    // The earlier errors do not block a new try: the values are checked again, and "+2222" is read
    // as 2222.
    save();
    EXPECT_TRUE(closed_after_fade());
    ASSERT_EQ(hosts().size(), 1u);
    const SshHost saved = hosts()[0].content;
    EXPECT_EQ(saved.name, "web");
    EXPECT_EQ(saved.hostname, "web.example");
    EXPECT_EQ(saved.port, 2222);
    // The user name loses its surrounding spaces like the name and the address, but the password
    // keeps them, since a space can be part of a password.
    EXPECT_EQ(saved.auth, (SshHostAuth{SshHostAuth::Password{"root", "  pw  "}}));
    EXPECT_FALSE(saved.group_id);
}

// Errors appearing on a save take the line kept for them: the dialog keeps its size and its buttons stay where the
// pointer is. The port's error, under the narrow port field, shares the line under the address and the port instead
// of wrapping in the port's column.
TEST_F(HostDialogTest, ErrorsAppearingMoveNeitherTheDialogNorItsButtons) {
    auto dialog = open_dialog();
    // Looks the bounds up anew at each call, so the same lambda serves before and after a save.
    const auto where = [&] {
        return std::pair{window().bounds_for_id(::ui::ElementId("host-dialog")),
                         window().bounds_for_id(::ui::ElementId("host-save"))};
    };
    // Measured before the first save, while no error is shown; every case is compared with this
    // and not with the case before it.
    const auto before = where();
    ASSERT_TRUE(before.first && before.second);
    struct Case {
        const char* what;
        const char* address;
        const char* port;
        std::vector<HostFormField> with_errors;
    };
    // 65536 is one above the highest port and 0 lies below the lowest allowed. The name is never
    // filled in, so each save is refused and the one dialog stays open for all three cases.
    const Case cases[] = {
        {"every required field empty", "", "", {HostFormField::Name, HostFormField::Address}},
        {"a port out of range", "web.example", "65536", {HostFormField::Name, HostFormField::Port}},
        {"no address and a port of 0", "", "0", {HostFormField::Name, HostFormField::Address, HostFormField::Port}},
    };
    for (const Case& c : cases) {
        set(dialog, HostFormField::Address, c.address);
        set(dialog, HostFormField::Port, c.port);
        save();
        for (HostFormField field : c.with_errors) EXPECT_TRUE(error_of(dialog, field)) << c.what;
        const auto after = where();
        // Stops here if either element was not drawn, because the comparisons below unwrap both
        // bounds.
        ASSERT_TRUE(after.first && after.second) << c.what;
        EXPECT_EQ(after.first->size.height, before.first->size.height) << c.what << ": the dialog keeps its height";
        EXPECT_EQ(after.second->top(), before.second->top()) << c.what << ": \"Save host\" stays put";
        EXPECT_EQ(after.second->left(), before.second->left()) << c.what;
    }
}

TEST_F(HostDialogTest, DirectKeyNeedsAKeyAndAPresetGroupIsSaved) {
    // The group has to be in the vault before the dialog opens, so that the preset id can be shown
    // by its name.
    const Uuid group = put(VaultItemKind::SshHostGroup, types::to_content_value(SshHostGroup{"Prod", std::nullopt}));
    auto dialog = open_dialog(std::nullopt, group);
    EXPECT_EQ(dialog.read(app()).group_select().read(app()).selected, (GroupOption{"Prod", group}));
    set(dialog, HostFormField::Name, "db");
    set(dialog, HostFormField::Address, "db.example");
    set(dialog, HostFormField::Username, "deploy");
    // Sets the choice on the select itself instead of clicking through its list.
    ui_primitives::select::choose(dialog.read(app()).auth_select(), std::optional(HostAuthMode::Key), false, window(),
                                  app());
    settle();
    EXPECT_TRUE(drawn(::ui::ElementId("host-key"))) << "the key row follows the login mode";
    save();
    // No key has been stored in this vault, so key mode has nothing selected and the save is
    // refused.
    EXPECT_EQ(error_of(dialog, HostFormField::Key), "Select a saved key");
    EXPECT_TRUE(hosts().empty());

    // Back in password mode the missing key no longer counts, and the same dialog can be saved.
    ui_primitives::select::choose(dialog.read(app()).auth_select(), std::optional(HostAuthMode::Password), false,
                                  window(), app());
    save();
    EXPECT_TRUE(closed_after_fade());
    ASSERT_EQ(hosts().size(), 1u);
    EXPECT_EQ(hosts()[0].content.group_id, group);
    // The empty password is stored as it is: leaving it out is not an error.
    EXPECT_EQ(hosts()[0].content.auth, (SshHostAuth{SshHostAuth::Password{"deploy", ""}}))
        << "the username typed in key mode is kept";
}

// Makes a complete host from a name, so "bastion" gets the address bastion.example. The address is
// built from host.name because the parameter has already been moved from by then.
SshHost named(std::string name, std::optional<Uuid> jump = std::nullopt) {
    SshHost host;
    host.name = std::move(name);
    host.hostname = host.name + ".example";
    host.port = 22;
    host.auth.value = SshHostAuth::Password{"root", ""};
    host.jump_host_id = jump;
    return host;
}

TEST_F(HostDialogTest, JumpHostAgentForwardingAndForwardsAreEditedAndSaved) {
    const Uuid bastion = put(VaultItemKind::SshHost, types::to_content_value(named("bastion")));
    // Sets up the chain inner → bastion that the choices below depend on.
    const Uuid inner = put(VaultItemKind::SshHost, types::to_content_value(named("inner", bastion)));
    // Editing the bastion: the inner host jumps through it, so offering it would close a loop.
    // A window tall enough for the whole dialog, so that every button is clicked where it shows.
    auto dialog = open_dialog(VaultItem<SshHost>{bastion, named("bastion")}, std::nullopt, 1400);
    std::vector<std::string> offered;
    for (const auto* item : dialog.read(app()).jump_host_select().read(app()).items()) {
        offered.push_back(item->label().value_or(""));
    }
    // Neither the bastion itself nor the inner host is offered: choosing inner would give bastion
    // → inner → bastion.
    EXPECT_EQ(offered, (std::vector<std::string>{"No jump host"}));
    // A new host is in no chain: every host may carry it.
    click(::ui::ElementId("host-cancel"));
    // The same handle is shown again next, so the cancelled dialog is given time to fade first.
    advance(300ms);
    dialog = open_dialog();
    // The three are "No jump host", the bastion and the inner host.
    EXPECT_EQ(dialog.read(app()).jump_host_select().read(app()).items().size(), 3u);
    click(::ui::ElementId("host-cancel"));
    advance(300ms);

    dialog = open_dialog(VaultItem<SshHost>{inner, named("inner", bastion)});
    // The stored jump host is only an id; the select has to find the name that goes with it.
    EXPECT_EQ(dialog.read(app()).jump_host_select().read(app()).selected, (JumpHostOption{"bastion", bastion}));
    ui_primitives::select::choose(dialog.read(app()).auth_select(), std::optional(HostAuthMode::Agent), false, window(),
                                  app());
    settle();
    EXPECT_FALSE(drawn(::ui::ElementId("host-key")));
    click(::ui::ElementId("host-agent-forwarding"));
    EXPECT_TRUE(dialog.read(app()).form().read(app()).values.agent_forwarding);

    set(dialog, HostFormField::ForwardDraft, "L 8080");
    click(::ui::ElementId("host-forward-add"));
    // "L 8080" gives a port but no destination, so the message spells out the form a local forward
    // takes.
    EXPECT_EQ(error_of(dialog, HostFormField::ForwardDraft),
              "Write a local forward as [bind_address:]port:host:hostport");
    set(dialog, HostFormField::ForwardDraft, "L 15432:db.internal:5432");
    click(::ui::ElementId("host-forward-add"));
    EXPECT_EQ(error_of(dialog, HostFormField::ForwardDraft), std::nullopt);
    // A rule that was accepted clears its line for the next one, and the earlier error goes with
    // it.
    EXPECT_EQ(dialog.read(app()).form().read(app()).values.forward_draft, "");
    // A remote rule that leaves its port to the server is refused, saying why.
    set(dialog, HostFormField::ForwardDraft, "R 0:localhost:3000");
    click(::ui::ElementId("host-forward-add"));
    EXPECT_EQ(error_of(dialog, HostFormField::ForwardDraft), std::string(services::vault::kRemoteForwardPortRequired));
    // An error held by the form is not proof that it is visible, so the text is looked for among
    // what the window shows.
    const auto tree = window_->automation_tree();
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const auto& entry) {
        return entry.text.find("must name its port") != std::string::npos;
    })) << "the refusal is drawn under the rule's line";
    set(dialog, HostFormField::ForwardDraft, "R 9000:localhost:3000");
    // The list now holds the local forward at index 0 and this remote one at index 1; the refused
    // rule never entered it.
    click(::ui::ElementId("host-forward-add"));
    // The first rule removed again; a typed rule not added yet is saved with the host.
    click(::ui::ElementId::child(::ui::ElementId("host-forward"), "remove-0"));
    set(dialog, HostFormField::ForwardDraft, "D 1080");
    // "D 1080" is still only typed at this point, so the save has to take it in from the draft
    // line.
    save();
    EXPECT_TRUE(closed_after_fade());
    // Two hosts are stored, so the edited one is looked up by its id instead of by position.
    const SshHost saved = services::vault::find_item<SshHost>(items(), inner)->content;
    // Changing to agent login keeps the user name and drops the password.
    EXPECT_EQ(saved.auth, (SshHostAuth{SshHostAuth::Agent{"root"}}));
    EXPECT_TRUE(saved.agent_forwarding);
    EXPECT_EQ(saved.jump_host_id, bastion);
    std::vector<std::string> rules;
    for (const auto& rule : saved.port_forwards) rules.push_back(types::describe(rule));
    // The removed local forward is gone, and both rules typed without a bind address were given
    // 127.0.0.1.
    EXPECT_EQ(rules, (std::vector<std::string>{"R 127.0.0.1:9000 -> localhost:3000", "D 127.0.0.1:1080"}));
}

TEST_F(HostDialogTest, ARefusedVaultWriteKeepsTheDialogOpenWithItsError) {
    SshHost stored;
    stored.name = "web";
    stored.hostname = "web.example";
    stored.port = 22;
    stored.auth.value = SshHostAuth::Password{"root", ""};
    // Stored before the triggers exist, because they would refuse this write as well.
    const Uuid id = put(VaultItemKind::SshHost, types::to_content_value(stored));
    // Inserts and updates are both refused, so the save fails whichever statement it uses. The
    // table itself stays, and the stored host can still be read.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk "
             "full'); END"));
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_updates BEFORE UPDATE ON vault_items BEGIN SELECT RAISE(ABORT, 'disk "
             "full'); END"));
    quorvane_testing::LogCapture log;
    auto dialog = open_dialog(VaultItem<SshHost>{id, stored});
    set(dialog, HostFormField::Name, "renamed");
    save();
    const HostForm& form = dialog.read(app()).form().read(app());
    ASSERT_TRUE(form.form_error);
    EXPECT_FALSE(form.form_error->empty());
    // The form must leave its submitting state after a failure, so that the user can try again.
    EXPECT_FALSE(form.submitting);
    // Lets the fade's time pass first, so a dialog that was closing late would be caught too.
    EXPECT_FALSE(closed_after_fade());
    EXPECT_TRUE(log.contains("failed to save host: "));

    ASSERT_TRUE(exec("DROP TRIGGER refuse_items"));
    ASSERT_TRUE(exec("DROP TRIGGER refuse_updates"));
    // Saves again from the same dialog without typing anything: the new name has survived the
    // failed try.
    save();
    EXPECT_TRUE(closed_after_fade());
    ASSERT_EQ(hosts().size(), 1u);
    // The same id and a single host show that the retry changed the stored item and did not add a
    // second one.
    EXPECT_EQ(hosts()[0].id, id);
    EXPECT_EQ(hosts()[0].content.name, "renamed");
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
