#pragma once
// One entry of a saved-key select (the host dialog's, the identity dialog's): the key's name as the entry's text and
// the key's item id. A form holds the choice as the id's hyphenated lower-case text, which is the display text a
// bound select matches entries by.

#include <string>

#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::screens::app::keychain {

struct KeyOption {
    std::string name;
    quorvane_core::Uuid id;

    bool operator==(const KeyOption&) const = default;
};

inline std::string display_text(const KeyOption& option) { return option.id.to_string(); }

}  // namespace quorvane::screens::app::keychain
