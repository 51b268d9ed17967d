#pragma once
// The application's asset source: the files compiled into the program (fonts, interface icons, operating-system
// logos, completion icons), served by path without reading the file system and without copying bytes. A path the
// program does not have is asked of the fallback source next (the UI kit's own small icon set, once installed).

#include <memory>
#include <string>
#include <vector>

#include "ui_framework/platform/asset_source.hpp"

namespace quorvane::shared::assets {

class Assets final : public ui::AssetSource {
public:
    explicit Assets(std::unique_ptr<ui::AssetSource> fallback = nullptr) : fallback_(std::move(fallback)) {}

    // The compiled-in file at `path` (backslashes read as "/", then compared byte for byte, case included), lent
    // without a copy; else whatever the fallback gives for the path as passed; else none. Never an error of its own.
    quorvane_core::Result<std::optional<ui::AssetBytes>> load(const std::string& path) override;
    // Every compiled-in path that begins with `prefix` (a plain text prefix: no backslash handling, no notion of
    // directories), in byte order, followed by the fallback's paths with that prefix that are not listed yet.
    quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) override;

private:
    std::unique_ptr<ui::AssetSource> fallback_;
};

}  // namespace quorvane::shared::assets
