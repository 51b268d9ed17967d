/*
 * Turns one error into a log line and then an error toast, each with its own depth of detail.
 */
#include "quorvane/components/tabs/open_failure.hpp"

#include <string>

#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::components::tabs {

void report_open_failure(ui::App& app, std::string_view log_target, std::string_view title,
                         const quorvane_core::Error& error) {
    quorvane_core::log::log(quorvane_core::log::Level::error, log_target, "{}: {}", title, error.chain_text());
    services::toasts::AppToast toast;
    toast.kind = services::toasts::ToastKind::Error;
    // The toast gets its own string, since `title` is only a view into the caller's text.
    toast.title = std::string(title);
    toast.description = error.message();
    (void)services::toasts::push_toast(app, std::move(toast));
}

}  // namespace quorvane::components::tabs
