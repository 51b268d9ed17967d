/*
 * Lists the vault's SSH keys as select entries, in the vault's own order; each entry pairs the
 * key's name with the item id.
 */
#include "quorvane/screens/app/keychain/key_option.hpp"

#include "quorvane/services/vault/vault.hpp"

namespace quorvane::screens::app::keychain {

std::string display_text(const KeyOption& option) { return option.id.to_string(); }

std::vector<KeyOption> key_options(ui::App& app) {
    std::vector<KeyOption> options;
    for (const auto& key : services::vault::vault_items(app).ssh_keys) options.push_back({key.content.name, key.id});
    return options;
}

}  // namespace quorvane::screens::app::keychain
