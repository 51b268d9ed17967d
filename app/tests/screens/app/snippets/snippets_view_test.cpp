// The Snippets page and its dialog in a headless window over a real vault database, driven by keystrokes: Enter in
// the content is a new line and Shift-Enter saves, the name is saved trimmed and the text as typed, an edit keeps
// the id, a refused write keeps the dialog open with its error, and the sort mode is kept in the preferences.

#include <gtest/gtest.h>

#include "../hosts/hosts_harness.hpp"
#include "quorvane/screens/app/snippets/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"

namespace quorvane::screens::app::snippets {
namespace {

using namespace std::chrono_literals;
namespace types = services::vault::types;
using types::Snippet;

// Keeps the current page entity and offers shortcuts to the dialog's fields, so that tests type
// and click as a user would but can also read the form state directly.
class SnippetsViewTest : public hosts::testing::HostsHarness {
protected:
    void SetUp() override {
        HostsHarness::SetUp();
        // The app exists only after the base SetUp. Keys such as backspace act on the fields
        // through these bindings, so they must be in place before a test presses any.
        ui_primitives::input::bind_default_single_line_input_keys(app());
        ui_primitives::text_area::bind_default_text_area_keys(app());
    }
    void TearDown() override {
        // Releases the page entity while the app it belongs to still exists.
        page_.reset();
        HostsHarness::TearDown();
    }

    // A new page, as opening the tab builds one; the window shows the latest.
    const SnippetsView& show_page() {
        page_ = SnippetsView::create(app());
        if (!window_) {
            open_window([page = page_](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().size_full().child(::ui::AnyElement(::ui::view(*page))));
            });
        } else {
            window().refresh();
            settle();
        }
        return page_->read(app());
    }
    // The content of the dialog the page holds open.
    ::ui::Entity<SnippetDialog> open_dialog() {
        // Goes from the page's dialog handle through its shared cell to the open view and takes
        // the content entity from it. Call it only while the dialog is open, since the
        // expectations record a failure without stopping the function. The borrows end on return;
        // the caller keeps just the entity.
        auto inner = page_->read(app()).snippet_dialog().cell().borrow();
        EXPECT_TRUE(inner->state);
        auto view = inner->state->view.borrow();
        EXPECT_TRUE(*view);
        return (*view)->read(app()).content;
    }
    const SnippetForm& form(const ::ui::Entity<SnippetDialog>& dialog) { return dialog.read(app()).form().read(app()); }
    void focus_name(const ::ui::Entity<SnippetDialog>& dialog) {
        // Focus belongs to the input's inner core, not to the dialog. Settling lets the change
        // take effect before the next simulated key is sent.
        window().focus(dialog.read(app()).name_input().read(app()).core.focus_handle);
        settle();
    }
    void focus_content(const ::ui::Entity<SnippetDialog>& dialog) {
        window().focus(dialog.read(app()).content_area().read(app()).core.focus_handle);
        settle();
    }
    // Reads the live text of the editor, so it shows typing that has not been saved yet.
    std::string content_text(const ::ui::Entity<SnippetDialog>& dialog) {
        return dialog.read(app()).content_area().read(app()).core.content.str();
    }

    std::optional<::ui::Entity<SnippetsView>> page_;
};

TEST_F(SnippetsViewTest, EnterIsANewLineShiftEnterSavesTrimmedNameAndUntrimmedText) {
    show_page();
    EXPECT_TRUE(drawn(::ui::ElementId(shared::kCollectionEmptyId)));
    click(::ui::ElementId(kNewSnippetId));
    ASSERT_TRUE(page_->read(app()).snippet_dialog().is_open());
    EXPECT_TRUE(drawn(::ui::ElementId(kSnippetSaveId)));

    const auto dialog = open_dialog();
    EXPECT_FALSE(dialog.read(app()).editing());
    focus_name(dialog);
    // The spaces around the name are there to be trimmed on saving.
    platform_->last_window()->simulate_typed_text("  answer ");
    settle();
    platform_->last_window()->simulate_keystrokes("shift-enter");
    settle();
    EXPECT_TRUE(page_->read(app()).snippet_dialog().is_open()) << "Shift-Enter in the name does not save";

    focus_content(dialog);
    platform_->last_window()->simulate_typed_text("echo QV_$((6*7))");
    press("enter");
    // Typing x and deleting it shows that the caret went to the new line: backspace removes only
    // the x and the line feed stays. That trailing line feed is later the evidence that the text
    // is saved untrimmed.
    press("x");
    press("backspace");
    EXPECT_EQ(content_text(dialog), "echo QV_$((6*7))\n");
    EXPECT_TRUE(items().snippets.empty()) << "Enter in the content is a new line, not a save";
    press("shift-enter");
    ASSERT_EQ(items().snippets.size(), 1u);
    EXPECT_EQ(items().snippets[0].content, (Snippet{"answer", "echo QV_$((6*7))\n"}));
    // The snippet is in the vault right after the key press, but the dialog is expected to be
    // closed only once this time has passed.
    advance(300ms);
    EXPECT_FALSE(page_->read(app()).snippet_dialog().is_open());
    // A card's element id is the snippet's id as text, which is how tests find it.
    EXPECT_TRUE(drawn(::ui::ElementId(items().snippets[0].id.to_string())));
}

// Errors appearing on a save take the line kept under each field: the dialog keeps its height and its buttons stay
// where the pointer is.
TEST_F(SnippetsViewTest, ErrorsAppearingMoveNeitherTheDialogNorItsButtons) {
    show_page();
    click(::ui::ElementId(kNewSnippetId));
    const auto dialog = open_dialog();
    // Takes both bounds at once, before and after the failed save. Each is optional and empty if
    // the element was not drawn, hence the check before use.
    const auto where = [&] {
        return std::pair{window().bounds_for_id(::ui::ElementId("snippet-dialog")),
                         window().bounds_for_id(::ui::ElementId(kSnippetSaveId))};
    };
    const auto before = where();
    ASSERT_TRUE(before.first && before.second);
    // Saving the untouched form leaves both name and content empty, so every field gets its error
    // in one go.
    click(::ui::ElementId(kSnippetSaveId));
    settle();
    for (const auto& field : form(dialog).fields) EXPECT_TRUE(field.error) << name_of(field.id) << " has an error";
    const auto after = where();
    ASSERT_TRUE(after.first && after.second);
    EXPECT_EQ(after.first->size.height, before.first->size.height) << "the dialog keeps its height";
    EXPECT_EQ(after.second->top(), before.second->top()) << "the save button stays put";
    EXPECT_EQ(after.second->left(), before.second->left());
    EXPECT_TRUE(items().snippets.empty());
}

TEST_F(SnippetsViewTest, AnEditKeepsTheIdAndARefusedWriteKeepsTheDialogOpenWithItsError) {
    // Stored before the page is created, so the card is there when it is first drawn.
    put(types::VaultItemKind::Snippet, types::to_content_value(Snippet{"deploy", "make deploy"}));
    const types::Uuid id = items().snippets[0].id;
    const SnippetsView& page = show_page();
    // Puts the pointer over the card before its edit control is clicked. That control's id is a
    // child of the card's id, which keeps it distinct among cards.
    platform_->last_window()->simulate_mouse_move(window().bounds_for_id(::ui::ElementId(id.to_string()))->center());
    settle();
    click(::ui::ElementId::child(::ui::ElementId(id.to_string()), "edit"));
    ASSERT_TRUE(page.snippet_dialog().is_open());
    {
        // The block ends the borrow before later steps, such as closing the dialog, may need to
        // change the same cell.
        auto editing = page.editing_snippet().borrow();
        ASSERT_TRUE(*editing);
        EXPECT_EQ((*editing)->id, id);
    }

    // Saving an edit updates an existing row, so the trigger is on UPDATE; one on INSERT would not
    // stop it. It is created after the snippet is stored and dropped again for the retry.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE UPDATE ON vault_items BEGIN SELECT RAISE(ABORT, 'disk "
             "full'); END"));
    quorvane_testing::LogCapture log;
    const auto dialog = open_dialog();
    EXPECT_TRUE(dialog.read(app()).editing());
    focus_name(dialog);
    // The caret is at the end of the loaded name, so "deploy" becomes "deploy now".
    platform_->last_window()->simulate_typed_text(" now");
    settle();
    click(::ui::ElementId(kSnippetSaveId));
    // The same wait after which a successful save has closed the dialog, so finding it still open
    // means that it was kept, not that it was about to close.
    advance(300ms);
    EXPECT_TRUE(page.snippet_dialog().is_open()) << "a refused write keeps what the user typed";
    ASSERT_TRUE(form(dialog).form_error);
    EXPECT_NE(form(dialog).form_error->str().find("disk full"), std::string::npos) << form(dialog).form_error->str();
    EXPECT_TRUE(log.contains("failed to save snippet: "));
    // The refused edit must not show in the vault's items either; the new name exists only in the
    // form.
    EXPECT_EQ(items().snippets[0].content, (Snippet{"deploy", "make deploy"}));

    ASSERT_TRUE(exec("DROP TRIGGER refuse_items"));
    // Retries from the same dialog without typing again. That "deploy now" is stored under the old
    // id proves that the form kept its input and still knew which snippet it was editing.
    click(::ui::ElementId(kSnippetSaveId));
    advance(300ms);
    EXPECT_FALSE(page.snippet_dialog().is_open());
    ASSERT_EQ(items().snippets.size(), 1u);
    EXPECT_EQ(items().snippets[0].id, id);
    EXPECT_EQ(items().snippets[0].content, (Snippet{"deploy now", "make deploy"}));
}

TEST_F(SnippetsViewTest, TheSortPickIsStoredAndANewPageStartsWithIt) {
    const SnippetsView& first = show_page();
    EXPECT_EQ(first.sort_select().read(app()).selected, shared::SortMode::NewToOld);
    // Stands in for picking an entry in the menu: the state is set and its on_change is called by
    // hand. That callback is what writes the mode to the settings, which are read back right
    // after.
    first.sort_select().update(app(), [&](shared::SortSelectState& state, ::ui::Context<shared::SortSelectState>&) {
        state.selected = shared::SortMode::AlphabeticalDesc;
        state.on_change(shared::SortMode::AlphabeticalDesc, window(), app());
    });
    EXPECT_EQ(services::app_settings::current_settings(app()).snippets.sort_mode, shared::SortMode::AlphabeticalDesc);
    // A newly created page has no link to the first one's selection, so the mode it starts with
    // must come from the stored settings.
    const SnippetsView& second = show_page();
    EXPECT_EQ(second.sort_select().read(app()).selected, shared::SortMode::AlphabeticalDesc);
}

}  // namespace
}  // namespace quorvane::screens::app::snippets
