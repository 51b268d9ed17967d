#pragma once
// Writes the program's log to a file in a temporary directory while it lives, so that a test can read what was
// logged; afterwards the log goes back to errors on standard error.

#include <optional>
#include <string>
#include <string_view>

#include "quorvane_testing/temp_dir.hpp"

namespace quorvane_testing {

class LogCapture {
public:
    // `filter` in the log filter's syntax ("quorvane=info", "error").
    explicit LogCapture(std::string filter = "quorvane=info");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string text() const;
    bool contains(std::string_view line) const { return text().find(line) != std::string::npos; }

private:
    std::optional<TempDir> dir_;
};

}  // namespace quorvane_testing
