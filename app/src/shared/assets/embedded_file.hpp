#pragma once
// Files compiled into the program image at build time (cmake/embed_files.cmake): the asset table (fonts, icons,
// operating-system logos, completion icons) and the theme folder. Each table is sorted by path in byte order and
// lives as long as the program; the bytes are never copied.

#include <span>
#include <string_view>

namespace quorvane::shared::assets {

struct EmbeddedFile {
    std::string_view path;    // relative, "/" as separator, no leading slash
    std::string_view bytes;   // in the program image
    std::string_view sha256;  // lower-case hex digest of the bytes, recorded by the build
};

// The asset table, generated from the staged assets/ tree.
std::span<const EmbeddedFile> embedded_asset_files();
// The theme folder, generated from assets/themes/.
std::span<const EmbeddedFile> embedded_theme_files();

// The entry whose path equals `path` byte for byte (bisection over the sorted table), or null.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace quorvane::shared::assets
