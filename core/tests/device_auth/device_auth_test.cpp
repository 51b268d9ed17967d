/*
 * Pins down the text that stands for a request in a device signature: its fields, their order and
 * the newlines between them. sha256_hex is checked against fixed digests first, because the later
 * tests use it to work out the values they expect. The other tests build the parts from a ready
 * token hash and compare the result as plain text.
 */
#include "quorvane_core/device_auth/device_auth.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_bytes.hpp"

namespace quorvane_core::device_auth {
namespace {

using quorvane_core::crypto::testing::bytes_of;

constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(DeviceAuthTest, Sha256HexIsLowerCaseAndKnown) {
    EXPECT_EQ(sha256_hex(std::string_view{}), kEmptySha256);
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DeviceAuthTest, CanonicalTextIsEightLinesInOrder) {
    const std::string token_hash = sha256_hex(std::string(32, '\x07'));
    const auto body = bytes_of(R"({"vault_id":"x","ops":[]})");
    const DeviceSignatureParts parts = device_signature_parts_with_token_hash(
        "POST", "/vaults/push", "1767225600", "0191a3b4-0000-7000-8000-000000000001", token_hash, body);

    EXPECT_EQ(parts.token_hash, token_hash);
    EXPECT_EQ(parts.body_sha256, sha256_hex(body));
    const std::string expected =
        "QUORVANE-DEVICE-SIGNATURE-V3\n3\nPOST\n/vaults/push\n1767225600\n"
        "0191a3b4-0000-7000-8000-000000000001\n" +
        token_hash + "\n" + parts.body_sha256;
    EXPECT_EQ(parts.canonical, expected);
    // Eight lines need only seven newlines: the body hash ends the text with nothing after it.
    EXPECT_EQ(std::count(parts.canonical.begin(), parts.canonical.end(), '\n'), 7);
    EXPECT_EQ(parts.canonical.find('\r'), std::string::npos);
}

TEST(DeviceAuthTest, EmptyBodyHashesEmptyInput) {
    const DeviceSignatureParts parts =
        device_signature_parts_with_token_hash("GET", "/vaults/pull/abc?since=3", "1", "n", "t", {});
    // A request without a body keeps its last line, which then holds the digest of zero bytes, so
    // the line count does not change.
    EXPECT_EQ(parts.body_sha256, kEmptySha256);
    EXPECT_TRUE(parts.canonical.ends_with(std::string("\n") + kEmptySha256));
}

TEST(DeviceAuthTest, QueryIsPartOfThePathLine) {
    const auto a = device_signature_parts_with_token_hash("GET", "/vaults/pull/v?since=1", "1", "n", "t", {});
    const auto b = device_signature_parts_with_token_hash("GET", "/vaults/pull/v?since=2", "1", "n", "t", {});
    EXPECT_NE(a.canonical, b.canonical);
    // The newlines on both sides of the search text show that path and query together fill one
    // whole line.
    EXPECT_NE(a.canonical.find("\n/vaults/pull/v?since=1\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvane_core::device_auth
