/*
 * Looks icon files up in a compiled-in table and serves them as borrowed bytes, or lists their
 * paths by prefix. A path without an entry is a successful result holding nothing, not an error.
 */
#include "ui_primitives/asset_overlay/bundled_primitives_icons.hpp"

#include <algorithm>

namespace ui_primitives::asset_overlay {

std::optional<ui::EmbeddedFile> BundledPrimitivesIcons::get(std::string_view path) {
    std::string normalised(path);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    if (const ui::EmbeddedFile* file = ui::find_embedded_file(bundled_primitives_icon_files(), normalised)) {
        return *file;
    }
    return std::nullopt;
}

quorvane_core::Result<std::optional<ui::AssetBytes>> BundledPrimitivesIcons::load(const std::string& path) {
    if (std::optional<ui::EmbeddedFile> file = get(path)) {
        return std::optional<ui::AssetBytes>(ui::AssetBytes::borrowed(file->bytes));
    }
    return std::optional<ui::AssetBytes>();
}

// Matches the prefix byte for byte, without turning backslashes as `get` does; an empty prefix
// lists the whole table.
quorvane_core::Result<std::vector<std::string>> BundledPrimitivesIcons::list(const std::string& prefix) {
    std::vector<std::string> paths;
    for (const ui::EmbeddedFile& file : bundled_primitives_icon_files()) {
        if (file.path.starts_with(prefix)) {
            paths.emplace_back(file.path);
        }
    }
    return paths;
}

}  // namespace ui_primitives::asset_overlay
