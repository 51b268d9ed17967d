#include "quorvane_core/lib/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane_core {
namespace {

TEST(TextTest, RecognisesWellFormedUtf8) {
    for (std::string good : {"", "plain", "Rosé Pine", "\u3000", "\U0001f600"}) {
        EXPECT_TRUE(is_valid_utf8(good)) << good;
    }
    for (std::string bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "Ros\xc3"}) {
        EXPECT_FALSE(is_valid_utf8(bad));
    }
}

}  // namespace
}  // namespace quorvane_core
