// The text system with real fonts from the Debian font packages: Inter (proportional, with contextual arrows)
// and Hack (monospace), registered from their bytes.

#include "ui_framework/text/text_system.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include "test_support.hpp"
#include "ui_framework/scene/scene_painter.hpp"

namespace ui {
namespace {

class TextSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::ensure_gui_application();
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kInterRegularPath)));
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kInterBoldPath)));
        ASSERT_TRUE(text_.add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        hack_advance_ = text_.advance(text_.font_id(font("Hack")), 16, 'M');
        ASSERT_GT(hack_advance_, 0);
    }

    static TextRun run(std::string_view text, Font f, Hsla color = black()) {
        return TextRun{text.size(), std::move(f), color, {}, {}, {}};
    }

    ShapedLine shape(std::string_view text, const Font& f, std::optional<float> force = std::nullopt) {
        TextRun r = run(text, f);
        return text_.shape_line(text, 16, std::span(&r, 1), force);
    }

    static std::size_t glyph_count(const ShapedLine& line) {
        std::size_t n = 0;
        for (const ShapedRun& r : line.runs) {
            n += r.glyphs.size();
        }
        return n;
    }

    TextSystem text_;
    float hack_advance_ = 0;
};

TEST_F(TextSystemTest, RegistersFontsFromBytesAndRejectsOthers) {
    TextSystem fresh;
    auto family = fresh.add_font(ui::testing::read_file(ui::testing::kHackRegularPath));
    ASSERT_TRUE(family);
    EXPECT_EQ(*family, "Hack");
    EXPECT_TRUE(fresh.has_family("hack"));
    auto bad = fresh.add_font("definitely not a font");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "could not load font: the data is not a font file");
}

TEST_F(TextSystemTest, AddsAFamilysFilesAllOrNone) {
    TextSystem fresh;
    const std::string hack = ui::testing::read_file(ui::testing::kHackRegularPath);
    const std::string_view broken[] = {hack, "definitely not a font"};
    auto refused = fresh.add_fonts(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "could not load font: the data is not a font file");
    // The readable file was not registered on its own: an alias of its family finds nothing registered.
    fresh.add_family_alias("Zz Alias Mono", "Hack");
    EXPECT_FALSE(fresh.has_family("Zz Alias Mono"));

    const std::string_view whole[] = {hack};
    auto added = fresh.add_fonts(whole);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, "Hack");
    EXPECT_TRUE(fresh.has_family("Zz Alias Mono"));
    EXPECT_TRUE(fresh.has_family("zz alias mono"));  // names match without regard to case
}

// Hack's bytes under a family name of four letters that no installed font has: what finds it was taught it here.
std::string hack_renamed(std::string_view name) {
    std::string bytes = ui::testing::read_file(ui::testing::kHackRegularPath);
    std::string wide;
    for (char c : name) {
        wide.push_back('\0');
        wide.push_back(c);
    }
    const std::pair<std::string_view, std::string_view> names[] = {{"Hack", name}, {{"\0H\0a\0c\0k", 8}, wide}};
    for (const auto& [from, to] : names) {
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
            bytes.replace(at, from.size(), to);
        }
    }
    return bytes;
}

// Qt learns registered fonts only when its font matching is first asked (registering them there is costly and the
// registered faces draw without it), yet then knows them all, whichever text system registered them or asks.
TEST_F(TextSystemTest, QtsFontMatchingFindsRegisteredFontsOnceAsked) {
    TextSystem registering;
    auto family = registering.add_font(hack_renamed("Qzck"));
    ASSERT_TRUE(family);
    ASSERT_EQ(*family, "Qzck");
    TextSystem asking;
    EXPECT_TRUE(asking.has_family("Qzck"));
    EXPECT_EQ(asking.family_of(asking.font_id(font("Qzck"))), "Qzck");
    EXPECT_FALSE(asking.has_family("Qzck Nowhere"));
}

// Bytes that live as long as the process (the program's compiled-in fonts) are registered where they lie, all or
// none like copied ones, their faces measure the same, and Qt's matching, taught them later, finds them too.
TEST_F(TextSystemTest, LastingFontBytesAreRegisteredWithoutACopyLikeCopiedOnes) {
    static const std::string* const lasting = new std::string(hack_renamed("Qlst"));
    TextSystem fresh;
    const std::string_view broken[] = {*lasting, "definitely not a font"};
    auto refused = fresh.add_lasting_fonts(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "could not load font: the data is not a font file");
    fresh.add_family_alias("Zz Lasting Mono", "Qlst");
    EXPECT_FALSE(fresh.has_family("Zz Lasting Mono"));

    const std::string_view whole[] = {*lasting};
    auto added = fresh.add_lasting_fonts(whole);
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, "Qlst");
    EXPECT_TRUE(fresh.has_family("Zz Lasting Mono"));
    EXPECT_FLOAT_EQ(fresh.advance(fresh.font_id(font("Qlst")), 16, 'M'), hack_advance_);
    TextSystem asking;
    EXPECT_TRUE(asking.has_family("Qlst"));
    EXPECT_EQ(asking.family_of(asking.font_id(font("Qlst"))), "Qlst");
}

// A laid-out text is kept for the next request of the same text, size, runs, wrap and ellipsis; once a font is
// registered that draws it (or an alias names one), it is laid out again, not drawn in the face it had before.
TEST_F(TextSystemTest, LaidTextIsKeptUntilTheFontsChange) {
    TextSystem fresh;
    const std::string text = "kept text";
    const TextRun runs[] = {run(text, font("Qzcx"))};
    auto lay_out = [&] { return fresh.laid_text(text, 16, runs, TextWrap::words, std::nullopt); };
    const std::shared_ptr<LaidText> before = lay_out();
    const float width_before = before->lines_at(std::nullopt).front()->width;
    EXPECT_EQ(lay_out(), before);
    const TextRun other_size[] = {run(text, font("Qzcx"))};
    EXPECT_NE(fresh.laid_text(text, 17, other_size, TextWrap::words, std::nullopt), before);
    EXPECT_NE(fresh.laid_text(text, 16, runs, TextWrap::words, std::string_view("\u2026")), before);

    ASSERT_TRUE(fresh.add_font(hack_renamed("Qzcx")));
    const std::shared_ptr<LaidText> after = lay_out();
    EXPECT_NE(after, before);
    const float monospaced = static_cast<float>(text.size()) * hack_advance_;
    EXPECT_FLOAT_EQ(after->lines_at(std::nullopt).front()->width, monospaced);
    EXPECT_NE(width_before, monospaced);  // the face before was another

    fresh.add_family_alias("Qzcx Alias", "Qzcx");
    EXPECT_NE(lay_out(), after);
}

TEST_F(TextSystemTest, AnAliasResolvesToTheRegisteredFamily) {
    text_.add_family_alias("Interface Sans", "Inter");
    Font aliased = font("Interface Sans");
    aliased.weight = FontWeight::bold();
    Font direct = font("Inter");
    direct.weight = FontWeight::bold();
    EXPECT_EQ(text_.font_id(aliased), text_.font_id(direct));
    EXPECT_EQ(text_.family_of(text_.font_id(aliased)), "Inter");
    EXPECT_TRUE(text_.has_family("Interface Sans"));
}

TEST_F(TextSystemTest, PicksTheRegisteredFaceClosestInWeight) {
    Font bold = font("Inter");
    bold.weight = FontWeight::bold();
    Font semibold = font("Inter");
    semibold.weight = FontWeight::semibold();  // nearer 700 than 400
    EXPECT_EQ(text_.font_id(bold), text_.font_id(semibold));
    EXPECT_NE(text_.font_id(bold), text_.font_id(font("Inter")));
    EXPECT_EQ(text_.family_of(text_.font_id(bold)), "Inter");
}

TEST_F(TextSystemTest, IntermediateWeightsFindTheirOwnFaces) {
    // Qt calls every face of a family loaded from bytes regular or bold; the faces' own weight classes decide.
    ASSERT_TRUE(text_.add_font_file("/usr/share/fonts/opentype/inter/Inter-Medium.otf"));
    ASSERT_TRUE(text_.add_font_file("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf"));
    struct Case {
        int weight;
        const char* style;
    };
    for (const Case c : {Case{400, "Regular"}, Case{500, "Medium"}, Case{550, "Medium"}, Case{600, "Semi Bold"},
                         Case{700, "Bold"}, Case{900, "Bold"}}) {
        Font f = font("Inter");
        f.weight = FontWeight{c.weight};
        const ShapedLine line = shape("Wg", f);
        ASSERT_EQ(line.runs.size(), 1u);
        EXPECT_EQ(line.runs[0].font.styleName().toStdString(), c.style) << "weight " << c.weight;
    }
}

TEST_F(TextSystemTest, AsciiIndicesAndEdgesInAMonospaceFont) {
    ShapedLine line = shape("Hello", font("Hack"));
    const float a = hack_advance_;
    EXPECT_EQ(glyph_count(line), 5u);
    EXPECT_NEAR(line.width, 5 * a, 0.01);
    for (std::size_t i = 0; i <= 5; ++i) {
        EXPECT_NEAR(line.x_for_index(i), static_cast<float>(i) * a, 0.01) << i;
    }
    EXPECT_NEAR(line.x_for_index(99), line.width, 0.01);
    struct Case {
        float x;
        std::size_t want;
    };
    const Case cases[] = {
        {-5, 0},       {0, 0},         {0.4f * a, 0}, {0.5f * a, 0},  // a tie goes to the earlier edge
        {0.6f * a, 1}, {2.49f * a, 2}, {4.6f * a, 5}, {5 * a, 5},    {500, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line.closest_index_for_x(c.x), c.want) << "x = " << c.x;
    }
    EXPECT_EQ(line.index_for_x(1.5f * a), std::optional<std::size_t>(1));
    EXPECT_EQ(line.index_for_x(-1), std::nullopt);
    EXPECT_EQ(line.index_for_x(6 * a), std::nullopt);
}

TEST_F(TextSystemTest, CombiningMarksAndEmojiKeepUtf8ClusterOffsets) {
    // "e" U+0301 "x": the accent (bytes 1-2) belongs to the cluster at 0; "x" is at byte 3.
    ShapedLine accented = shape("e\xcc\x81x", font("Inter"));
    ASSERT_EQ(accented.boundaries.size(), 2u);
    EXPECT_EQ(accented.boundaries[0].index, 0u);
    EXPECT_EQ(accented.boundaries[1].index, 3u);
    const float x_of_x = accented.boundaries[1].x;
    EXPECT_GT(x_of_x, 0);
    EXPECT_EQ(accented.x_for_index(1), x_of_x);  // inside the cluster: the next cluster's edge
    EXPECT_EQ(accented.x_for_index(2), x_of_x);
    for (float x = -2; x < accented.width + 2; x += 0.5f) {
        std::size_t i = accented.closest_index_for_x(x);
        EXPECT_TRUE(i == 0 || i == 3 || i == 4) << "x = " << x << " gave " << i;
    }

    // "a" U+1F600 "b": the emoji is bytes 1..4 and is drawn by a fallback face.
    ShapedLine emoji = shape(
        "a\xf0\x9f\x98\x80"
        "b",
        font("Inter"));
    std::vector<std::size_t> starts;
    for (const auto& b : emoji.boundaries) {
        starts.push_back(b.index);
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 1, 5}));
    EXPECT_EQ(emoji.x_for_index(2), emoji.x_for_index(5));
    EXPECT_EQ(emoji.closest_index_for_x(emoji.x_for_index(1) + 1), 1u);
    EXPECT_EQ(emoji.closest_index_for_x(emoji.width + 1), 6u);
    bool marked_emoji = false;
    for (const ShapedRun& r : emoji.runs) {
        for (const ShapedGlyph& g : r.glyphs) {
            marked_emoji = marked_emoji || (g.index == 1 && g.is_emoji);
        }
    }
    EXPECT_TRUE(marked_emoji);
}

// The columns of `image` holding ink (a pixel away from white), as [first, last + 1); none when blank.
std::optional<std::pair<int, int>> ink_columns(const QImage& image) {
    std::optional<std::pair<int, int>> span;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (!ui::testing::near_color(ui::testing::pixel(image, x, y), 0xffffffffu, 24)) {
                span = span ? std::pair{span->first, x + 1} : std::pair{x, x + 1};
                break;
            }
        }
    }
    return span;
}

TEST_F(TextSystemTest, MeasuredDrawnAndCaretWidthsAgreeForEveryScript) {
    // Each text is shaped in Inter at 16 px; emoji and CJK come from the system's fallback faces (a colour bitmap
    // font for the emoji). What the layout measures is what the painter draws and where the caret goes: the ink
    // ends where the measured width says, each character's advance is about its em, and every cluster's edge maps
    // back to its index.
    struct Case {
        const char* name;
        std::string text;
        float min_em;  // the least and most a cluster other than a space may advance, in ems
        float max_em;
    };
    const std::vector<Case> cases = {
        {"latin", "Hello", 0.2f, 1.0f},
        {"emoji",
         "ab\xf0\x9f\x9a\x80"
         "cd",
         0.2f, 1.6f},
        {"emoji alone", "\xf0\x9f\x9a\x80", 0.8f, 1.6f},
        {"cjk", "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", 0.8f, 1.2f},
        {"combining marks", "e\xcc\x81n\xcc\x83o\xcc\x88\xcc\x81", 0.3f, 1.0f},
        {"all of them",
         "a\xf0\x9f\x9a\x80\xe6\xbc\xa2"
         "e\xcc\x81",
         0.2f, 1.6f},
    };
    constexpr float kSize = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapedLine line = shape(c.text, font("Inter"));
        ASSERT_FALSE(line.boundaries.empty());
        // Caret positions: edges rise with the index, and x for an index gives that index back.
        for (std::size_t i = 0; i < line.boundaries.size(); ++i) {
            const auto& b = line.boundaries[i];
            const float next = i + 1 < line.boundaries.size() ? line.boundaries[i + 1].x : line.width;
            const float advance = next - b.x;
            EXPECT_GE(advance, c.min_em * kSize) << "cluster at byte " << b.index;
            EXPECT_LE(advance, c.max_em * kSize) << "cluster at byte " << b.index;
            EXPECT_EQ(line.x_for_index(b.index), b.x);
            EXPECT_EQ(line.closest_index_for_x(b.x), b.index);
            EXPECT_EQ(line.index_for_x(b.x + advance / 2), std::optional(b.index));
        }
        EXPECT_EQ(line.closest_index_for_x(line.width + 1), c.text.size());
        EXPECT_LE(line.ascent + line.descent, 2.5f * kSize) << "the line is as tall as its text";

        // Drawn width: the ink starts at the origin and ends at the measured width, less the last glyph's side
        // bearing (a CJK glyph keeps a few pixels of its em free).
        constexpr int kLeft = 10;
        Scene scene;
        line.paint({kLeft, 4}, 2 * kSize, scene);
        QImage image(kLeft * 2 + static_cast<int>(std::ceil(line.width)) + 40, 2 * static_cast<int>(kSize) + 8,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            ScenePainter().paint(scene, painter);
        }
        const auto ink = ink_columns(image);
        ASSERT_TRUE(ink.has_value()) << "the text was drawn";
        EXPECT_NEAR(ink->first, kLeft, 3);
        EXPECT_LE(ink->second, kLeft + line.width + 3);
        EXPECT_GE(ink->second, kLeft + line.width - 0.3f * kSize);
    }
}

TEST_F(TextSystemTest, ContextualAlternatesCanBeTurnedOff) {
    // Inter joins "->" into one arrow glyph by default; with calt off it stays two glyphs.
    Font inter = font("Inter");
    Font inter_plain = inter;
    inter_plain.features = {{"calt", 0}};
    EXPECT_EQ(glyph_count(shape("->", inter)), 1u);
    EXPECT_EQ(glyph_count(shape("->", inter_plain)), 2u);
    // The terminal's monospace font with calt off: two glyphs, two cells.
    Font hack = font("Hack");
    hack.features = {{"calt", 0}};
    ShapedLine arrow = shape("->", hack, 10.0f);
    EXPECT_EQ(glyph_count(arrow), 2u);
    EXPECT_FLOAT_EQ(arrow.width, 20);
}

TEST_F(TextSystemTest, ForcedWidthPutsEveryClusterInItsCell) {
    ShapedLine line = shape("iWi", font("Inter"), 12.0f);
    ASSERT_EQ(line.boundaries.size(), 3u);
    EXPECT_FLOAT_EQ(line.boundaries[0].x, 0);
    EXPECT_FLOAT_EQ(line.boundaries[1].x, 12);
    EXPECT_FLOAT_EQ(line.boundaries[2].x, 24);
    EXPECT_FLOAT_EQ(line.width, 36);
    EXPECT_EQ(line.closest_index_for_x(17), 1u);
    EXPECT_EQ(line.closest_index_for_x(19), 2u);
}

TEST_F(TextSystemTest, ForcedCellsKeepEveryAsciiCharacterInItsOwnCell) {
    // Even with Inter's arrow ligature on, forced cells never join "->": each character keeps its glyph (the one its
    // character map names) and its cell; text beyond ASCII in the same line is still shaped.
    const Font inter = font("Inter");
    const ShapedLine arrow = shape("a->b", inter, 10.0f);
    ASSERT_EQ(glyph_count(arrow), 4u);
    const ShapedLine plain = shape("-", inter);
    ASSERT_EQ(glyph_count(plain), 1u);
    EXPECT_EQ(arrow.runs[0].glyphs[1].id, plain.runs[0].glyphs[0].id);
    EXPECT_FLOAT_EQ(arrow.runs[0].glyphs[2].position.x, 20);
    EXPECT_FLOAT_EQ(arrow.width, 40);
    const ShapedLine mixed = shape("-\xc3\xa9>", inter, 10.0f);  // "-é>": one segment, shaped
    EXPECT_EQ(mixed.boundaries.size(), 3u);
    EXPECT_FLOAT_EQ(mixed.width, 30);
}

TEST_F(TextSystemTest, FallbackFamiliesCoverMissingCharacters) {
    Font f = font("Inter");
    f.fallbacks = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"DejaVu Sans"});
    // Inter has no chess king; the fallback family does.
    ShapedLine line = shape("K\xe2\x99\x94", f);
    ASSERT_EQ(line.runs.size(), 2u);
    EXPECT_EQ(line.runs[0].font.familyName().toStdString(), "Inter");
    EXPECT_EQ(line.runs[1].font.familyName().toStdString(), "DejaVu Sans");
    EXPECT_NE(line.runs[1].glyphs[0].id, 0u);  // a real glyph, not the missing-glyph box
    EXPECT_EQ(line.runs[1].glyphs[0].index, 1u);
}

TEST_F(TextSystemTest, WrapsAtBreakOpportunitiesAndInsideLongWords) {
    const float a = hack_advance_;
    struct Case {
        const char* text;
        float width_in_cells;
        std::vector<std::size_t> starts;
    };
    const Case cases[] = {
        {"aaa bbb ccc", 6.5f, {4, 8}},    // the space hangs at the end of each line
        {"aaa bbb ccc", 7.5f, {8}},       // "aaa bbb" is 7 cells
        {"aaa bbb ccc", 11, {}},          // fits
        {"abcdefghij", 3.5f, {3, 6, 9}},  // no opportunity: break between clusters
        {"abc   ", 3, {}},                // trailing spaces hang past the edge
        {"ab cdefghij", 4, {3, 7}},       // word break after a word moved down
        {"x", 0.2f, {}},                  // a single cluster always stays
        {"ab", 0.2f, {1}},                // at least one cluster per line
    };
    for (const Case& c : cases) {
        ShapedLine line = shape(c.text, font("Hack"));
        EXPECT_EQ(text_.wrap_line(line, c.width_in_cells * a), c.starts) << c.text << " at " << c.width_in_cells;
    }
}

TEST_F(TextSystemTest, WrappingAnywhereFillsEachLineWhateverTheBreakOpportunities) {
    const float a = hack_advance_;
    // Two fingerprints of the same length: one with a slash and a plus (where words may end), one without. Wrapped
    // at words their lines differ; wrapped anywhere both fill eight cells a line.
    for (const char* text : {"SHA256:ab/cd+efghijklm", "SHA256:abcdefghijklmno"}) {
        ShapedLine line = shape(text, font("Hack"));
        EXPECT_EQ(text_.wrap_line(line, 8.5f * a, true), (std::vector<std::size_t>{8, 16})) << text;
    }
    ShapedLine slashed = shape("SHA256:ab/cd+efghijklm", font("Hack"));
    EXPECT_NE(text_.wrap_line(slashed, 8.5f * a), (std::vector<std::size_t>{8, 16}));
    EXPECT_EQ(text_.wrap_line(slashed, 30 * a, true), std::vector<std::size_t>{});  // fits: no break
}

TEST_F(TextSystemTest, ShapeWrappedSplitsStylesAcrossLines) {
    const float a = hack_advance_;
    std::vector<TextRun> runs = {run("aaa ", font("Hack"), rgb(0xff0000)), run("bbb", font("Hack"), rgb(0x0000ff))};
    WrappedText wrapped = text_.shape_wrapped("aaa bbb", 16, runs, 5 * a);
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(wrapped.starts, (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(wrapped.lines[0]->text, "aaa ");
    EXPECT_EQ(wrapped.lines[1]->text, "bbb");
    ASSERT_EQ(wrapped.lines[1]->decorations.size(), 1u);
    EXPECT_EQ(wrapped.lines[1]->decorations[0].color, rgb(0x0000ff));
}

TEST_F(TextSystemTest, TruncatesWithAnEllipsisThatFits) {
    const float a = hack_advance_;
    std::vector<TextRun> runs = {run("Hello ", font("Hack"), rgb(0xff0000)), run("world", font("Hack"))};
    struct Case {
        float width_in_cells;
        const char* want;
        bool truncated;
    };
    const Case cases[] = {
        {11, "Hello world", false},          {6, "Hello\xe2\x80\xa6", true},  // five cells and the one-cell ellipsis
        {8.5f, "Hello w\xe2\x80\xa6", true}, {1, "\xe2\x80\xa6", true},
        {0.5f, "\xe2\x80\xa6", true},  // nothing fits: the ellipsis alone
    };
    for (const Case& c : cases) {
        TruncatedText t = text_.truncate_line("Hello world", 16, runs, c.width_in_cells * a);
        EXPECT_EQ(t.text, c.want) << c.width_in_cells;
        EXPECT_EQ(t.truncated, c.truncated);
        std::size_t covered = 0;
        for (const TextRun& r : t.runs) {
            covered += r.len;
        }
        EXPECT_EQ(covered, t.text.size()) << "runs must cover the new text";
    }
    TruncatedText cut = text_.truncate_line("Hello world", 16, runs, 8.5f * a);
    ASSERT_EQ(cut.runs.size(), 2u);
    EXPECT_EQ(cut.runs[0].len, 6u);
    EXPECT_EQ(cut.runs[1].len, 1u + 3u);  // "w" and the ellipsis in the second run's style
}

TEST_F(TextSystemTest, PaintsGlyphsBackgroundsAndUnderlines) {
    TextRun styled = run("Hello", font("Hack"), rgb(0x000000));
    styled.background = rgb(0xffff00);
    styled.underline = UnderlineStyle{rgb(0xff0000), 2, false};
    ShapedLine line = text_.shape_line("Hello", 16, std::span(&styled, 1));
    Scene scene;
    line.paint({10, 10}, 30, scene);
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ScenePainter().paint(scene, painter);
    }
    const int baseline = static_cast<int>(10 + line.baseline_offset(30));
    const int left = 10;
    const int right = static_cast<int>(10 + line.width);
    int ink = 0;
    for (int y = baseline - static_cast<int>(line.ascent); y < baseline; ++y) {
        for (int x = left; x < right; ++x) {
            ink += (ui::testing::pixel(image, x, y) >> 24) < 0x40;
        }
    }
    EXPECT_GT(ink, 30) << "glyphs were drawn";
    EXPECT_EQ(ui::testing::pixel(image, right - 1, baseline - static_cast<int>(line.ascent) + 1), 0xffff00ffu)
        << "background behind the glyphs";
    EXPECT_EQ(ui::testing::pixel(image, right + 3, baseline - 5), 0xffffffffu) << "nothing past the text";
    bool underline = false;
    for (int y = baseline; y < baseline + 6; ++y) {
        underline = underline || ui::testing::near_color(ui::testing::pixel(image, left + 20, y), 0xff0000ff, 10);
    }
    EXPECT_TRUE(underline);
}

}  // namespace
}  // namespace ui
