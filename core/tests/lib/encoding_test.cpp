// Base64 (standard alphabet, padded, strict) and hex: RFC 4648 vectors and every way a text can be refused.
#include "quorvane_core/lib/encoding.hpp"

#include <gtest/gtest.h>

namespace quorvane_core {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, Rfc4648VectorsBothWays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes_of(plain)), encoded);
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error().message();
        EXPECT_EQ(*decoded, bytes_of(plain));
    }
    const std::vector<std::uint8_t> high = {0xfb, 0xff, 0xbf, 0x00};
    EXPECT_EQ(base64_encode(high), "+/+/AA==");
    EXPECT_EQ(base64_decode("+/+/AA==").value(), high);

    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(base64_decode(base64_encode(all)).value(), all);
}

TEST(Base64Test, StrictDecodingRefuses) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zg", "invalid base64 length 2: not a multiple of 4"},
        {"Zg=", "invalid base64 length 3: not a multiple of 4"},
        {"Zm9vY", "invalid base64 length 5: not a multiple of 4"},
        {"Zg===", "invalid base64 length 5: not a multiple of 4"},
        {"Z===", "invalid base64 padding at offset 1"},
        {"====", "invalid base64 padding at offset 0"},
        {"Zg==Zg==", "invalid base64 padding at offset 2"},
        {"Zm=v", "invalid base64 padding at offset 2"},
        {"Zm9-", "invalid base64 character '-' at offset 3"},
        {"Zm9_", "invalid base64 character '_' at offset 3"},
        {"Zm 9", "invalid base64 character ' ' at offset 2"},
        {"Zm9\n", "invalid base64 character byte 0x0a at offset 3"},
        {"Zh==", "invalid base64: non-zero trailing bits before the padding"},
        {"Zm9=", "invalid base64: non-zero trailing bits before the padding"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message(), error) << text;
    }
}

TEST(HexTest, LowerCaseOutAndStrictIn) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0xab, 0xff, 0x7f};
    EXPECT_EQ(hex_encode(bytes), "0001abff7f");
    EXPECT_EQ(hex_encode({}), "");
    EXPECT_EQ(hex_decode("0001abff7f").value(), bytes);
    EXPECT_EQ(hex_decode("0001ABFF7F").value(), bytes);
    EXPECT_TRUE(hex_decode("").value().empty());

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "invalid hex length 3: odd number of digits"},
        {"0g", "invalid hex character 'g' at offset 1"},
        {"g0", "invalid hex character 'g' at offset 0"},
        {"00 1", "invalid hex character ' ' at offset 2"},
        {"0x00", "invalid hex character 'x' at offset 1"},
        {std::string("0\xff"), "invalid hex character byte 0xff at offset 1"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = hex_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message(), error) << text;
    }
}

}  // namespace
}  // namespace quorvane_core
