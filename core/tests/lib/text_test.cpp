#include "quorvane_core/lib/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane_core {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"   ", ""},
             {" \t\n\r\v\f /bin/bash \t", "/bin/bash"},
             {"\u00a0Inter\u0085", "Inter"},                                // no-break space, next line
             {"\u1680\u2000\u200a x \u2028\u2029\u202f\u205f\u3000", "x"},  // the rest of White_Space
             {"a \u00a0 b", "a \u00a0 b"},                                  // inside stays
             {"\u200bzero width\u200b", "\u200bzero width\u200b"},          // not White_Space
             {"\ufeffbom", "\ufeffbom"},
             {" \xa0 ", "\xa0"},  // a stray continuation byte is not white space
             {"\xc2", "\xc2"},
         }) {
        EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
    }
}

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
