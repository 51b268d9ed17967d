/*
 * Checks the known hosts page below its drawing: how stored hosts and sync conflicts become rows,
 * how an import is saved, and how its texts are worded. The tests store hosts through the vault,
 * ask known_host_rows for the result and compare titles of the form host:port. The import tests
 * look at the items in memory and at the database tables too, as a save has to show in both and a
 * failed one in neither. Creation order matters wherever rows are sorted by age.
 */
#include <gtest/gtest.h>

#include "quorvane/screens/app/known_hosts/import_dialog.hpp"
#include "quorvane/screens/app/known_hosts/view.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::known_hosts {
namespace {

namespace vault = services::vault;
namespace types = services::vault::types;
using types::SshKnownHost;
using types::Uuid;
using types::VaultItemKind;

class KnownHostsPageTest : public vault::testing::VaultFixture {
protected:
    Uuid store(const SshKnownHost& host) {
        // The host goes in without an id; mutate_vault leaves the new one in the batch, from where
        // it is returned.
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(VaultItemKind::SshKnownHost, std::nullopt, types::to_content_value(host))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }

    std::vector<std::string> titles(std::string_view query, SortMode mode) {
        std::vector<std::string> out;
        for (const auto& row : known_host_rows(app(), query, mode)) out.push_back(row.title);
        return out;
    }
};

TEST_F(KnownHostsPageTest, RowsAreSearchedByHostNameAndSorted) {
    store({"alpha.example", 22, "ssh-ed25519", "SHA256:first"});
    store({"Zulu.example", 2222, "ssh-rsa", "SHA256:second"});
    store({"alpha.example", 2200, "ecdsa-sha2-nistp256", "SHA256:third"});
    store({"b\u00c4r.example", 22, "ssh-ed25519", "SHA256:fourth"});

    const struct {
        std::string_view query;
        SortMode mode;
        std::vector<std::string> titles;
    } cases[] = {
        {"",
         SortMode::AlphabeticalAsc,
         {"Zulu.example:2222", "alpha.example:22", "alpha.example:2200", "b\u00c4r.example:22"}},
        {"",
         SortMode::AlphabeticalDesc,
         {"b\u00c4r.example:22", "alpha.example:22", "alpha.example:2200", "Zulu.example:2222"}},
        {"",
         SortMode::NewToOld,
         {"b\u00c4r.example:22", "alpha.example:2200", "Zulu.example:2222", "alpha.example:22"}},
        {"ALPHA", SortMode::AlphabeticalAsc, {"alpha.example:22", "alpha.example:2200"}},
        {"zulu", SortMode::AlphabeticalAsc, {"Zulu.example:2222"}},
        {"B\u00c4R", SortMode::AlphabeticalAsc, {"b\u00c4r.example:22"}},
        {"b\u00e4r", SortMode::AlphabeticalAsc, {"b\u00c4r.example:22"}},
        {" alpha", SortMode::AlphabeticalAsc, {}},
        {"2222", SortMode::AlphabeticalAsc, {}},
        {"ssh-rsa", SortMode::AlphabeticalAsc, {}},
        {"sha256", SortMode::AlphabeticalAsc, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(titles(c.query, c.mode), c.titles);
    }
    const auto rows = known_host_rows(app(), "zulu", kInitialSortMode);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].hostname, "Zulu.example");
    EXPECT_EQ(rows[0].port, 2222);
    EXPECT_EQ(rows[0].subtitle, "ssh-rsa \u2014 SHA256:second");
    EXPECT_FALSE(rows[0].conflict);
}

TEST_F(KnownHostsPageTest, ConflictedHostsCarryTheirConflict) {
    const Uuid stored = store({"stored.example", 22, "ssh-ed25519", "SHA256:s"});
    const Uuid gone = Uuid::new_v7();
    // One conflict belongs to a stored host and the other to an id that no item has. Both must
    // give a row, or the second conflict would have no place on the page.
    app().set_global(vault::VaultConflicts{{
        vault::VaultConflict{stored, VaultItemKind::SshKnownHost, std::nullopt, std::nullopt, 3},
        vault::VaultConflict{gone, VaultItemKind::SshKnownHost, std::nullopt, std::nullopt, 4},
    }});
    const auto rows = known_host_rows(app(), "", SortMode::OldToNew);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, stored);
    ASSERT_TRUE(rows[0].conflict);
    EXPECT_EQ(rows[0].conflict->remote_version, 3);
    EXPECT_EQ(rows[1].id, gone);
    EXPECT_EQ(rows[1].title, "Deleted known host:0");
    ASSERT_TRUE(rows[1].conflict);
    EXPECT_EQ(rows[1].conflict->remote_version, 4);
}

TEST_F(KnownHostsPageTest, ImportSavesEveryEntryAsANewItem) {
    const SshKnownHost entry{"127.0.0.1", 2222, "ssh-ed25519", "SHA256:x"};
    store(entry);
    // Storing the first entry may have queued a change of its own; emptying the outbox lets the
    // count at the end speak for the import alone.
    ASSERT_TRUE(exec("DELETE FROM sync_outbox"));
    // Equal entries, and one the vault already holds, are all saved: the review list is not compared again.
    const std::vector<SshKnownHost> entries = {entry, entry, {"other", 22, "ssh-rsa", "SHA256:y"}};
    ASSERT_TRUE(import_known_hosts(app(), entries));

    const auto& hosts = items().ssh_known_hosts;
    ASSERT_EQ(hosts.size(), 4u);
    // Index 0 is the host stored before the import, so the imported entries start at 1 and keep
    // the order of the list.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(hosts[i + 1].content, entries[i]);
    // These two have equal content but are separate items, each with its own id.
    EXPECT_NE(hosts[1].id, hosts[2].id);
    EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE kind = 'upsert'"), 3);
}

TEST_F(KnownHostsPageTest, AFailedImportIsLoggedReturnedAndSavesNothing) {
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_items BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    quorvane_testing::LogCapture log("error");
    // Two entries are given so that the checks cover the whole batch: neither may remain, in
    // memory or in the table.
    auto saved =
        import_known_hosts(app(), {{"a", 22, "ssh-ed25519", "SHA256:a"}, {"b", 22, "ssh-ed25519", "SHA256:b"}});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(items().ssh_known_hosts.empty());
    EXPECT_EQ(count("SELECT count(*) FROM vault_items"), 0);
    // The module name in the log line is part of the check, so moving the import code to another
    // module changes what is expected here.
    EXPECT_TRUE(
        log.contains("ERROR quorvane::screens::app::known_hosts::import_dialog] failed to import known hosts: "))
        << log.text();
    EXPECT_TRUE(log.contains("disk full")) << log.text();
}

TEST(KnownHostsImportTexts, CountsAndPlurals) {
    EXPECT_EQ(import_title(1), "Import 1 known host");
    EXPECT_EQ(import_title(2), "Import 2 known hosts");
    EXPECT_EQ(imported_text(1), "Imported 1 known host.");
    EXPECT_EQ(imported_text(12), "Imported 12 known hosts.");
    // The path is shown just as it was passed in, with the ~ left as it is.
    EXPECT_EQ(import_subtitle("~/.ssh/known_hosts"),
              "Review the local known hosts that will be added to your vault from ~/.ssh/known_hosts.");
}

}  // namespace
}  // namespace quorvane::screens::app::known_hosts
