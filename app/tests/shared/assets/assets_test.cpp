/*
 * Checks that assets come from the table compiled into the program, and from the UI kit's source
 * when the table lacks the path. The fixture hands a fake kit to Assets and keeps a raw pointer to
 * it, so tests can see which paths were passed on. Loading accepts backslashes, whereas listing
 * compares the prefix as given and puts the kit's paths after the table's. A final pass loads what
 * was listed and checks the content against the file extension.
 */
#include "quorvane/shared/assets/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "quorvane/shared/assets/embedded_file.hpp"
#include "quorvane/shared/assets/os_logo.hpp"

namespace quorvane::shared::assets {
namespace {

// The UI kit's own icons, standing in for its source: six paths, in its order.
class KitIcons final : public ui::AssetSource {
public:
    // std::map iterates in key order, so list returns these paths sorted, which the listing test
    // relies on for its last six entries.
    std::map<std::string, std::string> files = {
        {"icons/eye-dropper.svg", "<svg>dropper</svg>"},     {"icons/generic_close.svg", "<svg>close</svg>"},
        {"icons/generic_maximize.svg", "<svg>max</svg>"},    {"icons/generic_minimize.svg", "<svg>min</svg>"},
        {"icons/generic_restore.svg", "<svg>restore</svg>"}, {"icons/xmark.svg", "<svg>xmark</svg>"}};
    // Holds the paths given to load, in call order and before slashes are normalised. Calls to
    // list leave no trace here.
    std::vector<std::string> asked;

    // An unknown path is a success with an empty optional, which keeps a missing asset apart from
    // a failed load.
    quorvane_core::Result<std::optional<ui::AssetBytes>> load(const std::string& path) override {
        asked.push_back(path);
        std::string normalised = path;
        std::replace(normalised.begin(), normalised.end(), '\\', '/');
        auto it = files.find(normalised);
        if (it == files.end()) return std::optional<ui::AssetBytes>();
        return std::optional<ui::AssetBytes>(ui::AssetBytes::owned(it->second));
    }
    quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) override {
        std::vector<std::string> out;
        for (const auto& [path, bytes] : files) {
            if (path.starts_with(prefix)) out.push_back(path);
        }
        return out;
    }
};

class AssetsTest : public ::testing::Test {
protected:
    // The raw pointer has to be taken before the move, which leaves kit null. It stays valid
    // afterwards because moving a unique_ptr does not move the object it owns.
    AssetsTest() {
        auto kit = std::make_unique<KitIcons>();
        kit_ = kit.get();
        assets_.emplace(std::move(kit));
    }
    // A failed load and an unknown path both give nullopt, but the failed load also fails the
    // test. The bytes are copied into a string, so the result does not depend on the loaded asset
    // staying alive.
    std::optional<std::string> load_text(const std::string& path) {
        auto loaded = assets_->load(path);
        EXPECT_TRUE(loaded) << path;
        if (!loaded || !*loaded) return std::nullopt;
        return std::string((*loaded)->bytes());
    }
    std::vector<std::string> list(const std::string& prefix) {
        auto listed = assets_->list(prefix);
        EXPECT_TRUE(listed);
        return listed ? *listed : std::vector<std::string>{};
    }

    KitIcons* kit_ = nullptr;
    std::optional<Assets> assets_;
};

TEST_F(AssetsTest, TableIsSortedByteWiseWithoutDuplicates) {
    auto table = embedded_asset_files();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Strict less-than between neighbours rules out duplicates as well as wrong order, since
        // equal paths fail it too.
        EXPECT_LT(table[i - 1].path, table[i].path) << i;
    }
    for (const EmbeddedFile& file : table) {
        EXPECT_FALSE(file.path.starts_with("/")) << file.path;
        EXPECT_EQ(file.path.find('\\'), std::string_view::npos) << file.path;
        // A SHA-256 digest is 32 bytes, which makes 64 hexadecimal digits.
        EXPECT_EQ(file.sha256.size(), 64u) << file.path;
    }
}

TEST_F(AssetsTest, LoadLendsTheCompiledInBytes) {
    auto first = assets_->load("icons/check.svg");
    auto second = assets_->load("icons/check.svg");
    ASSERT_TRUE(first && *first && second && *second);
    EXPECT_TRUE((*first)->is_borrowed());
    // The same bytes of the program image both times: nothing was copied.
    EXPECT_EQ((*first)->bytes().data(), (*second)->bytes().data());
    EXPECT_NE((*first)->bytes().find("<svg"), std::string_view::npos);
    // The kit saw no request, so a path found in the table is not passed on to it.
    EXPECT_TRUE(kit_->asked.empty());
}

// Each path either yields the same content as same_as or no asset at all. Having no asset is still
// a successful load, even for the empty path, because load_text expects success every time.
TEST_F(AssetsTest, PathLookups) {
    struct Case {
        std::string path;
        std::optional<std::string> same_as;  // none: no asset
    };
    for (const Case& c : std::vector<Case>{
             {"icons\\check.svg", "icons/check.svg"},
             {"fonts\\inter\\Inter-Regular.ttf", "fonts/inter/Inter-Regular.ttf"},
             {"Icons/check.svg", std::nullopt},   // case-sensitive
             {"/icons/check.svg", std::nullopt},  // no leading slash in the table
             {"icons/check", std::nullopt},       // exact, no extension guessing
             {"icons/nothing-here.svg", std::nullopt},
             {"", std::nullopt},
         }) {
        auto got = load_text(c.path);
        if (c.same_as) {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, load_text(*c.same_as).value_or("")) << c.path;
        } else {
            EXPECT_FALSE(got) << c.path;
        }
    }
}

// The second path reaches the kit with its backslash intact, so a kit has to normalise separators
// itself, as the fake one does.
TEST_F(AssetsTest, UnknownPathsAreAskedOfTheKitAsPassed) {
    EXPECT_EQ(load_text("icons/xmark.svg"), "<svg>xmark</svg>");
    EXPECT_EQ(load_text("icons\\generic_close.svg"), "<svg>close</svg>");
    EXPECT_EQ(kit_->asked, (std::vector<std::string>{"icons/xmark.svg", "icons\\generic_close.svg"}));

    // Without a kit, a path outside the table is still a successful load that holds no asset.
    Assets alone;
    auto missing = alone.load("icons/xmark.svg");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
}

TEST_F(AssetsTest, ListingIsAPlainPrefixTestThenTheKitIcons) {
    EXPECT_EQ(list("icons/os/"),
              (std::vector<std::string>{"icons/os/alma.svg", "icons/os/alpine.svg", "icons/os/centos.svg",
                                        "icons/os/debian.svg", "icons/os/fedora.svg", "icons/os/freebsd.svg",
                                        "icons/os/macos.svg", "icons/os/oracle.svg", "icons/os/rhel.svg",
                                        "icons/os/rocky.svg", "icons/os/suse.svg", "icons/os/ubuntu.svg",
                                        "icons/os/windows.svg"}));

    const auto fonts = list("fonts");
    EXPECT_EQ(fonts.size(), 22u);
    EXPECT_EQ(fonts.front(), "fonts/geist/GeistMonoNerdFont-Bold.otf");
    EXPECT_EQ(fonts.back(), "fonts/victor/VictorMonoNerdFont-Regular.ttf");

    // 48 interface icons, 13 logos, 46 completion icons and 124 remote completion icons, then the kit's six.
    const auto icons = list("icons/");
    ASSERT_EQ(icons.size(), 48u + 13u + 46u + 124u + 6u);
    EXPECT_EQ(
        std::vector<std::string>(icons.end() - 6, icons.end()),
        (std::vector<std::string>{"icons/eye-dropper.svg", "icons/generic_close.svg", "icons/generic_maximize.svg",
                                  "icons/generic_minimize.svg", "icons/generic_restore.svg", "icons/xmark.svg"}));
    // A prefix is not a directory level: icons/fig/ also takes in everything under
    // icons/fig/remote/, so the count is 46 + 124 = 170.
    EXPECT_EQ(list("icons/fig/").size(), 46u + 124u);
    EXPECT_EQ(list("icons/fig/remote/").size(), 124u);
    EXPECT_EQ(list("").size(), embedded_asset_files().size() + 6);
    EXPECT_TRUE(list("icons\\").empty());  // no backslash handling in listings
    EXPECT_EQ(list("icons/x"), (std::vector<std::string>{"icons/xmark.svg"}));
}

// An empty prefix also lists the kit's paths, so files from both sources are checked. The TrueType
// mark is built with an explicit length of 4 because it starts with a zero byte, and without the
// length the string would be empty and match any file.
TEST_F(AssetsTest, EveryServedFileHasBytesOfItsKind) {
    for (const std::string& path : list("")) {
        auto bytes = load_text(path);
        ASSERT_TRUE(bytes) << path;
        ASSERT_FALSE(bytes->empty()) << path;
        if (path.ends_with(".svg")) {
            EXPECT_NE(bytes->find("<svg"), std::string::npos) << path;
        } else if (path.ends_with(".png")) {
            EXPECT_TRUE(bytes->starts_with("\x89PNG")) << path;
        } else if (path.ends_with(".ttf") || path.ends_with(".otf")) {
            // TrueType (00 01 00 00) or CFF OpenType ("OTTO") data.
            EXPECT_TRUE(bytes->starts_with(std::string("\0\1\0\0", 4)) || bytes->starts_with("OTTO")) << path;
        }
    }
}

TEST(OsLogoTest, OnlyTheKnownNamesBecomeAssetPaths) {
    // A name added to the list without its icon in the table fails here.
    for (std::string_view name : kOsLogoNames) {
        auto path = os_logo_path(name);
        ASSERT_TRUE(path) << name;
        EXPECT_TRUE(find_embedded_file(embedded_asset_files(), *path)) << *path;
    }
    // Names must match exactly: a capital, a trailing space, an extension or a directory part
    // gives no path, so ../ in a name cannot lead to a font.
    for (std::string_view hostile :
         {"", "Debian", "debian ", "../fonts/inter/Inter-Regular", "os/debian", "debian.svg", "arch", "fig/docker"}) {
        EXPECT_FALSE(os_logo_path(hostile)) << hostile;
    }
}

}  // namespace
}  // namespace quorvane::shared::assets
