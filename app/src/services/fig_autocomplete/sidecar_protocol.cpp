/*
 * Translates between the host's records and the JSON lines exchanged with the sidecar. Outgoing
 * requests and command replies are copied into private wire structs whose `json_record` tables
 * give the member names, then written as text. Incoming lines are parsed straight into
 * `SidecarResponse`, which is then either turned into a command request or consumed into a routing
 * number and an outcome. Nothing here keeps state, so the calls depend only on their arguments.
 */
#include "quorvane/services/fig_autocomplete/sidecar_protocol.hpp"

namespace quorvane::services::fig_autocomplete {

namespace json = quorvane_core::json;

namespace {

// The tables map the C++ names to the wire's camel case, such as `current_working_directory` to
// "currentWorkingDirectory". Renaming a string here changes the protocol, while renaming a field
// does not.
struct ContextWire {
    std::optional<std::string> kind;
    std::optional<std::string> current_working_directory;
    std::optional<std::string> current_process;
    std::map<std::string, std::string> environment_variables;
    bool generators_supported = false;
    std::optional<std::vector<std::string>> available_commands;
    std::map<std::string, std::uint64_t> accepted_suggestions;
    static constexpr auto json_record() {
        return json::record("TerminalAutocompleteContext", json::field("kind", &ContextWire::kind),
                            json::field("currentWorkingDirectory", &ContextWire::current_working_directory),
                            json::field("currentProcess", &ContextWire::current_process),
                            json::field("environmentVariables", &ContextWire::environment_variables),
                            json::field("generatorsSupported", &ContextWire::generators_supported),
                            json::field("availableCommands", &ContextWire::available_commands),
                            json::field("acceptedSuggestions", &ContextWire::accepted_suggestions));
    }
};

struct ParamsWire {
    std::uint64_t request_id = 0;
    std::string payload;
    ContextWire context;
    std::string specs_dir;
    bool host_exec = false;
    static constexpr auto json_record() {
        return json::record("SidecarRequestParams", json::field("requestId", &ParamsWire::request_id),
                            json::field("payload", &ParamsWire::payload), json::field("context", &ParamsWire::context),
                            json::field("specsDir", &ParamsWire::specs_dir),
                            json::field("hostExec", &ParamsWire::host_exec));
    }
};

struct RequestWire {
    std::uint64_t id = 0;
    std::string method;
    ParamsWire params;
    static constexpr auto json_record() {
        return json::record("SidecarRequest", json::field("id", &RequestWire::id),
                            json::field("method", &RequestWire::method), json::field("params", &RequestWire::params));
    }
};

// The fields carry a `_text` suffix because `stdout` and `stderr` are macros in the C library; the
// wire names stay "stdout" and "stderr".
struct ExecResultWire {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t status = 0;
    static constexpr auto json_record() {
        return json::record("TerminalAutocompleteExecResponse", json::field("stdout", &ExecResultWire::stdout_text),
                            json::field("stderr", &ExecResultWire::stderr_text),
                            json::field("status", &ExecResultWire::status));
    }
};

struct ExecReplyWire {
    std::uint64_t id = 0;
    ExecResultWire result;
    static constexpr auto json_record() {
        return json::record("SidecarExecReply", json::field("id", &ExecReplyWire::id),
                            json::field("result", &ExecReplyWire::result));
    }
};

// Every kind other than `Ssh` is sent as "local", so a new kind would need its own case here to be
// told apart.
std::string kind_text(terminal_ui::runtime::AutocompleteBackendKind kind) {
    return kind == terminal_ui::runtime::AutocompleteBackendKind::Ssh ? "ssh" : "local";
}

}  // namespace

TerminalAutocompleteExecRequest SidecarExecRequest::to_exec_request() const {
    return TerminalAutocompleteExecRequest{command, args, cwd, env, timeout};
}

// Two levels of failure: the outer result fails only when no number says which request the line
// belongs to, while a failed `outcome` belongs to a known request. A line without "id" whose
// result has requestId 7 is routed to 7; if both are present, "id" wins. Moves out of the
// response, so it must not be used afterwards.
Result<SidecarResponse::Routed> SidecarResponse::into_terminal_response() && {
    std::optional<std::uint64_t> routing = id;
    if (!routing && result) routing = result->request_id;
    if (!routing) return quorvane_core::fail("sidecar response did not include an id");
    Routed routed{*routing, TerminalAutocompleteResponse{}};
    // An error takes precedence, so a result sent beside it is dropped.
    if (error) {
        routed.outcome = quorvane_core::fail(std::move(*error));
    } else if (!result) {
        routed.outcome = quorvane_core::fail("sidecar returned no result");
    } else {
        // The answer keeps the result's own requestId, which is not compared with the routing
        // number.
        routed.outcome =
            TerminalAutocompleteResponse{to_terminal_suggestions(std::move(result->suggestions)), result->request_id};
    }
    return routed;
}

Result<std::string> write_sidecar_request(const SidecarRequest& request) {
    const auto& context = request.context;
    // Filled by position, so the order of these values must match the order of the fields in the
    // wire structs; swapping two strings would still compile.
    RequestWire wire{
        request.id, request.method,
        ParamsWire{request.request_id, request.payload,
                   ContextWire{kind_text(context.kind), context.current_working_directory, context.current_process,
                               context.environment_variables, context.generators_supported, context.available_commands,
                               context.accepted_suggestions},
                   request.specs_dir, request.host_exec}};
    return json::write(wire);
}

Result<std::string> write_exec_reply(std::uint64_t id, const TerminalAutocompleteExecResponse& response) {
    return json::write(ExecReplyWire{id, ExecResultWire{response.stdout_text, response.stderr_text, response.status}});
}

Result<SidecarResponse> read_sidecar_line(std::string_view line) {
    return json::read<SidecarResponse>(line, json::ErrorPosition::append);
}

// Takes the list by value and moves the strings out of it, so a caller that moves its list in
// avoids copying them. The replace range is carried over unchanged, and an empty list gives an
// empty list.
std::vector<TerminalAutocompleteSuggestion> to_terminal_suggestions(std::vector<SidecarSuggestion> suggestions) {
    std::vector<TerminalAutocompleteSuggestion> out;
    out.reserve(suggestions.size());
    for (auto& s : suggestions) {
        out.push_back(TerminalAutocompleteSuggestion{
            std::move(s.name), std::move(s.value), std::move(s.arg_labels), std::move(s.key), std::move(s.description),
            std::move(s.icon), terminal_ui::view::ReplaceRange{s.replace_range.start, s.replace_range.end},
            s.is_dangerous, terminal_ui::view::suggestion_kind_from_type(s.type), s.verbatim});
    }
    return out;
}

}  // namespace quorvane::services::fig_autocomplete
