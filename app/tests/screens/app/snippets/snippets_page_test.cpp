/*
 * Covers the snippets page below the level of drawing: the one-line preview, the searched and
 * sorted rows, the dialog's texts and field checks, and saving. The fixture tests write through
 * save_snippet, the same call for creating and editing, with the optional id deciding which.
 * Results are read back through snippet_rows for what the page lists, or through items() for what
 * the vault holds.
 */
#include <gtest/gtest.h>

#include "quorvane/screens/app/snippets/snippet_dialog.hpp"
#include "quorvane/screens/app/snippets/view.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::snippets {
namespace {

namespace vault = services::vault;
namespace types = services::vault::types;
using types::Snippet;
using types::Uuid;
using types::VaultItemKind;

// The text is trimmed first, then each line feed becomes one space; nothing else is collapsed. "
// first\n  second\n" thus keeps three spaces in the middle, one for the line feed and two from the
// indent. A carriage return inside the text stays, while trimming also removes the wide spaces
// U+00A0 and U+3000.
TEST(SnippetPreview, Table) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  first\n  second\n", "first   second"},
        {"a\r\nb\r\n", "a\r b"},
        {"\u00a0 echo hi \u3000", "echo hi"},
        {"one", "one"},
        {"\n\n", ""},
        {"a\n\nb", "a  b"},
    };
    for (const auto& [text, preview] : cases) {
        EXPECT_EQ(snippet_preview(text), preview) << text;
    }
}

class SnippetsPageTest : public vault::testing::VaultFixture {
protected:
    // Creates a snippet through the real save path. A failure is recorded and gives a default id,
    // so that the error is not dereferenced.
    Uuid store(const Snippet& snippet) {
        auto id = save_snippet(app(), std::nullopt, snippet.name, snippet.text);
        EXPECT_TRUE(id) << id.error().chain_text();
        return id ? *id : Uuid();
    }

    // Names alone, in the order the page would list them.
    std::vector<std::string> names(std::string_view query, SortMode mode) {
        std::vector<std::string> out;
        for (const auto& row : snippet_rows(app(), query, mode)) out.push_back(row.name);
        return out;
    }
};

// Two snippets share the name "deploy", which puts the handling of equal names to the test.
// Creation order matters, because the two time-based orders are checked against it.
TEST_F(SnippetsPageTest, RowsAreSearchedOverNameAndTextAndSorted) {
    store({"deploy", "git push production"});
    store({"Zap logs", "journalctl --vacuum-time=1d"});
    store({"deploy", "make release"});
    store({"answer", "echo QV_$((6*7))"});

    // Alphabetical order is case-sensitive, so "Zap logs" comes before "answer". "loy git" matches
    // across the end of the name and the start of the text, which are joined by a single space:
    // "deploy git push production". The query is not trimmed, so two spaces find nothing here
    // while one space finds all four.
    const struct {
        std::string_view query;
        SortMode mode;
        std::vector<std::string> names;
    } cases[] = {
        {"", SortMode::NewToOld, {"answer", "deploy", "Zap logs", "deploy"}},
        {"", SortMode::OldToNew, {"deploy", "Zap logs", "deploy", "answer"}},
        {"", SortMode::AlphabeticalAsc, {"Zap logs", "answer", "deploy", "deploy"}},
        {"", SortMode::AlphabeticalDesc, {"deploy", "deploy", "answer", "Zap logs"}},
        {"VACUUM", SortMode::OldToNew, {"Zap logs"}},
        {"zap", SortMode::OldToNew, {"Zap logs"}},
        {"loy git", SortMode::OldToNew, {"deploy"}},
        {" ", SortMode::OldToNew, {"deploy", "Zap logs", "deploy", "answer"}},
        {"  ", SortMode::OldToNew, {}},
        {"nothing", SortMode::OldToNew, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(names(c.query, c.mode), c.names);
    }
    // Equal names keep their stored order in both alphabetical orders.
    for (const SortMode mode : {SortMode::AlphabeticalAsc, SortMode::AlphabeticalDesc}) {
        // The names are equal, so the texts tell the rows apart. Reversing the ascending list to
        // get the descending one would swap them and fail here.
        std::vector<std::string> texts;
        for (const auto& row : snippet_rows(app(), "deploy", mode)) texts.push_back(row.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"git push production", "make release"}));
    }
}

TEST_F(SnippetsPageTest, AConflictWithoutContentGetsAPlaceholderCard) {
    const Uuid gone = Uuid::new_v7();
    // The vault holds no snippet at all, so the row comes from the conflict alone. With neither
    // side's content present there is no name or text to show, yet the card must keep the item's
    // id so the conflict can still be identified.
    app().set_global(
        vault::VaultConflicts{{vault::VaultConflict{gone, VaultItemKind::Snippet, std::nullopt, std::nullopt, 1}}});
    const auto rows = snippet_rows(app(), "", SortMode::NewToOld);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Deleted snippet");
    EXPECT_EQ(rows[0].preview, "");
    EXPECT_EQ(rows[0].id, gone);
    EXPECT_TRUE(rows[0].conflict);
}

TEST(SnippetDialog, TextsAndRules) {
    EXPECT_EQ(snippet_dialog_texts(false).title, "Create snippet");
    EXPECT_EQ(snippet_dialog_texts(false).subtitle, "Save a reusable terminal snippet in your vault.");
    EXPECT_EQ(snippet_dialog_texts(false).save_label, "Save snippet");
    EXPECT_EQ(snippet_dialog_texts(true).title, "Edit snippet");
    EXPECT_EQ(snippet_dialog_texts(true).subtitle, "Update this saved terminal snippet.");
    EXPECT_EQ(snippet_dialog_texts(true).save_label, "Save changes");

    // One table serves both fields. A value of nothing but white space counts as missing,
    // including the wide space U+3000, whereas " x\n" passes because one visible character is
    // enough.
    const struct {
        std::string_view value;
        bool fails;
    } cases[] = {{"", true}, {"   ", true}, {"\n \t\n", true}, {"\u3000", true}, {"x", false}, {" x\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(snippet_name_error(c.value),
                  c.fails ? std::optional<std::string_view>("Name is required") : std::nullopt);
        EXPECT_EQ(snippet_text_error(c.value),
                  c.fails ? std::optional<std::string_view>("Content is required") : std::nullopt);
    }
}

TEST_F(SnippetsPageTest, SavingTrimsTheNameKeepsTheTextAndKeepsAnEditedId) {
    // The leading spaces and the final line feed would be lost if the text were trimmed like the
    // name.
    const std::string typed = "  echo QV_$((6*7))\n";
    auto created = save_snippet(app(), std::nullopt, "  answer ", typed);
    ASSERT_TRUE(created);
    auto again = save_snippet(app(), std::nullopt, "  answer ", typed);
    ASSERT_TRUE(again);
    EXPECT_NE(*created, *again) << "creating twice stores two snippets";
    ASSERT_EQ(items().snippets.size(), 2u);
    EXPECT_EQ(items().snippets[0].content, (Snippet{"answer", typed}));

    // Passing an id changes that snippet in place: the count stays at 2 and it keeps its position.
    // The tabs show that trimming the name is not limited to spaces.
    auto edited = save_snippet(app(), *created, "\tquestion\t", "echo 6*9");
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, *created);
    ASSERT_EQ(items().snippets.size(), 2u);
    EXPECT_EQ(items().snippets[0].id, *created);
    EXPECT_EQ(items().snippets[0].content, (Snippet{"question", "echo 6*9"}));
}

TEST_F(SnippetsPageTest, AFailedSaveIsLoggedAndReturned) {
    // Creating a snippet inserts into vault_items, so refusing the insert fails the save. The
    // caller must get the error with its cause, and the same failure must also be logged.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    quorvane_testing::LogCapture log("error");
    auto saved = save_snippet(app(), std::nullopt, "answer", "echo 42");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().chain_text().find("disk full"), std::string::npos);
    EXPECT_TRUE(items().snippets.empty());
    EXPECT_TRUE(log.contains("ERROR quorvane::screens::app::snippets::snippet_dialog] failed to save snippet: "))
        << log.text();
}

}  // namespace
}  // namespace quorvane::screens::app::snippets
