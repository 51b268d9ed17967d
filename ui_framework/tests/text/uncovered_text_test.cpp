// Characters the bundled fonts lack: each is shaped and drawn without bringing the program down. An installed font
// that has the character draws it (found through fontconfig; colour emoji from a colour font when one is installed);
// a character no font has becomes the missing-glyph box. The same cases run a second time with fontconfig hiding
// every colour font (see CMakeLists.txt), where emoji take a monochrome face or the box.

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <string>

#include "quorvane_core/lib/encoding.hpp"
#include "test_support.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui {
namespace {

bool is_colour_face(const QRawFont& font) {
    return !font.fontTable("CBDT").isEmpty() || !font.fontTable("COLR").isEmpty() || !font.fontTable("sbix").isEmpty();
}

enum class Drawn {
    own_glyph,  // a real glyph of some face (the bundled font's or an installed one's)
    box,        // no font has it: the primary face's missing glyph
    emoji,      // a colour glyph when a colour font has it; otherwise a monochrome glyph or the box
};

struct UncoveredTextCase {
    const char* name;
    std::string middle;  // drawn between "a" and "b"
    char32_t first;      // its first code point
    Drawn drawn;
};

const UncoveredTextCase kCases[] = {
    {"Devanagari letter", "\u0915", U'\u0915', Drawn::box},
    {"Devanagari letter and virama", "\u0915\u094d", U'\u0915', Drawn::box},
    {"unassigned", "\u0378", U'\u0378', Drawn::box},
    {"private use in the bundled font", "\ue000", U'\ue000', Drawn::own_glyph},
    {"private use nobody has", "\uf8ff", U'\uf8ff', Drawn::box},
    {"supplementary private use", "\U0010fffd", U'\U0010fffd', Drawn::box},
    {"emoji no bundled or plain font has", "\U0001f680", U'\U0001f680', Drawn::emoji},
    {"emoji a plain installed font has too", "\U0001f600", U'\U0001f600', Drawn::emoji},
    {"emoji with a variation selector", "\u2764\ufe0f", U'\u2764', Drawn::own_glyph},
    {"combining mark after a letter", "e\u0301", U'e', Drawn::own_glyph},
    {"combining mark on an uncovered letter", "\u0915\u0301", U'\u0915', Drawn::box},
    {"replacement character", "\ufffd", U'\ufffd', Drawn::own_glyph},
};

class UncoveredText : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kInterRegularPath)));
    }

    TextSystem text_;
};

TEST_F(UncoveredText, EveryCharacterIsShapedAndDrawn) {
    for (const UncoveredTextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = "a" + c.middle + "b";
        const TextRun run{text.size(), font("Inter"), black(), {}, {}, {}};
        const ShapedLine line = text_.shape_line(text, 24, std::span(&run, 1));

        // "a", the middle cluster(s) and "b", in order, every glyph pointing into the text.
        ASSERT_GE(line.boundaries.size(), 3u);
        EXPECT_EQ(line.boundaries.front().index, 0u);
        EXPECT_EQ(line.boundaries[1].index, 1u);
        EXPECT_EQ(line.boundaries.back().index, text.size() - 1);
        for (std::size_t i = 1; i < line.boundaries.size(); ++i) {
            EXPECT_LT(line.boundaries[i - 1].index, line.boundaries[i].index);
            EXPECT_LE(line.boundaries[i - 1].x, line.boundaries[i].x);
        }
        const ShapedRun* middle_run = nullptr;
        const ShapedGlyph* middle = nullptr;
        for (const ShapedRun& r : line.runs) {
            for (const ShapedGlyph& g : r.glyphs) {
                EXPECT_LT(g.index, text.size());
                if (g.index == 1 && !middle) {
                    middle_run = &r;
                    middle = &g;
                }
            }
        }
        ASSERT_NE(middle, nullptr);
        const float left = line.boundaries[1].x;
        const float right = line.x_for_index(text.size() - 1);
        EXPECT_GT(right, left) << "the middle takes room";

        const bool colour = c.drawn == Drawn::emoji && ui::testing::colour_font_has(c.first);
        switch (c.drawn) {
            case Drawn::own_glyph:
                EXPECT_NE(middle->id, 0u);
                break;
            case Drawn::box:
                EXPECT_EQ(middle->id, 0u);
                EXPECT_EQ(middle_run->font.familyName().toStdString(), "Inter") << "the primary face's box";
                break;
            case Drawn::emoji:
                if (colour) {
                    EXPECT_NE(middle->id, 0u);
                    EXPECT_TRUE(is_colour_face(middle_run->font)) << middle_run->font.familyName().toStdString();
                }
                break;
        }

        // Drawn: ink between the neighbours, in colour exactly when a colour font drew it.
        Scene scene;
        line.paint({10, 10}, 40, scene);
        QImage image(static_cast<int>(line.width) + 20, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            ScenePainter().paint(scene, painter);
        }
        const int x0 = static_cast<int>(10 + left) + 1;
        const int x1 = static_cast<int>(10 + right) - 1;
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = x0; x < x1; ++x) {
                const QRgb p = image.pixel(x, y);
                ink += std::min({qRed(p), qGreen(p), qBlue(p)}) < 200;
            }
        }
        const int coloured = ui::testing::coloured_pixels(image, x0, 0, x1, image.height());
        EXPECT_GT(ink, 4);
        if (colour) {
            EXPECT_GT(coloured, 20);
        } else {
            EXPECT_EQ(coloured, 0);
        }
    }
}

TEST_F(UncoveredText, ForcedCellsKeepUncoveredCharactersInTheirCells) {
    // Terminal cells: a character no font has still takes exactly its cells, and the next one follows.
    for (const UncoveredTextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = "a" + c.middle + "b";
        const TextRun run{text.size(), font("Inter"), black(), {}, {}, {}};
        const ShapedLine line = text_.shape_line(text, 14, std::span(&run, 1), 9.0f);
        ASSERT_GE(line.boundaries.size(), 3u);
        for (std::size_t i = 0; i < line.boundaries.size(); ++i) {
            EXPECT_FLOAT_EQ(line.boundaries[i].x, 9.0f * static_cast<float>(i));
        }
        EXPECT_FLOAT_EQ(line.width, 9.0f * static_cast<float>(line.boundaries.size()));
    }
}

TEST_F(UncoveredText, FallbackNamesThatStandForAnotherFamilyAreSkipped) {
    // "Monaco" is no font here, yet fontconfig answers for it with the default sans face, which has a plain
    // grinning face: it must not shadow the colour emoji family listed after it.
    Font f = font("Inter");
    f.fallbacks = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"Monaco", "Menlo", "Noto Color Emoji"});
    const std::string text = "\U0001f600";
    const TextRun run{text.size(), f, black(), {}, {}, {}};
    const ShapedLine line = text_.shape_line(text, 24, std::span(&run, 1));
    ASSERT_EQ(line.runs.size(), 1u);
    ASSERT_EQ(line.runs[0].glyphs.size(), 1u);
    EXPECT_NE(line.runs[0].glyphs[0].id, 0u);
    if (ui::testing::colour_font_has(U'\U0001f600')) {
        EXPECT_TRUE(is_colour_face(line.runs[0].font)) << line.runs[0].font.familyName().toStdString();
    }
}

TEST_F(UncoveredText, VariedTextLoadsEachInstalledFaceOnce) {
    // A terminal printing many different characters of an installed font, in every weight it uses: the font is loaded
    // once per weight and style asked, not again for each new character (its tables are megabytes).
    ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kInterBoldPath)));
    const auto shape_range = [&](char32_t first, FontWeight weight) {
        std::string text;
        for (char32_t c = first; c < first + 64; ++c) {
            quorvane_core::append_utf8(text, c);
        }
        Font f = font("Inter");
        f.weight = weight;
        const TextRun run{text.size(), f, black(), {}, {}, {}};
        return text_.shape_line(text, 14, std::span(&run, 1), 9.0f);
    };
    const struct {
        const char* name;
        char32_t first;
    } kRanges[] = {{"CJK ideographs", U'\u4e00'}, {"emoji", U'\U0001f680'}};
    for (const auto& range : kRanges) {
        SCOPED_TRACE(range.name);
        for (const FontWeight weight : {FontWeight::normal(), FontWeight::bold()}) {
            shape_range(range.first, weight);
            const std::size_t loaded = text_.face_count();
            for (char32_t first = range.first + 64; first < range.first + 64 * 6; first += 64) {
                shape_range(first, weight);
            }
            EXPECT_EQ(text_.face_count(), loaded) << "weight " << weight.value;
        }
    }
}

}  // namespace
}  // namespace ui
