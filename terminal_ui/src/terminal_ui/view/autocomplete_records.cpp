/*
 * Maps the completer's optional type text to a suggestion kind by exact comparison, so an absent,
 * empty or differently cased type such as "File" ends up as Other.
 */
#include "terminal_ui/view/autocomplete_records.hpp"

namespace terminal_ui::view {

TerminalAutocompleteSuggestionKind suggestion_kind_from_type(const std::optional<std::string>& type) {
    using Kind = TerminalAutocompleteSuggestionKind;
    if (!type) return Kind::Other;
    if (*type == "command") return Kind::Command;
    if (*type == "subcommand") return Kind::Subcommand;
    if (*type == "option") return Kind::Option;
    if (*type == "arg") return Kind::Arg;
    if (*type == "file") return Kind::File;
    if (*type == "folder") return Kind::Folder;
    return Kind::Other;
}

}  // namespace terminal_ui::view
