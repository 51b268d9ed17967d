// The vault page in a headless window over a real vault: the sidebar's width breakpoint, the conflict badges, the
// conflicted card with its Resolve button and dialog, deleting through the confirmation, and the sort modes.

#include "quorvane/screens/app/vault_view.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quorvane/screens/app/conflict_dialog.hpp"
#include "quorvane/screens/app/hosts/view.hpp"
#include "quorvane/screens/app/keychain/view.hpp"
#include "quorvane/screens/app/known_hosts/view.hpp"
#include "quorvane/screens/app/snippets/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "ui_framework/elements/view.hpp"
#include "vault_page_fixture.hpp"

namespace quorvane::screens::app {
namespace {

using namespace std::chrono_literals;
using testing::password_host;
using testing::types::Uuid;
using testing::types::VaultItemKind;
namespace types = testing::types;
namespace vault = testing::vault;

class VaultViewTest : public testing::VaultPageTest {
protected:
    // Makes a new page on each call, so a second call in one test starts with a fresh page at the
    // new width. The closure holds its own handle to the page it draws.
    void open_page(float width = 1280) {
        page_ = app().make_entity<VaultView>([](ui::Context<VaultView>& cx) { return VaultView(cx); });
        show([page = *page_](ui::Window&, ui::App&) { return ui::AnyElement(ui::view(page)); }, {width, 800});
    }
    // The downcast result is dereferenced unchecked, so the hosts section must be the selected
    // one. The same holds for the two accessors below with their sections; click the tab first.
    const hosts::HostsView& hosts_page() {
        return page_->read(app()).section_view().downcast<hosts::HostsView>()->read(app());
    }
    const snippets::SnippetsView& snippets_page() {
        return page_->read(app()).section_view().downcast<snippets::SnippetsView>()->read(app());
    }
    const known_hosts::KnownHostsView& known_hosts_page() {
        return page_->read(app()).section_view().downcast<known_hosts::KnownHostsView>()->read(app());
    }
    // An element that was not drawn has no bounds, so this reads the latest frame: call frames()
    // after a change before asking.
    bool drawn(const ui::ElementId& id) { return bounds(id).has_value(); }
    // Used after a click that opens or closes a dialog. The frames let the change be drawn, and
    // the 200 ms then carry the clock past its transition.
    void settle_dialog() {
        frames(3);
        advance(200ms);
    }

    std::optional<ui::Entity<VaultView>> page_;
};

TEST_F(VaultViewTest, LabelsAndTheFooterShowOnlyAboveSixHundredFiftyPixels) {
    struct Case {
        float width;
        bool wide;
    };
    // 650 and 651 sit on either side of the breakpoint: exactly 650 still counts as narrow.
    for (const Case c : {Case{650, false}, Case{651, true}, Case{400, false}, Case{1280, true}}) {
        SCOPED_TRACE(c.width);
        open_page(c.width);
        EXPECT_EQ(drawn(kVaultSidebarFooterId), c.wide);
        const float sidebar = bounds(kVaultSidebarId).value_or(ui::Bounds{}).size.width;
        if (c.wide) {
            // 14 rem at 16 px each is 224 px.
            EXPECT_FLOAT_EQ(sidebar, 14 * 16) << "14 rem";
        } else {
            // Icons only: 1.25 rem icons, the buttons' 0.625 rem padding and the sidebar's own 0.5 rem and border.
            EXPECT_LT(sidebar, 64);
        }
        // An undrawn sidebar would fall back to width 0 and pass the narrow check above, so the
        // first tab must be shown to have a width of its own.
        const float tab = bounds(ui::ElementId("sidebar-tab", 0)).value_or(ui::Bounds{}).size.width;
        EXPECT_GT(tab, 0);
    }
    EXPECT_EQ(vault_version_text(), std::string("v") + QUORVANE_VERSION);
}

TEST_F(VaultViewTest, BadgesCountTheConflictsOfEachSectionsKinds) {
    open_page();
    // Neither side has content, since counting needs just the kind.
    auto conflict = [](VaultItemKind kind) {
        return vault::VaultConflict{Uuid::new_v7(), kind, std::nullopt, std::nullopt, 1};
    };
    app().set_global(
        vault::VaultConflicts{{conflict(VaultItemKind::SshHost), conflict(VaultItemKind::SshHostGroup),
                               conflict(VaultItemKind::SshKey), conflict(VaultItemKind::UserPreferences)}});
    frames();
    // One entry for each tab, in tab order. The host and the host group share tab 0, the key
    // belongs to tab 2, and the preferences conflict belongs to no tab, so four conflicts give
    // three counted ones. A new tab needs a new entry here, as the loop runs over kVaultTabs.
    const std::size_t want[] = {2, 0, 1, 0};
    for (std::size_t i = 0; i < kVaultTabs.size(); ++i) {
        SCOPED_TRACE(kVaultTabs[i].label);
        EXPECT_EQ(section_conflict_count(app(), kVaultTabs[i]), want[i]);
        // A count of zero draws no badge at all, rather than a badge reading 0.
        EXPECT_EQ(drawn(ui::ElementId("sidebar-tab-badge", i)), want[i] > 0);
    }
    // A narrow window keeps the badges.
    open_page(500);
    EXPECT_TRUE(drawn(ui::ElementId("sidebar-tab-badge", 0)));
    // Resolved elsewhere: the page follows the global without a click.
    app().set_global(vault::VaultConflicts{});
    // One redraw is enough: no tab is clicked and no page is made again.
    frames();
    EXPECT_FALSE(drawn(ui::ElementId("sidebar-tab-badge", 0)));
    EXPECT_FALSE(drawn(ui::ElementId("sidebar-tab-badge", 2)));
}

TEST_F(VaultViewTest, AHostDeletedHereButChangedThereIsResolvedFromItsCard) {
    // Both versions share a name but differ in hostname, so the host that comes back at the end
    // shows which side was kept.
    const Uuid id = host_deleted_here_changed_there(password_host("web", "local.example"),
                                                    password_host("web", "remote.example"), 42);
    ASSERT_TRUE(vault::vault_items(app()).ssh_hosts.empty()) << "deleted here";
    open_page();
    EXPECT_TRUE(drawn(ui::ElementId("sidebar-tab-badge", 0)));
    // The card of an item missing locally still shows, with its Resolve button while hovered.
    ASSERT_TRUE(drawn(ui::ElementId(id.to_string())));
    EXPECT_FALSE(drawn(ui::ElementId("conflict-resolve", 0)));
    // Hovering needs the card's position from an earlier frame; the frames after the move then
    // draw the card with its action.
    surface().simulate_mouse_move(centre(ui::ElementId(id.to_string())));
    frames(2);
    EXPECT_FALSE(drawn(ui::ElementId::child(id.to_string(), "edit"))) << "Resolve is a conflicted card's only action";
    click(ui::ElementId("conflict-resolve", 0));
    settle_dialog();
    ASSERT_EQ(vault::vault_conflicts(app()).conflicts.size(), 1u);
    // The panel texts are computed from the conflict itself, so redaction is checked on the text
    // and not on pixels.
    const shared::VaultConflict shown = vault::vault_conflicts(app()).conflicts[0];
    // The conflict has no local content, which the panel words as a deletion.
    EXPECT_EQ(shared::local_conflict_panel(shown).body, "Deleted");
    EXPECT_NE(shared::remote_conflict_panel(shown).body.find("\"password\": \"[redacted]\""), std::string::npos);
    // hunter2 is the password that password_host gives by default. Both checks are needed: the
    // marker could be present while the real value appears elsewhere in the body.
    EXPECT_EQ(shared::remote_conflict_panel(shown).body.find("hunter2"), std::string::npos);
    // 42 is the server version passed to the fixture call above.
    EXPECT_TRUE(shared::remote_conflict_panel(shown).subtitle.ends_with("version 42."));
    EXPECT_TRUE(drawn(kLocalPanelId));
    EXPECT_TRUE(drawn(kRemotePanelId));
    EXPECT_LT(bounds(kLocalPanelId)->origin.x, bounds(kRemotePanelId)->origin.x) << "the local side on the left";
    // The two sides span the panel: as much room right of the remote side as left of the local one.
    const std::optional<ui::Bounds> panel = bounds(ui::ElementId("dialog-panel"));
    ASSERT_TRUE(panel);
    const float left_gap = bounds(kLocalPanelId)->origin.x - panel->origin.x;
    // The panel's right edge minus the remote side's right edge. With a panel at x = 100 and 600
    // wide, and a remote side at x = 410 and 270 wide, the gap is 700 - 680 = 20.
    const float right_gap =
        panel->origin.x + panel->size.width - (bounds(kRemotePanelId)->origin.x + bounds(kRemotePanelId)->size.width);
    EXPECT_NEAR(right_gap, left_gap, 1.0f) << "the sides stop short of the panel's right edge";
    // The bodies differ greatly in length, one word against a whole JSON text, so widths that
    // followed the content would show up here.
    EXPECT_NEAR(bounds(kLocalPanelId)->size.width, bounds(kRemotePanelId)->size.width, 1.0f)
        << "each side as wide as its column, whatever its text";
    EXPECT_TRUE(drawn(kKeepRemoteId));
    EXPECT_TRUE(drawn(kKeepLocalId));
    EXPECT_FALSE(drawn(kDuplicateLocalId)) << "nothing local to duplicate";

    // Keeping the remote side undoes the local deletion: the host returns with the server's
    // hostname, and the conflict, its badge and its button go together.
    click(kKeepRemoteId);
    settle_dialog();
    EXPECT_FALSE(drawn(kKeepRemoteId)) << "the dialog closed";
    EXPECT_TRUE(vault::vault_conflicts(app()).conflicts.empty());
    ASSERT_EQ(vault::vault_items(app()).ssh_hosts.size(), 1u);
    EXPECT_EQ(vault::vault_items(app()).ssh_hosts[0].content.hostname, "remote.example");
    EXPECT_FALSE(drawn(ui::ElementId("sidebar-tab-badge", 0)));
    EXPECT_FALSE(drawn(ui::ElementId("conflict-resolve", 0)));
}

TEST_F(VaultViewTest, AKeyConflictArrivingOnTheKeychainShowsACardWhoseOnlyActionIsResolve) {
    open_page();
    // Tab 2 is the keychain, the tab whose badge counted the SSH key conflict in the badge test.
    click(ui::ElementId("sidebar-tab", 2));
    ASSERT_TRUE(drawn(ui::ElementId(keychain::kKeychainPageId)));
    // Deleted on both sides while the page is open: the card comes from the placeholder.
    const Uuid gone = Uuid::new_v7();
    // Only the global is set, with no database row behind it. That is enough to show the card and
    // open the dialog, but this test stops short of resolving.
    app().set_global(
        vault::VaultConflicts{{vault::VaultConflict{gone, VaultItemKind::SshKey, std::nullopt, std::nullopt, 1}}});
    frames(2);
    const ui::ElementId card(gone.to_string());
    ASSERT_TRUE(drawn(card));
    EXPECT_FALSE(drawn(ui::ElementId("conflict-resolve", 0))) << "actions show only on the hovered card";
    surface().simulate_mouse_move(centre(card));
    frames(2);
    EXPECT_TRUE(drawn(ui::ElementId("conflict-resolve", 0)));
    // Checked while the card is hovered, when an ordinary card would offer these actions; before
    // the move their absence would prove nothing.
    EXPECT_FALSE(drawn(ui::ElementId::child(gone.to_string(), "edit")));
    EXPECT_FALSE(drawn(ui::ElementId::child(gone.to_string(), "delete")));
    click(ui::ElementId("conflict-resolve", 0));
    settle_dialog();
    EXPECT_TRUE(drawn(kLocalPanelId)) << "Resolve opens the conflict dialog";
    EXPECT_TRUE(drawn(kRemotePanelId));
}

TEST_F(VaultViewTest, DeletingAsksFirstAndOnlyDeleteRemovesTheItem) {
    const Uuid kept = store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"kept", "ls"}));
    open_page();
    // Tab 3 is the snippets section, which snippets_page() below depends on.
    click(ui::ElementId("sidebar-tab", 3));
    ASSERT_EQ(page_->read(app()).selected(), 3u);
    struct Case {
        const char* answer;
        const char* button;
        std::size_t left;
    };
    // The order matters, because both rounds work on the same snippet: cancelling must leave it in
    // place for the round that deletes it.
    for (const Case c : {Case{"cancel", "confirm-cancel", 1}, Case{"delete", "confirm-accept", 0}}) {
        SCOPED_TRACE(c.answer);
        // Hover again in each round, because the dialog's button took the pointer away from the
        // card.
        surface().simulate_mouse_move(centre(ui::ElementId(kept.to_string())));
        frames(2);
        click(ui::ElementId::child(kept.to_string(), "delete"));
        settle_dialog();
        ASSERT_TRUE(snippets_page().delete_confirm().handle().is_open());
        EXPECT_EQ(snippets_page().delete_confirm().state().borrow()->title, "Delete snippet?");
        EXPECT_EQ(snippets_page().delete_confirm().state().borrow()->confirm_label, "Delete");
        click(c.button);
        settle_dialog();
        // The vault and the card are checked separately, so a card that lingers after the item is
        // gone is caught as well.
        EXPECT_EQ(vault::vault_items(app()).snippets.size(), c.left);
        EXPECT_EQ(drawn(ui::ElementId(kept.to_string())), c.left == 1);
    }
    // One queued deletion after two rounds: the cancelled one left nothing to push.
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind = 'delete'"), 1);
}

TEST_F(VaultViewTest, AChosenSortModeOrdersTheCardsAndIsKeptForTheSection) {
    const Uuid b = store(VaultItemKind::SshHost, types::to_content_value(password_host("b", "b.example")));
    const Uuid a = store(VaultItemKind::SshHost, types::to_content_value(password_host("a", "a.example")));
    const Uuid B = store(VaultItemKind::SshHost, types::to_content_value(password_host("B", "c.example")));
    open_page();
    // Reads the order off the screen. Each card gets the key y * 10000 + x, so rows sort first and
    // columns within a row second: a card at (300, 120) gets 1200300 and one at (20, 200) gets
    // 2000020. This holds while x stays below 10000. The ids are matched to names here, so the
    // result reads as one letter per card.
    auto order = [&] {
        std::vector<std::pair<float, std::string>> ys;
        for (const auto& [id, name] : {std::pair{a, "a"}, std::pair{b, "b"}, std::pair{B, "B"}}) {
            const ui::Bounds r = bounds(ui::ElementId(id.to_string())).value_or(ui::Bounds{});
            ys.emplace_back(r.origin.y * 10000 + r.origin.x, name);
        }
        std::sort(ys.begin(), ys.end());
        std::string out;
        for (const auto& [_, name] : ys) out += name;
        return out;
    };
    EXPECT_EQ(order(), "Bab") << "newest first by default: B, a, b were stored last to first";
    // Sets the field and calls on_change by hand, as a choice in the menu would; assigning
    // selected is a plain write that tells the page nothing.
    hosts_page().sort_select().update(app(),
                                      [&](shared::SortSelectState& state, ui::Context<shared::SortSelectState>&) {
                                          state.selected = shared::SortMode::AlphabeticalDesc;
                                          state.on_change(shared::SortMode::AlphabeticalDesc, window(), app());
                                      });
    frames();
    // Descending and case-sensitive: a capital B sorts below both small letters and so comes last.
    // Ignoring case would put both hosts named b before a.
    EXPECT_EQ(order(), "baB");
    EXPECT_EQ(services::app_settings::current_settings(app()).hosts.sort_mode, shared::SortMode::AlphabeticalDesc);
    // The mode is kept per section, so the snippets stay at their default.
    EXPECT_EQ(services::app_settings::current_settings(app()).snippets.sort_mode, shared::SortMode::NewToOld);
    // Another section and back: the hosts list starts in the saved mode; known hosts always "A-Z".
    click(ui::ElementId("sidebar-tab", 1));
    // The accessor needs the known hosts section, which the click has just selected.
    EXPECT_EQ(known_hosts_page().sort_select().read(app()).selected, shared::SortMode::AlphabeticalAsc);
    click(ui::ElementId("sidebar-tab", 0));
    EXPECT_EQ(hosts_page().sort_select().read(app()).selected, shared::SortMode::AlphabeticalDesc);
    EXPECT_EQ(order(), "baB");
}

TEST_F(VaultViewTest, TheSearchKeepsMatchingNamesAndAClickOnTheSectionClearsIt) {
    const Uuid deploy = store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"Deploy web", "make"}));
    const Uuid backup = store(VaultItemKind::Snippet, types::to_content_value(types::Snippet{"backup db", "dump"}));
    open_page();
    click(ui::ElementId("sidebar-tab", 3));
    EXPECT_EQ(snippets_page().search_input().read(app()).core.placeholder.str(), "Search snippets\u2026");
    // Clicking the field gives it the focus; without that the typed text would not reach it.
    click(ui::ElementId::entity(snippets_page().search_input().entity_id()));
    surface().simulate_typed_text("DEPLOY ");  // the query is not trimmed: its blank is matched as typed
    frames();
    // The match ignores case: the query fits the start of "Deploy web", including the blank
    // between the two words.
    EXPECT_TRUE(drawn(ui::ElementId(deploy.to_string())));
    EXPECT_FALSE(drawn(ui::ElementId(backup.to_string())));
    // Typed after the earlier text, so the query is now "DEPLOY x", which neither name contains.
    surface().simulate_typed_text("x");
    frames();
    EXPECT_FALSE(drawn(ui::ElementId(deploy.to_string()))) << "nothing matches";

    // The snippets tab is already selected. Clicking it again empties the query and brings both
    // cards back.
    click(ui::ElementId("sidebar-tab", 3));
    EXPECT_EQ(snippets_page().search_input().read(app()).core.content.str(), "");
    EXPECT_TRUE(drawn(ui::ElementId(deploy.to_string())));
    EXPECT_TRUE(drawn(ui::ElementId(backup.to_string())));
}

}  // namespace
}  // namespace quorvane::screens::app
