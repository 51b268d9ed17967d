#pragma once
// Text helpers every module shares: trimming by Unicode's White_Space property, full lower-casing, the shortened
// quotes of command output in log lines, and the program name of a shell's environment.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core {

// Whether `c` has Unicode's White_Space property.
bool is_white_space(char32_t c);

// `text` without the characters of Unicode's White_Space property at either end (ASCII white space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Bytes that are not UTF-8 are never trimmed.
std::string_view trim(std::string_view text);

// The words of `text`: the runs between runs of White_Space characters, in order, never empty ("  a \u3000b " gives
// "a" and "b"). Bytes that are not UTF-8 belong to words.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// Whether nothing but white space is left after trimming.
inline bool is_blank(std::string_view text) { return trim(text).empty(); }

// ASCII letters lowered, every other byte kept: for protocol words (schemes, hosts, header names, levels), which
// are compared without regard to case whatever the process's locale says about other characters.
std::string to_ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Trimmed, and cut to its first 200 characters (Unicode scalar values, not bytes) followed by "..." when longer: for
// every log line that quotes command output.
std::string truncate_for_log(std::string_view text);

// The last component of the path in the environment's "SHELL" entry ("/bin/zsh" gives "zsh") when it is a plain name
// in valid UTF-8; trailing "/" and "." components are skipped ("/usr/bin/zsh/" gives "zsh"). None without "SHELL",
// or when the path ends in ".." or names no file ("/", "").
std::optional<std::string> current_process_from_env(const std::map<std::string, std::string>& environment);

// Full Unicode lower-casing of UTF-8 text by ICU with the root locale: the locale-independent mappings, one-to-many
// ones included ("İ" becomes "i̇", three bytes from two), and final sigma (a capital sigma ending a word becomes
// "ς"). Should ICU fail, the text is returned unchanged. Thread-safe.
std::string to_lower_full(std::string_view text);
// Full Unicode upper-casing in the same way: one-to-many mappings included ("ß" becomes "SS").
std::string to_upper_full(std::string_view text);

}  // namespace quorvane_core
