/*
 * Turns text into the bytes a terminal or shell is to receive. paste_bytes works in two passes,
 * first taking out bracket markers and then converting line ends, and adds its own markers outside
 * the filtered text. The result of shell_quoting_for selects the character set that
 * shell_escape_word escapes. No function keeps state between calls.
 */
#include "terminal_ui/view/paste.hpp"

namespace terminal_ui::view {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The text without any bracket marker. Checking the end of the output after every byte also catches a marker
// that only appears once an inner one has been taken out.
std::string without_paste_markers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Both markers are six bytes long and end in a tilde, so one tail length serves both. With
        // ESC [20, then a whole ESC [200~, then 0~, the inner marker is cut first and the last
        // tilde completes a second one, which is cut too.
        if (c != '~' || out.size() < kPasteStart.size()) continue;
        const std::string_view tail = std::string_view(out).substr(out.size() - kPasteStart.size());
        if (tail == kPasteStart || tail == kPasteEnd) out.resize(out.size() - kPasteStart.size());
    }
    return out;
}

}  // namespace

std::string paste_bytes(std::string_view text, bool bracketed_paste) {
    const std::string filtered = bracketed_paste ? without_paste_markers(text) : std::string(text);
    std::string converted;
    converted.reserve(filtered.size() + kPasteStart.size() + kPasteEnd.size());
    if (bracketed_paste) converted += kPasteStart;
    bool after_cr = false;
    for (char c : filtered) {
        // The CR of a CR LF pair is already copied, so its LF is dropped. CR LF LF gives two CRs:
        // the first LF clears after_cr and the second counts as a line end of its own.
        if (c == '\n') {
            if (!after_cr) converted += '\r';
            after_cr = false;
            continue;
        }
        converted += c;
        after_cr = c == '\r';
    }
    if (bracketed_paste) converted += kPasteEnd;
    return converted;
}

std::string run_text_bytes(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

bool sent_text_changes_command_line(std::string_view text) { return text.find('\x7f') == std::string_view::npos; }

ShellQuoting shell_quoting_for(std::optional<std::string_view> shell) {
    if (!shell) return ShellQuoting::Other;
    std::string_view name = *shell;
    // The directory is cut before the dash is tested, so "-zsh" and "/bin/-zsh" both come out as
    // "zsh".
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.starts_with('-')) name.remove_prefix(1);
    if (name == "bash") return ShellQuoting::Bash;
    if (name == "zsh") return ShellQuoting::Zsh;
    if (name == "fish") return ShellQuoting::Fish;
    return ShellQuoting::Other;
}

std::string shell_escape_word(std::string_view text, ShellQuoting quoting) {
    // Set aside before the loop and put back bare after it. Of two trailing spaces, the first is
    // still escaped as part of the word.
    const bool trailing_space = !text.empty() && text.back() == ' ';
    if (trailing_space) text.remove_suffix(1);
    std::string_view special;
    switch (quoting) {
        case ShellQuoting::Bash:
            special = "\t \"`!#$&'()*;<>?[\\]^{|}~";
            break;
        case ShellQuoting::Zsh:
        case ShellQuoting::Other:
            special = "\t \"`!#$&'()*;<>=?[\\]^{|}~";
            break;
        case ShellQuoting::Fish:
            special = "\t \"#$%&'()*;<>?[\\]^{|}~";
            break;
    }
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    if (trailing_space) out += ' ';
    return out;
}

}  // namespace terminal_ui::view
