// The private PostgreSQL cluster: it takes connections on its socket only, as the unprivileged user when the test
// runs as root, makes databases that keep what is written, and leaves no server and no directory behind.

#include "quorvane_testing/postgres_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvane_testing {
namespace {

TEST(PostgresCluster, ServesOnItsSocketAsAnUnprivilegedUserAndLeavesNothingBehind) {
    auto cluster = PostgresCluster::start();
    ASSERT_TRUE(cluster) << cluster.error().chain_text();
    const std::filesystem::path dir = (*cluster)->socket_dir();
    EXPECT_TRUE(std::filesystem::exists(dir / ".s.PGSQL.5432"));

    auto url = (*cluster)->create_database("quorvane_fixture");
    ASSERT_TRUE(url) << url.error().chain_text();
    EXPECT_TRUE(url->starts_with("postgresql://postgres@/quorvane_fixture?host=%2F")) << *url;
    ASSERT_TRUE((*cluster)->query("quorvane_fixture", "CREATE TABLE kept (n integer); INSERT INTO kept VALUES (42)"));
    auto kept = (*cluster)->query("quorvane_fixture", "SELECT n FROM kept");
    ASSERT_TRUE(kept) << kept.error().chain_text();
    EXPECT_EQ(*kept, "42\n");
    // No TCP port: the server listens nowhere but its socket.
    auto listening = (*cluster)->query("postgres", "SHOW listen_addresses");
    ASSERT_TRUE(listening);
    EXPECT_EQ(*listening, "\n");
    if (::geteuid() == 0) {
        // The cluster's files are not root's: the server that made them ran as the unprivileged user.
        struct stat info {};
        ASSERT_EQ(::stat((dir / "data").c_str(), &info), 0);
        EXPECT_NE(info.st_uid, 0u);
    }
    EXPECT_FALSE((*cluster)->create_database("Robert'); DROP TABLE kept; --"));

    ASSERT_TRUE((*cluster)->stop());
    EXPECT_FALSE((*cluster)->running());
    cluster->reset();
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace quorvane_testing
