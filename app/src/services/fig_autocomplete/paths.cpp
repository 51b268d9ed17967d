#include "quorvane/services/fig_autocomplete/paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "quorvane_core/lib/encoding.hpp"

#ifndef QUORVANE_DEVELOPMENT_ROOT
#define QUORVANE_DEVELOPMENT_ROOT "."
#endif

namespace quorvane::services::fig_autocomplete {

namespace fs = std::filesystem;

namespace {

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

std::optional<fs::path> bundled_resources_dir_for(const fs::path& executable, const std::string& name) {
    if (!executable.has_parent_path()) return std::nullopt;
    const auto dir = executable.parent_path();
    if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
        auto candidate = dir.parent_path() / "Resources" / name;
        if (directory_exists(candidate)) return candidate;
    }
    if (directory_exists(dir / name)) return dir / name;
    if (directory_exists(dir / "resources" / name)) return dir / "resources" / name;
    return std::nullopt;
}

std::optional<fs::path> bundled_resources_dir(const std::string& name) {
    const auto executable = current_executable();
    if (!executable) return std::nullopt;
    return bundled_resources_dir_for(*executable, name);
}

fs::path resolve_path_from_sources(const char* variable, const std::optional<fs::path>& resource,
                                   const std::optional<fs::path>& development, const fs::path& fallback) {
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
    const auto runtime_dir = resources("runtime");
    const auto autocomplete_dir = resources("autocomplete");
    const auto sidecar_dir = development_root / "sidecar";
    FigAutocompletePaths paths;
    paths.runtime = resolve_path_from_sources(
        "QUORVANE_FIG_BUN", runtime_dir ? std::optional(*runtime_dir / "node") : std::nullopt, std::nullopt, "node");
    paths.sidecar = resolve_path_from_sources(
        "QUORVANE_FIG_SIDECAR", autocomplete_dir ? std::optional(*autocomplete_dir / "sidecar.mjs") : std::nullopt,
        if_regular_file(sidecar_dir / "sidecar.mjs"), sidecar_dir / "sidecar.mjs");
    paths.spec_directory = resolve_path_from_sources("QUORVANE_FIG_SPECS", autocomplete_dir, std::nullopt,
                                                     sidecar_dir / "node_modules/@withfig/autocomplete/build");
    return paths;
}

FigAutocompletePaths resolve_fig_autocomplete_paths() {
    fs::path root(QUORVANE_DEVELOPMENT_ROOT);
    return resolve_fig_autocomplete_paths_for(current_executable(), root);
}

std::vector<std::string> list_spec_names(const fs::path& spec_directory) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(spec_directory, error);
    if (error) return names;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        const auto status = it->symlink_status(type_error);  // a link is not a spec, wherever it points
        if (type_error || status.type() != fs::file_type::regular) continue;
        auto name = quorvane_core::lossy_utf8(it->path().filename().string());
        if (name.ends_with(".js"))
            name.resize(name.size() - 3);
        else if (name.ends_with(".mjs"))
            name.resize(name.size() - 4);
        else
            continue;
        if (name == "sidecar") continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace quorvane::services::fig_autocomplete
