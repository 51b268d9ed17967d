#pragma once
// A terminal backend that drops whatever the terminal writes, for the benchmarks that feed a terminal's output
// themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "terminal_ui/runtime/backend.hpp"

namespace quorvane_bench {

class NullBackend final : public terminal_ui::runtime::TerminalBackend {
public:
    void write(std::span<const std::uint8_t>) const override {}
    void resize(terminal_ui::runtime::TerminalGeometry) const override {}
    void shutdown() const override {}
    std::optional<std::string> autocomplete_working_directory() const override { return std::nullopt; }
    terminal_ui::runtime::TerminalAutocompleteContext autocomplete_context() const override { return {}; }
    terminal_ui::runtime::AutocompleteExecutor autocomplete_executor() const override { return {}; }
};

}  // namespace quorvane_bench
