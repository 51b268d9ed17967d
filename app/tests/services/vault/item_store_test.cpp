/*
 * Exercises the in-memory item lists, one per kind, that are filled by insert, emptied by remove
 * and searched by find_item. An insert of a known id replaces it where it stands and a new id goes
 * to the end, so list order is part of the contract. The lists are public and may be changed
 * directly, so lookups have to follow the list as it is now. A long run against a plain vector
 * checks these rules together.
 */
#include "quorvane/services/vault/item_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane::services::vault {
namespace {

JsonValue snippet(std::string name) { return to_content_value(Snippet{std::move(name), "text"}); }

// Names in list order, so one comparison checks order, count and content at once.
std::vector<std::string> snippet_names(const VaultItems& items) {
    std::vector<std::string> names;
    for (const auto& item : items.snippets) names.push_back(item.content.name);
    return names;
}

// The ids differ only in their last character, a, b or c, which some tests below cut out and use
// as the snippet name.
const Uuid kA = Uuid::parse("0191a3b4-0000-7000-8000-00000000000a").value();
const Uuid kB = Uuid::parse("0191a3b4-0000-7000-8000-00000000000b").value();
const Uuid kC = Uuid::parse("0191a3b4-0000-7000-8000-00000000000c").value();

TEST(VaultItemsTest, InsertReplacesInPlaceOrAppends) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
    ASSERT_TRUE(items.insert(kB, VaultItemKind::Snippet, snippet("b")));
    ASSERT_TRUE(items.insert(kC, VaultItemKind::Snippet, snippet("c")));
    // The second insert of kB has to land at index 1, not behind "c".
    ASSERT_TRUE(items.insert(kB, VaultItemKind::Snippet, snippet("b2")));
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a", "b2", "c"}));
    EXPECT_EQ(items.snippets[1].id, kB);
}

TEST(VaultItemsTest, UnreadableContentKeepsTheOldContent) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
    // The content lacks `text`, so it cannot be read as a snippet. It has to be read completely
    // before the old item is touched, or a bad update would destroy a good entry.
    auto failed = items.insert(kA, VaultItemKind::Snippet, JsonValue{{"name", "only"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "missing field `text`");
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a"}));
}

TEST(VaultItemsTest, PreferencesAreNeverHeld) {
    VaultItems items;
    // A bare string is accepted because preferences are neither read nor stored here; insert
    // succeeds and leaves every list empty.
    EXPECT_TRUE(items.insert(kA, VaultItemKind::UserPreferences, JsonValue("not even an object")));
    EXPECT_TRUE(items.insert(kA, VaultItemKind::UserPreferences, JsonValue{{"theme", "dark"}}));
    items.remove(kA, VaultItemKind::UserPreferences);
    EXPECT_EQ(items, VaultItems{});
}

TEST(VaultItemsTest, ListsAreIndependentPerKind) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
    // The same id is used under two kinds on purpose: removing the snippet must not take the known
    // host with it.
    ASSERT_TRUE(items.insert(kA, VaultItemKind::SshKnownHost,
                             to_content_value(SshKnownHost{"h", 22, "ssh-ed25519", "SHA256:x"})));
    items.remove(kA, VaultItemKind::Snippet);
    EXPECT_TRUE(items.snippets.empty());
    ASSERT_EQ(items.ssh_known_hosts.size(), 1u);
    items.remove(kB, VaultItemKind::SshKnownHost);  // absent id
    items.remove(kA, VaultItemKind::SshHost);       // kind it is not stored under
    EXPECT_EQ(items.ssh_known_hosts.size(), 1u);
    items.remove(kA, VaultItemKind::SshKnownHost);
    EXPECT_TRUE(items.ssh_known_hosts.empty());
}

TEST(VaultItemsTest, RemoveKeepsTheOrderOfTheRest) {
    VaultItems items;
    for (const Uuid& id : {kA, kB, kC}) {
        // The text form of an id has 36 characters, so substr(35) is its last one: "a", "b" or
        // "c".
        ASSERT_TRUE(items.insert(id, VaultItemKind::Snippet, snippet(id.to_string().substr(35))));
    }
    items.remove(kB, VaultItemKind::Snippet);
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a", "c"}));
}

// The store against a plain list doing the same: inserts, replacements and removals in a fixed pseudo-random order
// over a few ids, so that removals shift the positions of later items again and again.
TEST(VaultItemsTest, FindsItemsAfterAnySequenceOfChanges) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(Uuid::new_v7());
    VaultItems items;
    std::vector<std::pair<Uuid, std::string>> model;
    // A fixed seed makes every run take the same steps, so a reported step number can be
    // reproduced. The unsigned arithmetic wraps around, which is well defined.
    std::uint32_t state = 12345;
    for (int step = 0; step < 2000; ++step) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the id is taken from bit 8 upwards
        // and the action below from bit 20 upwards.
        const Uuid& id = ids[(state >> 8) % ids.size()];
        const auto in_model = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == id; });
        // About one step in three removes. The id may be absent at that moment, in which case both
        // the store and the model must stay as they are.
        if ((state >> 20) % 3 == 0) {
            items.remove(id, VaultItemKind::Snippet);
            if (in_model != model.end()) model.erase(in_model);
        } else {
            const std::string name = std::to_string(step);
            ASSERT_TRUE(items.insert(id, VaultItemKind::Snippet, snippet(name)));
            if (in_model != model.end()) {
                in_model->second = name;
            } else {
                model.emplace_back(id, name);
            }
        }
        ASSERT_EQ(items.snippets.size(), model.size()) << "step " << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(items.snippets[i].id, model[i].first) << "step " << step;
            ASSERT_EQ(items.snippets[i].content.name, model[i].second) << "step " << step;
        }
        // All eight ids are looked up after each step, including absent ones, so a position left
        // behind by a removal shows up at once.
        for (const Uuid& any : ids) {
            const auto* found = find_item<Snippet>(items, any);
            const auto expected =
                std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == any; });
            ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step;
            if (found) {
                EXPECT_EQ(found->content.name, expected->second) << "step " << step;
            }
        }
    }
}

// A list replaced or reordered from outside is looked up as it now is: no stale position, no second copy of an id.
TEST(VaultItemsTest, ListsChangedFromOutsideAreFoundAsTheyAre) {
    VaultItems items;
    for (const Uuid& id : {kA, kB, kC}) {
        ASSERT_TRUE(items.insert(id, VaultItemKind::Snippet, snippet(id.to_string().substr(35))));
    }
    // After the swap the order is c, b, a, so kA sits at index 2. A position remembered from
    // before would overwrite "c" at index 0 or add a second kA.
    std::swap(items.snippets[0], items.snippets[2]);
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a2")));
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"c", "b", "a2"}));

    // The copy is taken before the clear and must keep finding its own "b", whatever happens to
    // the list it was copied from.
    const VaultItems copy = items;
    items.snippets.clear();
    EXPECT_EQ(find_item<Snippet>(items, kB), nullptr);
    // kB was at index 1 before the clear; now it has to be appended to an empty list.
    ASSERT_TRUE(items.insert(kB, VaultItemKind::Snippet, snippet("b2")));
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"b2"}));
    EXPECT_EQ(find_item<Snippet>(copy, kB)->content.name, "b");
    EXPECT_NE(items, copy);
}

}  // namespace
}  // namespace quorvane::services::vault
