#pragma once
// The bytes other code puts into a terminal: a paste (as if the user pasted it), a command line to run, and a
// word inserted by command completion, escaped for the shell that reads it. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace terminal_ui::view {

// A paste as the terminal receives it. LF, CR LF and CR each become one CR. With bracketed paste on, the text is
// wrapped in ESC [200~ ... ESC [201~, and every ESC [200~ and ESC [201~ inside the text is taken out first (also
// one that taking out another would form), so that pasted text cannot end the bracket early and have the rest run
// as typed commands.
std::string paste_bytes(std::string_view text, bool bracketed_paste);

// A command line to run: the text with a line feed appended unless it ends in one (no CR conversion).
std::string run_text_bytes(std::string_view text);

// Whether sent text counts as a change of the command line for completion: text holding a DEL byte is the
// completion's own acceptance and does not.
bool sent_text_changes_command_line(std::string_view text);

// Whose rules an inserted word is escaped by. `Other` is any other shell (or none known): the POSIX rules with zsh's
// extra characters, which every Bourne-style shell reads back unchanged.
enum class ShellQuoting : std::uint8_t { Bash, Zsh, Fish, Other };

// From a shell's name as completion knows it ("bash", "/usr/bin/zsh", "-fish" for a login shell); `Other` for
// anything else.
ShellQuoting shell_quoting_for(std::optional<std::string_view> shell);

// Text that the shell reads back as exactly these characters, within one word: every character it treats specially
// is escaped by a backslash; one trailing space (the separator completion adds after a word) stays unescaped.
//   bash:  tab, space, the quotes, and ! # $ & ' ( ) * ; < > ? [ \ ] ^ { | } ~
//   zsh, other shells: the same and = (a word starting with = names a command's path in zsh)
//   fish:  tab, space, the quotes, and # $ % & ( ) * ; < > ? [ \ ] ^ { | } ~ (! and ` mean nothing to fish)
// Control characters are not handled: callers refuse text that holds them.
std::string shell_escape_word(std::string_view text, ShellQuoting quoting);

}  // namespace terminal_ui::view
