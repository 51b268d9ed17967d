/*
 * Tests what the hosts page lists: the texts of a single row, then the rows built from a vault for
 * a search, a group, a sort mode and a column count. The first tests call plain functions on
 * values made in memory. The fixture tests store items with put and its wrappers, have
 * hosts_page_rows read them back, and compare the result with what was stored. The default sort is
 * oldest first, so the order of the puts sets the expected order wherever a test names no sort
 * mode.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/screens/app/hosts/rows.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "vault_fixture.hpp"

namespace quorvane::screens::app::hosts {
namespace {

namespace vault = services::vault;
namespace types = services::vault::types;
using types::SshIdentity;
using types::SshKnownHost;
using types::VaultItemKind;

SshHost host(std::string name, std::string hostname, SshHostAuth auth, std::optional<Uuid> group = std::nullopt,
             std::optional<std::string> os = std::nullopt) {
    SshHost h;
    h.name = std::move(name);
    h.hostname = std::move(hostname);
    h.port = 22;
    h.group_id = group;
    h.os = std::move(os);
    h.auth = std::move(auth);
    return h;
}
// No expected label or search text contains "pw"; of a password login only the username is shown.
SshHostAuth password(std::string user) { return SshHostAuth{SshHostAuth::Password{std::move(user), "pw"}}; }
SshHostAuth profile(Uuid id) { return SshHostAuth{SshHostAuth::Identity{id}}; }

TEST(AuthLabel, NamesTheProfileOrTheUsername) {
    const Uuid known = Uuid::new_v7();
    const Uuid missing = Uuid::new_v7();
    const std::unordered_map<Uuid, std::string> names{{known, "Ops admin"}};
    EXPECT_EQ(auth_label(profile(known), names), "Ops admin");
    EXPECT_EQ(auth_label(profile(missing), names), "Unknown identity");
    EXPECT_EQ(auth_label(password("root"), names), "root");
    // The key id is in the name map too, but the map is only for profiles, so the username is
    // shown.
    EXPECT_EQ(auth_label(SshHostAuth{SshHostAuth::Key{known, "deploy"}}, names), "deploy");
}

// Each part brings its own leading separator, so the result can follow a subtitle directly and is
// empty for a plain host.
TEST(HostConnectionDetails, NameTheJumpHostTheAgentAndTheForwards) {
    const Uuid bastion = Uuid::new_v7();
    const std::unordered_map<Uuid, std::string> names{{bastion, "bastion"}};
    SshHost direct = host("web", "w", password("u"));
    EXPECT_EQ(host_connection_details(direct, names), "");
    SshHost full = direct;
    full.jump_host_id = bastion;
    full.agent_forwarding = true;
    full.port_forwards = {types::PortForward{types::PortForwardKind::Dynamic, "127.0.0.1", 1080, {}, {}}};
    EXPECT_EQ(host_connection_details(full, names), " · via bastion · agent forwarding · 1 forward");
    // An id without a name still yields a jump part, so the host does not pass for a direct one.
    full.jump_host_id = Uuid::new_v7();
    full.agent_forwarding = false;
    full.port_forwards.push_back(full.port_forwards[0]);
    EXPECT_EQ(host_connection_details(full, names), " · via a missing host · 2 forwards");
}

// The values are name, address, port, login label, system and group. The login label is the second
// argument: the first host logs in as "u", yet the text has "root".
TEST(HostSearchText, JoinsTheSixValuesLowerCased) {
    EXPECT_EQ(host_search_text(host("Web", "Web.EXAMPLE", password("u"), std::nullopt, "Ubuntu"), "Root", "PROD"),
              "web web.example 22 root ubuntu prod");
    // No system and no group leave their places empty, so the text ends in two spaces.
    EXPECT_EQ(host_search_text(host("a", "b", password("u")), "u", ""), "a b 22 u  ");
}

TEST(HostCountText, OneAndOtherCounts) {
    EXPECT_EQ(host_count_text(0), "0 hosts");
    EXPECT_EQ(host_count_text(1), "1 host");
    EXPECT_EQ(host_count_text(2), "2 hosts");
}

TEST(Columns, WindowWidths) {
    EXPECT_EQ(shared::grid_columns(639), 1);
    // A width of exactly 640 already gets two columns.
    EXPECT_EQ(shared::grid_columns(640), 2);
    EXPECT_EQ(shared::grid_columns(2500), 6);
}

class HostsRowsTest : public vault::testing::VaultFixture {
protected:
    // The item goes in without an id, so the new one is read from the batch after the write.
    Uuid put(VaultItemKind kind, types::JsonValue content) {
        std::vector<vault::VaultMutation> batch{vault::VaultMutation::upsert(kind, std::nullopt, std::move(content))};
        auto done = vault::mutate_vault(app(), batch);
        EXPECT_TRUE(done) << done.error().chain_text();
        return *std::get<vault::VaultMutation::Upsert>(batch[0].change).id;
    }
    Uuid put_host(const SshHost& h) { return put(VaultItemKind::SshHost, types::to_content_value(h)); }
    Uuid put_group(std::string name) {
        return put(VaultItemKind::SshHostGroup, types::to_content_value(SshHostGroup{std::move(name), std::nullopt}));
    }

    HostsPageRows rows(std::string_view search, std::optional<Uuid> group = std::nullopt, int columns = 2,
                       SortMode mode = SortMode::OldToNew) {
        return hosts_page_rows(app(), search, group, mode, columns);
    }
    static std::vector<std::string> host_names(const HostsPageRows& page) {
        std::vector<std::string> names;
        for (const auto& row : *page.hosts) names.push_back(row.host.name);
        return names;
    }
    static std::vector<std::string> subtitles(const HostsPageRows& page) {
        std::vector<std::string> out;
        for (const auto& row : *page.hosts) out.push_back(row.subtitle);
        return out;
    }
};

// Four hosts cover the cases of a subtitle: a known profile in a group, an unknown profile in a
// group, a group id without a group, and no group.
TEST_F(HostsRowsTest, SearchFindsAndSubtitlesHosts) {
    const Uuid prod = put_group("Prod");
    const Uuid admin = put(VaultItemKind::SshIdentity, types::to_content_value(SshIdentity{"Admin", "adm", {}, {}}));
    const Uuid orphan_group = Uuid::new_v7();  // a group id no group has
    put_host(host("web", "10.0.0.1", profile(admin), prod));
    put_host(host("db", "10.0.0.2", profile(Uuid::new_v7()), prod));
    put_host(host("cache", "10.0.0.3", password("ops"), orphan_group, "Debian"));
    put_host(host("solo", "10.0.0.4", password("me")));

    struct Case {
        std::string query;
        std::vector<std::string> names;
        std::vector<std::string> subtitles;
    };
    const std::vector<Case> cases = {
        // No search at the root: grouped hosts sit in their group; an orphan group id stays at the root.
        {"", {"cache", "solo"}, {"ops", "me"}},
        // One space matches every host, each subtitled with its group when the group exists.
        {" ", {"web", "db", "cache", "solo"}, {"Prod · Admin", "Prod · Unknown identity", "ops", "me"}},
        // An upper-case query found through the group name alone.
        {"PROD", {"web", "db"}, {"Prod · Admin", "Prod · Unknown identity"}},
        {"unknown identity", {"db"}, {"Prod · Unknown identity"}},
        {"debian", {"cache"}, {"ops"}},
        {"10.0.0.4 22", {"solo"}, {"me"}},
        {"prod ", {}, {}},  // never trimmed: nothing follows the group name, the last value
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        const HostsPageRows page = rows(c.query);
        EXPECT_EQ(host_names(page), c.names) << '"' << c.query << '"';
        EXPECT_EQ(subtitles(page), c.subtitles) << '"' << c.query << '"';
        // Only an empty query means no search; a single space already counts as one.
        EXPECT_EQ(page.searching, !c.query.empty());
        EXPECT_EQ(page.groups->empty(), !c.query.empty()) << "groups are listed only at the root without a search";
    }
}

// Inside a group the subtitle is the login alone, without the "Prod · " that a search from the
// root adds.
TEST_F(HostsRowsTest, InsideAGroupOnlyItsHostsWithThePlainSubtitle) {
    const Uuid prod = put_group("Prod");
    put_host(host("web", "a", password("u1"), prod));
    put_host(host("db", "b", password("u2"), prod));
    put_host(host("web2", "c", password("u3")));
    const HostsPageRows inside = rows("", prod);
    EXPECT_EQ(host_names(inside), (std::vector<std::string>{"web", "db"}));
    EXPECT_EQ(subtitles(inside), (std::vector<std::string>{"u1", "u2"}));
    ASSERT_TRUE(inside.current_group);
    EXPECT_EQ(inside.current_group->content.name, "Prod");
    EXPECT_TRUE(inside.groups->empty());
    // A search inside a group stays inside it: web2 also contains "web" but lies at the root, so
    // it is not found.
    EXPECT_EQ(host_names(rows("web", prod)), (std::vector<std::string>{"web"}));
    // A stale group id: no breadcrumb item, only hosts still carrying it.
    EXPECT_FALSE(rows("", Uuid::new_v7()).current_group);
}

TEST_F(HostsRowsTest, GroupCountsAndVirtualRows) {
    const Uuid empty = put_group("Empty");
    const Uuid one = put_group("One");
    const Uuid three = put_group("Three");
    for (int i = 0; i < 3; ++i) put_host(host("t" + std::to_string(i), "h", password("u"), three));
    put_host(host("o", "h", password("u"), one));
    put_host(host("free1", "h", password("u")));
    put_host(host("free2", "h", password("u")));
    put_host(host("free3", "h", password("u")));

    const HostsPageRows page = rows("", std::nullopt, 2);
    std::vector<std::string> counts;
    for (const auto& g : *page.groups) counts.push_back(g.name + ":" + g.count_text);
    EXPECT_EQ(counts, (std::vector<std::string>{"Empty:0 hosts", "One:1 host", "Three:3 hosts"}));
    using K = HostsVirtualRow::Kind;
    // Each row holds a kind, a label and a half-open range into the groups or hosts. Three items
    // in two columns give 0 to 2 and 2 to 3, the last row being partly filled. Label rows have no
    // range and stay at 0, 0.
    EXPECT_EQ(page.rows, (std::vector<HostsVirtualRow>{{K::Label, kGroupsLabel, 0, 0},
                                                       {K::Groups, {}, 0, 2},
                                                       {K::Groups, {}, 2, 3},
                                                       {K::Label, kHostsLabel, 0, 0},
                                                       {K::Hosts, {}, 0, 2},
                                                       {K::Hosts, {}, 2, 3}}));
    (void)empty;
    (void)one;
}

// Labels separate groups from hosts, so a page with only one kind has none. At the root the only
// host is hidden in its group, and inside the group no groups are listed.
TEST_F(HostsRowsTest, NoLabelsWithoutBothKindsAndSixColumnsHoldALoneHost) {
    const Uuid g = put_group("G");
    put_host(host("inside", "h", password("u"), g));
    using K = HostsVirtualRow::Kind;
    EXPECT_EQ(rows("", std::nullopt, 6).rows, (std::vector<HostsVirtualRow>{{K::Groups, {}, 0, 1}}));
    // The range ends at the item count, 1, and not at the column count, 6.
    EXPECT_EQ(rows("", g, shared::grid_columns(2500)).rows, (std::vector<HostsVirtualRow>{{K::Hosts, {}, 0, 1}}));
}

// Byte order puts "Beta" before "alpha", since B is 0x42 and a is 0x61. Equal names keep the order
// in which they were stored in both directions, so descending is not simply ascending reversed.
TEST_F(HostsRowsTest, NameSortsAreByteOrderAndStable) {
    const Uuid first = put_host(host("same", "1", password("u")));
    put_host(host("alpha", "h", password("u")));
    put_host(host("Beta", "h", password("u")));
    const Uuid second = put_host(host("same", "2", password("u")));
    const HostsPageRows asc = rows("", std::nullopt, 2, SortMode::AlphabeticalAsc);
    EXPECT_EQ(host_names(asc), (std::vector<std::string>{"Beta", "alpha", "same", "same"}));
    EXPECT_EQ((*asc.hosts)[2].id, first);
    const HostsPageRows desc = rows("", std::nullopt, 2, SortMode::AlphabeticalDesc);
    EXPECT_EQ(host_names(desc), (std::vector<std::string>{"same", "same", "alpha", "Beta"}));
    EXPECT_EQ((*desc.hosts)[0].id, first);
    EXPECT_EQ((*desc.hosts)[1].id, second);
}

// Case and port both count: a lookup that folded case would take web.example for a known endpoint
// when only Web.Example is stored.
TEST_F(HostsRowsTest, KnownEndpointsAreExact) {
    put(VaultItemKind::SshKnownHost,
        types::to_content_value(SshKnownHost{"Web.Example", 2222, "ssh-ed25519", "SHA256:x"}));
    const HostsPageRows page = rows("");
    EXPECT_TRUE(page.known_endpoints.contains(Endpoint{"Web.Example", 2222}));
    EXPECT_FALSE(page.known_endpoints.contains(Endpoint{"web.example", 2222}));
    EXPECT_FALSE(page.known_endpoints.contains(Endpoint{"Web.Example", 22}));
}

}  // namespace
}  // namespace quorvane::screens::app::hosts
