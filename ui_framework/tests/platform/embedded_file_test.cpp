// Lookup in a table of compiled-in files: exact byte-wise matches by bisection over the sorted paths.

#include "ui_framework/platform/embedded_file.hpp"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(EmbeddedFileTest, FindsExactPathsOnly) {
    static constexpr EmbeddedFile kTable[] = {
        {"icons/a.svg", "a", ""}, {"icons/b.svg", "b", ""}, {"icons/b.svg.bak", "c", ""}, {"z", "z", ""}};
    struct Case {
        std::string_view path;
        const char* bytes;  // null: not found
    };
    const Case cases[] = {
        {"icons/a.svg", "a"}, {"icons/b.svg", "b"}, {"icons/b.svg.bak", "c"}, {"z", "z"}, {"icons/B.svg", nullptr},
        {"icons/b", nullptr}, {"", nullptr},        {"zz", nullptr},
    };
    for (const Case& c : cases) {
        const EmbeddedFile* found = find_embedded_file(kTable, c.path);
        if (c.bytes) {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_EQ(found->bytes, c.bytes) << c.path;
        } else {
            EXPECT_EQ(found, nullptr) << c.path;
        }
    }
    EXPECT_EQ(find_embedded_file({}, "icons/a.svg"), nullptr);
}

}  // namespace
}  // namespace ui
