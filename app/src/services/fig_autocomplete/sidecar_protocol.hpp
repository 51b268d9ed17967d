#pragma once
// The completion sidecar's line protocol: one compact JSON object per line, each way. The host writes completion
// requests and command replies; the sidecar writes completion answers and command requests. Lines from the sidecar
// are read strictly: unknown members are skipped, a repeated or missing member, a null where none is allowed or a
// value of the wrong type makes the whole line unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/json.hpp"
#include "terminal_ui/runtime/autocomplete_types.hpp"
#include "terminal_ui/view/autocomplete_records.hpp"

namespace quorvane::services::fig_autocomplete {

using quorvane_core::Result;
using terminal_ui::runtime::TerminalAutocompleteContext;
using terminal_ui::runtime::TerminalAutocompleteExecRequest;
using terminal_ui::runtime::TerminalAutocompleteExecResponse;
using terminal_ui::view::TerminalAutocompleteResponse;
using terminal_ui::view::TerminalAutocompleteSuggestion;

// A completion request, host to sidecar: {"id","method":"complete","params":{"requestId","payload","context",
// "specsDir","hostExec"}}. The id and requestId carry the same number.
struct SidecarRequest {
    std::uint64_t id = 0;
    std::string method = "complete";
    std::uint64_t request_id = 0;
    std::string payload;
    TerminalAutocompleteContext context;
    std::string specs_dir;
    bool host_exec = false;
};

struct SidecarReplaceRange {
    std::size_t start = 0;
    std::size_t end = 0;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SidecarReplaceRange", json::field("start", &SidecarReplaceRange::start),
                            json::field("end", &SidecarReplaceRange::end));
    }
};

struct SidecarSuggestion {
    std::optional<std::string> key;
    std::string name;
    std::string value;
    SidecarReplaceRange replace_range;
    std::optional<std::string> description;
    std::optional<std::string> icon;
    std::optional<std::string> type;
    std::vector<std::string> arg_labels;
    bool is_dangerous = false;
    bool verbatim = false;  // a completion file's own word; absent or false: escaped when typed
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record(
            "SidecarSuggestion", json::field("key", &SidecarSuggestion::key),
            json::field("name", &SidecarSuggestion::name), json::field("value", &SidecarSuggestion::value),
            json::field("replaceRange", &SidecarSuggestion::replace_range),
            json::field("description", &SidecarSuggestion::description), json::field("icon", &SidecarSuggestion::icon),
            json::field("type", &SidecarSuggestion::type), json::defaulted("argLabels", &SidecarSuggestion::arg_labels),
            json::defaulted("isDangerous", &SidecarSuggestion::is_dangerous),
            json::defaulted("verbatim", &SidecarSuggestion::verbatim));
    }
};

struct SidecarCompleteResult {
    std::uint64_t request_id = 0;
    std::vector<SidecarSuggestion> suggestions;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SidecarCompleteResult", json::field("requestId", &SidecarCompleteResult::request_id),
                            json::field("suggestions", &SidecarCompleteResult::suggestions));
    }
};

// The command to run as the wire carries it; `to_exec_request` gives the runtime's record.
struct SidecarExecRequest {
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::map<std::string, std::optional<std::string>>> env;
    std::optional<std::uint64_t> timeout;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("TerminalAutocompleteExecRequest", json::field("command", &SidecarExecRequest::command),
                            json::defaulted("args", &SidecarExecRequest::args),
                            json::field("cwd", &SidecarExecRequest::cwd), json::field("env", &SidecarExecRequest::env),
                            json::field("timeout", &SidecarExecRequest::timeout));
    }
    TerminalAutocompleteExecRequest to_exec_request() const;
};

struct SidecarExecParams {
    std::uint64_t parent_id = 0;
    SidecarExecRequest request;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("SidecarExecParams", json::field("parentId", &SidecarExecParams::parent_id),
                            json::field("request", &SidecarExecParams::request));
    }
};

// Every line from the sidecar: a completion answer ("id" with "result" or "error") or a command request ("id",
// "method" "exec", "params").
struct SidecarResponse {
    std::optional<std::uint64_t> id;
    std::optional<std::string> method;
    std::optional<SidecarExecParams> params;
    std::optional<SidecarCompleteResult> result;
    std::optional<std::string> error;
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record(
            "SidecarResponse", json::field("id", &SidecarResponse::id), json::field("method", &SidecarResponse::method),
            json::field("params", &SidecarResponse::params), json::field("result", &SidecarResponse::result),
            json::field("error", &SidecarResponse::error));
    }

    // Only the exact text "exec" makes a line a command request.
    bool is_exec_request() const { return method && *method == "exec"; }

    // The routing number ("id", else the result's "requestId") and the outcome: the error string as sent, "sidecar
    // returned no result", or the converted suggestions. Fails with "sidecar response did not include an id".
    struct Routed {
        std::uint64_t routing_id = 0;
        Result<TerminalAutocompleteResponse> outcome;
    };
    Result<Routed> into_terminal_response() &&;
};

// The request as one line, without the line feed. Fails only on text that is not UTF-8.
Result<std::string> write_sidecar_request(const SidecarRequest& request);

// {"id":..,"result":{"stdout":..,"stderr":..,"status":..}}, without the line feed.
Result<std::string> write_exec_reply(std::uint64_t id, const TerminalAutocompleteExecResponse& response);

// One line (without its line feed) as a SidecarResponse; the failure text is the reader's, with its position.
Result<SidecarResponse> read_sidecar_line(std::string_view line);

// The sidecar's suggestions as the terminal's, in order.
std::vector<TerminalAutocompleteSuggestion> to_terminal_suggestions(std::vector<SidecarSuggestion> suggestions);

}  // namespace quorvane::services::fig_autocomplete
