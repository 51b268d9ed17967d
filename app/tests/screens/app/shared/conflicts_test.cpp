/*
 * Checks how vault sync conflicts are turned into something a page can list, show and resolve.
 * Conflicts are placed in an app global, looked up by item kind, and merged with the stored items
 * into rows, with placeholder content where neither side has any. The later tests cover the text
 * panels for the two sides, with secret fields redacted, and the choices offered for a conflict.
 * The last test resolves conflicts that aren't there and expects an error line in the log as the
 * sole outcome.
 */
#include "quorvane/screens/app/shared/conflicts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/json.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::shared {
namespace {

namespace vault = services::vault;
namespace types = services::vault::types;
using quorvane_testing::LogCapture;
using types::SshKnownHost;

// Bad test input is recorded as a failure without stopping the test, and the caller then gets a
// null JSON value.
JsonValue parse(std::string_view text) {
    auto value = quorvane_core::json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JsonValue();
}

// One side of a conflict. A side that is std::nullopt instead stands for an item deleted there.
vault::DecryptedVaultItem side(const Uuid& id, VaultItemKind kind, JsonValue content) {
    return {id, kind, std::move(content)};
}

class ConflictRowsTest : public vault::testing::VaultFixture {
protected:
    // Replaces the whole conflict list in the app global. The vault's stored items aren't touched,
    // so a test can set up a conflict for an item that doesn't exist locally.
    void set_conflicts(std::vector<VaultConflict> conflicts) {
        app().set_global(vault::VaultConflicts{std::move(conflicts)});
    }
    // The upsert is sent without an id, and mutate_vault writes the new one back into the batch,
    // which is why the batch is a named variable read again after the call. EXPECT is used because
    // ASSERT can't appear in a function that returns a value.
    Uuid store_known_host(const SshKnownHost& host) {
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(VaultItemKind::SshKnownHost, std::nullopt, types::to_content_value(host))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }
};

TEST_F(ConflictRowsTest, TheMapHoldsOneKindAndTheLaterConflictOfAnId) {
    const Uuid id = Uuid::new_v7();
    const Uuid other = Uuid::new_v7();
    set_conflicts({
        VaultConflict{id, VaultItemKind::Snippet, std::nullopt, std::nullopt, 1},
        VaultConflict{other, VaultItemKind::SshKey, std::nullopt, std::nullopt, 2},
        VaultConflict{id, VaultItemKind::Snippet, std::nullopt, std::nullopt, 3},
    });
    // Three conflicts go in and one entry comes out: the SshKey one is filtered out by kind, and
    // the two for the same id collapse into the later, with remote version 3 and not 1.
    const auto map = vault_conflict_map(app(), VaultItemKind::Snippet);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(id)->remote_version, 3);
    EXPECT_TRUE(vault_conflict_map(app(), VaultItemKind::SshHost).empty());
}

// Six conflicts and one stored host give three rows: the stored host, the remote-only item and the
// one with neither side. The unreadable item is dropped with a log line, and the two of other
// kinds are ignored.
TEST_F(ConflictRowsTest, ConflictedItemsMissingLocallyGetRows) {
    const SshKnownHost stored{"stored.example", 22, "ssh-ed25519", "SHA256:a"};
    const Uuid stored_id = store_known_host(stored);
    const Uuid remote_only = Uuid::new_v7();
    const Uuid neither = Uuid::new_v7();
    const Uuid unreadable = Uuid::new_v7();
    const Uuid other_kind = Uuid::new_v7();
    const SshKnownHost local_content{"local.example", 2222, "ssh-rsa", "SHA256:l"};
    const SshKnownHost remote_content{"remote.example", 22, "ssh-ed25519", "SHA256:r"};
    set_conflicts({
        // An item that exists locally is listed once, as stored, whatever its conflict holds.
        VaultConflict{stored_id, VaultItemKind::SshKnownHost,
                      side(stored_id, VaultItemKind::SshKnownHost, types::to_content_value(local_content)),
                      std::nullopt, 4},
        // Deleted here, changed there: the remote content.
        VaultConflict{remote_only, VaultItemKind::SshKnownHost, std::nullopt,
                      side(remote_only, VaultItemKind::SshKnownHost, types::to_content_value(remote_content)), 5},
        VaultConflict{neither, VaultItemKind::SshKnownHost, std::nullopt, std::nullopt, 6},
        VaultConflict{unreadable, VaultItemKind::SshKnownHost,
                      side(unreadable, VaultItemKind::SshKnownHost, parse(R"({"hostname":5})")), std::nullopt, 7},
        VaultConflict{other_kind, VaultItemKind::Snippet, std::nullopt, std::nullopt, 8},
        VaultConflict{Uuid::new_v7(), VaultItemKind::UserPreferences, std::nullopt, std::nullopt, 9},
    });
    // The capture has to exist before the rows are built, since the parse error is logged during
    // that call.
    LogCapture log("error");
    auto rows = conflict_only_rows<SshKnownHost>(app());

    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (VaultItem<SshKnownHost>{stored_id, stored})) << "local items come first, as stored";
    // The added rows follow in the map's order, which is unspecified.
    std::sort(rows.begin() + 1, rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // With no content on either side the row is made from the kind's placeholder, whose port is 0.
    std::vector<VaultItem<SshKnownHost>> added = {{remote_only, remote_content},
                                                  {neither, SshKnownHost{"Deleted known host", 0, "", ""}}};
    // The expected rows are sorted by id as well, so the comparison doesn't depend on how the
    // generated ids happen to compare.
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(std::vector(rows.begin() + 1, rows.end()), added);
    // The content has a number as hostname, so it can't be read as a known host. The log line
    // names the item's id, and the other rows are still returned.
    EXPECT_TRUE(log.contains(
        fmt::format("ERROR quorvane::screens::app::shared] failed to parse conflicted vault item {}: ", unreadable)))
        << log.text();

    // The same conflicts seen as snippets: none is stored, so the result is the single Snippet
    // conflict, shown by its placeholder.
    const auto snippets = conflict_only_rows<types::Snippet>(app());
    EXPECT_EQ(snippets, (std::vector<VaultItem<types::Snippet>>{{other_kind, types::Snippet{"Deleted snippet", ""}}}));
}

// Every placeholder is content its kind reads back, with the keys in the order the kind writes them.
TEST(ConflictPlaceholders, ReadBackAsTheirKind) {
    // Compares a placeholder with a typed value in two ways: by reading it back, and by the order
    // of its keys. The content type is deduced from the expected value, so one lambda serves the
    // different kinds.
    auto check = [](VaultItemKind kind, const auto& expected) {
        SCOPED_TRACE(types::to_string(kind));
        const auto content = conflict_placeholder_content(kind);
        ASSERT_TRUE(content);
        using Content = std::decay_t<decltype(expected)>;
        auto read = types::deserialize<Content>(*content);
        ASSERT_TRUE(read) << read.error().chain_text();
        EXPECT_EQ(*read, expected);
        std::vector<std::string> keys;
        for (auto member = content->begin(); member != content->end(); ++member) keys.push_back(member.key());
        std::vector<std::string> written;
        const JsonValue expected_value = types::to_content_value(expected);
        for (auto member = expected_value.begin(); member != expected_value.end(); ++member) {
            // Keys the placeholder leaves out are skipped, so it may omit fields that read back as
            // their defaults. Those it does have must appear in the order the type writes them.
            if (content->contains(member.key())) written.push_back(member.key());
        }
        EXPECT_EQ(keys, written);
    };
    check(VaultItemKind::SshHost, types::SshHost{"Deleted host",
                                                 "",
                                                 22,
                                                 std::nullopt,
                                                 std::nullopt,
                                                 types::SshCompanionPromptPolicy::Ask,
                                                 std::nullopt,
                                                 types::SshHostAuth{types::SshHostAuth::Password{"", ""}},
                                                 std::nullopt,
                                                 false,
                                                 {}});
    check(VaultItemKind::SshHostGroup, types::SshHostGroup{"Deleted group", std::nullopt});
    check(VaultItemKind::SshIdentity, types::SshIdentity{"Deleted identity", "", std::nullopt, std::nullopt});
    check(VaultItemKind::SshKey,
          types::SshKey{"Deleted key", types::SshKeyType::Ed25519, "", "", std::nullopt, "", false});
    check(VaultItemKind::SshKnownHost, SshKnownHost{"Deleted known host", 0, "", ""});
    check(VaultItemKind::Snippet, types::Snippet{"Deleted snippet", ""});
    // User preferences have no placeholder, so a caller must handle an empty result.
    EXPECT_FALSE(conflict_placeholder_content(VaultItemKind::UserPreferences));
}

// Redaction matches the exact, case-sensitive key names password, passphrase and private_key at
// any depth, through objects and arrays. The value is replaced whatever its type, so null, 1 and
// an object all become "[redacted]". A plain string that merely equals such a name is kept.
TEST(ConflictRedaction, Table) {
    const struct {
        std::string_view name;
        std::string_view input;
        std::string_view redacted;
    } cases[] = {
        {"a host's nested auth", R"({"name":"h","auth":{"type":"Password","username":"root","password":"hunter2"}})",
         R"({"name":"h","auth":{"type":"Password","username":"root","password":"[redacted]"}})"},
        {"a key's secrets of any type", R"({"private_key":"-----BEGIN","passphrase":null,"public_key":"ssh-ed25519"})",
         R"({"private_key":"[redacted]","passphrase":"[redacted]","public_key":"ssh-ed25519"})"},
        {"an object value is replaced whole", R"({"password":{"password":"x","n":[1]}})",
         R"({"password":"[redacted]"})"},
        {"other keys are kept", R"({"Password":"a","passwords":"b","my_password":"c","passphrase2":"d"})",
         R"({"Password":"a","passwords":"b","my_password":"c","passphrase2":"d"})"},
        {"arrays of objects", R"([{"password":1},{"x":[{"private_key":2}]},"password"])",
         R"([{"password":"[redacted]"},{"x":[{"private_key":"[redacted]"}]},"password"])"},
        {"scalars", R"("password")", R"("password")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Redaction changes the value in place, so each case works on its own parsed copy.
        // Comparing the dumped text also checks that the key order is kept.
        JsonValue value = parse(c.input);
        redact_sensitive_fields(value);
        EXPECT_EQ(value.dump(), c.redacted);
    }
}

TEST(ConflictSnapshot, TextsOfBothSides) {
    EXPECT_EQ(conflict_snapshot_text(std::nullopt), "Deleted");
    EXPECT_EQ(conflict_snapshot_text(parse(R"({"name":"h","port":22,"auth":{"password":"p"},"tags":[1]})")),
              "{\n"
              "  \"name\": \"h\",\n"
              "  \"port\": 22,\n"
              "  \"auth\": {\n"
              "    \"password\": \"[redacted]\"\n"
              "  },\n"
              "  \"tags\": [\n"
              "    1\n"
              "  ]\n"
              "}");
    // The byte 0xff is not valid UTF-8, so this value can't be written as JSON text. The snapshot
    // is then an empty string and not an exception, which is distinct from "Deleted" for an absent
    // side.
    JsonValue not_text = JsonValue::object();
    not_text["name"] = std::string("bad \xff");
    EXPECT_EQ(conflict_snapshot_text(not_text), "");

    const Uuid id = Uuid::new_v7();
    const JsonValue content = parse(R"({"name":"s","text":"t"})");
    // Deleted locally and changed remotely: the local panel shows "Deleted", while the remote one
    // shows the content and puts the conflict's version, 42, in its subtitle.
    const VaultConflict local_deleted{id, VaultItemKind::Snippet, std::nullopt,
                                      side(id, VaultItemKind::Snippet, content), 42};
    EXPECT_EQ(local_conflict_panel(local_deleted).title, "Local version");
    EXPECT_EQ(local_conflict_panel(local_deleted).subtitle, "The pending local change that could not be pushed.");
    EXPECT_EQ(local_conflict_panel(local_deleted).body, "Deleted");
    EXPECT_EQ(remote_conflict_panel(local_deleted).title, "Remote version");
    EXPECT_EQ(remote_conflict_panel(local_deleted).subtitle, "The synced vault snapshot at version 42.");
    // This content has no sensitive keys, so the body equals the plain dump with an indent of two.
    EXPECT_EQ(remote_conflict_panel(local_deleted).body, content.dump(2));

    // Returns the labels in the order offered, and checks on the way that each label carries the
    // matching choice: Keep Local is 0, Keep Remote is 1 and the remaining one is 2. A swapped
    // pair would otherwise run the wrong resolution under a correct label.
    auto choices = [](const VaultConflict& conflict) {
        std::vector<std::string_view> labels;
        for (const auto& offered : offered_resolutions(conflict)) {
            labels.push_back(offered.label);
            EXPECT_EQ(static_cast<int>(offered.choice), offered.label == "Keep Local"    ? 0
                                                        : offered.label == "Keep Remote" ? 1
                                                                                         : 2);
        }
        return labels;
    };
    // With no local content there is nothing to copy, so Duplicate Local is left out. It comes
    // first in the list below, where the local side exists.
    EXPECT_EQ(choices(local_deleted), (std::vector<std::string_view>{"Keep Remote", "Keep Local"}));
    const VaultConflict remote_deleted{id, VaultItemKind::Snippet, side(id, VaultItemKind::Snippet, content),
                                       std::nullopt, 7};
    EXPECT_EQ(remote_conflict_panel(remote_deleted).body, "Deleted");
    EXPECT_EQ(choices(remote_deleted), (std::vector<std::string_view>{"Duplicate Local", "Keep Remote", "Keep Local"}));
}

TEST_F(ConflictRowsTest, AResolutionThatFailsIsOnlyLogged) {
    const struct {
        ConflictChoice choice;
        std::string_view prefix;
    } cases[] = {
        {ConflictChoice::KeepLocal, "failed to keep local conflict: "},
        {ConflictChoice::KeepRemote, "failed to keep remote conflict: "},
        {ConflictChoice::DuplicateLocal, "failed to duplicate local conflict: "},
    };
    // The id is new in each round, so the lookup finds no row and all three choices fail the same
    // way. The call returns normally, and the prefix in the log is what tells which resolution was
    // tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        LogCapture log("error");
        // No conflict is stored for this item: another path already resolved it.
        resolve_conflict(app(), Uuid::new_v7(), c.choice);
        EXPECT_TRUE(
            log.contains(fmt::format("ERROR quorvane::screens::app::shared] {}Query returned no rows", c.prefix)))
            << log.text();
    }
}

}  // namespace
}  // namespace quorvane::screens::app::shared
