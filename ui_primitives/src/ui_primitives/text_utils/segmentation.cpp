#include "ui_primitives/text_utils/segmentation.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "quorvane_core/lib/encoding.hpp"

namespace ui_primitives::text_utils {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// One iterator per kind and thread, opened on first use: opening one loads ICU's rules, which costs far more than
// segmenting a form field.
UBreakIterator* iterator(UBreakIteratorType type) {
    thread_local BreakIteratorPtr character;
    thread_local BreakIteratorPtr word;
    BreakIteratorPtr& slot = type == UBRK_CHARACTER ? character : word;
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(ubrk_open(type, "", nullptr, 0, &status));
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

// Runs `f(UBreakIterator*)` with the iterator of `type` set on `text`; false when ICU could not be used.
template <typename F>
bool with_iterator(UBreakIteratorType type, std::string_view text, F&& f) {
    UBreakIterator* it = iterator(type);
    if (!it) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    UText* opened = utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    ubrk_setUText(it, opened, &status);
    const bool ok = U_SUCCESS(status);
    if (ok) f(it);
    // Detach the iterator from the text before the text goes.
    UErrorCode reset = U_ZERO_ERROR;
    UText empty = UTEXT_INITIALIZER;
    UText* none = utext_openUTF8(&empty, "", 0, &reset);
    ubrk_setUText(it, none, &reset);
    utext_close(none);
    utext_close(opened);
    return ok;
}

// The start of every code point: the fallback should ICU be unavailable.
std::vector<std::size_t> code_point_starts(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
    }
    return out;
}

bool is_alphanumeric_at(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t i = start;
    while (i < end) {
        const auto c = quorvane_core::decode_utf8_char(text.substr(i, end - i));
        if (!c) {
            ++i;
            continue;
        }
        if (u_isalnum(static_cast<UChar32>(c->code_point))) return true;
        i += c->length;
    }
    return false;
}

// Word-break classes of the ASCII characters that can join a word (everything else breaks on both sides, apart
// from runs of spaces and CR LF, which never hold a letter and so never matter here). The colon joins no letters:
// ICU's root rules leave it out of the mid-letter class.
enum class AsciiClass { other, letter, digit, extend_num_let, mid_num_let, mid_num };

AsciiClass ascii_class(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return AsciiClass::letter;
    if (c >= '0' && c <= '9') return AsciiClass::digit;
    switch (c) {
        case '_':
            return AsciiClass::extend_num_let;
        case '.':
        case '\'':
            return AsciiClass::mid_num_let;
        case ',':
        case ';':
            return AsciiClass::mid_num;
        default:
            return AsciiClass::other;
    }
}

bool word_char(AsciiClass c) {
    return c == AsciiClass::letter || c == AsciiClass::digit || c == AsciiClass::extend_num_let;
}

// Words of an ASCII text by the word-boundary rules restricted to ASCII: letters, digits and underscores join
// one another; a letter, a full stop or apostrophe, and a letter join; a digit, a full stop, apostrophe, comma or
// semicolon, and a digit join. A segment counts when it holds a letter or digit.
std::vector<ByteRange> ascii_word_ranges(std::string_view text) {
    std::vector<ByteRange> out;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        AsciiClass cls = ascii_class(text[i]);
        if (!word_char(cls)) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool has_alnum = cls != AsciiClass::extend_num_let;
        while (i + 1 < n) {
            const AsciiClass next = ascii_class(text[i + 1]);
            if (word_char(next)) {
                ++i;
                cls = next;
                has_alnum = has_alnum || next != AsciiClass::extend_num_let;
                continue;
            }
            if (i + 2 < n) {
                const AsciiClass after = ascii_class(text[i + 2]);
                const bool letters =
                    cls == AsciiClass::letter && after == AsciiClass::letter && next == AsciiClass::mid_num_let;
                const bool digits = cls == AsciiClass::digit && after == AsciiClass::digit &&
                                    (next == AsciiClass::mid_num || next == AsciiClass::mid_num_let);
                if (letters || digits) {
                    i += 2;
                    cls = after;
                    continue;
                }
            }
            break;
        }
        ++i;
        if (has_alnum) out.push_back({start, i});
    }
    return out;
}

}  // namespace

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace detail {

std::vector<std::size_t> grapheme_starts_icu(std::string_view text) {
    std::vector<std::size_t> out;
    if (text.empty()) return out;
    const bool ok = with_iterator(UBRK_CHARACTER, text, [&](UBreakIterator* it) {
        for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
            if (static_cast<std::size_t>(b) < text.size()) out.push_back(static_cast<std::size_t>(b));
        }
    });
    return ok ? out : code_point_starts(text);
}

std::vector<ByteRange> word_ranges_icu(std::string_view text) {
    std::vector<ByteRange> out;
    if (text.empty()) return out;
    with_iterator(UBRK_WORD, text, [&](UBreakIterator* it) {
        int32_t start = ubrk_first(it);
        for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it)) {
            const auto s = static_cast<std::size_t>(start);
            const auto e = static_cast<std::size_t>(end);
            if (is_alphanumeric_at(text, s, e)) out.push_back({s, e});
        }
    });
    return out;
}

}  // namespace detail

std::vector<std::size_t> grapheme_starts(std::string_view text) {
    if (!is_ascii(text)) return detail::grapheme_starts_icu(text);
    // In ASCII every byte starts a cluster except a line feed after a carriage return.
    std::vector<std::size_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
        out.push_back(i);
    }
    return out;
}

std::size_t grapheme_count(std::string_view text) { return grapheme_starts(text).size(); }

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    if (is_ascii(text)) {
        const std::size_t next = offset + 1;
        if (next < text.size() && text[next] == '\n' && text[offset] == '\r') return next + 1;
        return next;
    }
    const std::vector<std::size_t> starts = detail::grapheme_starts_icu(text);
    const auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return it == starts.end() ? text.size() : *it;
}

std::size_t previous_grapheme_boundary(std::string_view text, std::size_t offset) {
    if (offset == 0) return 0;
    if (is_ascii(text)) {
        std::size_t prev = std::min(offset, text.size());
        if (prev == 0) return 0;
        --prev;
        if (prev > 0 && text[prev] == '\n' && text[prev - 1] == '\r') --prev;
        return prev;
    }
    const std::vector<std::size_t> starts = detail::grapheme_starts_icu(text);
    const auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    return it == starts.begin() ? 0 : *std::prev(it);
}

std::vector<ByteRange> word_ranges(std::string_view text) {
    return is_ascii(text) ? ascii_word_ranges(text) : detail::word_ranges_icu(text);
}

}  // namespace ui_primitives::text_utils
