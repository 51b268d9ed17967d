/*
 * Draws the keychain page in the kit's test window over a real vault and drives it with clicks,
 * keystrokes and direct updates of its entities. The fixture keeps one KeychainView in page_,
 * created by the first draw, so open_page has to come before page() or any helper that uses it.
 * State changes become visible only once frames have run; the helpers that change something run
 * two before they return. The tests then judge the page by its drawn text, by the bounds of its
 * elements and by the stored settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "quorvane/screens/app/keychain/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "vault_window_fixture.hpp"

namespace quorvane::screens::app::keychain {
namespace {

namespace vault = services::vault;

class KeychainViewTest : public testing::VaultWindowTest {
protected:
    void open_page() {
        show(
            [this](::ui::Window&, ::ui::App& app) {
                // The draw callback may run for many frames, so the view is made only when there
                // is none yet. A new view per draw would lose the search text and the sort choice.
                if (!page_) page_ = KeychainView::create(app);
                return ::ui::AnyElement(::ui::view(*page_));
            },
            {1280, 800});
    }
    // Writes straight to the vault and tells the page nothing; the frames afterwards let the page
    // pick the change up by itself. The new id is read back from the batch, which is why that is a
    // named vector.
    types::Uuid upsert(types::VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        EXPECT_TRUE(vault::mutate_vault(app(), batch));
        frames(2);
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    const KeychainView& page() { return page_->read(app()); }
    void search(std::string text) {
        // Replaces the whole query at once, without focus or typing. The notify then announces the
        // changed input, as the content itself was set silently.
        page().search_input().update(app(), [&](ui_primitives::input::SingleLineInput& input,
                                                ::ui::Context<ui_primitives::input::SingleLineInput>& cx) {
            input.set_content_silent(text, cx);
            cx.notify();
        });
        frames(2);
    }
    // What a pick in the sort select does.
    void pick(SortMode mode) {
        // Both steps are needed: selected is what the select holds and shows, while on_change
        // carries the choice to the page, which sorts again and stores it.
        page().sort_select().update(app(),
                                    [&](shared::SortSelectState& state, ::ui::Context<shared::SortSelectState>& cx) {
                                        state.selected = mode;
                                        state.on_change(mode, window(), app());
                                        cx.notify();
                                    });
        frames(2);
    }
    // The cards' names from left to right (all fit in one row of the grid).
    std::vector<std::string> card_order(const std::vector<std::pair<types::Uuid, std::string>>& cards) {
        // Pairs compare by their first member, so sorting them orders the cards by x. A card that
        // is not drawn has no bounds and is left out, which is how the search checks see that it
        // has gone.
        std::vector<std::pair<float, std::string>> placed;
        for (const auto& [id, name] : cards) {
            const auto b = bounds(::ui::ElementId(id.to_string()));
            if (b) placed.emplace_back(b->origin.x, name);
        }
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> out;
        for (auto& [x, name] : placed) out.push_back(std::move(name));
        return out;
    }

    // Holds the view across frames. After a reset, the next open_page builds a new view, as if the
    // page had been opened afresh.
    std::optional<::ui::Entity<KeychainView>> page_;
};

TEST_F(KeychainViewTest, SectionsCardsAndTheDialogsOpenFromThePage) {
    open_page();
    EXPECT_NE(drawn(shared::kCollectionEmptyId).find("No profiles or keys yet"), std::string::npos);

    const types::Uuid profile =
        upsert(types::VaultItemKind::SshIdentity,
               types::to_content_value(types::SshIdentity{"ops", "root", std::nullopt, std::nullopt}));
    // A vault item change draws the page again: one profile, no section label.
    EXPECT_EQ(drawn(shared::kCollectionEmptyId), "<absent>");
    std::string page = drawn(kKeychainPageId);
    EXPECT_NE(page.find("ops"), std::string::npos);
    EXPECT_EQ(page.find("Profiles"), std::string::npos);

    // A key next to the profile makes two sections, so both labels are expected from here on.
    upsert(types::VaultItemKind::SshKey,
           types::to_content_value(types::SshKey{"deploy", types::SshKeyType::Ed25519, "k", "ssh-ed25519 AAAA",
                                                 std::nullopt, "SHA256:abc", false}));
    page = drawn(kKeychainPageId);
    EXPECT_NE(page.find("Profiles"), std::string::npos);
    EXPECT_NE(page.find("SSH Keys"), std::string::npos);
    EXPECT_NE(page.find("SHA256:abc"), std::string::npos);
    // A card's element id is its item's id as text, so this reads that one card and not the whole
    // page.
    EXPECT_NE(drawn(profile.to_string().c_str()).find("root"), std::string::npos);

    click(::ui::ElementId(kCreateKeyId));
    frames(2);
    EXPECT_NE(drawn("key-dialog").find("Create key"), std::string::npos);
    EXPECT_NE(drawn("key-dialog").find("Generate key pair"), std::string::npos);
    click(::ui::ElementId("key-dialog-cancel"));
    // The cancelled dialog is given 400 ms of test time to close before it is expected to be
    // absent.
    advance(std::chrono::milliseconds(400));
    EXPECT_EQ(drawn("key-dialog"), "<absent>");

    click(::ui::ElementId(kCreateProfileId));
    frames(2);
    EXPECT_NE(drawn("identity-dialog").find("Create profile"), std::string::npos);
}

TEST_F(KeychainViewTest, TheSharedFrameCarriesTheSearchTheSortAndTheEmptyPanels) {
    const auto profile = [&](const char* name) {
        return upsert(types::VaultItemKind::SshIdentity,
                      types::to_content_value(types::SshIdentity{name, "root", std::nullopt, std::nullopt}));
    };
    open_page();
    // A braced list is evaluated from left to right, so alpha is stored first and Beta is the
    // newer one. The sort checks below depend on that.
    const std::vector<std::pair<types::Uuid, std::string>> cards = {{profile("alpha"), "alpha"},
                                                                    {profile("Beta"), "Beta"}};

    // The search field sits in the frame's header under its own id, where the journeys look for it.
    const auto field = entry(::ui::ElementId::entity(page().search_input().entity_id()));
    ASSERT_TRUE(field);
    // The path ends with the element's own id, so the last but one is its direct parent. The size
    // check keeps the unsigned subtraction from wrapping around.
    const auto& path = field->id.path;
    ASSERT_GE(path.size(), 2u);
    EXPECT_EQ(path[path.size() - 2], ::ui::ElementId(kKeychainSearchId));
    EXPECT_NE(std::find(path.begin(), path.end(), ::ui::ElementId(shared::kCollectionId)), path.end());
    EXPECT_EQ(page().search_input().read(app()).core.placeholder.str(), kSearchPlaceholder);

    // The stored mode (none yet: newest first), then a pick re-sorts the page and is kept for the keychain alone.
    EXPECT_NE(drawn(shared::kCollectionSortId).find("Newest to oldest"), std::string::npos);
    EXPECT_EQ(card_order(cards), (std::vector<std::string>{"Beta", "alpha"}));
    // Descending order puts small letters before capitals, so alpha comes ahead of Beta. That is
    // the reverse of newest first, so the check cannot pass on the old order.
    pick(SortMode::AlphabeticalDesc);
    EXPECT_EQ(card_order(cards), (std::vector<std::string>{"alpha", "Beta"}));
    EXPECT_NE(drawn(shared::kCollectionSortId).find("Z-A"), std::string::npos);
    const auto settings = services::app_settings::current_settings(app());
    EXPECT_EQ(settings.keychain.sort_mode, SortMode::AlphabeticalDesc);
    EXPECT_EQ(settings.hosts.sort_mode, SortMode::NewToOld);
    EXPECT_EQ(settings.snippets.sort_mode, SortMode::NewToOld);
    // Dropping the view takes its select state with it, so the mode found after reopening has to
    // come from the settings.
    page_.reset();
    open_page();
    EXPECT_EQ(page().sort_select().read(app()).selected, SortMode::AlphabeticalDesc);
    EXPECT_EQ(card_order(cards), (std::vector<std::string>{"alpha", "Beta"}));

    // A query without a match shows the frame's no-match panel, which also holds in place of the list.
    search("BET");
    EXPECT_EQ(card_order(cards), (std::vector<std::string>{"Beta"}));
    search("nothing like it");
    const std::string panel = drawn(shared::kCollectionEmptyId);
    EXPECT_NE(panel.find(kNoMatchTitle), std::string::npos);
    EXPECT_NE(panel.find(kNoMatchText), std::string::npos);
    // The title for an empty vault must not appear here: the vault has items, and only the query
    // hides them.
    EXPECT_EQ(panel.find(kEmptyTitle), std::string::npos);
    // Clearing the query brings the cards back in the picked order, so a search does not disturb
    // the sort.
    search("");
    EXPECT_EQ(drawn(shared::kCollectionEmptyId), "<absent>");
    EXPECT_EQ(card_order(cards), (std::vector<std::string>{"alpha", "Beta"}));
}

// Each dialog of the page opens at its own panel width, whatever it holds: a saved RSA 4096 public key, one token
// many times the panel's width, wraps inside the key dialog instead of stretching it across the window.
TEST_F(KeychainViewTest, EachDialogOpensAtItsPanelWidthAndALongKeyWrapsInside) {
    open_page();
    // The 716 letters have no space among them, so wrapping between words cannot make the key fit;
    // the line has to break inside the token.
    const std::string long_key = "ssh-rsa " + std::string(716, 'A') + " ops@laptop";
    const types::Uuid key = upsert(types::VaultItemKind::SshKey,
                                   types::to_content_value(types::SshKey{"rsa", types::SshKeyType::Rsa4096, "",
                                                                         long_key, std::nullopt, "SHA256:abc", false}));
    const ::ui::ElementId card(key.to_string());
    const struct {
        const char* dialog;
        std::function<void()> open;
        float width;
    } cases[] = {
        {"create profile", [&] { click(::ui::ElementId(kCreateProfileId)); }, 375},
        {"create key", [&] { click(::ui::ElementId(kCreateKeyId)); }, 440},
        {"edit a key with a long public key",
         [&] {
             // The pointer goes over the card first and a frame is drawn, so that the card is in
             // its hovered state when its edit button is clicked.
             surface().simulate_mouse_move(centre(card));
             frames();
             click(::ui::ElementId::child(card, "edit"));
         },
         440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        c.open();
        advance(std::chrono::milliseconds(300));
        // The dialogs share the id dialog-panel. Each one must therefore be gone before the next
        // is opened, or the wrong panel could be measured; the ASSERT at the end of the loop stops
        // the test in that case.
        const auto panel = bounds(::ui::ElementId("dialog-panel"));
        ASSERT_TRUE(panel) << "the dialog opened";
        EXPECT_EQ(panel->size.width, c.width);
        surface().simulate_keystrokes("escape");
        advance(std::chrono::milliseconds(300));
        ASSERT_FALSE(bounds(::ui::ElementId("dialog-panel"))) << "closed again";
    }

    // The key's box stays inside the panel and grows in height instead.
    surface().simulate_mouse_move(centre(card));
    frames();
    click(::ui::ElementId::child(card, "edit"));
    advance(std::chrono::milliseconds(300));
    const auto panel = bounds(::ui::ElementId("dialog-panel"));
    const auto shown = bounds(::ui::ElementId("key-dialog-public-key"));
    // Either lookup can come back empty, so both are checked before their bounds are used.
    ASSERT_TRUE(panel && shown);
    EXPECT_LE(shown->right(), panel->right());
    // The box has to be taller than 48, three times 16, which a key on a single line would not
    // reach.
    EXPECT_GT(shown->size.height, 3 * 16.0f) << "the key runs over several lines";
}

// The page's dialogs for a new key or profile open with the keyboard focus in their name field: typing at once
// fills it in.
TEST_F(KeychainViewTest, ANewItemsDialogOpensWithTheFocusInItsNameField) {
    open_page();
    // Pairs each button with the root id of the dialog it opens, so that text is looked for in
    // that dialog alone.
    const struct {
        const char* button;
        const char* root;
    } cases[] = {{kCreateProfileId, "identity-dialog"}, {kCreateKeyId, "key-dialog"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        click(::ui::ElementId(c.button));
        advance(std::chrono::milliseconds(300));
        // Nothing is clicked between opening and typing, so the letters can only go where the
        // focus already is. "qzv" is not a piece of any ordinary label, so finding it means that
        // it was typed.
        surface().simulate_typed_text("qzv");
        frames(2);
        EXPECT_NE(drawn(c.root).find("qzv"), std::string::npos) << "typed into the dialog: " << drawn(c.root);
        surface().simulate_keystrokes("escape");
        advance(std::chrono::milliseconds(300));
        // The first dialog has to be closed before the next button is clicked, or it could still
        // take the input.
        ASSERT_EQ(drawn(c.root), "<absent>");
    }
}

}  // namespace
}  // namespace quorvane::screens::app::keychain
