// The group dialog in a window over a real vault: what a save stores, and a vault write refused by the database
// keeping the dialog open with the error on its form.

#include "quorvane/screens/app/hosts/host_group_dialog.hpp"

#include <gtest/gtest.h>

#include "hosts_harness.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane_testing/log_capture.hpp"

namespace quorvane::screens::app::hosts {
namespace {

using namespace std::chrono_literals;
namespace types = services::vault::types;
using types::HostGroupColor;
using types::SshHostGroup;
using types::VaultItem;
using types::VaultItemKind;

// Drives one dialog through clicks in a real window. The window's root closure shares the handle,
// the editing cell and the built slot with the fixture: open_dialog fills the cell, shows the
// dialog, and takes the entity that the content callback left in the slot.
class HostGroupDialogTest : public testing::HostsHarness {
protected:
    ::ui::Entity<HostGroupDialog> open_dialog(std::optional<VaultItem<SshHostGroup>> edited = std::nullopt) {
        *editing_.borrow_mut() = std::move(edited);
        // A test may open the dialog twice; the window is built the first time and reused after
        // that.
        if (!window_) {
            open_window([handle = handle_, editing = editing_, built = built_](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().size_full().child(
                    components::ui::app_dialog(handle).content([handle, editing, built](::ui::Window&, ::ui::App& app) {
                        *built = HostGroupDialog::create(app, handle, editing);
                        return std::optional(**built);
                    })));
            });
        }
        // The cell must be filled before the dialog is shown, because the callback hands it to the
        // new dialog, and settle() must run before **built_, which stays empty until the content
        // is first built.
        handle_.show_internal(window(), app(), true);
        settle();
        EXPECT_TRUE(handle_.is_open());
        return **built_;
    }
    void set_name(const ::ui::Entity<HostGroupDialog>& dialog, std::string_view name) {
        dialog.read(app()).form().update(app(), [&](HostGroupForm& form, ::ui::Context<HostGroupForm>& cx) {
            ASSERT_TRUE(form.set_value(HostGroupFormField::Name, name, cx));
        });
        settle();
    }
    // Waits 300 ms before looking, so a closing dialog has time to go; a false result after the
    // same wait means that the save left it open.
    bool closed_after_fade() {
        advance(300ms);
        return !handle_.is_open();
    }
    std::vector<VaultItem<SshHostGroup>> groups() { return items().ssh_host_groups; }

    HostGroupDialog::Handle handle_;
    EditingGroupCell editing_;
    std::shared_ptr<std::optional<::ui::Entity<HostGroupDialog>>> built_ =
        std::make_shared<std::optional<::ui::Entity<HostGroupDialog>>>();
};

TEST_F(HostGroupDialogTest, ANewGroupIsStoredTrimmedWithoutColourAndAnEditKeepsItsId) {
    auto dialog = open_dialog();
    click(::ui::ElementId("group-save"));
    const auto& error = dialog.read(app()).form().read(app()).fields[0].error;
    ASSERT_TRUE(error) << "an empty name is refused";
    EXPECT_EQ(error->str(), "Name is required");
    // Spaces alone count as no name after trimming, so nothing is stored and the dialog stays open
    // for the next try.
    set_name(dialog, "   ");
    click(::ui::ElementId("group-save"));
    EXPECT_TRUE(groups().empty());

    set_name(dialog, "  Prod  ");
    click(::ui::ElementId("group-save"));
    EXPECT_TRUE(closed_after_fade());
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].content, (SshHostGroup{"Prod", std::nullopt}));

    // A copy, as groups() reads the vault anew and returns a temporary vector.
    const VaultItem<SshHostGroup> stored = groups()[0];
    dialog = open_dialog(stored);
    EXPECT_TRUE(dialog.read(app()).editing());
    click(::ui::ElementId("blue"));
    EXPECT_EQ(dialog.read(app()).colour(), HostGroupColor::Blue);
    EXPECT_TRUE(drawn(::ui::ElementId("selected")));
    click(::ui::ElementId("none"));
    EXPECT_FALSE(dialog.read(app()).colour());
    EXPECT_FALSE(drawn(::ui::ElementId("selected"))) << "no swatch is marked without a colour";
    click(::ui::ElementId("cyan"));
    click(::ui::ElementId("group-save"));
    EXPECT_TRUE(closed_after_fade());
    ASSERT_EQ(groups().size(), 1u);
    // One group with the old id shows that the save updated the item and did not add a second.
    EXPECT_EQ(groups()[0].id, stored.id);
    EXPECT_EQ(groups()[0].content, (SshHostGroup{"Prod", HostGroupColor::Cyan}));
}

TEST_F(HostGroupDialogTest, ARefusedVaultWriteKeepsTheDialogOpenWithItsError) {
    // The trigger aborts each insert into vault_items inside SQLite, so the save passes the form's
    // checks and fails only at the write.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk "
             "full'); END"));
    quorvane_testing::LogCapture log;
    auto dialog = open_dialog();
    set_name(dialog, "Prod");
    click(::ui::ElementId("group-save"));
    const HostGroupForm& form = dialog.read(app()).form().read(app());
    ASSERT_TRUE(form.form_error);
    EXPECT_FALSE(form.form_error->empty());
    EXPECT_FALSE(form.submitting) << "the user can save again";
    EXPECT_FALSE(closed_after_fade());
    EXPECT_TRUE(log.contains("failed to save group: "));
    EXPECT_TRUE(groups().empty());

    // The name is not typed again: the form has to keep it through the failed save for this click
    // to succeed.
    ASSERT_TRUE(exec("DROP TRIGGER refuse_items"));
    click(::ui::ElementId("group-save"));
    EXPECT_TRUE(closed_after_fade());
    EXPECT_EQ(groups().size(), 1u);
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
