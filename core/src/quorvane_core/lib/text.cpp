/*
 * Shared text helpers that work on UTF-8 bytes in place where they can. Trimming and word
 * splitting decode one character at a time with ICU's macros and return views into the caller's
 * text, so that text must outlive the results. The ASCII case helpers work byte by byte and ignore
 * the locale. Full case mapping handles pure ASCII itself and passes other text to an ICU case map
 * kept per thread.
 */
#include "quorvane_core/lib/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core {

namespace {

constexpr std::size_t kLogQuoteCharacters = 200;

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        // U8_NEXT moves `next` past the character and gives a negative `c` for an ill-formed
        // sequence, which ends the trimming there.
        U8_NEXT(bytes_of(text), next, length, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Bounded by `start`, so the backward scan can't enter what the first loop removed. For
        // text that is all white space both ends meet and the result is empty.
        U8_PREV(bytes_of(text), start, previous, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    const auto length = static_cast<std::int32_t>(text.size());
    // -1 means that no word is open. For "a b" a word opens at 0, the blank at 1 closes it as "a",
    // and "b" opens at 2.
    std::int32_t word_start = -1;
    std::int32_t at = 0;
    while (at < length) {
        std::int32_t next = at;
        UChar32 c = 0;
        U8_NEXT(bytes_of(text), next, length, c);
        const bool blank = c >= 0 && is_white_space(static_cast<char32_t>(c));
        if (blank && word_start >= 0) {
            words.push_back(
                text.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(at - word_start)));
            word_start = -1;
        } else if (!blank && word_start < 0) {
            word_start = at;
        }
        at = next;
    }
    // A word that runs to the end of the text has no blank after it to close it.
    if (word_start >= 0) {
        words.push_back(text.substr(static_cast<std::size_t>(word_start)));
    }
    return words;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string to_ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    // The size test keeps substr from yielding a shorter piece than the prefix.
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string truncate_for_log(std::string_view text) {
    text = trim(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a UTF-8 continuation byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
        // Tested at the start of a character before it is counted, so exactly 200 characters pass
        // uncut and the 201st triggers the cut. As `i` is where that character begins, no
        // character is split.
        if (characters == kLogQuoteCharacters) return std::string(text.substr(0, i)) + "...";
        ++characters;
    }
    return std::string(text);
}

std::optional<std::string> current_process_from_env(const std::map<std::string, std::string>& environment) {
    const auto shell = environment.find("SHELL");
    if (shell == environment.end()) return std::nullopt;
    std::string_view path = shell->second;
    // Peels one ending at a time, so mixed endings go too: "/bin/zsh/./" becomes "/bin/zsh/.",
    // then "/bin/zsh". The path "/" becomes empty and is refused below.
    for (;;) {
        if (path.ends_with('/')) {
            path.remove_suffix(1);
        } else if (path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A bare "." has no slash before it, so the loop leaves it for this test.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
    return std::string(name);
}

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

namespace {

// Maps UTF-8 text through one of ICU's full case mappings (root locale); the text unchanged should ICU fail.
template <class Map>
std::string case_map_full(std::string_view text, Map map_text) {
    // One case map per thread: opening one costs more than mapping a short text.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The root locale: no language-specific rules (no Turkish dotless i), the same result on every machine.
        std::unique_ptr<UCaseMap, CaseMapCloser> opened(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
        // A failed open leaves the thread with a null map for good, and its later calls return
        // their text unchanged.
        if (U_FAILURE(status)) opened.reset();
        return opened;
    }();
    if (!map) return std::string(text);
    const auto length = static_cast<std::int32_t>(text.size());
    // Mapping can lengthen the text, so some slack usually saves the second attempt.
    std::string out(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset for each attempt, since ICU functions return at once when handed a failure status.
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t written =
            map_text(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(), length, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the full length needed, so the second attempt fits exactly.
            // The missing room for a terminating zero gives only a warning, which U_FAILURE
            // doesn't count as an error.
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return std::string(text);
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string to_lower_full(std::string_view text) {
    // ASCII maps by itself: the common case costs no call into ICU.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
        return out;
    }
    return case_map_full(text, ucasemap_utf8ToLower);
}

std::string to_upper_full(std::string_view text) {
    // Same shortcut as in to_lower_full: ASCII letters map one to one, so the length stays the
    // same.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        }
        return out;
    }
    return case_map_full(text, ucasemap_utf8ToUpper);
}

}  // namespace quorvane_core
