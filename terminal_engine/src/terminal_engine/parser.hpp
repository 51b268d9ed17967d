#pragma once
// A VT500-style escape-sequence parser. It is a pure state machine: it knows nothing of grids and only emits the
// DEC actions (print, execute, ESC/CSI/OSC dispatch, DCS hook/put/unhook) to its `ParserActions`. Input is UTF-8;
// invalid sequences become U+FFFD. Runs of printable ASCII reach the actions in one call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal_engine {

// Numeric parameters of a CSI or DCS sequence. Each parameter may carry colon-separated sub-parameters
// ("38:2::255:0:0"); a missing value reads as 0. The first `kMaxValues` values are kept, later ones dropped.
class Params {
public:
    static constexpr std::size_t kMaxValues = 32;

    std::size_t size() const { return group_count_; }
    bool empty() const { return group_count_ == 0; }
    // The parameter groups: each group is the parameter followed by its sub-parameters.
    std::span<const std::uint16_t> group(std::size_t i) const {
        return {values_.data() + group_start_[i], group_len_[i]};
    }
    // First value of group i, or `fallback` when the group is missing or 0.
    std::uint16_t get(std::size_t i, std::uint16_t fallback) const {
        if (i >= group_count_) return fallback;
        const auto v = values_[group_start_[i]];
        return v == 0 ? fallback : v;
    }
    // First value of group i as written (0 when missing).
    std::uint16_t raw(std::size_t i) const { return i < group_count_ ? values_[group_start_[i]] : 0; }

    // Building, used by the parser.
    void clear();
    // Dropped when full.
    void push_value(std::uint16_t v, bool sub) {
        if (value_count_ == kMaxValues) return;
        if (sub && group_count_ > 0) {
            ++group_len_[group_count_ - 1];
        } else {
            group_start_[group_count_] = static_cast<std::uint8_t>(value_count_);
            group_len_[group_count_] = 1;
            ++group_count_;
        }
        values_[value_count_++] = v;
    }

private:
    std::array<std::uint16_t, kMaxValues> values_{};
    std::array<std::uint8_t, kMaxValues> group_start_{};
    std::array<std::uint8_t, kMaxValues> group_len_{};
    std::size_t value_count_ = 0;
    std::size_t group_count_ = 0;
};

class ParserActions {
public:
    virtual ~ParserActions() = default;
    virtual void print(char32_t c) = 0;
    // A run of decoded printable characters (no controls, every one a valid code point), handed over in one call.
    virtual void print_run(std::span<const char32_t> run) {
        for (char32_t c : run) print(c);
    }
    // A run of printable ASCII (0x20..0x7E), handed over in one call.
    virtual void print_ascii(std::string_view run) = 0;
    virtual void execute(std::uint8_t control) = 0;
    virtual void esc_dispatch(std::string_view intermediates, char final_byte) = 0;
    virtual void csi_dispatch(const Params& params, std::string_view intermediates, char final_byte) = 0;
    // OSC text split at ';' (the payload is left in one piece after the first `max_osc_params - 1` separators).
    virtual void osc_dispatch(std::span<const std::string_view> params, bool bell_terminated) = 0;
    virtual void hook(const Params& params, std::string_view intermediates, char final_byte) = 0;
    virtual void put(std::uint8_t byte) = 0;
    virtual void unhook() = 0;
    // Asked after each CSI dispatch: true makes `Parser::advance` return right after that sequence.
    virtual bool pause_requested() { return false; }
};

class Parser {
public:
    static constexpr std::size_t kDefaultStringCap = 1 << 20;
    static constexpr std::size_t kMaxOscParams = 16;

    explicit Parser(std::size_t string_cap = kDefaultStringCap) : string_cap_(string_cap) {}

    // Consumes bytes and returns how many were consumed: all of them unless the actions asked for a pause.
    std::size_t advance(ParserActions& actions, std::span<const std::uint8_t> bytes);
    std::size_t advance(ParserActions& actions, std::string_view bytes) {
        return advance(actions, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        IgnoredString,  // SOS, PM, APC: swallowed up to their terminator
    };

    void byte(ParserActions& a, std::uint8_t b);
    std::size_t text_run(ParserActions& a, std::span<const std::uint8_t> bytes, std::size_t i);
    void ground_utf8(ParserActions& a, std::uint8_t b);
    void anywhere_c0(ParserActions& a, std::uint8_t b);
    void c1(ParserActions& a, std::uint8_t code);
    void clear_sequence();
    void param_byte(std::uint8_t b);
    static bool is_param_byte(std::uint8_t b) { return (b >= '0' && b <= '9') || b == ';' || b == ':'; }
    // Reads digits and separators from `i` on; returns where they end.
    std::size_t csi_params(std::span<const std::uint8_t> bytes, std::size_t i);
    // Ends a CSI sequence at its final byte and dispatches it; true when the actions asked for a pause.
    bool csi_final(ParserActions& a, std::uint8_t b);
    void finish_params();
    void collect(std::uint8_t b);
    void osc_end(ParserActions& a, bool bell);
    void enter(State s) { state_ = s; }

    State state_ = State::Ground;
    Params params_;
    bool param_started_ = false;
    bool next_is_sub_ = false;
    bool trailing_separator_ = false;
    std::uint32_t param_value_ = 0;
    std::string intermediates_;
    std::string osc_;
    bool osc_overflow_ = false;
    std::size_t string_cap_;
    std::size_t dcs_bytes_ = 0;

    // UTF-8 decoding state of the ground state.
    char32_t utf8_code_ = 0;
    int utf8_needed_ = 0;
    std::uint8_t utf8_lower_ = 0x80;
    std::uint8_t utf8_upper_ = 0xbf;
};

}  // namespace terminal_engine
