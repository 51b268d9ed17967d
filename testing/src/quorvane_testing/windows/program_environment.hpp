#pragma once
// The environment the real program runs in for an end-to-end run: a home of its own, no session bus, the account
// server the run started, and the sanitizer options of the run that starts it.

#include <QProcessEnvironment>
#include <filesystem>
#include <string>

namespace quorvane_testing::windows {

// A fresh home under `root` (`root`/home, created here, with XDG directories beside it that the program makes), the
// account server at `api` (without its trailing "/"), a session bus address where none listens, a `bin` directory
// first on the PATH whose `xdg-open` only appends what it was asked to open to `root`/opened.txt, and the sanitizer
// options (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS) of the calling process, so that a sanitizer run's program and
// its children take the run's suppressions.
QProcessEnvironment program_environment(const std::filesystem::path& root, const std::string& api);

}  // namespace quorvane_testing::windows
