#pragma once
// Files compiled into the program image at build time (cmake/embed_files.cmake writes the tables): the
// application's asset table and theme folder, the component library's own icons. A table is sorted by path in byte
// order and lives as long as the program; the bytes are never copied.

#include <span>
#include <string_view>

namespace ui {

struct EmbeddedFile {
    std::string_view path;    // relative, "/" as separator, no leading slash
    std::string_view bytes;   // in the program image
    std::string_view sha256;  // lower-case hex digest of the bytes, recorded by the build
};

// The entry whose path equals `path` byte for byte (bisection over the sorted table), or null.
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view path);

}  // namespace ui
