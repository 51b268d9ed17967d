/*
 * Works out where the sidecar's runtime, script and specs should be, and separately tests whether
 * they can be used. Resolving picks one path per item by a fixed order of sources and may return a
 * path that does not exist. The availability check then looks at the disk and puts the first
 * problem into words. File-system queries report through error codes instead of throwing, so a
 * path that cannot be examined counts as absent.
 */
#include "quorvane/services/fig_autocomplete/paths.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "quorvane_core/lib/encoding.hpp"

#ifndef QUORVANE_DEVELOPMENT_ROOT
// Without a root from the build, the development paths are relative to the process's working
// directory.
#define QUORVANE_DEVELOPMENT_ROOT "."
#endif

namespace quorvane::services::fig_autocomplete {

namespace fs = std::filesystem;

namespace {

// On Linux this link names the running program. If it cannot be read, the bundled resources are
// skipped and the other sources still apply.
std::optional<fs::path> current_executable() {
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<fs::path> if_regular_file(fs::path path) {
    if (regular_file_exists(path)) return path;
    return std::nullopt;
}

}  // namespace

bool directory_exists(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool regular_file_exists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The nearest directory wins, and only its existence is tested, not its contents. For
// /usr/bin/quorvane and "autocomplete" the order is /usr/bin/autocomplete,
// /usr/bin/resources/autocomplete, /usr/resources/autocomplete, /usr/share/quorvane/autocomplete.
std::optional<fs::path> bundled_resources_dir_for(const fs::path& executable, const std::string& name) {
    if (!executable.has_parent_path()) return std::nullopt;
    const auto dir = executable.parent_path();
    // For Contents/MacOS/app this tries Contents/Resources first; if the directory is not there,
    // the general search below goes on.
    if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
        auto candidate = dir.parent_path() / "Resources" / name;
        if (directory_exists(candidate)) return candidate;
    }
    if (directory_exists(dir / name)) return dir / name;
    if (directory_exists(dir / "resources" / name)) return dir / "resources" / name;
    // An installed bundle keeps the program in bin/ and its resources at its top, beside bin/.
    if (dir.filename() == "bin" && directory_exists(dir.parent_path() / "resources" / name))
        return dir.parent_path() / "resources" / name;
    // A system install (the Debian package's /usr/bin/quorvane) keeps them in share/quorvane under the same prefix.
    if (dir.filename() == "bin" && directory_exists(dir.parent_path() / "share" / "quorvane" / name))
        return dir.parent_path() / "share" / "quorvane" / name;
    return std::nullopt;
}

fs::path resolve_path_from_sources(const char* variable, const std::optional<fs::path>& resource,
                                   const std::optional<fs::path>& development, const fs::path& fallback) {
    // An empty variable counts as unset. A set one wins even if its path does not exist, so a
    // wrong override is reported later instead of being silently passed over.
    if (const char* value = std::getenv(variable); value && *value) return fs::path(value);
    if (resource) return *resource;
    if (development) return *development;
    return fallback;
}

FigAutocompletePaths resolve_fig_autocomplete_paths_for(const std::optional<fs::path>& executable,
                                                        const fs::path& development_root) {
    auto resources = [&](const std::string& name) {
        return executable ? bundled_resources_dir_for(*executable, name) : std::nullopt;
    };
    // The two resources are looked up independently, so a bundled runtime can be paired with a
    // development script, or the reverse.
    const auto runtime_dir = resources("runtime");
    const auto autocomplete_dir = resources("autocomplete");
    const auto sidecar_dir = development_root / "sidecar";
    FigAutocompletePaths paths;
    // The fallback has no slash on purpose: find_on_search_path looks up such a name in the search
    // path, but takes a path with a slash as it is.
    paths.runtime = resolve_path_from_sources(
        "QUORVANE_FIG_BUN", runtime_dir ? std::optional(*runtime_dir / "node") : std::nullopt, std::nullopt, "node");
    // The development candidate and the fallback are the same path, so without an override or a
    // resource the result is the checkout's script whether or not it exists.
    paths.sidecar = resolve_path_from_sources(
        "QUORVANE_FIG_SIDECAR", autocomplete_dir ? std::optional(*autocomplete_dir / "sidecar.mjs") : std::nullopt,
        if_regular_file(sidecar_dir / "sidecar.mjs"), sidecar_dir / "sidecar.mjs");
    // In a bundle the specs share their directory with sidecar.mjs, which is why list_spec_names
    // leaves out the name "sidecar".
    paths.spec_directory = resolve_path_from_sources("QUORVANE_FIG_SPECS", autocomplete_dir, std::nullopt,
                                                     sidecar_dir / "node_modules/@withfig/autocomplete/build");
    return paths;
}

FigAutocompletePaths resolve_fig_autocomplete_paths() {
    fs::path root(QUORVANE_DEVELOPMENT_ROOT);
    return resolve_fig_autocomplete_paths_for(current_executable(), root);
}

// The regular-file test is needed as well, since a directory normally passes the X_OK test too.
bool is_program_file(const fs::path& path) { return regular_file_exists(path) && ::access(path.c_str(), X_OK) == 0; }

std::optional<fs::path> find_on_search_path(const fs::path& program, std::string_view search_path) {
    if (program.empty()) return std::nullopt;
    if (program.native().find('/') != std::string::npos) {
        return is_program_file(program) ? std::optional(program) : std::nullopt;
    }
    // Each turn takes the text up to the next colon, and the last part has none. "/a::/b" gives
    // "/a", then an empty part at index 3, then "/b" from index 4. An empty search path still
    // gives one empty part.
    for (std::size_t start = 0;;) {
        const auto colon = search_path.find(':', start);
        const auto part = search_path.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // An empty entry is the current directory, as the program starter reads it.
        const fs::path candidate = (part.empty() ? fs::path(".") : fs::path(part)) / program;
        if (is_program_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        start = colon + 1;
    }
}

std::optional<std::string> autocomplete_unavailable_reason(const FigAutocompletePaths& paths,
                                                           std::string_view search_path) {
    if (!find_on_search_path(paths.runtime, search_path)) {
        // A bare name was searched for, so the advice is to install it; a path with a slash points
        // at one particular file, so that file is named.
        if (paths.runtime.native().find('/') == std::string::npos) {
            return fmt::format(
                "Autocomplete needs Node.js, and no \"{}\" program was found on the search path. Install Node.js "
                "(on Debian and Ubuntu the \"nodejs\" package), then restart Quorvane.",
                quorvane_core::lossy_utf8(paths.runtime.native()));
        }
        return fmt::format("Autocomplete needs Node.js, and {} is missing or cannot be run.",
                           quorvane_core::lossy_utf8(paths.runtime.native()));
    }
    if (!regular_file_exists(paths.sidecar) || !directory_exists(paths.spec_directory)) {
        return fmt::format(
            "Autocomplete's files are missing from this installation (looked in {}). Reinstalling "
            "Quorvane brings them back.",
            quorvane_core::lossy_utf8(paths.spec_directory.native()));
    }
    return std::nullopt;
}

std::optional<std::string> autocomplete_unavailable_reason(const FigAutocompletePaths& paths) {
    // An unset PATH becomes an empty search path, which find_on_search_path reads as the current
    // directory alone.
    const char* search_path = std::getenv("PATH");
    return autocomplete_unavailable_reason(paths, search_path ? search_path : "");
}

std::vector<std::string> list_spec_names(const fs::path& spec_directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(spec_directory, error);
    if (error) return names;
    // An error part way ends the listing, and the names gathered so far are still sorted and
    // returned.
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        const auto status = it->symlink_status(type_error);  // a link is not a spec, wherever it points
        if (type_error || status.type() != fs::file_type::regular) continue;
        auto name = quorvane_core::lossy_utf8(it->path().filename().string());
        // The two endings cannot be confused, as "x.mjs" does not end in ".js". Thus "git.js"
        // becomes "git", and having "git.mjs" beside it would list "git" twice.
        if (name.ends_with(".js"))
            name.resize(name.size() - 3);
        else if (name.ends_with(".mjs"))
            name.resize(name.size() - 4);
        else
            continue;
        if (name == "sidecar") continue;
        names.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting is what makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvane::services::fig_autocomplete
