#include "quorvane/services/vault/item_store.hpp"

#include <gtest/gtest.h>

namespace quorvane::services::vault {
namespace {

JsonValue snippet(std::string name) { return to_content_value(Snippet{std::move(name), "text"}); }

std::vector<std::string> snippet_names(const VaultItems& items) {
    std::vector<std::string> names;
    for (const auto& item : items.snippets) names.push_back(item.content.name);
    return names;
}

const Uuid kA = Uuid::parse("0191a3b4-0000-7000-8000-00000000000a").value();
const Uuid kB = Uuid::parse("0191a3b4-0000-7000-8000-00000000000b").value();
const Uuid kC = Uuid::parse("0191a3b4-0000-7000-8000-00000000000c").value();

TEST(VaultItemsTest, InsertReplacesInPlaceOrAppends) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
    ASSERT_TRUE(items.insert(kB, VaultItemKind::Snippet, snippet("b")));
    ASSERT_TRUE(items.insert(kC, VaultItemKind::Snippet, snippet("c")));
    ASSERT_TRUE(items.insert(kB, VaultItemKind::Snippet, snippet("b2")));
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a", "b2", "c"}));
    EXPECT_EQ(items.snippets[1].id, kB);
}

TEST(VaultItemsTest, UnreadableContentKeepsTheOldContent) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
    auto failed = items.insert(kA, VaultItemKind::Snippet, JsonValue{{"name", "only"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "missing field `text`");
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a"}));
}

TEST(VaultItemsTest, PreferencesAreNeverHeld) {
    VaultItems items;
    EXPECT_TRUE(items.insert(kA, VaultItemKind::UserPreferences, JsonValue("not even an object")));
    EXPECT_TRUE(items.insert(kA, VaultItemKind::UserPreferences, JsonValue{{"theme", "dark"}}));
    items.remove(kA, VaultItemKind::UserPreferences);
    EXPECT_EQ(items, VaultItems{});
}

TEST(VaultItemsTest, ListsAreIndependentPerKind) {
    VaultItems items;
    ASSERT_TRUE(items.insert(kA, VaultItemKind::Snippet, snippet("a")));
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
        ASSERT_TRUE(items.insert(id, VaultItemKind::Snippet, snippet(id.to_string().substr(35))));
    }
    items.remove(kB, VaultItemKind::Snippet);
    EXPECT_EQ(snippet_names(items), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace quorvane::services::vault
