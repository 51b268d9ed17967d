#include "quorvane_core/lib/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(TextTest, LowerCasesWithTheFullUnicodeMappings) {
    struct Case {
        std::string text;
        std::string lowered;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"Open Settings", "open settings"},
             {"\u00c9T\u00c9", "\u00e9t\u00e9"},                        // ÉTÉ
             {"\u0130stanbul", "i\u0307stanbul"},                       // İ: one-to-many, the text grows by a byte
             {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // ΟΔΟΣ: final sigma
             {"\u03a3", "\u03c3"},                                      // a lone sigma is not final
             {"Stra\u00dfe", "stra\u00dfe"},                            // ß stays (lower case already)
             {"\xff\xfe", "\xff\xfe"},                                  // ill-formed bytes pass through
         }) {
        EXPECT_EQ(to_lower_full(c.text), c.lowered) << c.text;
    }
}

}  // namespace
}  // namespace quorvane_core
