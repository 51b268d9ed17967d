#pragma once
// One entry of a saved-key select: the key's name as its text, and the key's item id, whose hyphenated lower-case
// text is how a form field holds the choice.

#include <string>
#include <vector>

#include "quorvane/services/vault/types.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::screens::app::keychain {

struct KeyOption {
    std::string name;
    services::vault::types::Uuid id;

    bool operator==(const KeyOption&) const = default;
};

// The text a form field stores for the option: the id, 36 characters.
std::string display_text(const KeyOption& option);

// One option per saved key, in vault order (the select appends its own "No key" entry after them).
std::vector<KeyOption> key_options(ui::App& app);

}  // namespace quorvane::screens::app::keychain
