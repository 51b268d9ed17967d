// Link detection over a terminal line whose characters came from the remote side, and the file-URL helpers it uses.
// "./" and "../" paths resolve against a small scratch directory made for the run (the shell's reported directory);
// the process's own working directory is left alone, since libFuzzer names its corpus and artifacts relative to it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "terminal_ui/links/file_url.hpp"
#include "terminal_ui/links/find_link.hpp"

namespace links = terminal_ui::links;
using quorvane_fuzz::as_text;

namespace {

std::filesystem::path& scratch() {
    static std::filesystem::path path;
    return path;
}

void remove_scratch() {
    std::error_code ignored;
    if (!scratch().empty()) std::filesystem::remove_all(scratch(), ignored);
}

// One cell per byte below 0x80; a byte from 0x80 up takes the next two to make any code point.
std::vector<char32_t> cells_of(std::span<const std::uint8_t> bytes) {
    std::vector<char32_t> cells;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] < 0x80 || i + 2 >= bytes.size()) {
            cells.push_back(bytes[i]);
            continue;
        }
        const std::uint32_t cp = ((bytes[i] & 0x7fu) << 16 | bytes[i + 1] << 8 | bytes[i + 2]) % 0x110000u;
        cells.push_back(static_cast<char32_t>(cp));
        i += 2;
    }
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvane-links-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    scratch() = templ;
    std::filesystem::create_directories(scratch() / "src" / "dir with space");
    std::ofstream(scratch() / "src" / "main.rs") << "fn main() {}\n";
    std::ofstream(scratch() / "src" / "dir with space" / "a%b#c.txt") << "x\n";
    std::ofstream(scratch() / "notes.md") << "n\n";
    std::filesystem::create_symlink("src", scratch() / "link");
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t column = data[1];
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    const std::vector<char32_t> line = cells_of(rest);

    links::LinkContext context;
    context.local_paths = (flags & 1) != 0;
    if (flags & 2) context.working_directory = scratch().string() + "/src";
    if (auto link = links::find_link_in_line(line, column, context)) {
        QUORVANE_FUZZ_CHECK(!link->url.empty());
        QUORVANE_FUZZ_CHECK(link->start_column <= link->end_column);
        QUORVANE_FUZZ_CHECK(link->end_column < line.size());
        // A remote terminal's paths name files on the other machine: they must never become local file links.
        if (!context.local_paths) QUORVANE_FUZZ_CHECK(!link->url.starts_with("file:"));
    }

    const std::string_view text = as_text(rest);
    const std::string_view stripped = links::strip_line_col_suffix(text);
    QUORVANE_FUZZ_CHECK(text.starts_with(stripped));
    (void)links::has_path_like_structure(text);
    (void)links::looks_like_implicit_web_url(text);
    if (text.starts_with('/')) {
        const std::string url = links::file_url_from_absolute_path(text);
        QUORVANE_FUZZ_CHECK(url.starts_with("file://"));
        QUORVANE_FUZZ_CHECK(url.find_first_of(" #?\n") == std::string::npos);
    }
    return 0;
}
