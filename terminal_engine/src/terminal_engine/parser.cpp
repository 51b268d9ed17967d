#include "terminal_engine/parser.hpp"

#include <algorithm>

namespace terminal_engine {

void Params::clear() {
    value_count_ = 0;
    group_count_ = 0;
}

namespace {
constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1a;
constexpr std::size_t kMaxIntermediates = 2;
}  // namespace

std::size_t Parser::advance(ParserActions& a, std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (state_ == State::Ground && utf8_needed_ == 0 && b >= 0x20 && b < 0x7f) {
            std::size_t j = i + 1;
            while (j < n && bytes[j] >= 0x20 && bytes[j] < 0x7f) ++j;
            a.print_ascii(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), j - i));
            i = j;
            continue;
        }
        if (state_ == State::Ground && utf8_needed_ == 0 && b >= 0xc2 && b <= 0xf4) {
            const std::size_t j = text_run(a, bytes, i);
            if (j > i) {
                i = j;
                continue;
            }
        }
        if (b == kEsc && state_ == State::Ground && utf8_needed_ == 0 && i + 1 < n && bytes[i + 1] == '[') {
            clear_sequence();
            state_ = State::CsiEntry;
            i += 2;
            if (i < n && is_param_byte(bytes[i])) {
                i = csi_params(bytes, i);
                state_ = State::CsiParam;
            }
            if (i < n && bytes[i] >= 0x40 && bytes[i] <= 0x7e) {
                if (csi_final(a, bytes[i++])) return i;
            }
            continue;
        }
        if (state_ == State::CsiParam || state_ == State::CsiEntry) {
            // Parameters are the bulk of colour-heavy output: they are read here without a call per byte.
            if (is_param_byte(b)) {
                i = csi_params(bytes, i);
                state_ = State::CsiParam;
                continue;
            }
            if (b >= 0x40 && b <= 0x7e) {
                if (csi_final(a, b)) return i + 1;
                ++i;
                continue;
            }
        }
        const bool was_csi_final =
            (state_ == State::CsiEntry || state_ == State::CsiParam || state_ == State::CsiIntermediate) && b >= 0x40 &&
            b <= 0x7e;
        byte(a, b);
        ++i;
        if (was_csi_final && a.pause_requested()) return i;
    }
    return n;
}

std::size_t Parser::csi_params(std::span<const std::uint8_t> bytes, std::size_t i) {
    // The parameter state lives in locals for the length of the run, so a long list of colours costs a few
    // instructions a byte.
    std::uint32_t value = param_value_;
    bool started = param_started_;
    bool sub = next_is_sub_;
    bool trailing = trailing_separator_;
    const std::size_t n = bytes.size();
    for (; i < n; ++i) {
        std::uint8_t b = bytes[i];
        unsigned digit = b - static_cast<unsigned>('0');
        if (digit < 10) {
            // A whole number at once; values past the largest one kept stay at it.
            do {
                value = std::min<std::uint32_t>(value * 10 + digit, 0xffff);
            } while (++i < n && (digit = bytes[i] - static_cast<unsigned>('0')) < 10);
            started = true;
            trailing = false;
            if (i == n) break;
            b = bytes[i];
        }
        if (b != ';' && b != ':') break;
        params_.push_value(static_cast<std::uint16_t>(value), sub);
        value = 0;
        started = false;
        sub = (b == ':');
        trailing = true;
    }
    param_value_ = value;
    param_started_ = started;
    next_is_sub_ = sub;
    trailing_separator_ = trailing;
    return i;
}

bool Parser::csi_final(ParserActions& a, std::uint8_t b) {
    state_ = State::Ground;
    finish_params();
    if (intermediates_.size() > kMaxIntermediates) return false;
    a.csi_dispatch(params_, intermediates_, static_cast<char>(b));
    return a.pause_requested();
}

void Parser::clear_sequence() {
    params_.clear();
    param_value_ = 0;
    param_started_ = false;
    intermediates_.clear();
    next_is_sub_ = false;
    trailing_separator_ = false;
}

void Parser::collect(std::uint8_t b) {
    if (intermediates_.size() < kMaxIntermediates + 1) intermediates_.push_back(static_cast<char>(b));
}

void Parser::param_byte(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        param_value_ = std::min<std::uint32_t>(param_value_ * 10 + (b - '0'), 0xffff);
        param_started_ = true;
        trailing_separator_ = false;
        return;
    }
    // ';' starts a new parameter, ':' a sub-parameter of the current one. Values past the limit are dropped and the
    // sequence keeps the first ones, as terminals do.
    params_.push_value(static_cast<std::uint16_t>(param_value_), next_is_sub_);
    param_value_ = 0;
    param_started_ = false;
    next_is_sub_ = (b == ':');
    trailing_separator_ = true;
}

void Parser::finish_params() {
    if (param_started_ || trailing_separator_)
        params_.push_value(static_cast<std::uint16_t>(param_value_), next_is_sub_);
    param_value_ = 0;
    param_started_ = false;
    trailing_separator_ = false;
}

namespace {

// Sequence lengths by a lead byte's top five bits: 0 for a continuation byte or a byte no sequence starts with.
constexpr std::array<std::uint8_t, 32> kSequenceLength = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 0};
// By sequence length: the lead byte's value bits, how far the four bytes' value bits shift down, the top two bits
// of the three bytes after the lead that must read as continuation bytes, and the range of characters the text path
// takes. The ranges rule out overlong forms and what lies beyond U+10FFFF, and keep controls (C0, DEL and C1) for
// the byte-wise path; the impossible length 0 has an empty range.
constexpr std::array<std::uint32_t, 5> kLeadMask = {0, 0x7f, 0x1f, 0x0f, 0x07};
constexpr std::array<std::uint32_t, 5> kValueShift = {0, 18, 12, 6, 0};
constexpr std::array<std::uint32_t, 5> kContinuationMask = {0, 0, 0xc00000, 0xc0c000, 0xc0c0c0};
constexpr std::array<char32_t, 5> kLowest = {1, 0x20, 0xa0, 0x800, 0x10000};
constexpr std::array<char32_t, 5> kHighest = {0, 0x7e, 0x7ff, 0xffff, 0x10ffff};

}  // namespace

std::size_t Parser::text_run(ParserActions& a, std::span<const std::uint8_t> bytes, std::size_t i) {
    // Decodes complete, valid characters only; anything else (a control, a broken or cut sequence) is left to the
    // byte-wise path, which knows how to replace and resume. Each character is decoded from the four bytes at its
    // start without a branch on its length (mixed text has lengths no predictor guesses): the lead byte gives the
    // length, the length the masks, and one test takes or refuses the whole sequence.
    std::array<char32_t, 256> run;
    std::size_t count = 0;
    const std::uint8_t* const p = bytes.data();
    const std::size_t n = bytes.size();
    while (i < n && count < run.size()) {
        std::uint32_t b0 = p[i];
        std::uint32_t b1 = 0;
        std::uint32_t b2 = 0;
        std::uint32_t b3 = 0;
        if (n - i >= 4) {
            b1 = p[i + 1];
            b2 = p[i + 2];
            b3 = p[i + 3];
        } else {
            // The read's last bytes: missing ones read as 0, which no continuation byte is, so a cut sequence is
            // refused.
            if (n - i > 1) b1 = p[i + 1];
            if (n - i > 2) b2 = p[i + 2];
        }
        const std::uint32_t length = kSequenceLength[b0 >> 3];
        const std::uint32_t continuations = (b1 << 16) | (b2 << 8) | b3;
        const char32_t c =
            (((b0 & kLeadMask[length]) << 18) | ((b1 & 0x3f) << 12) | ((b2 & 0x3f) << 6) | (b3 & 0x3f)) >>
            kValueShift[length];
        const bool taken = (continuations & kContinuationMask[length]) == (0x808080 & kContinuationMask[length]) &&
                           c >= kLowest[length] && c <= kHighest[length] && (c < 0xd800 || c > 0xdfff);
        if (!taken) break;
        run[count++] = c;
        i += length;
    }
    if (count > 0) a.print_run(std::span<const char32_t>(run.data(), count));
    return i;
}

void Parser::anywhere_c0(ParserActions& a, std::uint8_t b) {
    if (b == kEsc) {
        clear_sequence();
        enter(State::Escape);
    } else if (b == kCan || b == kSub) {
        enter(State::Ground);
    } else {
        a.execute(b);
    }
}

void Parser::c1(ParserActions& a, std::uint8_t code) {
    // An 8-bit control arriving as a UTF-8 character means the same as its 7-bit ESC form.
    clear_sequence();
    enter(State::Escape);
    byte(a, static_cast<std::uint8_t>(code - 0x40));
}

void Parser::ground_utf8(ParserActions& a, std::uint8_t b) {
    if (utf8_needed_ == 0) {
        if (b >= 0xc2 && b <= 0xdf) {
            utf8_needed_ = 1;
            utf8_code_ = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            if (b == 0xe0) utf8_lower_ = 0xa0;
            if (b == 0xed) utf8_upper_ = 0x9f;
            utf8_needed_ = 2;
            utf8_code_ = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            if (b == 0xf0) utf8_lower_ = 0x90;
            if (b == 0xf4) utf8_upper_ = 0x8f;
            utf8_needed_ = 3;
            utf8_code_ = b & 0x07;
        } else {
            a.print(U'\uFFFD');
        }
        return;
    }
    if (b < utf8_lower_ || b > utf8_upper_) {
        // A broken sequence is replaced once and the byte that broke it starts afresh.
        utf8_needed_ = 0;
        utf8_lower_ = 0x80;
        utf8_upper_ = 0xbf;
        a.print(U'\uFFFD');
        byte(a, b);
        return;
    }
    utf8_lower_ = 0x80;
    utf8_upper_ = 0xbf;
    utf8_code_ = (utf8_code_ << 6) | (b & 0x3f);
    if (--utf8_needed_ > 0) return;
    const char32_t c = utf8_code_;
    if (c >= 0x80 && c <= 0x9f)
        c1(a, static_cast<std::uint8_t>(c));
    else
        a.print(c);
}

void Parser::osc_end(ParserActions& a, bool bell) {
    if (!osc_overflow_) {
        std::array<std::string_view, kMaxOscParams> parts;
        std::size_t count = 0;
        std::string_view rest = osc_;
        while (count + 1 < kMaxOscParams) {
            const auto semi = rest.find(';');
            if (semi == std::string_view::npos) break;
            parts[count++] = rest.substr(0, semi);
            rest.remove_prefix(semi + 1);
        }
        parts[count++] = rest;
        a.osc_dispatch(std::span<const std::string_view>(parts.data(), count), bell);
    }
    osc_.clear();
    osc_overflow_ = false;
}

void Parser::byte(ParserActions& a, std::uint8_t b) {
    switch (state_) {
        case State::Ground:
            if (utf8_needed_ > 0 || b >= 0x80) {
                if (b < 0x80) {
                    utf8_needed_ = 0;
                    utf8_lower_ = 0x80;
                    utf8_upper_ = 0xbf;
                    a.print(U'\uFFFD');
                    byte(a, b);
                } else {
                    ground_utf8(a, b);
                }
            } else if (b < 0x20) {
                anywhere_c0(a, b);
            } else if (b < 0x7f) {
                const char ch = static_cast<char>(b);
                a.print_ascii(std::string_view(&ch, 1));
            }
            return;

        case State::Escape:
            if (b < 0x20) return anywhere_c0(a, b);
            if (b >= 0x7f) return;
            if (b < 0x30) {
                collect(b);
                return enter(State::EscapeIntermediate);
            }
            switch (b) {
                case '[':
                    clear_sequence();
                    return enter(State::CsiEntry);
                case ']':
                    osc_.clear();
                    osc_overflow_ = false;
                    return enter(State::OscString);
                case 'P':
                    clear_sequence();
                    dcs_bytes_ = 0;
                    return enter(State::DcsEntry);
                case 'X':
                case '^':
                case '_':
                    return enter(State::IgnoredString);
                default:
                    enter(State::Ground);
                    a.esc_dispatch({}, static_cast<char>(b));
                    return;
            }

        case State::EscapeIntermediate:
            if (b < 0x20) return anywhere_c0(a, b);
            if (b >= 0x7f) return;
            if (b < 0x30) return collect(b);
            enter(State::Ground);
            if (intermediates_.size() <= kMaxIntermediates) a.esc_dispatch(intermediates_, static_cast<char>(b));
            return;

        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
            if (b < 0x20) return anywhere_c0(a, b);
            if (b >= 0x7f) return;
            if (b >= 0x40) {
                enter(State::Ground);
                finish_params();
                if (intermediates_.size() <= kMaxIntermediates)
                    a.csi_dispatch(params_, intermediates_, static_cast<char>(b));
                return;
            }
            if (b < 0x30) {
                collect(b);
                return enter(State::CsiIntermediate);
            }
            if (state_ == State::CsiIntermediate) return enter(State::CsiIgnore);
            if (b >= 0x3c) {
                // Private markers are only valid before the first parameter.
                if (state_ != State::CsiEntry) return enter(State::CsiIgnore);
                collect(b);
                return enter(State::CsiParam);
            }
            param_byte(b);
            return enter(State::CsiParam);

        case State::CsiIgnore:
            if (b < 0x20) return anywhere_c0(a, b);
            if (b >= 0x40 && b <= 0x7e) enter(State::Ground);
            return;

        case State::DcsEntry:
        case State::DcsParam:
        case State::DcsIntermediate:
            if (b == kEsc || b == kCan || b == kSub) return anywhere_c0(a, b);
            if (b < 0x20 || b >= 0x7f) return;
            if (b >= 0x40) {
                finish_params();
                if (intermediates_.size() > kMaxIntermediates) return enter(State::DcsIgnore);
                enter(State::DcsPassthrough);
                a.hook(params_, intermediates_, static_cast<char>(b));
                return;
            }
            if (b < 0x30) {
                collect(b);
                return enter(State::DcsIntermediate);
            }
            if (state_ == State::DcsIntermediate) return enter(State::DcsIgnore);
            if (b >= 0x3c) {
                if (state_ != State::DcsEntry) return enter(State::DcsIgnore);
                collect(b);
                return enter(State::DcsParam);
            }
            param_byte(b);
            return enter(State::DcsParam);

        case State::DcsPassthrough:
            if (b == kEsc || b == kCan || b == kSub) {
                a.unhook();
                return anywhere_c0(a, b);
            }
            if (b == 0x7f) return;
            if (dcs_bytes_ < string_cap_) {
                ++dcs_bytes_;
                a.put(b);
            }
            return;

        case State::DcsIgnore:
        case State::IgnoredString:
            if (b == kEsc || b == kCan || b == kSub) anywhere_c0(a, b);
            return;

        case State::OscString:
            if (b == kBel) {
                enter(State::Ground);
                return osc_end(a, true);
            }
            if (b == kEsc) {
                osc_end(a, false);
                clear_sequence();
                return enter(State::Escape);
            }
            if (b == kCan || b == kSub) {
                osc_.clear();
                osc_overflow_ = false;
                return enter(State::Ground);
            }
            if (b < 0x20) return;
            // An over-long string is swallowed whole up to its terminator; none of it is printed.
            if (osc_.size() < string_cap_)
                osc_.push_back(static_cast<char>(b));
            else
                osc_overflow_ = true;
            return;
    }
}

}  // namespace terminal_engine
