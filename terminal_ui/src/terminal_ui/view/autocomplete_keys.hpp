#pragma once
// The keys that act on a shown suggestion list and what accepting a suggestion types into the shell. Pure: the
// view owns the state and applies the decisions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal_ui/keyboard/keyboard_encoding.hpp"
#include "terminal_ui/view/autocomplete_records.hpp"
#include "terminal_ui/view/input_snapshot.hpp"
#include "terminal_ui/view/paste.hpp"

namespace terminal_ui::view {

using keyboard::Keystroke;

// What a key does while the list is shown.
struct AutocompleteKeyAction {
    enum class Kind : std::uint8_t {
        Navigate,        // move the highlight by `step`; at an end of the list, hide it and let the key through
        Accept,          // Tab (shift-tab too): consumed
        Dismiss,         // Escape: hide, consumed
        DismissAndPass,  // Enter: hide, and the shell still gets the key
        Pass,            // anything else: the list stays, the key goes to the shell
    };
    Kind kind = Kind::Pass;
    int step = 0;
    std::string_view name;  // "up", "down", "ctrl-p", "ctrl-n" for navigation
    friend bool operator==(const AutocompleteKeyAction&, const AutocompleteKeyAction&) = default;
};
AutocompleteKeyAction autocomplete_key_action(const Keystroke& keystroke);

// The new highlight after a step, or none when the step would leave the list (or the list is empty): the highlight
// never wraps around.
std::optional<std::size_t> navigate_autocomplete(std::size_t selected, std::size_t count, int step);

// Up and down without control, control-p and control-n; never with alt, platform or function held.
bool is_history_key(const Keystroke& keystroke);

// "key={} text={} ctrl={} alt={} shift={} platform={} function={}" for debug logs. What the user types stays out:
// a character key pressed without control, alt, platform or function is written as "char", and the text as
// "Some(hidden)" or "None".
std::string autocomplete_keystroke_trace(const Keystroke& keystroke);

// Whether a suggestion value can be typed into a shell as it is: no C0 control character, DEL or C1 control.
bool is_typeable_suggestion_value(std::string_view value);

// The bytes that turn the typed line into the line with the suggestion applied: cursor-right to the end of the
// replaced range, DEL over what differs from the value, then the rest of the value, escaped for the payload's shell
// unless the suggestion is verbatim (file and folder names always are escaped). Empty when the list no longer
// belongs to this line (`last_payload` absent, undecodable, or for another line), when the range or cursor do not
// fit, or when the value is not typeable.
std::string autocomplete_acceptance_bytes(const std::optional<std::string>& last_payload,
                                          const TerminalInputSnapshot& snapshot,
                                          const TerminalAutocompleteSuggestion& suggestion);

// The line the shell will show once it applied `bytes` to `snapshot`, with the cursor; none when the bytes hold
// anything but cursor-right, DEL (not at the start) and printable characters.
std::optional<TerminalInputSnapshot> predict_accepted_line(const TerminalInputSnapshot& snapshot,
                                                           std::string_view bytes);

// The acceptance number after `counter`: one more, where 0 is skipped after the largest value.
std::uint64_t next_acceptance_number(std::uint64_t counter);

}  // namespace terminal_ui::view
