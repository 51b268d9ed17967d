// The application's asset source over the component library's own icons as its fallback: the library's six paths
// are not in the application's table, so they come from the library, byte for byte and without a copy.

#include <gtest/gtest.h>

#include "quorvane/shared/assets/assets.hpp"
#include "quorvane/shared/assets/embedded_file.hpp"
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

namespace quorvane::shared::assets {
namespace {

using ui_primitives::asset_overlay::BundledPrimitivesIcons;

TEST(BundledIconsFallbackTest, TheLibrarysIconsComeThroughTheApplicationsSource) {
    Assets assets(std::make_unique<BundledPrimitivesIcons>());
    const auto files = ui_primitives::asset_overlay::bundled_primitives_icon_files();
    ASSERT_EQ(files.size(), 6u);
    for (const ui::EmbeddedFile& file : files) {
        EXPECT_EQ(find_embedded_file(embedded_asset_files(), file.path), nullptr)
            << file.path << " is in the application's own table, which would hide the library's icon";
        auto loaded = assets.load(std::string(file.path));
        ASSERT_TRUE(loaded && *loaded) << file.path;
        EXPECT_EQ((*loaded)->bytes(), file.bytes) << file.path;
        EXPECT_TRUE((*loaded)->is_borrowed()) << file.path;
    }
    auto listed = assets.list("icons/generic_");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 4u);
    auto missing = assets.load("icons/no-such-icon.svg");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace quorvane::shared::assets
