/*
 * Carries a terminal view's completion request to the sidecar client on a worker thread and the
 * answer back through a channel. The installed service holds the shared client, and a provider
 * built from it starts one detached thread for each request it is called with. That thread checks
 * the sidecar's files, repacks the request and waits for the answer. Failures end up in the debug
 * or warning log, while the view just gets an empty list.
 */
#include "quorvane/services/fig_autocomplete/completion_provider.hpp"

#include <fmt/format.h>

#include <thread>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/log.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::fig_autocomplete {

namespace {

using terminal_ui::runtime::AutocompleteBackendKind;

// Whether the runtime, the script and the specs are all there. What is missing is logged once per client, not for
// every keystroke; the settings' Terminal page shows it too.
bool sidecar_files_present(FigAutocompleteClient& client) {
    const auto reason = autocomplete_unavailable_reason(client.paths());
    if (!reason) return true;
    if (client.first_unavailable_report())
        QLOG_WARN("quorvane::services::fig_autocomplete", "Fig autocomplete cannot run: {}", *reason);
    return false;
}

// The {:?} form quotes and escapes the text, so a line feed in a directory name cannot split the
// log line: /tmp/a is written as Some("/tmp/a").
std::string debug_path(const std::optional<std::string>& path) {
    return path ? fmt::format("Some({:?})", *path) : "None";
}

}  // namespace

TerminalAutocompleteResponse run_completion_request(FigAutocompleteClient& client,
                                                    TerminalAutocompleteRequest request) {
    // Both failure returns share this answer; it carries the request's own number so that the view
    // can tell which request came back empty.
    const TerminalAutocompleteResponse empty{{}, request.request_id};
    if (!sidecar_files_present(client)) return empty;
    const bool ssh = request.context.kind == AutocompleteBackendKind::Ssh;
    const std::string backend = ssh ? "ssh" : "local";
    // Has to stay ahead of the moves below, which empty the payload and the context it reads.
    QLOG_DEBUG("quorvane::services::fig_autocomplete",
               "Fig autocomplete prepare request: backend={} request_id={} payload={} cwd={}", backend,
               request.request_id, terminal_ui::runtime::autocomplete_payload_summary(request.payload),
               debug_path(request.context.current_working_directory));
    SidecarRequest sidecar_request;
    sidecar_request.id = request.request_id;
    sidecar_request.request_id = request.request_id;
    sidecar_request.payload = std::move(request.payload);
    sidecar_request.context = std::move(request.context);
    sidecar_request.specs_dir = quorvane_core::lossy_utf8(client.paths().spec_directory.native());
    sidecar_request.host_exec = ssh;
    auto answer = client.send_sidecar_request(sidecar_request, std::move(request.executor), backend);
    if (!answer) {
        QLOG_DEBUG("quorvane::services::fig_autocomplete",
                   "Fig autocomplete sidecar request failed: backend={} request_id={} error={}", backend,
                   sidecar_request.request_id, answer.error());
        return empty;
    }
    return std::move(*answer);
}

ui::Receiver<TerminalAutocompleteResponse> complete(std::shared_ptr<FigAutocompleteClient> client,
                                                    TerminalAutocompleteRequest request) {
    auto [sender, receiver] = ui::channel<TerminalAutocompleteResponse>();
    // The thread is detached and nobody joins it, so it owns all it uses; its share of the client
    // keeps the client alive even if the service is replaced meanwhile.
    std::thread([client = std::move(client), request = std::move(request), sender = std::move(sender)]() mutable {
        // A view that stopped waiting has dropped its receiver; the answer is then dropped too.
        (void)sender.send(run_completion_request(*client, std::move(request)));
    }).detach();
    return std::move(receiver);
}

TerminalAutocompleteProvider provider_for(std::shared_ptr<FigAutocompleteClient> client) {
    // The callable keeps its own share of the client and copies it for each call, so it can be
    // called repeatedly. It always returns a receiver: missing files show up as an empty list, not
    // as an absent receiver.
    return std::make_shared<
        std::function<std::optional<ui::Receiver<TerminalAutocompleteResponse>>(TerminalAutocompleteRequest)>>(
        [client = std::move(client)](TerminalAutocompleteRequest request) {
            return std::optional<ui::Receiver<TerminalAutocompleteResponse>>(complete(client, std::move(request)));
        });
}

std::optional<std::string> unavailable_reason(ui::App& app) {
    const auto* service = app.try_global<FigAutocompleteService>();
    if (!service || !service->client) return std::nullopt;
    return autocomplete_unavailable_reason(service->client->paths());
}

std::optional<TerminalAutocompleteProvider> provider(ui::App& app) {
    const auto* service = app.try_global<FigAutocompleteService>();
    if (!service) return std::nullopt;
    return provider_for(service->client);
}

void install_fig_autocomplete_service(ui::App& app) {
    // A second call leaves the installed client in place, because replacing it would split later
    // requests from those already made through the old one.
    if (app.has_global<FigAutocompleteService>()) return;
    app.set_global(FigAutocompleteService{std::make_shared<FigAutocompleteClient>(resolve_fig_autocomplete_paths())});
}

}  // namespace quorvane::services::fig_autocomplete
