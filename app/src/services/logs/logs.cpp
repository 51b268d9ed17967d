/*
 * Each step hands its error on: finding the state directory, rotating the files, configuring the
 * logger. Only init_logging turns a failure into a fallback.
 */
#include "quorvane/services/logs/logs.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::logs {

namespace log = quorvane_core::log;

quorvane_core::Result<std::filesystem::path> logs_dir() {
    auto state = shared::app_state_dir();
    if (!state) return std::unexpected(state.error());
    return *state / "logs";
}

quorvane_core::Result<void> init_file_logging() {
    auto directory = logs_dir();
    if (!directory) return std::unexpected(directory.error());
    auto file = log::rotate_log_file(*directory);
    if (!file) return std::unexpected(file.error());
    return log::configure(log::config_from_environment(*file));
}

void init_logging() {
    if (auto logging = init_file_logging(); !logging) {
        // Written with fputs because the logger is what has just failed to come up.
        std::fputs(
            fmt::format("failed to initialize file logging: {}; falling back to stderr\n", logging.error().message())
                .c_str(),
            stderr);
        (void)log::configure(log::config_from_environment(std::nullopt));
    }
}

}  // namespace quorvane::services::logs
