#pragma once
// A real terminal model of 20 x 6 cells whose backend only records, for the tests that read typed lines from it.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "support.hpp"
#include "terminal_ui/runtime/terminal.hpp"

namespace terminal_ui::testing {

inline std::unique_ptr<runtime::Terminal> make_typed_terminal(std::uint16_t columns = 20, std::uint16_t rows = 6) {
    auto made = runtime::Terminal::create_with_backend(
        runtime::TerminalGeometry{8.0f, 16.0f, columns, rows}, std::nullopt, std::nullopt,
        [&](runtime::TerminalBackendHost) -> quorvane_core::Result<std::unique_ptr<runtime::TerminalBackend>> {
            return std::make_unique<RecordingBackend>(std::make_shared<BackendRecord>());
        });
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
}

}  // namespace terminal_ui::testing
