#pragma once
// What a tab opener does when the content of its tab cannot start (no pseudo-terminal, no shell, no thread for a
// session): no tab opens, the whole chain of causes goes to the log, and the user sees an error toast with the
// outermost message only.

#include <string_view>

#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::components::tabs {

// Logs "{title}: {chain of causes}" at error level under `log_target` and shows an error toast titled `title`
// whose text is the error's outermost message.
void report_open_failure(ui::App& app, std::string_view log_target, std::string_view title,
                         const quorvane_core::Error& error);

}  // namespace quorvane::components::tabs
