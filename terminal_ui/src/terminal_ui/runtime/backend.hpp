#pragma once
// The shell side of a terminal, local pseudo-terminal or SSH channel alike: input, size and shutdown go to the
// backend; output comes back through a `TerminalBackendHost` on the backend's own thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/terminal/fair_lock.hpp"
#include "quorvane_core/terminal/terminal_core.hpp"
#include "terminal_ui/osc_intercept/osc_interceptor.hpp"
#include "terminal_ui/runtime/autocomplete_types.hpp"
#include "terminal_ui/runtime/config.hpp"
#include "terminal_ui/runtime/events.hpp"

namespace terminal_ui::runtime {

using quorvane_core::terminal::TerminalCore;

// No operation reports a failure: a backend whose connection is gone ignores writes, resizes and shutdowns.
class TerminalBackend {
public:
    virtual ~TerminalBackend() = default;
    virtual void write(std::span<const std::uint8_t> bytes) const = 0;
    void write(std::string_view bytes) const { write(quorvane_core::as_bytes(bytes)); }
    virtual void resize(TerminalGeometry size) const = 0;
    virtual void shutdown() const = 0;
    virtual std::optional<std::uint32_t> child_pid() const { return std::nullopt; }
    virtual AutocompleteBackendKind autocomplete_backend() const { return AutocompleteBackendKind::Local; }
    virtual std::optional<std::string> autocomplete_working_directory() const = 0;
    virtual TerminalAutocompleteContext autocomplete_context() const = 0;
    virtual AutocompleteExecutor autocomplete_executor() const = 0;
    // Completion will be asked for: a backend whose context takes long to gather starts gathering it now.
    virtual void prepare_autocomplete() const {}
};

// The runtime event of an intercepted shell report.
TerminalEvent terminal_event_for(osc_intercept::OscEvent event);

// Feeds a backend's output into its terminal from the backend's own thread: reports are taken out and sent as
// runtime events, the rest goes to the core, and the view is woken.
class TerminalBackendHost {
public:
    TerminalBackendHost(std::shared_ptr<TerminalCore> core, JsonEventListener listener);

    // One chunk of shell output; an empty chunk does nothing.
    void feed_output(std::span<const std::uint8_t> bytes);
    void feed_output(std::string_view bytes) { feed_output(quorvane_core::as_bytes(bytes)); }
    // A ready-made event (the end of an SSH session sends `Exit` this way); not folded.
    void emit_event(RuntimeEvent event);

    const std::shared_ptr<TerminalCore>& core() const { return core_; }
    const JsonEventListener& listener() const { return listener_; }

private:
    std::shared_ptr<TerminalCore> core_;
    JsonEventListener listener_;
    std::shared_ptr<quorvane_core::terminal::FairMutex<osc_intercept::OscInterceptor>> interceptor_;
};

// Feeds what remains of intercepted output to the core, making each report's event once the output before it is
// fed; the events go out when the whole read is in. Shared by the backend host and the local event loop. Returns the
// number of bytes fed and whether the core asked for a repaint.
struct FedOutput {
    std::size_t fed = 0;
    bool repaint = false;
};
FedOutput forward_intercepted(osc_intercept::OscInterceptor::Pass output, TerminalCore& core,
                              const JsonEventListener& listener);

}  // namespace terminal_ui::runtime
