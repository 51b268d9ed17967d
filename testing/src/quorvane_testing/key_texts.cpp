/*
 * Derives several pasted forms of one key text by rewriting its line breaks. For "a\nb\n" the last
 * two layouts are "a b" and "ab".
 */
#include "quorvane_testing/key_texts.hpp"

namespace quorvane_testing {

namespace {

// `text` with every line break replaced by `line_end`, each line after `indent`.
std::string relaid(const std::string& text, const std::string& line_end, const std::string& indent = {}) {
    std::string out = indent;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            out += text[i];
            continue;
        }
        out += line_end;
        // The indent is added only when more text follows: "a\nb\n" with four spaces becomes "
        // a\n    b\n", with no stray spaces after the last break.
        if (i + 1 < text.size()) out += indent;
    }
    return out;
}

}  // namespace

std::vector<KeyTextLayout> pasted_key_layouts(const std::string& file_text) {
    // The joined layouts start from this copy, as a final break would otherwise become a trailing
    // space.
    std::string without_last_break = file_text;
    while (!without_last_break.empty() && without_last_break.back() == '\n') without_last_break.pop_back();
    return {
        {"as written", file_text},
        {"without its last line break", without_last_break},
        {"CR LF line ends", relaid(file_text, "\r\n")},
        {"indented between blank lines", "\n\n" + relaid(file_text, "\n", "    ") + "\n"},
        {"lines joined by spaces", relaid(without_last_break, " ")},
        {"lines joined", relaid(without_last_break, "")},
    };
}

}  // namespace quorvane_testing
