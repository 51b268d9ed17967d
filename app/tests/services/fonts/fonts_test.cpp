/*
 * Checks that bundled font families load on demand, once, and either completely or not at all.
 * Tests ask for a family by name through ensure_family_loaded, then compare the text system, the
 * registry global and the asset source's count of file reads. Failures are injected through that
 * asset source by hiding a file, making its read fail or replacing its bytes. The fixture builds a
 * new application for each test, so no registry carries over; the last test uses an application
 * without a platform instead.
 */
#include "quorvane/services/fonts/fonts.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "settings_vault_fixture.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::services::fonts {
namespace {

// The registry on a bare application over the program's assets: no vault, no preferences loading fonts of their own.
class FontRegistryTest : protected app_settings::testing::ProgramPlatform, public ::testing::Test {
protected:
    // The application has to exist before install_platform, which is handed a reference to it.
    void SetUp() override {
        test_app_.emplace();
        install_platform(app());
    }
    void TearDown() override { test_app_.reset(); }

    ui::App& app() { return test_app_->app(); }
    ui::TextSystem& text() { return platform_->text_system(); }
    // Counts families, not files: a family made of four files adds 1. The size is read under the
    // registry's own lock.
    std::size_t registered() {
        auto& registry = app().global<FontRegistryState>();
        std::lock_guard guard(registry.lock);
        return registry.loaded.size();
    }
    // Sums the asset source's read counts over the files of one known family. A file that was not
    // read adds 0, and a name missing from the table gives 0 in total.
    int reads_of(std::string_view family) {
        int total = 0;
        for (const FontFamily& known : kKnownFontFamilies) {
            if (known.name != family) continue;
            for (std::string_view file : known.files) total += assets_->reads[std::string(file)];
        }
        return total;
    }

    std::optional<ui::TestApp> test_app_;
};

TEST_F(FontRegistryTest, EveryKnownFamilyLoadsUnderItsName) {
    for (const FontFamily& family : kKnownFontFamilies) {
        auto loaded = ensure_family_loaded(app(), family.name);
        ASSERT_TRUE(loaded) << family.name << ": " << loaded.error().chain_text();
        EXPECT_TRUE(text().has_family(family.name)) << family.name;
        // The name reaches a compiled-in face, not a system substitute.
        const ui::FontId id = text().font_id(ui::font(std::string(family.name)));
        // The symbol family is probed with a private-use code point instead of the letter used for
        // the text families.
        const char32_t sample = family.name == kSymbolsFontFamily ? U'\ue0b0' : U'M';
        EXPECT_GT(text().advance(id, 16, sample), 0) << family.name;
    }
    EXPECT_EQ(registered(), kKnownFontFamilies.size());
    // The symbol font carries the Powerline and Codicon code points.
    const ui::FontId symbols = text().font_id(ui::font(std::string(kSymbolsFontFamily)));
    EXPECT_EQ(text().family_of(symbols), "Quorvane Symbols");
    EXPECT_GT(text().advance(symbols, 16, U'\ue0b0'), 0);
    EXPECT_GT(text().advance(symbols, 16, U'\uea60'), 0);
}

TEST_F(FontRegistryTest, FamiliesLoadOnceAndUnknownNamesAreLeftAlone) {
    ASSERT_TRUE(ensure_family_loaded(app(), "Hack Nerd Font"));
    ASSERT_TRUE(ensure_family_loaded(app(), "Hack Nerd Font"));
    EXPECT_EQ(reads_of("Hack Nerd Font"), 4);  // four files (regular, bold and their italics), read once
    EXPECT_EQ(registered(), 1u);

    // Names match exactly: "hack nerd font" differs from the loaded family only in case and still
    // counts as unknown. An unknown name is a success that registers nothing.
    for (std::string_view unknown : {"Menlo", "hack nerd font", ".SystemUIFont", ""}) {
        EXPECT_TRUE(ensure_family_loaded(app(), unknown)) << unknown;
    }
    EXPECT_EQ(registered(), 1u);

    initialize(app());  // a second initialisation keeps what is registered
    EXPECT_EQ(registered(), 1u);
}

// Asks has_global instead of registered(), because the point is that an unknown name returns
// before the registry global is even created.
TEST_F(FontRegistryTest, AnUnknownNameLeavesTheRegistryEmpty) {
    ASSERT_TRUE(ensure_family_loaded(app(), "Menlo"));
    EXPECT_FALSE(app().has_global<FontRegistryState>());
}

TEST_F(FontRegistryTest, AMissingFileFailsTheWholeFamilyUntilItIsThere) {
    // Hiding one file of the family is enough to fail it: the faces that could be read are not
    // registered on their own.
    assets_->hidden.insert("fonts/geist/GeistMonoNerdFont-Bold.otf");
    auto failed = ensure_family_loaded(app(), "GeistMono Nerd Font");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(),
              "load font family GeistMono Nerd Font: bundled font not found: fonts/geist/GeistMonoNerdFont-Bold.otf");
    EXPECT_FALSE(text().has_family("GeistMono Nerd Font"));
    EXPECT_EQ(registered(), 0u);

    assets_->hidden.clear();
    ASSERT_TRUE(ensure_family_loaded(app(), "GeistMono Nerd Font"));
    // Two reads of the regular face: one in the first attempt, before the bold file was found
    // missing, and one in the retry. A failed attempt therefore leaves nothing behind that would
    // stop a later one.
    EXPECT_EQ(assets_->reads["fonts/geist/GeistMonoNerdFont-Regular.otf"], 2) << "the next call tried again";
    EXPECT_TRUE(text().has_family("GeistMono Nerd Font"));
}

TEST_F(FontRegistryTest, ReadErrorsAndUnreadableFontsAreReported) {
    assets_->failing.insert("fonts/space/SpaceMonoNerdFontMono-Regular.ttf");
    auto failed = ensure_family_loaded(app(), "SpaceMono Nerd Font Mono");
    ASSERT_FALSE(failed);
    // A read error gets the family name put in front of it, unlike the text system's refusal
    // below, which comes back without that prefix.
    EXPECT_EQ(failed.error().chain_text(), "load font family SpaceMono Nerd Font Mono: disk on fire");

    // A file that is not a font: the text system's error, unchanged, and nothing registered.
    assets_->replaced["fonts/saucecode/SauceCodeProNerdFontMono-Bold.ttf"] = "not a font";
    auto refused = ensure_family_loaded(app(), "SauceCodePro Nerd Font Mono");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "could not load font: the data is not a font file");
    EXPECT_FALSE(text().has_family("SauceCodePro Nerd Font Mono"));
    EXPECT_EQ(registered(), 0u);
}

// A known family needs the text system and fails without one. An unknown name is passed over
// before the text system is needed, so it succeeds even here.
TEST(FontRegistryWithoutPlatformTest, KnownFamiliesFailUnknownOnesPass) {
    ui::TestApp test;
    auto failed = ensure_family_loaded(test.app(), "Inter");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().chain_text(),
              "load font family Inter: the application has no platform with a text system");
    EXPECT_TRUE(ensure_family_loaded(test.app(), "Menlo"));
}

}  // namespace
}  // namespace quorvane::services::fonts
