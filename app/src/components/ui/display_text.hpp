#pragma once
// Names shortened for display: dialogs, list views and the tab strip show at most 48 characters of a name, so that
// a long host or key name cannot push the rest of a row out of view.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::components::ui {

inline constexpr std::size_t kShortDisplayCharacters = 48;

// `text` when it has at most `limit` characters (Unicode scalar values, not bytes); otherwise its first `limit`
// characters followed by "...". The cut always falls between characters. Bytes that are not UTF-8 count one each.
std::string truncate_characters(std::string_view text, std::size_t limit);

// `text` cut to its first 48 characters followed by "..." when it is longer; unchanged otherwise.
std::string short_display_text(std::string_view text);

}  // namespace quorvane::components::ui
