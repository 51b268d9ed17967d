#pragma once
// Fonts, shaping, wrapping and truncation. Fonts come from bytes we register (the embedded fonts) or from the
// system through fontconfig; lines are shaped with HarfBuzz, so OpenType features apply and every glyph carries
// the UTF-8 byte offset of its cluster; Qt draws the glyph runs.
//
// UI thread only. Text is laid out left to right (no bidirectional reordering).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/text/font.hpp"
#include "ui_framework/text/shaped_line.hpp"

namespace ui {

struct FontId {
    std::uint32_t value = 0;
    friend bool operator==(const FontId&, const FontId&) = default;
};

// A paragraph broken into visual lines: each line's text starts at `starts[i]` bytes into the paragraph text.
struct WrappedText {
    std::vector<std::shared_ptr<const ShapedLine>> lines;
    std::vector<std::size_t> starts;
};

// How a text's lines break at the width it is given: not at all, at line-break opportunities (words), or between any
// two clusters.
enum class TextWrap : std::uint8_t { none, words, anywhere };

class TextSystem;

// A text (newlines break its paragraphs) laid out into visual lines at the widths it is asked for: wrapped, or cut
// with an ellipsis when it has one and a width is given. The lines of the last few widths are kept, since a flex
// layout measures a text at a few widths by turns (its content sizes, then the width it gets). Made and kept between
// frames by TextSystem::laid_text, so an unchanged label is not shaped, wrapped or cut again each frame.
class LaidText {
public:
    LaidText(TextSystem& text_system, std::string_view text, float font_size, std::span<const TextRun> runs,
             TextWrap wrap, std::optional<std::string_view> ellipsis);

    // The lines at `width` (none: unconstrained). Valid until the next call.
    const std::vector<std::shared_ptr<const ShapedLine>>& lines_at(std::optional<float> width);
    // The width of line `line` of the lines last asked for, in its box: the spaces a line ends in where the wrap broke
    // it hang past its end. The last line of a paragraph keeps them: a text followed by another on the same line ("No
    // account? " and its link) is set apart from it by its own space.
    float width_of(std::size_t line) const;
    std::size_t paragraph_count() const { return paragraphs_.size(); }

private:
    struct Laid {
        std::optional<float> width;
        std::vector<std::shared_ptr<const ShapedLine>> lines;
        std::vector<bool> hanging;  // per line: a wrap follows it
    };
    static constexpr std::size_t kWidths = 4;

    TextSystem& text_system_;
    float font_size_;
    TextWrap wrap_;
    std::optional<std::string> ellipsis_;
    std::vector<std::pair<std::string, std::vector<TextRun>>> paragraphs_;  // split at newlines, each with its runs
    std::vector<Laid> laid_;   // at most kWidths; once full, the oldest is replaced
    std::size_t current_ = 0;  // the one last asked for
    std::size_t next_replaced_ = 0;
};

struct TruncatedText {
    std::string text;
    std::vector<TextRun> runs;
    bool truncated = false;
    std::shared_ptr<const ShapedLine> line;  // `text` shaped with `runs`
};

// Loads the system's font configuration on a thread of its own. fontconfig reads and parses every configuration
// file before it answers its first question (15-25 ms), and the first font a window registers asks one; started
// before the platform, the load runs beside the platform's own start. Fonts asked for before it ends still work:
// fontconfig then loads for the asker as it would have anyway.
void preload_font_configuration();

class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Registers a font file's bytes (TrueType or OpenType). Returns its family name; fails when the bytes are not
    // a font Qt can read.
    quorvane_core::Result<std::string> add_font(std::string bytes);

    // Registers a font file read from disk (examples and tools; the program registers the bytes it embeds). Fails
    // with the path when the file cannot be read or is not a font.
    quorvane_core::Result<std::string> add_font_file(const std::string& path);

    // Registers the files of one family together: either every file is a font Qt can read and all are registered,
    // or none is and the first unreadable file's error is returned. Returns the family name of the first file.
    quorvane_core::Result<std::string> add_fonts(std::span<const std::string_view> files);

    // `add_fonts` for bytes that stay valid and unchanged until the process ends (compiled into the program image):
    // they are registered where they lie, not copied; pages of the image the font engine never reads stay unread.
    quorvane_core::Result<std::string> add_lasting_fonts(std::span<const std::string_view> files);

    // Makes `alias` another name of the registered `family` (matched without regard to case, like every family
    // name here), so that fonts, fallbacks and `has_family` given the alias find the family's faces. An alias to a
    // family that is not registered here resolves like an unknown family.
    void add_family_alias(std::string_view alias, std::string_view family);

    // True when the family (or an alias of it) was registered here or is known to the system.
    bool has_family(std::string_view family) const;

    // The face that renders `font`: the registered face of the family closest in weight and style, else the
    // system's match (fontconfig substitutes its default for an unknown family).
    FontId font_id(const Font& font);
    // The family name of the face behind an id (the face actually found, not the family asked for).
    std::string family_of(FontId id) const;
    // How many faces are loaded: the registered ones and the installed ones found for characters they lack. Bounded
    // by the fonts and weights in use, however varied the text.
    std::size_t face_count() const;
    // The horizontal advance of one character (0 when the face lacks it); the advance of "M" sizes terminal cells.
    float advance(FontId id, float font_size, char32_t character);

    // Shapes one line. `runs` style consecutive byte ranges (a shortfall is styled like the last run). With
    // `force_width`, every cluster advances exactly that far (terminal cells). Recently shaped lines are cached.
    ShapedLine shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                          std::optional<float> force_width = std::nullopt);
    // The same, sharing the cached line instead of copying it.
    std::shared_ptr<const ShapedLine> shape_line_shared(std::string_view text, float font_size,
                                                        std::span<const TextRun> runs,
                                                        std::optional<float> force_width = std::nullopt);

    // The same without the line cache, for callers that keep what they shaped themselves (the terminal grid keeps
    // every run until its row changes): no key is built and nothing is stored.
    std::shared_ptr<const ShapedLine> shape_line_without_cache(std::string_view text, float font_size,
                                                               std::span<const TextRun> runs,
                                                               std::optional<float> force_width = std::nullopt);

    // Byte offsets where each line after the first starts when `line` is wrapped to `width`: at Unicode line-break
    // opportunities, trailing spaces hanging past the edge; a word wider than the line is broken between
    // clusters (at least one cluster per line). Empty when the line fits. `anywhere`: every cluster boundary is an
    // opportunity, so each line but the last is filled.
    std::vector<std::size_t> wrap_line(const ShapedLine& line, float width, bool anywhere = false);

    // Shapes a paragraph (no newlines) and its visual lines, wrapped at `wrap_width` when given.
    WrappedText shape_wrapped(std::string_view text, float font_size, std::span<const TextRun> runs,
                              std::optional<float> wrap_width, bool anywhere = false);

    // Cuts the text at a cluster boundary so that what remains plus `ellipsis` fits `width`; unchanged when the
    // whole text fits. The ellipsis takes the style of the run it follows.
    TruncatedText truncate_line(std::string_view text, float font_size, std::span<const TextRun> runs, float width,
                                std::string_view ellipsis = "\u2026");

    // The text laid out as LaidText does, shared with every earlier request for the same text, size, runs, wrap and
    // ellipsis still kept (the texts of recent frames); registering fonts or aliases drops them all.
    std::shared_ptr<LaidText> laid_text(std::string_view text, float font_size, std::span<const TextRun> runs,
                                        TextWrap wrap, std::optional<std::string_view> ellipsis);

    // The runs covering bytes [start, end) of a text styled by `runs`.
    static std::vector<TextRun> slice_runs(std::span<const TextRun> runs, std::size_t start, std::size_t end);

private:
    ShapedLine shape_line_uncached(std::string_view text, float font_size, std::span<const TextRun> runs,
                                   std::optional<float> force_width);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
