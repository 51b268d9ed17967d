#pragma once
// Where the completion sidecar's runtime, script and specs are: an environment override, else the application's
// resources beside its executable, else a development checkout, else a fallback. Never fails; whether the files
// exist is checked again for every request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::services::fig_autocomplete {

struct FigAutocompletePaths {
    std::filesystem::path runtime;         // the JavaScript runtime that runs the script
    std::filesystem::path sidecar;         // the script, the runtime's only argument
    std::filesystem::path spec_directory;  // the completion specs, sent with every request
};

// Whether the path names an existing regular file (symbolic links followed), or an existing directory.
bool regular_file_exists(const std::filesystem::path& path);
bool directory_exists(const std::filesystem::path& path);

// The directory of the named resource for an executable at `executable`: beside it, or in its "resources" directory
// (inside an application bundle's Contents/Resources first), or, for a program in a bin/ directory, in "resources"
// beside that bin/ (the installed bundle's bin/quorvane), else in "share/quorvane" beside it (a system install's
// /usr/bin/quorvane and /usr/share/quorvane).
std::optional<std::filesystem::path> bundled_resources_dir_for(const std::filesystem::path& executable,
                                                               const std::string& name);

// The variable's value when set and not empty (untested), else the resource candidate, else the development one,
// else the fallback.
std::filesystem::path resolve_path_from_sources(const char* variable,
                                                const std::optional<std::filesystem::path>& resource,
                                                const std::optional<std::filesystem::path>& development,
                                                const std::filesystem::path& fallback);

// "QUORVANE_FIG_BUN", "QUORVANE_FIG_SIDECAR", "QUORVANE_FIG_SPECS" over the resources "runtime/node" and
// "autocomplete" ("sidecar.mjs" and the specs), the checkout's sidecar/ and its installed specs, and the plain
// "node" on the search path.
FigAutocompletePaths resolve_fig_autocomplete_paths();
// The same with a given executable path and development root.
FigAutocompletePaths resolve_fig_autocomplete_paths_for(const std::optional<std::filesystem::path>& executable,
                                                        const std::filesystem::path& development_root);

// The program `program` names: a path with a "/" when it is an executable regular file, else the first executable
// regular file of that name in the directories of `search_path` (colon-separated; an empty entry is ".").
std::optional<std::filesystem::path> find_on_search_path(const std::filesystem::path& program,
                                                         std::string_view search_path);

// Why completion cannot run with these paths, in words for the person who switches it on: the runtime is not found
// (on `search_path`, the process's PATH by default), or the script or the specs are missing. None when all is there.
std::optional<std::string> autocomplete_unavailable_reason(const FigAutocompletePaths& paths,
                                                           std::string_view search_path);
std::optional<std::string> autocomplete_unavailable_reason(const FigAutocompletePaths& paths);

// The commands with a spec file ("x.js" or "x.mjs", regular files only, not "sidecar"), sorted by bytes; empty
// when the directory cannot be read.
std::vector<std::string> list_spec_names(const std::filesystem::path& spec_directory);

}  // namespace quorvane::services::fig_autocomplete
