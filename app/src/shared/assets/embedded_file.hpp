#pragma once
// Files compiled into the program image at build time (cmake/embed_files.cmake): the asset table (fonts, icons,
// operating-system logos, completion icons) and the theme folder. The table entry and its lookup are the window
// layer's (ui_framework/platform/embedded_file.hpp), which the component library's own icons use as well.

#include <span>

#include "ui_framework/platform/embedded_file.hpp"

namespace quorvane::shared::assets {

using ui::EmbeddedFile;
using ui::find_embedded_file;

// The asset table, generated from the staged assets/ tree.
std::span<const EmbeddedFile> embedded_asset_files();
// The theme folder, generated from assets/themes/.
std::span<const EmbeddedFile> embedded_theme_files();

}  // namespace quorvane::shared::assets
