// The description of this device sent at sign-up and sign-in: a fingerprint and a signing key made once and kept.

#include "quorvane/services/session/device_info.hpp"

#include <gtest/gtest.h>

#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/files.hpp"
#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::session {
namespace {

namespace kv = quorvane::shared::kv;

// The secure store is installed for the whole process, so each test puts in one backed by a file
// of its own and does not see the fingerprint or key of another test.
class DeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-device-");
        ASSERT_TRUE(dir);
        // Moved into a member because the directory has to outlive SetUp(); it is needed for as
        // long as the store writes to it.
        dir_.emplace(std::move(*dir));
        kv::install_secure_store(kv::open_file_secure_store(dir_->path() / "secure-store.json"));
    }
    std::optional<quorvane_testing::TempDir> dir_;
};

TEST_F(DeviceInfoTest, FingerprintAndKeyAreMadeOnceAndKept) {
    auto first = current_device_info();
    ASSERT_TRUE(first) << first.error().chain_text();
    auto again = current_device_info();
    ASSERT_TRUE(again);
    // The first call found an empty store and made both values; the second has to read them back,
    // since new ones would differ.
    EXPECT_EQ(first->fingerprint, again->fingerprint);
    EXPECT_EQ(first->signing_public_key, again->signing_public_key);

    auto stored = kv::read_secure<std::array<std::uint8_t, 16>>(kv::kDeviceFingerprintEntry);
    // Two layers are checked: the read succeeded, and there was an entry. The double star below
    // goes through both.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, first->fingerprint);
    // The key sent is the key requests are signed with.
    auto signer = load_device_signer();
    ASSERT_TRUE(signer && *signer);
    EXPECT_EQ(first->signing_public_key, quorvane_core::base64_encode(*(**signer)->public_key()));
    // Fits the base64 text of a 65-byte uncompressed point: 22 groups of three bytes, the last one
    // padded, at four characters each make 88.
    EXPECT_EQ(first->signing_public_key.size(), 88u);
    EXPECT_EQ(first->version, "0.1.1");
    EXPECT_FALSE(first->name.empty());
}

TEST_F(DeviceInfoTest, DamagedFingerprintIsAnErrorAndIsNotReplaced) {
    // Two bytes where sixteen are expected: the entry is there but cannot be a fingerprint.
    ASSERT_TRUE(kv::write_secure(kv::kDeviceFingerprintEntry, std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(current_device_info());
    auto stored = kv::read_secure<std::vector<std::uint8_t>>(kv::kDeviceFingerprintEntry);
    ASSERT_TRUE(stored && *stored);
    // Still the two bytes, so the failed call wrote no new fingerprint over them.
    EXPECT_EQ(**stored, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(DeviceInfoTest, NameIsTheComputerNameElseTheHostNameElseTheFallback) {
    // Both helpers turn a fixed outcome into a function to call. The text is captured by copy
    // because the returned function outlives the helper's parameter.
    auto ok = [](std::string name) { return [name] { return quorvane_core::Result<std::string>(name); }; };
    auto broken = [](std::string why) {
        return [why] { return quorvane_core::Result<std::string>(quorvane_core::fail(why)); };
    };
    EXPECT_EQ(resolve_device_name(ok("Ada's laptop"), ok("ada-x1")), "Ada's laptop");
    EXPECT_EQ(resolve_device_name(broken("no pretty name"), ok("ada-x1")), "ada-x1");
    EXPECT_EQ(resolve_device_name(broken("no pretty name"), broken("no host name")), kFallbackDeviceName);
}

TEST_F(DeviceInfoTest, ComputerNameIsThePrettyHostName) {
    struct Case {
        std::string file;
        std::optional<std::string> name;
    };
    // Other keys are skipped, the value may stand in double quotes, single quotes or none, and
    // spaces around it are trimmed. An empty value counts as no name, so that the host name gets
    // its turn.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Ada's laptop\"\nICON_NAME=computer-laptop\n", "Ada's laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=Workstation\n", "Workstation"},
        {"PRETTY_HOSTNAME='  Büro  '\n", "Büro"},
        {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
        {"CHASSIS=laptop\n", std::nullopt},
    };
    const auto path = dir_->path() / "machine-info";
    for (const auto& c : cases) {
        quorvane_testing::write_file(path, c.file);
        auto name = computer_name(path.string());
        // Turned into an optional so that one comparison covers both a wrong name and a name where
        // none is expected.
        EXPECT_EQ(name ? std::optional<std::string>(*name) : std::nullopt, c.name) << c.file;
    }
    // A missing file is an ordinary failure like a missing key, and leads on to the host name in
    // the same way.
    EXPECT_FALSE(computer_name((dir_->path() / "absent").string()));
}

}  // namespace
}  // namespace quorvane::services::session
