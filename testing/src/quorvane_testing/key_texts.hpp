#pragma once
// A private key file's text in the layouts it arrives in when pasted, for the tests of what reads pasted keys.

#include <string>
#include <vector>

namespace quorvane_testing {

struct KeyTextLayout {
    std::string name;
    std::string text;
};

// `file_text` (a key file as ssh-keygen writes it) as written, and as copying and pasting leaves it: without its last
// line break, with CR LF line ends, indented between blank lines, with its lines joined by spaces, and with its lines
// joined (a field that drops line breaks, or text typed with no key for them, leaves the Base64 body right after the
// begin line).
std::vector<KeyTextLayout> pasted_key_layouts(const std::string& file_text);

}  // namespace quorvane_testing
