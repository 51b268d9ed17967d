#pragma once
// The component library's own six icons (an eye-dropper, the four window-control glyphs and an ×), compiled into
// the program. The application's asset source asks here for a path its own table lacks, so icons named
// "eye-dropper", "generic_close", ... draw wherever the library's components use them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/platform/asset_source.hpp"
#include "ui_framework/platform/embedded_file.hpp"

namespace ui_primitives::asset_overlay {

// The table, sorted by path in byte order (generated at build time from ui_primitives/assets/icons).
std::span<const ui::EmbeddedFile> bundled_primitives_icon_files();

// Serves the table as an asset source (the application installs it as its asset source's fallback).
class BundledPrimitivesIcons final : public ui::AssetSource {
public:
    // The entry at `path` (backslashes read as "/", then compared byte for byte, case included), its bytes lent
    // from the program image; none for any other path.
    static std::optional<ui::EmbeddedFile> get(std::string_view path);

    quorvane_core::Result<std::optional<ui::AssetBytes>> load(const std::string& path) override;
    quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) override;
};

}  // namespace ui_primitives::asset_overlay
