#include "quorvane_core/crypto/openssl_error.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>

namespace quorvane_core::crypto {
namespace {

// A failed call leaves several errors queued; the text names one and the queue is empty afterwards, so a later
// failure without errors of its own is not blamed on this one.
TEST(OpenSslErrorTest, DescribesTheQueueAndEmptiesIt) {
    const std::array<unsigned char, 4> junk = {0x30, 0x03, 0x02, 0x01};
    const unsigned char* cursor = junk.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(junk.size()));
    ASSERT_EQ(key, nullptr);
    const std::string text = openssl_error_text();
    EXPECT_TRUE(text.starts_with("error:")) << text;
    EXPECT_EQ(openssl_error_text(), "unknown OpenSSL error");
}

}  // namespace
}  // namespace quorvane_core::crypto
