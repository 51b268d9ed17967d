/*
 * Looks up an embedded file by bisection, so an unsorted table can hide entries.
 */
#include "ui_framework/platform/embedded_file.hpp"

#include <algorithm>

namespace ui {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const EmbeddedFile& file, std::string_view wanted) { return file.path < wanted; });
    // The bisection stops at the first path not below the wanted one, possibly another file.
    if (it == table.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

}  // namespace ui
