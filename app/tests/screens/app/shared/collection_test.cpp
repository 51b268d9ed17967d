/*
 * Exercises the helpers behind sorted collection pages: row sorting, the sort mode table and its
 * JSON forms, the column count for a width, the choice of empty-state panel, and saving a mode.
 * The first five tests are plain functions run over tables of cases. The last two run on a vault
 * fixture and follow a mode from save_sort_mode into the installed settings and the stored record,
 * then through a save that the database refuses. Expected orders are lists of starting positions,
 * so stability is checked along with the order itself.
 */
#include "quorvane/screens/app/shared/collection.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "settings_vault_fixture.hpp"

namespace quorvane::screens::app::shared {
namespace {

using quorvane_core::Uuid;
using services::app_settings::AppSettings;
using services::app_settings::ListSettings;

struct Row {
    Uuid id;
    std::string name;
    int order;  // where the row started, to see ties keep their order
};

// Bytes 1 to 14 stay zero, so two ids with the same first byte are ordered by the last one: (0x00,
// 1) comes before (0x00, 9).
Uuid id_with_first_byte(std::uint8_t first, std::uint8_t last = 0) {
    Uuid::Bytes bytes{};
    bytes[0] = first;
    bytes[15] = last;
    return Uuid(bytes);
}

// Takes the rows by value because sort_rows works in place; each call therefore starts from the
// same unsorted table. The result holds the starting positions in their new order.
std::vector<int> sorted_order(std::vector<Row> rows, SortMode mode) {
    sort_rows(
        rows, mode, [](const Row& row) { return row.id; },
        [](const Row& row) -> const std::string& { return row.name; });
    std::vector<int> order;
    for (const Row& row : rows) order.push_back(row.order);
    return order;
}

TEST(SortRows, ModesTable) {
    // Ids: the first byte decides, unsigned (0x80 is above 0x7f); rows 3 and 6 share an id, as do names below.
    const std::vector<Row> rows = {
        {id_with_first_byte(0x10), "b", 0},     {id_with_first_byte(0x80), "B", 1},
        {id_with_first_byte(0x7f), "a", 2},     {id_with_first_byte(0x00, 9), "a", 3},
        {id_with_first_byte(0xff), "ab", 4},    {id_with_first_byte(0x00, 1), "\xc3\x84rger", 5},
        {id_with_first_byte(0x00, 9), "10", 6}, {id_with_first_byte(0x20), "", 7},
    };
    EXPECT_EQ(sorted_order(rows, SortMode::OldToNew), (std::vector<int>{5, 3, 6, 0, 7, 2, 1, 4}));
    // Not the reverse of the list above: rows 3 and 6 share an id and stay 3 before 6 in both
    // directions. Sorting ascending and then reversing would give 6 before 3 and fail here.
    EXPECT_EQ(sorted_order(rows, SortMode::NewToOld), (std::vector<int>{4, 1, 2, 7, 0, 3, 6, 5}));
    // Bytes: "" < "10" < "B" < "a" = "a" < "ab" < "b" < "Ä" (0xC3).
    EXPECT_EQ(sorted_order(rows, SortMode::AlphabeticalAsc), (std::vector<int>{7, 6, 1, 2, 3, 4, 0, 5}));
    // Rows 2 and 3 are both named "a" and again keep their starting order while the names around
    // them run backwards.
    EXPECT_EQ(sorted_order(rows, SortMode::AlphabeticalDesc), (std::vector<int>{5, 0, 4, 2, 3, 1, 6, 7}));
}

TEST(SortModes, OptionsInValueOrder) {
    ASSERT_EQ(kSortModeOptions.size(), 4u);
    // An option's index must equal the numeric value of its mode. The address comparison also
    // requires the lookup to return the table's own entry, not a copy, so a new mode has to be
    // added at the matching position.
    for (std::size_t i = 0; i < kSortModeOptions.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kSortModeOptions[i].mode), i);
        EXPECT_EQ(&sort_mode_option(kSortModeOptions[i].mode), &kSortModeOptions[i]);
    }
    EXPECT_EQ(sort_mode_option(SortMode::AlphabeticalDesc).label, "Z-A");
    EXPECT_EQ(sort_mode_option(SortMode::NewToOld).icon, "sort-ascending");
}

// A mode is accepted as a bare string or as an object with that single key and a null value; a
// missing key gives NewToOld. Variant names are case-sensitive, and an object with no key or two
// keys is refused.
TEST(SortModes, JsonForms) {
    const struct {
        std::string_view text;
        std::optional<SortMode> mode;
        std::string_view error;
    } cases[] = {
        {R"({"sortMode":"alphabeticalDesc"})", SortMode::AlphabeticalDesc, ""},
        {R"({"sortMode":{"oldToNew":null}})", SortMode::OldToNew, ""},
        {R"({})", SortMode::NewToOld, ""},
        {R"({"sortMode":3})", std::nullopt, "invalid type: integer, expected a string"},
        {R"({"sortMode":{}})", std::nullopt, ": map, expected"},
        {R"({"sortMode":{"newToOld":null,"oldToNew":null}})", std::nullopt, ": map, expected"},
        {R"({"sortMode":"AlphabeticalDesc"})", std::nullopt,
         // Reader errors never quote the document's values (they may be secrets elsewhere).
         "unknown variant, expected one of `newToOld`, `oldToNew`, `alphabeticalAsc`, "
         "`alphabeticalDesc`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = quorvane_core::json::read<ListSettings>(c.text);
        ASSERT_EQ(read.has_value(), c.mode.has_value()) << (read ? "" : read.error().chain_text());
        if (read) {
            EXPECT_EQ(read->sort_mode, *c.mode);
            // Writing gives the string form whichever form was read: {"oldToNew":null} comes back
            // as "oldToNew". The name array is indexed by the enum's numeric value, here 1.
            EXPECT_EQ(*quorvane_core::json::write(*read),
                      fmt::format(R"({{"sortMode":"{}"}})", std::array{"newToOld", "oldToNew", "alphabeticalAsc",
                                                                       "alphabeticalDesc"}[static_cast<int>(*c.mode)]));
        } else {
            EXPECT_TRUE(read.error().chain_text().find(c.error) != std::string::npos) << read.error().chain_text();
        }
    }
}

TEST(GridColumns, WidthsTable) {
    // The cases sit on both sides of the steps and fit one column per full 320 units, held between
    // 1 and 6: 959 gives 2, 1919 gives 5, 1920 gives 6, and 3000 stays at 6 while 0 still gives 1.
    const std::pair<float, int> cases[] = {{0, 1},   {300, 1},  {639, 1},  {640, 2},
                                           {959, 2}, {1919, 5}, {1920, 6}, {3000, 6}};
    for (const auto& [width, columns] : cases) {
        EXPECT_EQ(grid_columns(width), columns) << width;
    }
}

TEST(CollectionStates, ChoiceTable) {
    const CollectionState empty{"archive-bookmark", "No known hosts", "empty"};
    const CollectionState search{"archive-bookmark", "No known hosts match", "search"};
    const CollectionState special{"server", "Special", "override"};
    // An override wins with or without a query. The search state needs both a query and a value;
    // with a query but no search state the empty state is used.
    const struct {
        std::optional<CollectionState> search;
        std::optional<CollectionState> override_state;
        bool has_query;
        const CollectionState* shown;
    } cases[] = {
        {search, std::nullopt, false, &empty},      {search, std::nullopt, true, &search},
        {std::nullopt, std::nullopt, true, &empty}, {search, special, true, &special},
        {search, special, false, &special},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen_collection_state(empty, c.search, c.override_state, c.has_query), *c.shown);
    }
}

// Saving a chosen mode over a real vault, with fonts loaded on the test platform as a save does.
using SaveSortModeTest = services::app_settings::testing::SettingsVaultFixture;

TEST_F(SaveSortModeTest, OnlyThePagesRecordChangesAndItIsStored) {
    const struct {
        SortedPage page;
        SortMode mode;
        ListSettings AppSettings::*record;
    } cases[] = {
        {SortedPage::Snippets, SortMode::AlphabeticalDesc, &AppSettings::snippets},
        {SortedPage::Hosts, SortMode::OldToNew, &AppSettings::hosts},
        {SortedPage::Keychain, SortMode::AlphabeticalAsc, &AppSettings::keychain},
    };
    // Changes accumulate here across the cases, so comparing whole documents also proves that a
    // later save keeps the modes saved earlier and leaves other fields alone.
    AppSettings expected = installed();
    for (const auto& c : cases) {
        save_sort_mode(app(), c.page, c.mode);
        (expected.*c.record).sort_mode = c.mode;
        EXPECT_EQ(installed(), expected);
    }
    // What the vault holds reads back as the same document.
    services::app_settings::install_default_app_settings(app());
    // The defaults were installed just before, so the saved modes can come back only from the
    // vault and not from what was still in memory.
    auto reloaded = services::app_settings::refresh_app_settings(app());
    ASSERT_TRUE(reloaded) << reloaded.error().chain_text();
    EXPECT_EQ(*reloaded, expected);
}

TEST_F(SaveSortModeTest, AFailedSaveIsLogged) {
    const AppSettings before = installed();
    // The trigger aborts inserts into vault_items, which makes the save fail inside the database
    // with a recognisable message.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    quorvane_testing::LogCapture log("error");
    save_sort_mode(app(), SortedPage::Snippets, SortMode::AlphabeticalDesc);
    // A refused save must leave the installed settings as they were, so memory doesn't run ahead
    // of what is stored.
    EXPECT_EQ(installed(), before);
    EXPECT_TRUE(log.contains("ERROR quorvane::screens::app::shared] failed to save sort mode: ")) << log.text();
    EXPECT_TRUE(log.contains("disk full")) << log.text();
}

}  // namespace
}  // namespace quorvane::screens::app::shared
