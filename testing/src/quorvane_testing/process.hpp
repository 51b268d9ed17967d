#pragma once
// Programs run by tests to their end, with what they print collected: the oracle tools (ssh-keygen, python3,
// openssl, node), the shells that check generated scripts and the repository's own scripts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_testing {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number; -1 when the program could not be started
    std::string out;
    std::string err;
};

// Runs `argv` (the program found on PATH) with `input` on its stdin until it ends, collecting stdout and stderr.
// `environment`: the child's whole environment; none inherits the test's own.
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::optional<std::vector<std::string>>& environment = std::nullopt);

}  // namespace quorvane_testing
