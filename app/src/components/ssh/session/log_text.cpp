/*
 * Shortens remote output for log lines: surrounding white space goes first, then the text is cut
 * by characters, not bytes.
 */
#include "quorvane/components/ssh/session/log_text.hpp"

namespace quorvane::components::ssh::session {

std::string_view trim(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) {
        return {};
    }
    auto end = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(begin, end - begin + 1);
}

std::string truncate_for_log(std::string_view text) {
    text = trim(text);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {  // a UTF-8 lead byte starts a character
            // Cutting only at a lead byte never splits a character: 201 two-byte characters are
            // cut at byte 400, while exactly 200 stay whole.
            if (characters == 200) {
                return std::string(text.substr(0, i)) + "...";
            }
            ++characters;
        }
    }
    return std::string(text);
}

}  // namespace quorvane::components::ssh::session
