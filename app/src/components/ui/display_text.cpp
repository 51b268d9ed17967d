#include "quorvane/components/ui/display_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace quorvane::components::ui {

std::string truncate_characters(std::string_view text, std::size_t limit) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    for (std::size_t characters = 0; at < length; ++characters) {
        if (characters == limit) {
            return std::string(text.substr(0, static_cast<std::size_t>(at))) + "...";
        }
        // A malformed sequence advances by its longest ill-formed prefix, so the cut never lands inside a
        // well-formed character that follows it.
        U8_FWD_1(text.data(), at, length);
    }
    return std::string(text);
}

std::string short_display_text(std::string_view text) { return truncate_characters(text, kShortDisplayCharacters); }

}  // namespace quorvane::components::ui
