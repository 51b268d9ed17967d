#pragma once
// Lengths as styles write them: absolute pixels, rems (multiples of the window's root font size), a fraction of
// the containing box, or auto (decided by the layout).

#include <optional>

namespace ui {

struct Length {
    enum class Kind : unsigned char { automatic, pixels, rems, fraction };
    Kind kind = Kind::automatic;
    float value = 0;

    friend bool operator==(const Length&, const Length&) = default;

    bool is_auto() const { return kind == Kind::automatic; }

    // The length in pixels. A fraction needs a definite base; auto and a fraction of an indefinite base have no
    // value (the caller decides what that means: content size for sizes, zero for paddings).
    std::optional<float> resolve(std::optional<float> base, float rem_size) const {
        switch (kind) {
            case Kind::pixels:
                return value;
            case Kind::rems:
                return value * rem_size;
            case Kind::fraction:
                if (base) {
                    return value * *base;
                }
                return std::nullopt;
            case Kind::automatic:
                break;
        }
        return std::nullopt;
    }
    float resolve_or_zero(std::optional<float> base, float rem_size) const {
        return resolve(base, rem_size).value_or(0.0f);
    }
};

inline Length px(float v) { return {Length::Kind::pixels, v}; }
inline Length rems(float v) { return {Length::Kind::rems, v}; }
// A fraction of the containing box: relative(1) is the whole of it.
inline Length relative(float fraction) { return {Length::Kind::fraction, fraction}; }
inline Length percent(float p) { return {Length::Kind::fraction, p / 100.0f}; }
inline Length auto_length() { return {}; }

}  // namespace ui
