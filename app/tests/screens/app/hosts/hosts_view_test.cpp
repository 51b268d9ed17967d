// The Hosts page in a window over a real vault: the card grid at a wide window, entering a group and coming back,
// the install check's refusals, typing a search, deleting a group with its hosts moved back to the root in one
// write, dragging a host onto a group, and
// the width of each dialog's panel.

#include <gtest/gtest.h>

#include <functional>

#include "hosts_harness.hpp"
#include "quorvane/screens/app/hosts/host_drag.hpp"
#include "quorvane/screens/app/hosts/host_group_dialog.hpp"
#include "quorvane/screens/app/hosts/install_ssh_key_dialog.hpp"
#include "quorvane/screens/app/hosts/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "ui_framework/elements/view.hpp"

namespace quorvane::screens::app::hosts {
namespace {

using namespace std::chrono_literals;
namespace types = services::vault::types;
using quorvane_core::Uuid;
using types::SshHost;
using types::SshHostAuth;
using types::SshHostGroup;
using types::VaultItemKind;

// Runs the hosts page in a simulated window against the harness's vault, and checks both what is
// drawn and what the vault holds afterwards. A test first saves its items with put_host and
// put_group, then calls show, which builds the page and keeps it in page_; reading the page or
// clicking in it needs that call. Cards are found by the id of their vault item written as a
// string. Simulated input is followed by settle or advance before the results are checked. Two
// tests also count the rows of sync_outbox to see how many writes were queued.
class HostsViewTest : public testing::HostsHarness {
protected:
    // Saves a host and returns its vault id. Without a group the host lies at the root of the
    // page, which is what the tests of entering, deleting and dragging start from.
    Uuid put_host(std::string name, std::optional<Uuid> group = std::nullopt) {
        SshHost host;
        host.name = std::move(name);
        // The lower-case spelling matters: the install test saves a known host as "H.example" on
        // the same port 22 and expects it not to match.
        host.hostname = "h.example";
        host.port = 22;
        host.group_id = group;
        host.auth.value = SshHostAuth::Password{"u", ""};
        return put(VaultItemKind::SshHost, types::to_content_value(host));
    }
    Uuid put_group(std::string name) {
        return put(VaultItemKind::SshHostGroup, types::to_content_value(SshHostGroup{std::move(name), std::nullopt}));
    }
    // Can be called again in one test, as the header test does for each width: page_ then names
    // the new page, while the earlier window's callback still holds its own handle to the old one.
    void show(::ui::Size<float> size = {1000, 700}) {
        page_ = HostsView::create(app(), {});
        open_window([page = *page_](::ui::Window&, ::ui::App&) { return ::ui::AnyElement(::ui::view(page)); }, size);
    }
    // Both clicks go to the point measured before the first, with no settle in between, so they
    // arrive as a pair. The ASSERT only leaves this helper; the calling test goes on after the
    // failure is recorded.
    void double_click(const ::ui::ElementId& id) {
        auto bounds = window().bounds_for_id(id);
        ASSERT_TRUE(bounds) << "nothing drawn with that id";
        platform_->last_window()->simulate_click(bounds->center());
        platform_->last_window()->simulate_click(bounds->center());
        settle();
    }
    // Moves the pointer with no button held. The install test does this on a card before it clicks
    // the card's install button.
    void hover(const ::ui::ElementId& id) {
        auto bounds = window().bounds_for_id(id);
        ASSERT_TRUE(bounds) << "nothing drawn with that id";
        platform_->last_window()->simulate_mouse_move(bounds->center());
        settle();
    }
    // Needs show to have run, since it dereferences page_ unchecked.
    const HostsView& page() { return page_->read(app()); }
    // The text drawn inside the element with that id, typed text included.
    std::string text_of(const char* id) {
        for (const ::ui::AutomationEntry& e : window().automation_tree()) {
            // Only the last part of an entry's id path is compared, so the first entry with that
            // id wins wherever it is nested. Entries with an empty path are passed over because
            // back() on them would be undefined.
            if (!e.id.path.empty() && e.id.path.back() == ::ui::ElementId(id)) return e.text;
        }
        // Differs from an empty string, so a missing element can be told from one that draws no
        // text.
        return "<absent>";
    }
    // Reads the group from the vault, not from the page. An empty result means the host is at the
    // root; for an unknown id it is empty too, but a failure is recorded, so a lost host cannot
    // pass as an ungrouped one.
    std::optional<Uuid> group_of(const Uuid& host) {
        for (const auto& item : items().ssh_hosts) {
            if (item.id == host) return item.content.group_id;
        }
        ADD_FAILURE() << "no such host";
        return std::nullopt;
    }
    // Sends only a press or a release. A drag is a press, one or more simulated moves with the
    // left button held, then a release.
    void mouse(bool down, ::ui::Point<float> at) {
        if (down) {
            platform_->last_window()->simulate_input(::ui::MouseDownEvent{::ui::MouseButton::left, at, {}, 1});
        } else {
            platform_->last_window()->simulate_input(::ui::MouseUpEvent{::ui::MouseButton::left, at, {}, 1});
        }
        settle();
    }

    // Empty until show fills it.
    std::optional<::ui::Entity<HostsView>> page_;
};

TEST_F(HostsViewTest, ALoneCardKeepsOneOfSixColumnsInAWideWindow) {
    const Uuid id = put_host("solo");
    show({2500, 800});
    auto card = window().bounds_for_id(::ui::ElementId(id.to_string()));
    ASSERT_TRUE(card);
    // A sixth of 2500 is about 417, and gaps take a little off that. The limits of 500 and 312.5
    // leave room for them, yet a lone card stretched across the row would be far too wide.
    EXPECT_LT(card->size.width, 2500.0f / 5);
    EXPECT_GT(card->size.width, 2500.0f / 8);
}

// The page's header at the widths it gets in a window of 800 x 630 (beside the wide sidebar) and 550 x 350 (beside
// the narrow one): the search field alone on its row, the page's buttons on the left of the row below, the compact
// sort trigger at its right end, nothing overlapping and nothing past the page's edge.
TEST_F(HostsViewTest, TheHeaderKeepsSearchButtonsAndSortApartAtSmallWidths) {
    put_host("web");
    // Uses EXPECT because a lambda that returns a value cannot hold a fatal ASSERT. A missing
    // element yields empty bounds, so the comparisons below still run instead of dereferencing
    // nothing.
    const auto box = [&](const char* id) {
        const auto b = window().bounds_for_id(::ui::ElementId(id));
        EXPECT_TRUE(b) << "nothing drawn under " << id;
        return b.value_or(::ui::Bounds{});
    };
    for (const float width : {559.0f, 477.0f}) {
        SCOPED_TRACE(width);
        show({width, 400});
        const ::ui::Bounds search = box(shared::kCollectionSearchId);
        const ::ui::Bounds toolbar = box(shared::kCollectionToolbarId);
        const ::ui::Bounds create = box("create-host");
        const ::ui::Bounds terminal = box("open-terminal");
        const ::ui::Bounds sort = box(shared::kCollectionSortId);
        EXPECT_EQ(search.size.width, width) << "the search field spans the page";
        EXPECT_LE(search.bottom(), toolbar.top()) << "the toolbar is a row of its own";
        EXPECT_EQ(create.left(), toolbar.left());
        EXPECT_LT(create.right(), terminal.left());
        EXPECT_LT(terminal.right(), sort.left()) << "the sort trigger clears the buttons";
        EXPECT_EQ(sort.right(), width) << "at the row's right end";
        EXPECT_EQ(sort.size.height, 24) << "compact";
        // The trigger is 24 high and starts 4 below the button's top, so its centre is 16 below
        // that top. A button centred on the same line is therefore 32 high.
        EXPECT_EQ(terminal.top(), sort.top() - 4) << "all on one line, centred";
    }
}

TEST_F(HostsViewTest, TheSortMenuIsHeadedSortingMode) {
    show();
    // Looks for the label inside each entry's text, not for an exact match, so it is found even
    // when it is drawn with other text.
    const auto heading_shown = [&] {
        for (const ::ui::AutomationEntry& e : window().automation_tree()) {
            if (e.text.find(shared::kSortSelectLabel) != std::string::npos) return true;
        }
        return false;
    };
    // Without this check the label could already stand on the closed trigger, and finding it later
    // would say nothing about the menu.
    EXPECT_FALSE(heading_shown());
    click(::ui::ElementId(shared::kCollectionSortId));
    advance(300ms);
    EXPECT_TRUE(heading_shown());
}

TEST_F(HostsViewTest, EnteringAGroupShowsItsHostsAndAllHostsGoesBack) {
    const Uuid group = put_group("Prod");
    const Uuid inside = put_host("inside", group);
    const Uuid outside = put_host("outside");
    show();
    // At the root the page shows the group's card but not the hosts inside the group.
    EXPECT_TRUE(drawn(::ui::ElementId(group.to_string())));
    EXPECT_FALSE(drawn(::ui::ElementId(inside.to_string())));
    click(::ui::ElementId(group.to_string()));
    EXPECT_FALSE(page().current_group()) << "a single click does nothing";
    double_click(::ui::ElementId(group.to_string()));
    EXPECT_EQ(page().current_group(), group);
    EXPECT_TRUE(drawn(::ui::ElementId(inside.to_string())));
    EXPECT_FALSE(drawn(::ui::ElementId(outside.to_string())));
    // Leaving the group clears current_group, and the ungrouped host hidden until now is drawn
    // again.
    click(::ui::ElementId("all-hosts"));
    EXPECT_FALSE(page().current_group());
    EXPECT_TRUE(drawn(::ui::ElementId(outside.to_string())));
}

// The two refusals have an order. At the first click the vault has neither a key nor a known host,
// and the toast speaks of the keys, so that check comes before the one for trust.
TEST_F(HostsViewTest, InstallIsRefusedWithoutKeysThenForAnUntrustedHost) {
    const Uuid id = put_host("web");
    show();
    hover(::ui::ElementId(id.to_string()));
    // The button's id is nested under its card's id, which keeps the buttons of different cards
    // apart.
    const ::ui::ElementId install = ::ui::ElementId::child(::ui::ElementId(id.to_string()), "install-key");
    click(install);
    ASSERT_EQ(toasts_->size(), 1u);
    EXPECT_EQ(toasts_->back().title, "No SSH keys available");
    // With one key saved, the next click gets past the first check and reaches the one for a known
    // host.
    put(VaultItemKind::SshKey, types::to_content_value(types::SshKey{.name = "k",
                                                                     .key_type = types::SshKeyType::Ed25519,
                                                                     .private_key = "x",
                                                                     .public_key = "ssh-ed25519 AAAA",
                                                                     .passphrase = std::nullopt,
                                                                     .fingerprint = "",
                                                                     .is_encrypted = false}));
    // A known host whose name differs only in letter case does not count.
    put(VaultItemKind::SshKnownHost, types::to_content_value(types::SshKnownHost{"H.example", 22, "ssh-ed25519", "f"}));
    settle();
    hover(::ui::ElementId(id.to_string()));
    click(install);
    // The first toast was not cleared, so a second refusal brings the count to two.
    ASSERT_EQ(toasts_->size(), 2u);
    EXPECT_EQ(toasts_->back().title, "Trust this host first");
}

TEST_F(HostsViewTest, TypingASearchFiltersAndStartsTheListOver) {
    put_host("alpha");
    const Uuid beta = put_host("beta");
    show();
    // Taken before the search, to compare with the list's state once the query has changed.
    const ::ui::ListState before = page().list().state();
    page().search_input().update(
        app(), [](ui_primitives::input::SingleLineInput& input,
                  ::ui::Context<ui_primitives::input::SingleLineInput>& cx) { input.set_content_silent("BET", cx); });
    settle();
    EXPECT_TRUE(drawn(::ui::ElementId(beta.to_string())));
    // The text was entered as "BET" and the list's key holds it in lower case, which is how it
    // still finds the host "beta".
    EXPECT_EQ(page().list().key()->query, "bet");
    EXPECT_FALSE(page().list().state() == before) << "a new query rebuilds the list";
}

TEST_F(HostsViewTest, TheSortFollowsPreferencesInstalledAfterThePageWasBuilt) {
    put_host("alpha");
    put_host("beta");
    show();
    // What an account switch does: the other account's preferences come in while the page stays.
    services::app_settings::AppSettings other = services::app_settings::current_settings(app());
    // If the settings already sorted in descending order, the check at the end would pass without
    // the page having followed anything.
    ASSERT_NE(other.hosts.sort_mode, services::app_settings::SortMode::AlphabeticalDesc);
    other.hosts.sort_mode = services::app_settings::SortMode::AlphabeticalDesc;
    // The page is not told of the change directly. It has to pick up the new sort mode by itself
    // during the settle that follows.
    services::app_settings::install_app_settings(app(), other);
    settle();
    // The key is optional, so it is checked before the next line dereferences it.
    ASSERT_TRUE(page().list().key());
    EXPECT_EQ(page().list().key()->sort_mode, services::app_settings::SortMode::AlphabeticalDesc);
}

// The group "Other" and its host c are there to show that only the members of the deleted group
// move.
TEST_F(HostsViewTest, DeletingTheOpenGroupMovesItsHostsToTheRootAndLeavesIt) {
    const Uuid group = put_group("Prod");
    const Uuid other = put_group("Other");
    const Uuid a = put_host("a", group);
    const Uuid b = put_host("b", group);
    const Uuid c = put_host("c", other);
    show();
    double_click(::ui::ElementId(group.to_string()));
    ASSERT_EQ(page().current_group(), group);
    GroupRow row{group, "Prod", std::nullopt, "2 hosts", std::nullopt};
    // This only opens the confirmation. The groups stay in the vault until confirm-accept is
    // clicked, as the Cancel round shows.
    page().delete_group(row, window(), app());
    settle();
    click(::ui::ElementId("confirm-cancel"));
    advance(300ms);
    EXPECT_EQ(items().ssh_host_groups.size(), 2u) << "Cancel changes nothing";

    page().delete_group(row, window(), app());
    settle();
    click(::ui::ElementId("confirm-accept"));
    advance(300ms);
    EXPECT_FALSE(page().current_group()) << "the page leaves the deleted group";
    ASSERT_EQ(items().ssh_host_groups.size(), 1u);
    EXPECT_EQ(items().ssh_host_groups[0].id, other);
    // Hosts a and b must have lost their group, while c still points at the other one.
    for (const auto& host : items().ssh_hosts) {
        if (host.id == a || host.id == b) {
            EXPECT_FALSE(host.content.group_id) << host.content.name;
        } else if (host.id == c) {
            EXPECT_EQ(host.content.group_id, other);
        }
    }
    // Drawn without any further navigation, since the page is back at the root, where a now
    // belongs.
    EXPECT_TRUE(drawn(::ui::ElementId(a.to_string())));
}

// A deleted item is marked by an UPDATE that sets is_deleted, so the trigger stops that statement
// and lets the hosts' moves through. In SQLite, RAISE(ABORT) takes back only the failing
// statement. The earlier moves disappear only if the whole batch runs in one transaction that is
// rolled back.
TEST_F(HostsViewTest, DeletingAGroupIsOneWriteThatAFailureUndoesWhole) {
    const Uuid group = put_group("Prod");
    const Uuid a = put_host("a", group);
    const Uuid b = put_host("b", group);
    show();
    // The group's deletion comes last in the batch: refusing it must leave the hosts' moves unwritten too.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_deletes BEFORE UPDATE ON vault_items WHEN NEW.is_deleted = 1 BEGIN "
             "SELECT RAISE(ABORT, 'disk full'); END"));
    // Has to exist before the deletion is accepted, so that it catches the error logged when the
    // write fails.
    quorvane_testing::LogCapture log("error");
    page().delete_group(GroupRow{group, "Prod", std::nullopt, "2 hosts", std::nullopt}, window(), app());
    settle();
    click(::ui::ElementId("confirm-accept"));
    advance(300ms);
    EXPECT_TRUE(log.contains("failed to delete group: ")) << log.text();
    EXPECT_EQ(items().ssh_host_groups.size(), 1u);
    EXPECT_EQ(group_of(a), group);
    EXPECT_EQ(group_of(b), group);
    // One group and two hosts make three. The count alone would not reveal a move that was kept,
    // because a move can replace a host's queued creation, as the drag test shows; the group_of
    // checks cover that.
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 3) << "only the three creations are queued";
}

TEST_F(HostsViewTest, DraggingAHostOntoAGroupMovesItThereWithOneWrite) {
    const Uuid group = put_group("Prod");
    const Uuid other = put_group("Other");
    const Uuid host = put_host("web");
    show();
    // Both positions are measured before the press, while the cards lie still.
    const auto from = window().bounds_for_id(::ui::ElementId(host.to_string()));
    const auto onto = window().bounds_for_id(::ui::ElementId(group.to_string()));
    ASSERT_TRUE(from && onto);
    mouse(true, from->center());
    // A press alone is not yet a drag. Moving 10 pixels each way with the button held starts it,
    // and dragging_host then names the host.
    platform_->last_window()->simulate_mouse_move(from->center() + ::ui::Point<float>{10, 10}, ::ui::MouseButton::left);
    settle();
    EXPECT_EQ(page().dragging_host(), host) << "the drag started";
    platform_->last_window()->simulate_mouse_move(onto->center(), ::ui::MouseButton::left);
    settle();
    // Counted just before the release, so the comparison below covers the drop and nothing
    // earlier.
    const std::int64_t queued = count("SELECT count(*) FROM sync_outbox");
    mouse(false, onto->center());
    EXPECT_FALSE(page().dragging_host());
    EXPECT_EQ(group_of(host), group);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), queued) << "the host's queued creation is replaced";
    // Dropped on the group it is already in: nothing is written.
    EXPECT_FALSE(move_host_into_group(app(), host, group));
    // Returns true when the host was moved. The same group again and an unknown host both return
    // false.
    EXPECT_TRUE(move_host_into_group(app(), host, other));
    EXPECT_EQ(group_of(host), other);
    EXPECT_FALSE(move_host_into_group(app(), Uuid::new_v7(), group)) << "a host gone from the vault";
}

// Each dialog the page opens gets a panel of its own fixed width, not one shrunk to its longest label, and fills it.
TEST_F(HostsViewTest, EachDialogOpensInAPanelOfItsOwnWidth) {
    put_group("Prod");
    put_host("web");
    put(VaultItemKind::SshKey, types::to_content_value(types::SshKey{.name = "k",
                                                                     .key_type = types::SshKeyType::Ed25519,
                                                                     .private_key = "x",
                                                                     .public_key = "ssh-ed25519 AAAA",
                                                                     .passphrase = std::nullopt,
                                                                     .fingerprint = "",
                                                                     .is_encrypted = false}));
    show();
    // The openers run one at a time in the loop below, so each reads the first host or group from
    // the vault at the moment its dialog opens.
    const struct {
        const char* dialog;
        std::function<void()> open;
        float width;
        const char* root;
    } cases[] = {
        {"create host", [&] { page().create_host(window(), app()); }, 420, "host-dialog"},
        {"edit host", [&] { page().edit_host(items().ssh_hosts.at(0), window(), app()); }, 420, "host-dialog"},
        {"create group", [&] { page().create_group(window(), app()); }, 375, "host-group-dialog"},
        {"edit group", [&] { page().edit_group(items().ssh_host_groups.at(0), window(), app()); }, 375,
         "host-group-dialog"},
        {"install key", [&] { page().install_key(items().ssh_hosts.at(0), true, window(), app()); }, 420,
         "install-key-dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        // The panel has the same id for each dialog, so one left over from the previous round
        // would be measured in place of the new one.
        ASSERT_FALSE(drawn(::ui::ElementId("dialog-panel")));
        c.open();
        advance(300ms);
        const auto panel = window().bounds_for_id(::ui::ElementId("dialog-panel"));
        ASSERT_TRUE(panel) << "the dialog opened";
        EXPECT_EQ(panel->size.width, c.width);
        // The dialog's fields take the panel's width (inside its 1 px border), not their content's.
        const auto content = window().bounds_for_id(::ui::ElementId(c.root));
        ASSERT_TRUE(content);
        // The border takes 1 px on each side: 420 leaves 418 for the content, and 375 leaves 373.
        EXPECT_EQ(content->size.width, c.width - 2);
        press("escape");
        // Gives the panel time to go, which the check at the start of the next round depends on.
        advance(300ms);
    }
}

// A dialog that opens for a new item takes the keyboard focus in its first field, so typing at once fills it in; the
// dialog host's own focusing, a frame or two later, leaves the field alone.
TEST_F(HostsViewTest, ANewItemsDialogOpensWithTheFocusInItsNameField) {
    show();
    const struct {
        const char* dialog;
        std::function<void()> open;
        const char* root;
    } cases[] = {
        {"create host", [&] { page().create_host(window(), app()); }, "host-dialog"},
        {"create group", [&] { page().create_group(window(), app()); }, "host-group-dialog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        c.open();
        // The wait covers the dialog host's later focusing too, so the typing below shows that the
        // field still has the focus after it.
        advance(300ms);
        // Nothing is clicked first, so the text goes wherever the focus is.
        platform_->last_window()->simulate_typed_text("qzv");
        settle();
        // A dialog that never opened fails here as well, because text_of then returns "<absent>",
        // which does not contain the typed text.
        EXPECT_NE(text_of(c.root).find("qzv"), std::string::npos) << "typed into the dialog: " << text_of(c.root);
        press("escape");
        advance(300ms);
        ASSERT_FALSE(drawn(::ui::ElementId("dialog-panel")));
    }
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
