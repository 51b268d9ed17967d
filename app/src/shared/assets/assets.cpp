/*
 * Answers asset requests from the table compiled into the program first and from the optional
 * fallback second, so a compiled-in file hides a fallback file of the same path.
 */
#include "quorvane/shared/assets/assets.hpp"

#include <algorithm>

#include "quorvane/shared/assets/embedded_file.hpp"

namespace quorvane::shared::assets {

quorvane_core::Result<std::optional<ui::AssetBytes>> Assets::load(const std::string& path) {
    std::string normalised = path;
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    if (const EmbeddedFile* file = find_embedded_file(embedded_asset_files(), normalised)) {
        return std::optional<ui::AssetBytes>(ui::AssetBytes::borrowed(file->bytes));
    }
    if (fallback_) {
        // The fallback gets the path as the caller wrote it: "icons\a.svg" arrives there with its
        // backslash.
        return fallback_->load(path);
    }
    return std::optional<ui::AssetBytes>();
}

quorvane_core::Result<std::vector<std::string>> Assets::list(const std::string& prefix) {
    std::vector<std::string> paths;
    for (const EmbeddedFile& file : embedded_asset_files()) {
        if (file.path.starts_with(prefix)) {
            paths.emplace_back(file.path);
        }
    }
    if (fallback_) {
        auto more = fallback_->list(prefix);
        if (!more) {
            return more;
        }
        for (std::string& path : *more) {
            // The prefix is tested again, so the result does not rely on the fallback's filtering;
            // the search drops a path already listed.
            if (path.starts_with(prefix) && std::find(paths.begin(), paths.end(), path) == paths.end()) {
                paths.push_back(std::move(path));
            }
        }
    }
    return paths;
}

}  // namespace quorvane::shared::assets
