/*
 * Maps key presses to actions on the suggestion list, and turns a chosen suggestion into the bytes
 * that edit the shell's line. The functions keep no state, so the caller passes in the selection,
 * the payload and the snapshot. The edit is built from cursor-right sequences, DELs and text, and
 * the prediction replays those same three on a copy of the line to find the text and cursor they
 * lead to.
 */
#include "terminal_ui/view/autocomplete_keys.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "terminal_ui/text/unicode_text.hpp"

namespace terminal_ui::view {

namespace {

constexpr std::string_view kCursorRight = "\x1b[C";
constexpr char kDel = 0x7F;

// U+0080 to U+009F count as well, since terminals may act on them: U+009B is the one-character
// form of ESC [.
bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

}  // namespace

// Modifiers matter only for p and n, so shift-tab accepts just as tab does.
AutocompleteKeyAction autocomplete_key_action(const Keystroke& keystroke) {
    using Kind = AutocompleteKeyAction::Kind;
    const auto& key = keystroke.key;
    if (key == "up") return {Kind::Navigate, -1, "up"};
    if (key == "down") return {Kind::Navigate, +1, "down"};
    if (key == "p" && keystroke.modifiers.control) return {Kind::Navigate, -1, "ctrl-p"};
    if (key == "n" && keystroke.modifiers.control) return {Kind::Navigate, +1, "ctrl-n"};
    if (key == "tab") return {Kind::Accept, 0, "accept"};
    if (key == "escape") return {Kind::Dismiss, 0, "escape"};
    if (key == "enter") return {Kind::DismissAndPass, 0, "enter"};
    return {Kind::Pass, 0, {}};
}

std::optional<std::size_t> navigate_autocomplete(std::size_t selected, std::size_t count, int step) {
    if (count == 0) return std::nullopt;
    // A selection past the end is pulled back first. With 3 entries, 2 stepping down finds no next
    // entry and gives nothing, as the list does not wrap round; 9 stepping up counts as 2 and
    // gives 1.
    const std::size_t current = std::min(selected, count - 1);
    const std::size_t next = step > 0 ? std::min(current + 1, count - 1) : (current == 0 ? 0 : current - 1);
    if (next == current) return std::nullopt;
    return next;
}

bool is_history_key(const Keystroke& keystroke) {
    const auto& m = keystroke.modifiers;
    // Shift is not tested, so shift-up still counts as a history key, while ctrl-up does not.
    if (m.alt || m.platform || m.function) return false;
    if ((keystroke.key == "up" || keystroke.key == "down") && !m.control) return true;
    return (keystroke.key == "p" || keystroke.key == "n") && m.control;
}

std::string autocomplete_keystroke_trace(const Keystroke& keystroke) {
    const auto& m = keystroke.modifiers;
    // A character key without control, alt, platform or function is the user typing the command line.
    const bool chord = m.control || m.alt || m.platform || m.function;
    const bool character = text::decode_utf8(keystroke.key).size() == 1;
    return fmt::format("key={} text={} ctrl={} alt={} shift={} platform={} function={}",
                       character && !chord ? std::string_view("char") : std::string_view(keystroke.key),
                       keystroke.key_char ? "Some(hidden)" : "None", m.control, m.alt, m.shift, m.platform, m.function);
}

// A newline or ESC would act as a key press in the shell instead of text, so one control character
// rules out the whole value.
bool is_typeable_suggestion_value(std::string_view value) {
    const auto chars = text::decode_utf8(value);
    return std::none_of(chars.begin(), chars.end(), is_control);
}

std::string autocomplete_acceptance_bytes(const std::optional<std::string>& last_payload,
                                          const TerminalInputSnapshot& snapshot,
                                          const TerminalAutocompleteSuggestion& suggestion) {
    if (!last_payload || !is_typeable_suggestion_value(suggestion.value)) return {};
    const auto decoded = runtime::decode_autocomplete_payload(*last_payload);
    // The replace range counts characters of the line that was asked about, so it holds only while
    // the screen still shows that line.
    if (!decoded || !decoded->line || *decoded->line != snapshot.text) return {};
    const auto line = text::decode_utf8(snapshot.text);
    const auto [start, end] = suggestion.replace_range;
    const auto cursor = snapshot.cursor;
    // The cursor must lie inside the range, because the edit can move right but not left. The
    // check also keeps the view below within the line.
    if (!(start <= end && end <= line.size() && start <= cursor && cursor <= end)) return {};

    const std::u32string_view replaced(line.data() + start, end - start);
    const auto value = text::decode_utf8(suggestion.value);
    // Only the part after the shared start is retyped. For "git chx" with range 4 to 7 and the
    // value "checkout", "ch" is shared, so one DEL and "eckout" follow.
    const auto common = static_cast<std::size_t>(
        std::mismatch(value.begin(), value.end(), replaced.begin(), replaced.end()).first - value.begin());

    std::string bytes;
    // DEL removes the character before the cursor, so the cursor first goes to the end of the
    // range.
    for (std::size_t i = cursor; i < end; ++i) bytes += kCursorRight;
    bytes.append(replaced.size() - common, kDel);
    // What the user typed stays as typed; what is added came from the completer. Only the completion files' own
    // words go in as they are: a branch, file or process name is escaped for the shell, so that "$(...)" in one is
    // text on the line, never a command.
    const std::string added = text::to_utf8(std::u32string_view(value).substr(common));
    const bool file = suggestion.kind == TerminalAutocompleteSuggestionKind::File ||
                      suggestion.kind == TerminalAutocompleteSuggestionKind::Folder;
    bytes += suggestion.verbatim && !file ? added : shell_escape_word(added, shell_quoting_for(decoded->shell));
    return bytes;
}

std::optional<TerminalInputSnapshot> predict_accepted_line(const TerminalInputSnapshot& snapshot,
                                                           std::string_view bytes) {
    auto line = text::decode_utf8(snapshot.text);
    std::size_t at = std::min(snapshot.cursor, line.size());
    const auto input = text::decode_utf8(bytes);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char32_t c = input[i];
        if (c == 0x1B) {
            // Cursor-right is the one escape sequence understood; a cut-off or different one makes
            // the result unknown.
            if (i + 2 >= input.size() || input[i + 1] != U'[' || input[i + 2] != U'C') return std::nullopt;
            i += 2;
            if (at < line.size()) ++at;
        } else if (c == 0x7F) {
            if (at == 0) return std::nullopt;
            // With the cursor at 5 in "git chx", two moves right reach 7, the DEL leaves "git ch"
            // at 6, and "eckout" ends at 12.
            line.erase(at - 1, 1);
            --at;
        } else if (is_control(c)) {
            return std::nullopt;
        } else {
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c);
            ++at;
        }
    }
    return TerminalInputSnapshot{text::to_utf8(line), at};
}

// The largest value wraps to 1 and skips 0, the counter's value before anything was accepted.
std::uint64_t next_acceptance_number(std::uint64_t counter) { return counter + 1 == 0 ? 1 : counter + 1; }

}  // namespace terminal_ui::view
