#include "quorvane/shared/text/unicode_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::shared::text {
namespace {

TEST(UnicodeTextTest, TrimsUnicodeWhiteSpaceOnly) {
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

}  // namespace
}  // namespace quorvane::shared::text
