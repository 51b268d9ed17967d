#pragma once
// The bridge between terminal views and the sidecar client: the application-wide service that holds the one
// client, and the provider a terminal view calls per request. Each call starts one worker thread, which checks the
// sidecar's files, sends the request and delivers exactly one answer: the sidecar's suggestions, or an empty list
// when anything went wrong. The UI thread never waits for the sidecar.

#include <memory>
#include <optional>
#include <string>

#include "quorvane/services/fig_autocomplete/sidecar_client.hpp"
#include "terminal_ui/view/autocomplete_records.hpp"

namespace ui {
class App;
}

namespace quorvane::services::fig_autocomplete {

using terminal_ui::view::TerminalAutocompleteProvider;
using terminal_ui::view::TerminalAutocompleteRequest;

// The application-wide global.
struct FigAutocompleteService {
    std::shared_ptr<FigAutocompleteClient> client;
};

// Start-up: resolves the paths once and installs the service with a client that has no process yet, unless a
// service is installed already.
void install_fig_autocomplete_service(ui::App& app);

// Why the installed service's completion cannot run (`autocomplete_unavailable_reason` of its paths, asked anew at
// each call), or none when it can or no service is installed.
std::optional<std::string> unavailable_reason(ui::App& app);

// The provider for a terminal view, or none without an installed service. Reads no preference, starts nothing.
std::optional<TerminalAutocompleteProvider> provider(ui::App& app);
// The same over a given client.
TerminalAutocompleteProvider provider_for(std::shared_ptr<FigAutocompleteClient> client);

// Starts the worker for one request and returns at once the receiver of its single answer.
ui::Receiver<TerminalAutocompleteResponse> complete(std::shared_ptr<FigAutocompleteClient> client,
                                                    TerminalAutocompleteRequest request);

// What the worker does, on the calling thread: the answer for one request (an empty list on any failure).
TerminalAutocompleteResponse run_completion_request(FigAutocompleteClient& client, TerminalAutocompleteRequest request);

}  // namespace quorvane::services::fig_autocomplete
