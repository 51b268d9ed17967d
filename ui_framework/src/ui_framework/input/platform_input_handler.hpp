#pragma once
// The platform's side of the input-method handler (see input_handler.hpp): UTF-16 ranges, the hints for masked
// fields, and the calls an input-method adapter makes on the focused element's handler.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ui_framework/layout/geometry.hpp"

namespace ui {

struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
    bool is_empty() const { return start == end; }
};

struct Utf16Selection {
    Utf16Range range;
    bool reversed = false;  // the caret is at `range.start`
    friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
    std::size_t caret() const { return reversed ? range.start : range.end; }
    std::size_t anchor() const { return reversed ? range.end : range.start; }
};

// Masked fields are hidden and sensitive: the input method gets no surrounding text, predicts nothing and only
// commits.
struct InputHints {
    bool hidden = false;
    bool sensitive = false;
    friend bool operator==(const InputHints&, const InputHints&) = default;
};

// The platform's side: what the input-method adapter calls. The window implements it over the frame's handler.
class PlatformInputHandler {
public:
    virtual ~PlatformInputHandler() = default;
    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    // The text of `range` (clamped by the handler); `adjusted` receives the range actually used.
    virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted) = 0;
    // Commits `text` over `range`, else over the marked text, else over the selection.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
    // Composes: `text` replaces `range` (else the marked text, else the selection) and becomes the marked text;
    // `selected` (within the new text) places the caret, none puts it after the text.
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> selected) = 0;
    virtual void unmark_text() = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point<float> point) = 0;
    virtual bool accepts_text_input() = 0;
    virtual InputHints input_hints() = 0;
};

}  // namespace ui
