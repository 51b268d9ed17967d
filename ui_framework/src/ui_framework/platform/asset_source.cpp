/*
 * Loads and lists asset files from a directory on disk. Both calls work on the root directory
 * handed over at construction: a load first has its path checked to stay inside that root and then
 * reads the whole file, while a listing walks the tree. Nothing is kept between calls.
 */
#include "ui_framework/platform/asset_source.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ui {

namespace {

// The path under `root`, or none when it is absolute or climbs out with "..".
std::optional<std::filesystem::path> contained(const std::string& root, const std::string& relative) {
    std::filesystem::path p(relative);
    // Joining a root with an absolute path drops the root, so those are refused first.
    if (p.is_absolute()) {
        return std::nullopt;
    }
    // Normalising first means "a/../b" passes as "b", while "a/../../b" becomes "../b" and is
    // refused.
    for (const auto& part : p.lexically_normal()) {
        if (part == "..") {
            return std::nullopt;
        }
    }
    return std::filesystem::path(root) / p.lexically_normal();
}

}  // namespace

quorvane_core::Result<std::optional<AssetBytes>> DirectoryAssetSource::load(const std::string& path) {
    auto full = contained(root_, path);
    if (!full) {
        return quorvane_core::failf("asset path \"{}\" is outside the asset directory", path);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*full, ec)) {
        return std::optional<AssetBytes>();
    }
    std::ifstream in(*full, std::ios::binary);
    if (!in) {
        return quorvane_core::failf("could not read asset \"{}\"", path);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return std::optional<AssetBytes>(AssetBytes::owned(std::move(out).str()));
}

quorvane_core::Result<std::vector<std::string>> DirectoryAssetSource::list(const std::string& prefix) {
    std::vector<std::string> found;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(root_, ec);
    if (ec) {
        return quorvane_core::failf("could not list assets in \"{}\": {}", root_, ec.message());
    }
    for (const auto& entry : it) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Generic form gives forward slashes, so names match the paths load takes.
        std::string relative = std::filesystem::relative(entry.path(), root_).generic_string();
        if (relative.starts_with(prefix)) {
            found.push_back(relative);
        }
    }
    // Directory iteration has no defined order.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace ui
