// Random code points shaped by the text system and drawn by the scene painter, as a terminal's output or a typed
// name reaches them: characters no font has, unassigned and private-use ones, emoji, lone combining marks and
// malformed UTF-8. The first byte picks the font, the weight, terminal cells or proportional text and how the
// following bytes become code points. Whatever comes in, every cluster must start inside the text in ascending
// order, widths must be finite (exact multiples of the cell in cells), and drawing must not fail.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/text/text_system.hpp"

namespace {

struct World {
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<ui::TextSystem> text;
    std::unique_ptr<ui::ScenePainter> painter;
};

// Never destroyed: at exit Qt's own globals go first, and a font or application outliving them crashes.
World& world() {
    static World* w = new World;
    return *w;
}

// Appends the UTF-8 form of a code point; surrogates, which have none, as their raw three bytes (malformed input).
void append_code_point(std::string& out, char32_t c) {
    if (c >= 0xd800 && c <= 0xdfff) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        return;
    }
    quorvane_core::append_utf8(out, c);
}

// Code points from three bytes each, drawn from the ranges the mode picks.
std::string code_points(const std::uint8_t* data, std::size_t size, unsigned mode) {
    std::string text;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::uint32_t v = (static_cast<std::uint32_t>(data[i]) << 16) | (data[i + 1] << 8) | data[i + 2];
        char32_t c = 0;
        switch ((mode + data[i]) % 5) {
            case 0:  // anywhere in Unicode
                c = v % 0x110000;
                break;
            case 1:  // the Basic Multilingual Plane: scripts, symbols, private use, specials
                c = v & 0xffff;
                break;
            case 2:  // emoji, their modifiers, joiners and variation selectors
                c = v % 7 == 0 ? 0x200d : v % 7 == 1 ? 0xfe0f : 0x1f000 + (v & 0xfff);
                break;
            case 3:  // combining marks
                c = 0x0300 + (v % 0x70);
                break;
            default:  // printable ASCII, the common case around everything else
                c = 0x20 + (v % 0x5f);
                break;
        }
        if (c == 0) c = ' ';
        append_code_point(text, c);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "text_shaping_fuzzer";
    static char* argv[] = {name, nullptr};
    World& w = world();
    w.application = std::make_unique<QGuiApplication>(argc, argv);
    w.text = std::make_unique<ui::TextSystem>();
    w.painter = std::make_unique<ui::ScenePainter>();
    for (const char* path :
         {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
          "/usr/share/fonts/truetype/hack/Hack-Regular.ttf"}) {
        if (!w.text->add_font_file(path)) {
            std::fprintf(stderr, "text_shaping_fuzzer: cannot read %s (scripts/install installs it)\n", path);
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 + 3 * 256) return 0;
    World& w = world();
    const unsigned mode = data[0];
    const std::string text = (mode & 0x80) != 0 ? std::string(quorvane_fuzz::as_text(std::span(data + 1, size - 1)))
                                                : code_points(data + 1, size - 1, mode);

    ui::Font font = ui::font((mode & 1) != 0 ? "Hack" : "Inter");
    font.weight = (mode & 2) != 0 ? ui::FontWeight::bold() : ui::FontWeight::normal();
    const ui::TextRun run{text.size(), font, ui::black(), {}, {}, {}};
    const std::optional<float> cell = (mode & 4) != 0 ? std::optional<float>(9.0f) : std::nullopt;
    const auto line = w.text->shape_line_without_cache(text, 14, std::span(&run, 1), cell);

    QUORVANE_FUZZ_CHECK(std::isfinite(line->width) && line->width >= 0);
    QUORVANE_FUZZ_CHECK(text.empty() || !line->boundaries.empty());
    for (std::size_t i = 0; i < line->boundaries.size(); ++i) {
        QUORVANE_FUZZ_CHECK(line->boundaries[i].index < text.size());
        QUORVANE_FUZZ_CHECK(std::isfinite(line->boundaries[i].x));
        if (i > 0) {
            QUORVANE_FUZZ_CHECK(line->boundaries[i - 1].index < line->boundaries[i].index);
            QUORVANE_FUZZ_CHECK(line->boundaries[i - 1].x <= line->boundaries[i].x);
        }
        if (cell) QUORVANE_FUZZ_CHECK(line->boundaries[i].x == *cell * static_cast<float>(i));
    }
    if (cell) QUORVANE_FUZZ_CHECK(line->width == *cell * static_cast<float>(line->boundaries.size()));
    for (const ui::ShapedRun& r : line->runs) {
        for (const ui::ShapedGlyph& g : r.glyphs) {
            QUORVANE_FUZZ_CHECK(g.index < text.size());
            QUORVANE_FUZZ_CHECK(std::isfinite(g.position.x) && std::isfinite(g.position.y));
        }
    }

    // Wrapping breaks inside the text, in order.
    std::size_t previous = 0;
    for (std::size_t start : w.text->wrap_line(*line, 60, (mode & 8) != 0)) {
        QUORVANE_FUZZ_CHECK(start > previous && start < text.size());
        previous = start;
    }

    ui::Scene scene;
    line->paint({2, 2}, 20, scene);
    QImage image(200, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill((mode & 16) != 0 ? Qt::black : Qt::white);
    {
        QPainter painter(&image);
        w.painter->paint(scene, painter);
    }
    return 0;
}
