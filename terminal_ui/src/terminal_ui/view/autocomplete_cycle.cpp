/*
 * Keeps a terminal's suggestion list in step with the line being typed. A sent key marks the input
 * changed; a later wake reads the line from the screen at the stored anchors, builds a payload
 * from it and hands that to the provider under a fresh request id. A response is taken only while
 * its id is still the pending one, so anything that drops or replaces the id also discards the
 * answer under way. Prompt marks set the phase and the anchors, and the Running phase blocks
 * requests and answers. Accepting a suggestion returns bytes for the caller to write before it
 * calls `finish_acceptance`.
 */
#include "terminal_ui/view/autocomplete_cycle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "terminal_ui/text/unicode_text.hpp"

namespace terminal_ui::view {

namespace {

using runtime::AutocompleteBackendKind;

std::string debug_text(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({:?})", *text) : "None";
}

// The trimmed view points into the decoded temporary, which lives just until the end of this
// expression, so the view must not be kept in a variable.
bool blank(const std::string& text) { return text::trim_white_space(text::decode_utf8(text)).empty(); }

AutocompleteKeyOutcome key_outcome(bool consumed, bool render) {
    AutocompleteKeyOutcome out;
    out.consumed = consumed;
    out.render = render;
    return out;
}

// A terminal that reports zero columns counts as one column wide, so the snapshot and the wrap
// test do not get a zero width.
std::uint16_t column_count(const runtime::Terminal& terminal) {
    return std::max<std::uint16_t>(terminal.size().columns, 1);
}

}  // namespace

AutocompleteCycle::AutocompleteCycle(std::optional<TerminalAutocompleteProvider> provider,
                                     std::optional<std::string> working_directory)
    : provider_(std::move(provider)), working_directory_(std::move(working_directory)) {}

// The result tells whether the list changed, not whether anything was forgotten: the payload, the
// pending id and the changed flag are dropped even when it returns false. A caller that still
// needs one of them must read it before or set it again after.
bool AutocompleteCycle::clear_autocomplete() {
    state_.last_payload.reset();
    state_.pending_request_id.reset();
    state_.input_changed = false;
    if (!state_.visible && state_.suggestions.empty()) return false;
    state_.visible = false;
    state_.suggestions.clear();
    state_.selected_index = 0;
    return true;
}

// Dropping the id makes `apply_response` ignore an answer for the older line, and dropping the
// payload lets the next wake ask even if the line reads the same. The list on show stays until an
// answer or a clear replaces it.
void AutocompleteCycle::mark_autocomplete_input_changed() {
    if (!provider_ || phase_ == ShellPhase::Running) return;
    state_.input_changed = true;
    state_.pending_request_id.reset();
    state_.last_payload.reset();
}

void AutocompleteCycle::resync_autocomplete_input_anchor(const runtime::Terminal& terminal) {
    const auto cursor = terminal.cursor_position();
    const auto columns = column_count(terminal);
    const auto first_row = terminal.core()->with_term([&](terminal_engine::Term& term) {
        const auto& grid = term.grid();
        const auto screen = grid.screen_lines();
        const auto total = grid.total_lines();
        // Both sizes must fit a 32-bit line number; if not, the cursor's own row is used.
        constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
        if (screen < 1 || total < 1 || screen > kMax || total > kMax) return cursor.line;
        // Screen rows count from 0 and history rows are negative: 24 screen rows out of 1000 in
        // total give -976 as the oldest row.
        const auto top = static_cast<std::int64_t>(screen) - static_cast<std::int64_t>(total);
        if (cursor.line < top || cursor.line >= static_cast<std::int64_t>(screen)) return cursor.line;
        // A row belongs to the one above when that one soft-wraps: with the cursor on row 7 and
        // rows 5 and 6 wrapping, the walk ends at 5. A row whose wrapping is unknown ends the walk
        // too.
        auto line = cursor.line;
        while (line > top && grid_line_soft_wraps(grid, line - 1, columns).value_or(false)) --line;
        return line;
    });
    // The remembered prompt column wins, then the first anchor's; the cursor's column is the last
    // resort, which treats the input as starting at the cursor.
    const std::size_t base = state_.prompt_end_column
                                 ? *state_.prompt_end_column
                                 : (state_.input_anchors.empty() ? cursor.column : state_.input_anchors.front().column);
    // On the line's first row the input cannot start right of the cursor, so base 10 with the
    // cursor at 6 gives 6. On a wrapped row the cursor's column says nothing about the first row,
    // so base stands.
    const std::size_t column = first_row == cursor.line ? std::min(cursor.column, base) : base;
    // The lowered column is remembered as well, so the next resync starts from it.
    state_.prompt_end_column = column;
    state_.input_anchors = {TerminalPoint{first_row, column}};
}

std::optional<TerminalInputSnapshot> AutocompleteCycle::snapshot(const runtime::Terminal& terminal) const {
    return terminal_input_snapshot(terminal, column_count(terminal), state_.input_anchors);
}

std::string AutocompleteCycle::payload_for(const runtime::Terminal& terminal,
                                           const TerminalInputSnapshot& snapshot) const {
    const auto context = terminal.backend().autocomplete_context();
    // A directory held by the view goes before the backend's; `request_autocomplete` applies the
    // same order to the context, so payload and context agree.
    const auto cwd = working_directory_ ? working_directory_ : context.current_working_directory;
    return runtime::build_autocomplete_payload(snapshot.text, snapshot.cursor, cwd, context.current_process);
}

AutocompleteCycle::WakeOutcome AutocompleteCycle::on_wake(const runtime::Terminal& terminal) {
    WakeOutcome out{.render = true, .sent = std::nullopt};
    if (phase_ == ShellPhase::Running) {
        clear_autocomplete();
        return out;
    }
    if (!state_.input_changed) {
        // Keys typed in a burst can be echoed in pieces, each with a wake of its own, and the first wake asked for
        // the part echoed by then: while the line asked for is still the current one, a later echo that changes it
        // asks again. Nothing else is done here (an unreadable or blank line keeps what is shown).
        if (!state_.last_payload) return out;
        const auto taken = snapshot(terminal);
        if (!taken || blank(taken->text)) return out;
        auto payload = payload_for(terminal, *taken);
        // The new request takes over the pending id, so the answer for the partly echoed line is
        // ignored if it comes later.
        if (payload != *state_.last_payload) out.sent = request_autocomplete(terminal, std::move(payload));
        return out;
    }
    state_.input_changed = false;
    // Anchors are empty after a prompt start or a history key. The cursor can stand in for them
    // only when a prompt column is known or history was used.
    if (state_.input_anchors.empty() && (state_.prompt_end_column || state_.history_navigation)) {
        resync_autocomplete_input_anchor(terminal);
    }
    const bool had_anchors = !state_.input_anchors.empty();
    auto taken = snapshot(terminal);
    // Anchors that no longer give a readable line are replaced by one worked out from the cursor,
    // and the line is read once more. With neither a column nor anchors there is nothing to retry
    // from.
    if (!taken && (state_.prompt_end_column || had_anchors)) {
        resync_autocomplete_input_anchor(terminal);
        taken = snapshot(terminal);
    }
    if (!taken || blank(taken->text)) {
        // This also resets the changed flag, so it has to run before the flag is set again below.
        clear_autocomplete();
        // A wake for other output (the rest of the prompt) can come before the echo of keys already typed: the
        // change stays marked, so the echo's own wake asks for the line.
        state_.input_changed = true;
        return out;
    }
    auto payload = payload_for(terminal, *taken);
    if (!state_.last_payload || *state_.last_payload != payload) {
        out.sent = request_autocomplete(terminal, std::move(payload));
    }
    return out;
}

std::optional<SentAutocompleteRequest> AutocompleteCycle::request_autocomplete(const runtime::Terminal& terminal,
                                                                               std::string payload) {
    if (!provider_) return std::nullopt;
    if (phase_ == ShellPhase::Running) {
        clear_autocomplete();
        return std::nullopt;
    }
    // Counting up before use makes the first id 1, and storing it as pending retires the request
    // before it.
    const auto id = ++state_.request_counter;
    state_.pending_request_id = id;
    // Stored as a copy, because the payload itself is moved into the request further down.
    state_.last_payload = payload;

    const auto& backend = terminal.backend();
    auto context = backend.autocomplete_context();
    context.accepted_suggestions = state_.accepted_suggestions;
    const auto backend_cwd = context.current_working_directory;
    context.current_working_directory = working_directory_ ? working_directory_ : backend_cwd;
    QLOG_DEBUG("terminal_ui::view",
               "terminal autocomplete request: request_id={} backend={} payload={} view_cwd={} backend_cwd={} "
               "final_cwd={}",
               id, context.kind == AutocompleteBackendKind::Ssh ? "ssh" : "local",
               runtime::autocomplete_payload_summary(payload), debug_text(working_directory_), debug_text(backend_cwd),
               debug_text(context.current_working_directory));

    auto receiver = (**provider_)(
        TerminalAutocompleteRequest{std::move(payload), std::move(context), id, backend.autocomplete_executor()});
    // Clearing also forgets the id and payload stored above, so the state does not wait for an
    // answer that cannot come.
    if (!receiver) {
        clear_autocomplete();
        return std::nullopt;
    }
    return SentAutocompleteRequest{id, std::move(*receiver)};
}

bool AutocompleteCycle::apply_response(TerminalAutocompleteResponse response) {
    if (phase_ == ShellPhase::Running) return clear_autocomplete();
    // With request 5 pending, a late answer to request 4 changes nothing. The id stays pending
    // after a match.
    if (!state_.pending_request_id || *state_.pending_request_id != response.request_id) return false;
    state_.selected_index = 0;
    // Read before the move below empties the response. An empty answer hides the list but still
    // asks for a redraw.
    state_.visible = !response.suggestions.empty();
    state_.suggestions = std::move(response.suggestions);
    QLOG_DEBUG("terminal_ui::view", "terminal autocomplete response: request_id={} suggestions={} visible={}",
               response.request_id, state_.suggestions.size(), state_.visible);
    return true;
}

void AutocompleteCycle::on_prompt_start() {
    phase_ = ShellPhase::Prompt;
    // The column is saved before the anchors go, so a resync can still tell where input starts if
    // no prompt end follows.
    if (!state_.prompt_end_column && !state_.input_anchors.empty()) {
        state_.prompt_end_column = state_.input_anchors.front().column;
    }
    state_.input_anchors.clear();
}

void AutocompleteCycle::on_prompt_end(TerminalPoint cursor) {
    phase_ = ShellPhase::Input;
    // After a history key the anchors come from the cursor instead, until the command ends or the
    // terminal is resized.
    if (state_.history_navigation) return;
    state_.prompt_end_column = cursor.column;
    // The same position reported twice in a row gives one anchor; a different one is added beside
    // the earlier ones.
    if (state_.input_anchors.empty() || !(state_.input_anchors.back() == cursor))
        state_.input_anchors.push_back(cursor);
}

// Drops what belongs to one command line. The request counter and the accepted suggestions live
// on, so ids keep rising across commands.
bool AutocompleteCycle::end_of_command() {
    state_.input_anchors.clear();
    state_.prompt_end_column.reset();
    state_.history_navigation = false;
    state_.input_changed = false;
    return clear_autocomplete();
}

bool AutocompleteCycle::on_command_executed() {
    phase_ = ShellPhase::Running;
    return end_of_command();
}

bool AutocompleteCycle::on_command_finished() {
    phase_ = ShellPhase::Idle;
    return end_of_command();
}

// Rewrapping can move the typed line, so positions taken at the old width are dropped. The phase
// stays as it was.
bool AutocompleteCycle::on_resize() { return end_of_command(); }

void AutocompleteCycle::on_working_directory(std::string path) { working_directory_ = std::move(path); }

AutocompleteKeyOutcome AutocompleteCycle::handle_autocomplete_key(const Keystroke& keystroke,
                                                                  const runtime::Terminal& terminal) {
    if (!state_.visible) return {};
    using Kind = AutocompleteKeyAction::Kind;
    const auto action = autocomplete_key_action(keystroke);
    switch (action.kind) {
        case Kind::Navigate: {
            if (auto next = navigate_autocomplete(state_.selected_index, state_.suggestions.size(), action.step)) {
                state_.selected_index = *next;
                QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key consumed: action={} {}", action.name,
                           autocomplete_keystroke_trace(keystroke));
                return key_outcome(true, true);
            }
            // There is no step left in that direction, so the key goes to the shell: "up" on the
            // first suggestion hides the list and then acts as the shell's own history key.
            QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key passed through after hide: action={} {}",
                       action.name, autocomplete_keystroke_trace(keystroke));
            return key_outcome(false, clear_autocomplete());
        }
        case Kind::Accept:
            return accept(keystroke, terminal);
        case Kind::Dismiss:
            QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key consumed: action=escape {}",
                       autocomplete_keystroke_trace(keystroke));
            return key_outcome(true, clear_autocomplete());
        // Enter runs the line as typed; the selected suggestion is not inserted.
        case Kind::DismissAndPass:
            QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key passed through after hide: action=enter {}",
                       autocomplete_keystroke_trace(keystroke));
            return key_outcome(false, clear_autocomplete());
        case Kind::Pass:
            break;
    }
    QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key passed through: {}",
               autocomplete_keystroke_trace(keystroke));
    return {};
}

AutocompleteKeyOutcome AutocompleteCycle::accept(const Keystroke& keystroke, const runtime::Terminal& terminal) {
    QLOG_DEBUG("terminal_ui::view", "terminal autocomplete key consumed: action=accept {}",
               autocomplete_keystroke_trace(keystroke));
    if (state_.selected_index >= state_.suggestions.size()) return key_outcome(true, false);
    const auto chosen = state_.suggestions[state_.selected_index];
    const auto taken = snapshot(terminal);
    if (!taken) return key_outcome(true, clear_autocomplete());
    // The bytes depend on `last_payload`, so they must be worked out before any clear, which
    // resets it.
    auto bytes = autocomplete_acceptance_bytes(state_.last_payload, *taken, chosen);
    if (bytes.empty()) {
        // Without a payload the list belongs to an older line and a fresh answer is on its way: keep it.
        if (!state_.last_payload) return key_outcome(true, false);
        return key_outcome(true, clear_autocomplete());
    }
    if (chosen.key) {
        // A suggestion accepted again gets a new, higher number, so the numbers order the keys by
        // latest use.
        state_.acceptance_counter = next_acceptance_number(state_.acceptance_counter);
        state_.accepted_suggestions[*chosen.key] = state_.acceptance_counter;
    }
    auto out = key_outcome(true, clear_autocomplete());
    // An edit that cannot be followed, or one that leaves a blank line, gives no predicted
    // payload, and `finish_acceptance` then sends no request.
    if (auto predicted = predict_accepted_line(*taken, bytes); predicted && !blank(predicted->text)) {
        out.predicted_payload = payload_for(terminal, *predicted);
    }
    out.accepted_bytes = std::move(bytes);
    return out;
}

bool AutocompleteCycle::after_key_sent(const Keystroke& keystroke) {
    // The shell swaps in another line, so the old anchors no longer apply. The change is not
    // marked here: recalling a command asks for nothing until a further key is sent.
    if (is_history_key(keystroke)) {
        state_.history_navigation = true;
        state_.input_anchors.clear();
        return clear_autocomplete();
    }
    mark_autocomplete_input_changed();
    return false;
}

std::optional<SentAutocompleteRequest> AutocompleteCycle::finish_acceptance(const runtime::Terminal& terminal,
                                                                            const AutocompleteKeyOutcome& outcome) {
    if (outcome.predicted_payload) {
        // The predicted line stands in for the echo: a wake that reads the same payload sends
        // nothing more, and one that reads another asks again. This must follow the write, since
        // marking the input changed would drop the new request's id.
        state_.input_changed = false;
        return request_autocomplete(terminal, *outcome.predicted_payload);
    }
    if (outcome.accepted_bytes.find('\x7f') != std::string::npos) state_.input_changed = true;
    return std::nullopt;
}

}  // namespace terminal_ui::view
