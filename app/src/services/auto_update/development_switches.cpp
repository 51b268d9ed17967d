/*
 * Reads an environment variable for a development build alone; the build flag is tested before the
 * environment is, and the name is copied because getenv needs a terminating NUL.
 */
#include "quorvane/services/auto_update/development_switches.hpp"

#include <cstdlib>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane::services::auto_update {

std::optional<std::string> development_switch(std::string_view name, bool development_build) {
    if (!development_build) return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !quorvane_core::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace quorvane::services::auto_update
