#pragma once
// The bytes other code puts into a terminal: a paste (as if the user pasted it), a command line to run, and a
// path inserted by command completion. Pure functions.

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

// A path with every shell-special character (tab, space, the quotes, and ! # $ & ' ( ) * ; < > ? [ \ ] { | } ~)
// escaped by a backslash; one trailing space stays unescaped.
std::string shell_escape_path_text(std::string_view text);

}  // namespace terminal_ui::view
