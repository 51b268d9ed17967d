#pragma once
// The completion state of one terminal view and the cycle that turns typing into suggestions: typing marks the
// input changed; the next wake after the shell's echo snapshots the typed line and, when it differs from the line
// last asked about, sends a request; only the answer to the newest request becomes the list. Shell prompt marks
// place the input anchors. Everything runs on the UI thread; drawing and the task that awaits an answer are the
// view's: it hands each answer to `apply_response` and re-renders when an operation says so.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "terminal_ui/runtime/terminal.hpp"
#include "terminal_ui/view/autocomplete_keys.hpp"
#include "terminal_ui/view/autocomplete_records.hpp"
#include "terminal_ui/view/input_snapshot.hpp"

namespace terminal_ui::view {

// Where the shell is, from its prompt marks: A prompt start, B prompt end, C command executed, D command finished.
enum class ShellPhase : std::uint8_t { Idle, Prompt, Input, Running };

struct AutocompleteState {
    std::optional<std::uint64_t> pending_request_id;  // the request whose answer may still be shown
    std::optional<std::size_t> prompt_end_column;
    std::vector<TerminalPoint> input_anchors;  // where typed input starts, one per prompt end of this prompt
    std::vector<TerminalAutocompleteSuggestion> suggestions;
    std::optional<std::string> last_payload;  // of the last request sent for the current line
    std::map<std::string, std::uint64_t> accepted_suggestions;
    std::uint64_t request_counter = 0;
    std::uint64_t acceptance_counter = 0;
    std::size_t selected_index = 0;
    bool history_navigation = false;
    bool input_changed = false;
    bool visible = false;  // only ever true with a non-empty list
};

// A request handed to the provider: the view awaits the receiver and passes the answer to `apply_response`.
struct SentAutocompleteRequest {
    std::uint64_t request_id = 0;
    ui::Receiver<TerminalAutocompleteResponse> receiver;
};

// What a key did. Unconsumed keys go to the shell as usual; an accepted suggestion's bytes are written by the view
// (as typed text), after which it calls `finish_acceptance`.
struct AutocompleteKeyOutcome {
    bool consumed = false;
    bool render = false;
    std::string accepted_bytes;
    std::optional<std::string> predicted_payload;
};

class AutocompleteCycle {
public:
    // Without a provider the view never asks: input is never marked changed and requests are dropped.
    AutocompleteCycle(std::optional<TerminalAutocompleteProvider> provider,
                      std::optional<std::string> working_directory);

    const AutocompleteState& state() const { return state_; }
    ShellPhase shell_phase() const { return phase_; }
    const std::optional<std::string>& working_directory() const { return working_directory_; }

    // Forgets the line asked about; hides and empties the list. True when the view must re-render.
    bool clear_autocomplete();
    // After typed bytes, a paste, text without DEL bytes, or a click that moved the shell's cursor.
    void mark_autocomplete_input_changed();
    // One anchor derived from the cursor, walking up over soft-wrapped rows to the start of the typed line.
    void resync_autocomplete_input_anchor(const runtime::Terminal& terminal);

    // A wake signal after output: in the Running phase clears (`render` tells), otherwise, when the input changed,
    // snapshots the line and sends a request for a line not yet asked about.
    struct WakeOutcome {
        bool render = false;
        std::optional<SentAutocompleteRequest> sent;
    };
    WakeOutcome on_wake(const runtime::Terminal& terminal);

    // Sends one request for the payload (none without a provider, while a command runs, or when the provider
    // gives no receiver; the list is then cleared).
    std::optional<SentAutocompleteRequest> request_autocomplete(const runtime::Terminal& terminal, std::string payload);

    // An answer: shown when it belongs to the pending request; in the Running phase the list is cleared instead.
    // True when the view must re-render.
    bool apply_response(TerminalAutocompleteResponse response);

    // Prompt marks, a working-directory report and a resize, as the view's event drain sees them.
    void on_prompt_start();
    void on_prompt_end(TerminalPoint cursor);
    bool on_command_executed();
    bool on_command_finished();
    bool on_resize();
    void on_working_directory(std::string path);

    // A key press while the terminal has focus (before the key is encoded).
    AutocompleteKeyOutcome handle_autocomplete_key(const Keystroke& keystroke, const runtime::Terminal& terminal);
    // A key that reached the shell as bytes: a history key suspends prompt-mark tracking, any other marks the
    // input changed. True when the view must re-render.
    bool after_key_sent(const Keystroke& keystroke);
    // After the accepted bytes were written: asks at once for the predicted line, or marks the input changed when
    // the bytes deleted something (the next wake then snapshots the echo).
    std::optional<SentAutocompleteRequest> finish_acceptance(const runtime::Terminal& terminal,
                                                             const AutocompleteKeyOutcome& outcome);

private:
    std::optional<TerminalInputSnapshot> snapshot(const runtime::Terminal& terminal) const;
    std::string payload_for(const runtime::Terminal& terminal, const TerminalInputSnapshot& snapshot) const;
    AutocompleteKeyOutcome accept(const Keystroke& keystroke, const runtime::Terminal& terminal);
    bool end_of_command();

    std::optional<TerminalAutocompleteProvider> provider_;
    std::optional<std::string> working_directory_;
    ShellPhase phase_ = ShellPhase::Idle;
    AutocompleteState state_;
};

}  // namespace terminal_ui::view
