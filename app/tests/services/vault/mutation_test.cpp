#include <fstream>

#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"
#include "vault_fixture.hpp"

namespace quorvane::services::vault {

namespace db = quorvane::shared::db;

namespace {

using testing::VaultFixture;
using types::HostGroupColor;
using types::SshCompanionPromptPolicy;
using types::SshHostAuth;
using types::SshKeyType;

SshHost host_named(std::string name, SshHostAuth auth = SshHostAuth{SshHostAuth::Password{"root", "hunter2"}}) {
    return SshHost{std::move(name),
                   "10.0.0.1",
                   22,
                   std::nullopt,
                   std::nullopt,
                   SshCompanionPromptPolicy::Ask,
                   std::nullopt,
                   std::move(auth),
                   std::nullopt,
                   false,
                   {}};
}

struct OutboxRow {
    Uuid op_id;
    std::int64_t base_version;
    std::string kind;
    std::optional<std::vector<std::uint8_t>> payload;
    std::string created_at;
};

class MutateVaultTest : public VaultFixture {
protected:
    Uuid upsert(VaultItemKind kind, JsonValue content, std::optional<Uuid> id = std::nullopt) {
        std::vector<VaultMutation> batch{VaultMutation::upsert(kind, id, std::move(content))};
        auto done = mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<VaultMutation::Upsert>(batch[0].change).id;
    }

    Result<void> remove(VaultItemKind kind, const Uuid& id) {
        std::vector<VaultMutation> batch{VaultMutation::remove(kind, id)};
        return mutate_vault(app(), batch);
    }

    std::optional<OutboxRow> outbox(const Uuid& item_id) {
        auto statement = db::db_conn(app())->query(
            "SELECT op_id, base_version, kind, payload, created_at FROM sync_outbox WHERE vault_id = ?1 AND item_id = "
            "?2",
            vault_id_, item_id);
        if (!*statement->step()) return std::nullopt;
        return OutboxRow{*statement->column_uuid(0), *statement->column_int64(1), *statement->column_text(2),
                         *statement->column_optional_blob(3), *statement->column_text(4)};
    }

    std::vector<std::uint8_t> blob_of(const Uuid& item_id) {
        return *db::db_conn(app())->query_row(
            "SELECT blob FROM vault_items WHERE vault_id = ?1 AND id = ?2",
            [](const db::Statement& row) { return row.column_blob(0); }, vault_id_, item_id);
    }

    std::string row_summary(const Uuid& item_id) {
        auto summary = db::db_conn(app())->query_row(
            "SELECT is_deleted, server_version, created_at, updated_at FROM vault_items WHERE vault_id = ?1 AND id = "
            "?2",
            [](const db::Statement& row) -> Result<std::string> {
                return fmt::format("deleted={} version={} created={} updated={}", *row.column_int64(0),
                                   *row.column_int64(1), *row.column_text(2), *row.column_text(3));
            },
            vault_id_, item_id);
        return summary ? *summary : summary.error().message();
    }
};

TEST_F(MutateVaultTest, NewItemGetsAVersion7IdInMemoryRowAndOutbox) {
    const JsonValue content = to_content_value(host_named("Web"));
    const Uuid id = upsert(VaultItemKind::SshHost, content);
    EXPECT_EQ(id.version(), 7);
    ASSERT_EQ(items().ssh_hosts.size(), 1u);
    EXPECT_EQ(items().ssh_hosts[0].id, id);
    EXPECT_EQ(items().ssh_hosts[0].content, host_named("Web"));
    EXPECT_EQ(flushes_, 1);

    const std::vector<std::uint8_t> blob = blob_of(id);
    auto plaintext = quorvane_core::crypto::decrypt_aad(
        vault(app()).key.span(), "quorvane:vault-item:v2:" + vault_id_.to_string() + ":" + id.to_string(), blob);
    ASSERT_TRUE(plaintext);
    EXPECT_EQ(std::string(plaintext->begin(), plaintext->end()),
              R"({"kind":"ssh_host","content":)" + content.dump() + "}");

    auto queued = outbox(id);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->kind, "upsert");
    EXPECT_EQ(queued->base_version, -1);
    EXPECT_EQ(queued->op_id.version(), 7);
    ASSERT_TRUE(queued->payload);
    auto payload = read_upsert_payload(*queued->payload);
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->blob, blob);
    EXPECT_TRUE(std::string(queued->payload->begin(), queued->payload->end()).starts_with("{\"blob\":[81,86,66,49,"));

    const std::string summary = row_summary(id);
    EXPECT_TRUE(summary.starts_with("deleted=0 version=-1 created=")) << summary;
    // Created and updated carry the batch's one timestamp, which is also the outbox row's.
    EXPECT_NE(summary.find("updated=" + queued->created_at), std::string::npos) << summary;
    EXPECT_NE(summary.find("created=" + queued->created_at), std::string::npos) << summary;
    EXPECT_TRUE(quorvane_core::UtcDateTime::parse_database_text(queued->created_at));
    EXPECT_TRUE(queued->created_at.ends_with("+00:00"));
}

TEST_F(MutateVaultTest, EveryKindSurvivesReopenAndLoad) {
    const Uuid key_id = Uuid::new_v7();
    const Uuid group_id = Uuid::new_v7();
    SshHost host = host_named("db", SshHostAuth{SshHostAuth::Key{key_id, "deploy"}});
    host.group_id = group_id;
    host.os = "Debian";
    upsert(VaultItemKind::SshHost, to_content_value(host));
    upsert(VaultItemKind::SshHostGroup, to_content_value(SshHostGroup{"prod", HostGroupColor::Red}), group_id);
    upsert(VaultItemKind::SshIdentity, to_content_value(SshIdentity{"ops", "ops", "pw", key_id}));
    upsert(VaultItemKind::SshKey,
           to_content_value(SshKey{"k", SshKeyType::Ed25519, "-----BEGIN OPENSSH PRIVATE KEY-----", "ssh-ed25519 A",
                                   std::nullopt, "SHA256:abc", false}),
           key_id);
    upsert(VaultItemKind::SshKnownHost, to_content_value(SshKnownHost{"db", 22, "ssh-ed25519", "SHA256:def"}));
    upsert(VaultItemKind::Snippet, to_content_value(Snippet{"uptime", "uptime\n"}));
    upsert(VaultItemKind::UserPreferences, JsonValue{{"theme", "dark"}}, types::user_preferences_item_id());
    const VaultItems before = items();
    ASSERT_EQ(before.size(), 6u);

    open_app();
    EXPECT_EQ(items().size(), 0u);
    auto loaded = load_local_vault_items(app());
    ASSERT_TRUE(loaded) << loaded.error().chain_text();
    EXPECT_EQ(items(), before);
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 7);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 7);
}

TEST_F(MutateVaultTest, EmptyBatchCommitsAndStillStartsAPass) {
    std::vector<VaultMutation> batch;
    ASSERT_TRUE(mutate_vault(app(), batch));
    EXPECT_EQ(flushes_, 1);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(MutateVaultTest, DeletingAnItemWithoutRowStillQueuesADelete) {
    const Uuid id = Uuid::new_v7();
    ASSERT_TRUE(remove(VaultItemKind::Snippet, id));
    auto queued = outbox(id);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->kind, "delete");
    EXPECT_EQ(queued->base_version, -1);
    EXPECT_FALSE(queued->payload);
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 0);
}

TEST_F(MutateVaultTest, DeleteLeavesATombstoneAndALaterUpsertRevivesIt) {
    const Uuid id = upsert(VaultItemKind::Snippet, to_content_value(Snippet{"a", "1"}));
    ASSERT_TRUE(exec("UPDATE vault_items SET server_version = 5, created_at = '2020-01-01 00:00:00+00:00'"));
    ASSERT_TRUE(remove(VaultItemKind::Snippet, id));
    EXPECT_TRUE(items().snippets.empty());
    EXPECT_TRUE(row_summary(id).starts_with("deleted=1 version=5 created=2020-01-01 00:00:00+00:00"));
    EXPECT_EQ(outbox(id)->kind, "delete");
    EXPECT_EQ(outbox(id)->base_version, 5);

    open_app();
    ASSERT_TRUE(load_local_vault_items(app()));
    EXPECT_TRUE(items().snippets.empty());  // tombstones are not loaded

    upsert(VaultItemKind::Snippet, to_content_value(Snippet{"a", "2"}), id);
    EXPECT_TRUE(row_summary(id).starts_with("deleted=0 version=5 created=2020-01-01 00:00:00+00:00"));
    EXPECT_EQ(outbox(id)->kind, "upsert");
    EXPECT_EQ(outbox(id)->base_version, 5);
    ASSERT_EQ(items().snippets.size(), 1u);
    EXPECT_EQ(items().snippets[0].content.text, "2");
}

TEST_F(MutateVaultTest, TwoChangesOfOneItemLeaveOneOutboxRowWithTheLater) {
    const Uuid id = Uuid::new_v7();
    std::vector<VaultMutation> batch{
        VaultMutation::upsert(VaultItemKind::Snippet, id, to_content_value(Snippet{"a", "first"})),
        VaultMutation::upsert(VaultItemKind::Snippet, id, to_content_value(Snippet{"a", "second"}))};
    ASSERT_TRUE(mutate_vault(app(), batch));
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 1);
    auto payload = read_upsert_payload(*outbox(id)->payload);
    auto opened = decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, id, payload->blob);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->content["text"], "second");
    EXPECT_EQ(items().snippets.at(0).content.text, "second");
    EXPECT_EQ(flushes_, 1);
}

TEST_F(MutateVaultTest, RewritingAnItemGivesTheOutboxRowANewOpId) {
    const Uuid id = upsert(VaultItemKind::Snippet, to_content_value(Snippet{"a", "1"}));
    const Uuid first = outbox(id)->op_id;
    upsert(VaultItemKind::Snippet, to_content_value(Snippet{"a", "2"}), id);
    EXPECT_NE(outbox(id)->op_id, first);
}

TEST_F(MutateVaultTest, DeletingAKeyRewritesHostsAndIdentitiesInOneCommit) {
    const Uuid key_id = upsert(VaultItemKind::SshKey,
                               to_content_value(SshKey{"k", SshKeyType::Rsa2048, "PRIV", "", std::nullopt, "", false}));
    const Uuid other_key = Uuid::new_v7();
    const Uuid host_id = upsert(VaultItemKind::SshHost,
                                to_content_value(host_named("web", SshHostAuth{SshHostAuth::Key{key_id, "deploy"}})));
    const Uuid untouched = upsert(VaultItemKind::SshHost,
                                  to_content_value(host_named("db", SshHostAuth{SshHostAuth::Key{other_key, "x"}})));
    const Uuid identity_id =
        upsert(VaultItemKind::SshIdentity, to_content_value(SshIdentity{"ops", "opsuser", "pw", key_id}));
    ASSERT_TRUE(exec("DELETE FROM sync_outbox"));
    flushes_ = 0;

    ASSERT_TRUE(remove(VaultItemKind::SshKey, key_id));
    EXPECT_EQ(flushes_, 1);
    EXPECT_TRUE(items().ssh_keys.empty());
    EXPECT_EQ(find_item<SshHost>(items(), host_id)->content.auth, (SshHostAuth{SshHostAuth::Password{"deploy", ""}}));
    EXPECT_EQ(find_item<SshHost>(items(), untouched)->content.auth, (SshHostAuth{SshHostAuth::Key{other_key, "x"}}));
    // The profile's password field held the key's passphrase: it goes with the key.
    EXPECT_EQ(find_item<SshIdentity>(items(), identity_id)->content,
              (SshIdentity{"ops", "opsuser", std::nullopt, std::nullopt}));
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 3);
    EXPECT_EQ(outbox(host_id)->kind, "upsert");
    EXPECT_EQ(outbox(identity_id)->kind, "upsert");
    EXPECT_EQ(outbox(key_id)->kind, "delete");

    // The rewritten rows are what a reload sees.
    open_app();
    ASSERT_TRUE(load_local_vault_items(app()));
    EXPECT_EQ(find_item<SshHost>(items(), host_id)->content.auth, (SshHostAuth{SshHostAuth::Password{"deploy", ""}}));
    EXPECT_FALSE(find_item<SshIdentity>(items(), identity_id)->content.key_id);
    EXPECT_FALSE(find_item<SshIdentity>(items(), identity_id)->content.password);
}

SshHost host_via(std::string name, std::optional<Uuid> jump_host) {
    SshHost host = host_named(std::move(name));
    host.jump_host_id = jump_host;
    return host;
}

TEST_F(MutateVaultTest, JumpHostLoopsAreRefusedAndNothingIsWritten) {
    const Uuid bastion = upsert(VaultItemKind::SshHost, to_content_value(host_via("bastion", std::nullopt)));
    const Uuid inner = upsert(VaultItemKind::SshHost, to_content_value(host_via("inner", bastion)));
    const Uuid db = upsert(VaultItemKind::SshHost, to_content_value(host_via("db", inner)));
    ASSERT_TRUE(exec("DELETE FROM sync_outbox"));

    // Closing the chain db -> inner -> bastion -> db.
    std::vector<VaultMutation> closing{
        VaultMutation::upsert(VaultItemKind::SshHost, bastion, to_content_value(host_via("bastion", db)))};
    auto refused = mutate_vault(app(), closing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Jump hosts form a loop: bastion -> db -> inner -> bastion");
    EXPECT_EQ(find_item<SshHost>(items(), bastion)->content.jump_host_id, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);

    // A host naming itself; and a loop made of two new hosts in one batch.
    std::vector<VaultMutation> itself{
        VaultMutation::upsert(VaultItemKind::SshHost, db, to_content_value(host_via("db", db)))};
    EXPECT_EQ(mutate_vault(app(), itself).error().message(), "Jump hosts form a loop: db -> db");
    const Uuid a = Uuid::new_v7();
    const Uuid b = Uuid::new_v7();
    std::vector<VaultMutation> pair{
        VaultMutation::upsert(VaultItemKind::SshHost, a, to_content_value(host_via("a", b))),
        VaultMutation::upsert(VaultItemKind::SshHost, b, to_content_value(host_via("b", a)))};
    EXPECT_EQ(mutate_vault(app(), pair).error().message(), "Jump hosts form a loop: a -> b -> a");
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);

    // Breaking a link and closing another in one batch is no loop; a jump host not in the vault is saved (the
    // session reports it).
    std::vector<VaultMutation> rewired{
        VaultMutation::upsert(VaultItemKind::SshHost, inner, to_content_value(host_via("inner", std::nullopt))),
        VaultMutation::upsert(VaultItemKind::SshHost, bastion, to_content_value(host_via("bastion", db))),
        VaultMutation::upsert(VaultItemKind::SshHost, a, to_content_value(host_via("a", Uuid::new_v7())))};
    ASSERT_TRUE(mutate_vault(app(), rewired));
    EXPECT_EQ(find_item<SshHost>(items(), bastion)->content.jump_host_id, db);
}

TEST_F(MutateVaultTest, DeletingAJumpHostLeavesItsHostsDirect) {
    const Uuid bastion = upsert(VaultItemKind::SshHost, to_content_value(host_via("bastion", std::nullopt)));
    const Uuid web = upsert(VaultItemKind::SshHost, to_content_value(host_via("web", bastion)));
    const Uuid other = Uuid::new_v7();
    const Uuid db = upsert(VaultItemKind::SshHost, to_content_value(host_via("db", other)));
    ASSERT_TRUE(exec("DELETE FROM sync_outbox"));

    ASSERT_TRUE(remove(VaultItemKind::SshHost, bastion));
    EXPECT_EQ(find_item<SshHost>(items(), web)->content, host_via("web", std::nullopt));
    EXPECT_EQ(find_item<SshHost>(items(), db)->content.jump_host_id, other);
    EXPECT_EQ(outbox(web)->kind, "upsert");
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 2);
}

struct IdentityCascadeCase {
    const char* name;
    std::optional<SshIdentity> identity;  // none: the identity is not in the store
    SshHostAuth expected;
};

void PrintTo(const IdentityCascadeCase& c, std::ostream* out) { *out << c.name; }

class IdentityCascadeTest : public MutateVaultTest, public ::testing::WithParamInterface<IdentityCascadeCase> {};

const Uuid kCascadeKey = Uuid::parse("0191a3b4-0000-7000-8000-0000000000cc").value();

TEST_P(IdentityCascadeTest, HostsOfADeletedIdentityKeepALogin) {
    const Uuid identity_id = Uuid::new_v7();
    if (GetParam().identity) {
        upsert(VaultItemKind::SshIdentity, to_content_value(*GetParam().identity), identity_id);
    }
    const Uuid host_id = upsert(VaultItemKind::SshHost,
                                to_content_value(host_named("web", SshHostAuth{SshHostAuth::Identity{identity_id}})));
    ASSERT_TRUE(remove(VaultItemKind::SshIdentity, identity_id));
    EXPECT_EQ(find_item<SshHost>(items(), host_id)->content.auth, GetParam().expected);
    EXPECT_TRUE(items().ssh_identities.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Identities, IdentityCascadeTest,
    ::testing::Values(IdentityCascadeCase{"WithKey", SshIdentity{"i", "alice", "pw", kCascadeKey},
                                          SshHostAuth{SshHostAuth::Key{kCascadeKey, "alice"}}},
                      IdentityCascadeCase{"WithPassword", SshIdentity{"i", "alice", "pw", std::nullopt},
                                          SshHostAuth{SshHostAuth::Password{"alice", "pw"}}},
                      IdentityCascadeCase{"WithEmptyPassword", SshIdentity{"i", "alice", "", std::nullopt},
                                          SshHostAuth{SshHostAuth::Password{"alice", ""}}},
                      IdentityCascadeCase{"WithNeither", SshIdentity{"i", "alice", std::nullopt, std::nullopt},
                                          SshHostAuth{SshHostAuth::Password{"", ""}}},
                      IdentityCascadeCase{"NotInStore", std::nullopt, SshHostAuth{SshHostAuth::Password{"", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MutateVaultTest, PreferencesAreSealedAndQueuedButNotHeldInMemory) {
    const Uuid id =
        upsert(VaultItemKind::UserPreferences, JsonValue{{"fontSize", 14}}, types::user_preferences_item_id());
    EXPECT_EQ(items().size(), 0u);
    EXPECT_EQ(outbox(id)->kind, "upsert");
    auto opened = decrypt_raw_vault_item(vault(app()).key.span(), vault_id_, id, blob_of(id));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, VaultItemKind::UserPreferences);
    EXPECT_EQ(opened->content, (JsonValue{{"fontSize", 14}}));
}

// The outbox write of the second item fails (a trigger raises): the whole batch, the first item's row and outbox
// row included, is rolled back, memory is untouched and no pass starts.
TEST_F(MutateVaultTest, FailingStatementRollsBackTheBatchAndLeavesMemoryUnchanged) {
    const Uuid existing = upsert(VaultItemKind::Snippet, to_content_value(Snippet{"keep", "1"}));
    const Uuid failing = Uuid::new_v7();
    ASSERT_TRUE(
        exec(fmt::format("CREATE TRIGGER fail_outbox BEFORE INSERT ON sync_outbox WHEN NEW.item_id = x'{}' "
                         "BEGIN SELECT RAISE(ABORT, 'outbox write refused'); END",
                         quorvane_core::hex_encode(failing.span()))));
    const VaultItems before = items();
    const std::int64_t rows_before = count("SELECT count(*) FROM vault_items");
    const std::int64_t outbox_before = count("SELECT count(*) FROM sync_outbox");
    flushes_ = 0;

    std::vector<VaultMutation> batch{
        VaultMutation::upsert(VaultItemKind::Snippet, std::nullopt, to_content_value(Snippet{"new", "x"})),
        VaultMutation::remove(VaultItemKind::Snippet, existing),
        VaultMutation::upsert(VaultItemKind::Snippet, failing, to_content_value(Snippet{"fails", "y"}))};
    auto result = mutate_vault(app(), batch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "outbox write refused");
    EXPECT_EQ(items(), before);
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), rows_before);
    EXPECT_EQ(count("SELECT count(*) FROM vault_items WHERE is_deleted = 1"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), outbox_before);
    EXPECT_FALSE(db::db_conn(app())->in_transaction());
    EXPECT_EQ(flushes_, 0);

    // The item row written just before the refused outbox row is gone too: no blob without its queued operation.
    EXPECT_EQ(count(fmt::format("SELECT count(*) FROM vault_items WHERE id = x'{}'",
                                quorvane_core::hex_encode(failing.span()))),
              0);
}

TEST_F(MutateVaultTest, UnreadableContentWritesNothingAndNeverLogsTheContent) {
    auto log_file = *temp_ / "test.log";
    ASSERT_TRUE(quorvane_core::log::configure({"error", log_file, false}));
    upsert(VaultItemKind::Snippet, to_content_value(Snippet{"keep", "1"}));
    const VaultItems before = items();
    flushes_ = 0;

    const Uuid bad_id = Uuid::new_v7();
    JsonValue bad = to_content_value(host_named("secret-host"));
    bad.erase("hostname");
    std::vector<VaultMutation> batch{
        VaultMutation::upsert(VaultItemKind::Snippet, std::nullopt, to_content_value(Snippet{"first", "x"})),
        VaultMutation::upsert(VaultItemKind::SshHost, bad_id, bad)};
    auto result = mutate_vault(app(), batch);
    quorvane_core::log::flush();
    ASSERT_TRUE(quorvane_core::log::configure({"error", std::nullopt, true}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "missing field `hostname`");
    EXPECT_EQ(items(), before);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 1);
    EXPECT_EQ(flushes_, 0);

    const std::string log = quorvane_testing::read_file(log_file);
    EXPECT_NE(log.find(fmt::format("ERROR quorvane::services::vault::types] failed to deserialize "
                                   "quorvane::services::vault::types::SshHost (id={}): missing field `hostname`",
                                   bad_id)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-host"), std::string::npos) << log;
}

TEST_F(MutateVaultTest, TextThatJsonCannotCarryIsRefusedBeforeAnythingIsWritten) {
    std::vector<VaultMutation> batch{
        VaultMutation::upsert(VaultItemKind::Snippet, std::nullopt, to_content_value(Snippet{"ok", "x"})),
        VaultMutation::upsert(VaultItemKind::Snippet, std::nullopt, to_content_value(Snippet{"bad \xff", "x"}))};
    auto result = mutate_vault(app(), batch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "invalid UTF-8 byte at index 4: 0xFF");
    EXPECT_TRUE(items().snippets.empty());
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 0);
    EXPECT_EQ(flushes_, 0);
}

TEST_F(MutateVaultTest, WithoutAnOpenVaultNothingHappens) {
    app().remove_global<Vault>();
    std::vector<VaultMutation> batch{VaultMutation::remove(VaultItemKind::Snippet, Uuid::new_v7())};
    auto result = mutate_vault(app(), batch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "no vault is open");
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 0);
}

}  // namespace
}  // namespace quorvane::services::vault
