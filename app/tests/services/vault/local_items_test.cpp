/*
 * Follows vault items from sealed blob to memory: the payload reader parses the decrypted JSON,
 * decrypt_raw_vault_item opens one blob, and load_local_vault_items does so for each row of the
 * open vault. Tests plant rows with SQL where mutate_vault would refuse the content, then reopen
 * the app so that memory holds only what loading put there. The id lists that the pull uses, the
 * preferences document and the JSON form of an outbox upsert are checked as well.
 */
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

namespace {

using testing::VaultFixture;

// Takes the plaintext as it is, so a test can seal a payload that the regular writer would not
// produce. Vault id and item id are both bound into the result.
std::vector<std::uint8_t> seal(const Vault& open_vault, const Uuid& item_id, std::string_view plaintext) {
    return *quorvane_core::crypto::encrypt_vault_item_bytes(open_vault.key.span(), open_vault.id.to_string(),
                                                            item_id.to_string(), quorvane_core::as_bytes(plaintext));
}

TEST(PayloadTest, ReadsMembersInAnyOrderAndRejectsMissingOrRepeated) {
    // Content comes before kind, and an unknown member is skipped. The repeated name inside the
    // content is accepted with its last value, whereas a repeated kind or content at the top level
    // is an error in the cases below.
    auto payload = read_encrypted_vault_item_payload(
        R"( {"extra":1,"content":{"name":"a","name":"b","text":"t"},"kind":"snippet"} )");
    ASSERT_TRUE(payload) << payload.error().chain_text();
    EXPECT_EQ(payload->kind, VaultItemKind::Snippet);
    EXPECT_EQ(payload->content.dump(), R"({"name":"b","text":"t"})");  // the last value of a repeated key

    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c :
         {Case{R"({"content":{}})", "missing field `kind`"}, Case{R"({"kind":"snippet"})", "missing field `content`"},
          Case{R"({"kind":"snippet","kind":"ssh_key","content":{}})", "duplicate field `kind`"},
          Case{R"({"kind":"snippet","content":{},"content":{}})", "duplicate field `content`"},
          Case{R"({"kind":"host","content":{}})",
               "unknown variant, expected one of `ssh_host`, `ssh_host_group`, `ssh_identity`, "
               "`ssh_key`, `ssh_known_host`, `snippet`, `user_preferences`"}}) {
        auto read = read_encrypted_vault_item_payload(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.error);
    }
    // The text after the value starts inside the outer braces, so the object as a whole is
    // malformed although both members were already read.
    EXPECT_FALSE(read_encrypted_vault_item_payload(R"({"kind":"snippet","content":{}} x)"));
}

class LocalItemsTest : public VaultFixture {};

TEST_F(LocalItemsTest, DecryptRawVaultItemIsBoundToVaultAndItem) {
    const Uuid item = Uuid::new_v7();
    const auto blob = seal(vault(app()), item, R"({"kind":"snippet","content":{"name":"n","text":"t"}})");
    auto opened = decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, item, blob);
    ASSERT_TRUE(opened) << opened.error().chain_text();
    EXPECT_EQ(opened->id, item);
    EXPECT_EQ(opened->kind, VaultItemKind::Snippet);
    EXPECT_EQ(opened->content["text"], "t");

    // Key and blob are right here and only the item id differs; the next check changes only the
    // vault id. Either one alone must stop the blob from opening, so a blob cannot stand in for
    // another item's.
    EXPECT_EQ(decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, Uuid::new_v7(), blob).error().message(),
              "failed to decrypt blob");
    EXPECT_EQ(decrypt_raw_vault_item(vault(app()).key.span(), other_vault_id_, item, blob).error().message(),
              "failed to decrypt blob");
    // Two bytes are too little for an envelope, which is reported as a format error and not as a
    // failed decryption.
    EXPECT_EQ(decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, item, std::vector<std::uint8_t>{1, 2})
                  .error()
                  .message(),
              "Unsupported blob envelope");

    // This blob decrypts correctly, so the error comes from the payload reader behind the
    // decryption and is passed on unchanged.
    const auto not_a_payload = seal(vault(app()), item, R"({"kind":"snippet"})");
    EXPECT_EQ(decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, item, not_a_payload).error().message(),
              "missing field `content`");
}

TEST_F(LocalItemsTest, LoadStopsAtTheFirstBlobThatDoesNotOpen) {
    std::vector<Uuid> ids;
    for (const char* name : {"first", "second", "third"}) {
        // No id is given, so mutate_vault makes one and writes it back into the batch, where it is
        // picked up below.
        std::vector<VaultMutation> batch{
            VaultMutation::upsert(VaultItemKind::Snippet, std::nullopt, to_content_value(Snippet{name, "x"}))};
        ASSERT_TRUE(mutate_vault(app(), batch));
        ids.push_back(*std::get<VaultMutation::Upsert>(batch[0].change).id);
    }
    // Another vault's rows are not this vault's items.
    const auto foreign = seal(Vault{"other", other_vault_id_, testing::test_vault_key(1)}, ids[0], "{}");
    ASSERT_TRUE(
        exec("INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, ?3, 't', 't')",
             ids[0], other_vault_id_, foreign));
    // One changed byte in the second item's tag: the last byte is random, so it becomes whichever of 0 and 1 it
    // is not (writing a fixed byte left the tag whole once in 256 runs).
    ASSERT_TRUE(
        exec("UPDATE vault_items SET blob = substr(blob, 1, length(blob) - 1) || "
             "CASE WHEN substr(blob, -1) = x'00' THEN x'01' ELSE x'00' END WHERE id = ?1 AND vault_id = ?2",
             ids[1], vault_id_));

    // Reopening drops the three snippets that the mutations left in memory, so whatever is listed
    // afterwards was loaded from the table.
    open_app();
    auto loaded = load_local_vault_items(app());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "failed to decrypt blob");
    // The items read before the failure stay listed: "first" is there, "second" broke the load and
    // "third" was never reached.
    ASSERT_EQ(items().snippets.size(), 1u);
    EXPECT_EQ(items().snippets[0].id, ids[0]);
}

// An item whose content has a value of the wrong type is refused wherever it is read (a local change, or a stored
// blob loaded at unlock), and the logged reason names the field and the expected type but never the value.
TEST_F(LocalItemsTest, ReaderErrorsLogTheFieldButNeverTheValue) {
    // The capture has to exist before the first refusal, or that log line would be missed.
    quorvane_testing::LogCapture log("error");
    JsonValue identity = to_content_value(SshIdentity{"work", "ann", std::nullopt, std::nullopt});
    // A number in place of the string makes the content unreadable, and its digits are easy to
    // look for in the log afterwards.
    identity["password"] = 123456;
    const std::string reason = "field `password`: invalid type: integer, expected a string";

    // The id is chosen here and not by mutate_vault, because the log line is matched against it
    // below.
    const Uuid changed = Uuid::new_v7();
    std::vector<VaultMutation> batch{VaultMutation::upsert(VaultItemKind::SshIdentity, changed, identity)};
    auto refused = mutate_vault(app(), batch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), reason);

    const Uuid stored = Uuid::new_v7();
    // The payload is built by hand and inserted with SQL, since mutate_vault refuses this content
    // and could not store it.
    JsonValue payload = JsonValue::object();
    payload["kind"] = "ssh_identity";
    payload["content"] = identity;
    ASSERT_TRUE(
        exec("INSERT INTO vault_items (id, vault_id, blob, created_at, updated_at) VALUES (?1, ?2, ?3, 't', 't')",
             stored, vault_id_, seal(vault(app()), stored, payload.dump())));
    open_app();
    auto loaded = load_local_vault_items(app());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), reason);

    // Flush before reading the captured text, so that lines still waiting to be written are
    // included.
    quorvane_core::log::flush();
    const std::string text = log.text();
    // Both paths, the refused change and the failed load, must log the same reason, each with its
    // own item id.
    for (const Uuid& id : {changed, stored}) {
        EXPECT_NE(text.find(fmt::format(
                      "failed to deserialize quorvane::services::vault::types::SshIdentity (id={}): {}", id, reason)),
                  std::string::npos)
            << text;
    }
    // The value must appear nowhere in the captured text, not just be absent from the two expected
    // lines.
    EXPECT_EQ(text.find("123456"), std::string::npos) << text;
}

TEST_F(LocalItemsTest, IdListsOfThePull) {
    const Uuid queued = Uuid::new_v7();
    const Uuid conflicted = Uuid::new_v7();
    const Uuid both = Uuid::new_v7();
    // Neither item exists, yet a removal is queued for each, which is enough to give them outbox
    // rows.
    std::vector<VaultMutation> batch{VaultMutation::remove(VaultItemKind::Snippet, queued),
                                     VaultMutation::remove(VaultItemKind::Snippet, both)};
    ASSERT_TRUE(mutate_vault(app(), batch));
    for (const Uuid& id : {conflicted, both}) {
        ASSERT_TRUE(
            exec("INSERT INTO sync_conflicts (item_id, vault_id, detected_at) VALUES (?1, ?2, 't')", id, vault_id_));
    }
    // The id is queued in this vault but in conflict only in the other one, so it must not show up
    // among this vault's conflicts.
    ASSERT_TRUE(exec("INSERT INTO sync_conflicts (item_id, vault_id, detected_at) VALUES (?1, ?2, 't')", queued,
                     other_vault_id_));
    auto connection = db::db_conn(app());
    auto conflicts = load_conflict_item_ids(*connection, vault_id_);
    ASSERT_TRUE(conflicts);
    // Both sides are sorted because the order of the ids is not part of what is tested.
    std::sort(conflicts->begin(), conflicts->end());
    std::vector<Uuid> expected_conflicts{conflicted, both};
    std::sort(expected_conflicts.begin(), expected_conflicts.end());
    EXPECT_EQ(*conflicts, expected_conflicts);
    auto pending = load_pending_item_ids(*connection, vault_id_);
    ASSERT_TRUE(pending);
    std::sort(pending->begin(), pending->end());
    // Pending is the union of queued and conflicting items. The id that is in both tables is
    // expected once, so three ids come from four rows.
    std::vector<Uuid> expected_pending{queued, conflicted, both};
    std::sort(expected_pending.begin(), expected_pending.end());
    EXPECT_EQ(*pending, expected_pending);
}

TEST_F(LocalItemsTest, RefreshAppSettingsReadsThePreferencesItem) {
    std::vector<AppSettingsDocument> applied;
    app().set_global<AppSettingsApplier>(AppSettingsApplier{[&](ui::App&, const AppSettingsDocument& document) {
        applied.push_back(document);
        return Result<void>();
    }});
    auto defaults = refresh_app_settings(app());
    ASSERT_TRUE(defaults);
    // Without a stored preferences item the refresh still succeeds and gives a document without
    // content, which is not an error.
    EXPECT_FALSE(defaults->content);

    std::vector<VaultMutation> batch{
        VaultMutation::upsert(VaultItemKind::UserPreferences, types::user_preferences_item_id(), JsonValue{{"a", 1}})};
    ASSERT_TRUE(mutate_vault(app(), batch));
    auto stored = refresh_app_settings(app());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->content, (JsonValue{{"a", 1}}));
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].content, stored->content);

    // One zero byte is no envelope, so reading fails before the applier is reached and the
    // settings last applied stay in force.
    ASSERT_TRUE(exec("UPDATE vault_items SET blob = x'00'"));
    auto broken = refresh_app_settings(app());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "Unsupported blob envelope");
    EXPECT_EQ(applied.size(), 2u);
}

}  // namespace
}  // namespace quorvane::services::vault

namespace quorvane::services::vault {
namespace {

TEST(UpsertPayloadTest, IsTheBlobAsAnArrayOfNumbers) {
    EXPECT_EQ(*write_upsert_payload(std::vector<std::uint8_t>{}), R"({"blob":[]})");
    // The values sit on both sides of each change in length, 9 to 10 and 99 to 100, plus the two
    // ends of the byte range.
    EXPECT_EQ(*write_upsert_payload(std::vector<std::uint8_t>{0, 9, 10, 99, 100, 255}),
              R"({"blob":[0,9,10,99,100,255]})");
    std::vector<std::uint8_t> every(256);
    for (int i = 0; i < 256; ++i) every[i] = static_cast<std::uint8_t>(i);
    const std::string text = *write_upsert_payload(every);
    // The text must match the general JSON writer's output byte for byte over all 256 values, and
    // reading it back must return the same blob.
    EXPECT_EQ(text, *quorvane_core::json::write(UpsertPayload{every}));
    EXPECT_EQ(read_upsert_payload(quorvane_core::as_bytes(text))->blob, every);
}

}  // namespace
}  // namespace quorvane::services::vault
