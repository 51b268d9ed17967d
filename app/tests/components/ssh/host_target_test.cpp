// The host identity an SSH tab shares with its view and dialogs.

#include "quorvane/components/ssh/host_target.hpp"

#include <gtest/gtest.h>

// The designated initializers here name only the members a case sets; the others keep their defaults on purpose.
// GCC 12 warns about every member a C++ designated initializer leaves out (it does not for C, nor does Clang).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::components::ssh {
namespace {

using services::vault::types::SshHost;
using services::vault::types::VaultItem;

TEST(SshHostTargetTest, BuiltFromTheVaultHostAndCopiedBySharing) {
    const VaultItem<SshHost> host{
        quorvane_core::Uuid::new_v7(),
        SshHost{.name = "Build box", .hostname = "build.example", .port = 2222, .icon = "debian"}};
    const auto target = SshHostTarget::from_host(host);
    EXPECT_EQ(*target.name, "Build box");
    EXPECT_EQ(*target.endpoint, "build.example:2222");
    EXPECT_EQ(*target.host_name, "build.example");
    ASSERT_TRUE(target.icon);
    EXPECT_EQ(**target.icon, "debian");
    EXPECT_EQ(target.host_id, host.id);
    EXPECT_EQ(target.port, 2222);

    const auto copy = target;
    EXPECT_EQ(copy.endpoint.get(), target.endpoint.get());

    auto without_icon = host;
    without_icon.content.icon.reset();
    EXPECT_FALSE(SshHostTarget::from_host(without_icon).icon);
}

}  // namespace
}  // namespace quorvane::components::ssh
