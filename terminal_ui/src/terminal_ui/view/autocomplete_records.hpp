#pragma once
// What a terminal view and its completion provider pass each other: one request per typed line, one answer with
// the suggestions for it. The shell-side records (context, commands run for the completer) live in the runtime.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_ui/runtime/autocomplete_types.hpp"
#include "ui_framework/channel.hpp"

namespace terminal_ui::view {

using runtime::AutocompleteExecutor;
using runtime::TerminalAutocompleteContext;

// From the completer's "type" text, compared exactly (case included); anything else is `Other`.
enum class TerminalAutocompleteSuggestionKind : std::uint8_t { Command, Subcommand, Option, Arg, File, Folder, Other };

TerminalAutocompleteSuggestionKind suggestion_kind_from_type(const std::optional<std::string>& type);

// Positions count characters (Unicode scalar values) of the typed line; `end` is exclusive. Nothing guarantees
// start <= end or that both lie inside the line: whoever applies the range checks.
struct ReplaceRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ReplaceRange&, const ReplaceRange&) = default;
};

struct TerminalAutocompleteSuggestion {
    std::string name;   // shown in the list
    std::string value;  // typed when accepted
    std::vector<std::string> arg_labels;
    std::optional<std::string> key;  // identity under which acceptances are remembered
    std::optional<std::string> description;
    std::optional<std::string> icon;
    ReplaceRange replace_range;
    bool is_dangerous = false;
    TerminalAutocompleteSuggestionKind kind = TerminalAutocompleteSuggestionKind::Other;
    // The value is a word of the completion files themselves (a subcommand, an option, a fixed argument), typed as
    // it is. Anything else (what a command printed, a file or command name found on the machine) is escaped for
    // the shell when accepted.
    bool verbatim = false;
    friend bool operator==(const TerminalAutocompleteSuggestion&, const TerminalAutocompleteSuggestion&) = default;
};

struct TerminalAutocompleteRequest {
    std::string payload;  // Base64 description of the typed line
    TerminalAutocompleteContext context;
    std::uint64_t request_id = 0;   // counted per view from 1
    AutocompleteExecutor executor;  // empty when the backend offers none
};

struct TerminalAutocompleteResponse {
    std::vector<TerminalAutocompleteSuggestion> suggestions;
    std::uint64_t request_id = 0;
};

// Called on the UI thread for each request; at most one answer arrives on the receiver (none when its sender goes
// away first). No receiver means no answer will come.
using TerminalAutocompleteProvider = std::shared_ptr<
    std::function<std::optional<ui::Receiver<TerminalAutocompleteResponse>>(TerminalAutocompleteRequest)>>;

}  // namespace terminal_ui::view
