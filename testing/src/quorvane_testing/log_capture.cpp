/*
 * Points the global log at a temporary file for the object's lifetime and reads it back on demand.
 */
#include "quorvane_testing/log_capture.hpp"

#include <gtest/gtest.h>

#include "quorvane_core/lib/log.hpp"
#include "quorvane_testing/files.hpp"

namespace quorvane_testing {

LogCapture::LogCapture(std::string filter) {
    auto dir = TempDir::create("quorvane-log-");
    EXPECT_TRUE(dir);
    if (!dir) return;
    dir_ = std::move(*dir);
    EXPECT_TRUE(quorvane_core::log::configure({std::move(filter), dir_->path() / "test.log", false}));
}

// This body runs before dir_ is destroyed, so logging leaves the file before the directory's owner
// goes.
LogCapture::~LogCapture() { (void)quorvane_core::log::configure({"error", std::nullopt, true}); }

std::string LogCapture::text() const {
    quorvane_core::log::flush();
    return dir_ ? read_file(dir_->path() / "test.log") : std::string();
}

}  // namespace quorvane_testing
