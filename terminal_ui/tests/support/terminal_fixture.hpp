#pragma once
// A real terminal (engine, runtime handle) whose backend records what the view writes to it; output is fed
// straight to the engine, as the backend's reader thread would.

#include <memory>
#include <string>
#include <string_view>

#include "support.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::testing {

struct TerminalFixture {
    explicit TerminalFixture(std::uint16_t columns = 10, std::uint16_t lines = 5, std::size_t history = 100) {
        TerminalRuntimeConfig config;
        config.scrollback_lines = history;
        auto made =
            Terminal::create_with_backend(TerminalGeometry{8, 16, columns, lines}, std::nullopt, std::move(config),
                                          [&](TerminalBackendHost) -> Result<std::unique_ptr<TerminalBackend>> {
                                              return std::make_unique<RecordingBackend>(record);
                                          });
        EXPECT_TRUE(made.has_value());
        terminal = std::move(*made);
    }

    void feed(std::string_view bytes) { terminal->core()->feed_output(bytes); }
    std::string written() {
        std::lock_guard lock(record->mutex);
        return record->written;
    }
    void resize(std::uint16_t columns, std::uint16_t lines) {
        terminal->resize(TerminalGeometry{8, 16, columns, lines});
    }

    std::shared_ptr<BackendRecord> record = std::make_shared<BackendRecord>();
    std::unique_ptr<Terminal> terminal;
};

}  // namespace terminal_ui::testing
