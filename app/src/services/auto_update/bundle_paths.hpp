#pragma once
// Paths inside a bundle and inside its archive: texts with "/" between components.

#include <string_view>
#include <vector>

namespace quorvane::services::auto_update {

// The parts of a slash-separated path in order, empty ones and "." included ("a//b/" gives a, "", b, "").
inline std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

}  // namespace quorvane::services::auto_update
