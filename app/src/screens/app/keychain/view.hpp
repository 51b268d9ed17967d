#pragma once
// The Keychain page's rows and texts, without drawing: login profiles and SSH keys as two sections of cards, each
// with the stored items and the conflicted ones missing locally, filtered by the query and ordered by the sort mode
// kept in the preferences, then cut into rows of cards for the list.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/app/keychain/identity_dialog_view.hpp"
#include "quorvane/screens/app/keychain/key_dialog_view.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/conflicts.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/screens/app/shared/vault_collection.hpp"
#include "quorvane/services/vault/types.hpp"
#include "ui_framework/subscription.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::app::keychain {

using shared::SortMode;

inline constexpr std::string_view kSearchPlaceholder = "Search keychain\u2026";
inline constexpr std::string_view kCreateProfileLabel = "Create profile";
inline constexpr std::string_view kCreateKeyLabel = "Create key";
inline constexpr std::string_view kProfilesLabel = "Profiles";
inline constexpr std::string_view kKeysLabel = "SSH Keys";
inline constexpr std::string_view kEmptyIcon = "id-badge";
inline constexpr std::string_view kEmptyTitle = "No profiles or keys yet";
inline constexpr std::string_view kEmptyText = "Saved login profiles and SSH keys will show up here.";
inline constexpr std::string_view kNoMatchTitle = "No profiles or keys match";
inline constexpr std::string_view kNoMatchText = "Try a different search to find a profile or key.";

// How a profile logs in, as its search text names it: by whether it has a key that is in the page's key list and
// whether it has a password (an empty one counts).
std::string_view auth_label(bool has_key, bool has_password);

struct IdentityRow {
    services::vault::types::SshIdentity identity;
    std::string search_text;              // lower-cased; empty while no query is active
    std::optional<std::string> subtitle;  // the username when not empty
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
};

struct KeyRow {
    services::vault::types::SshKey key;
    std::string search_text;
    std::optional<std::string> subtitle;  // the fingerprint when not empty
    std::optional<shared::VaultConflict> conflict;
    shared::Uuid id;
};

// One row of the list: a section label, or a run of cards [start, end) of one section.
struct KeychainVirtualRow {
    enum class Kind : std::uint8_t { SectionLabel, ProfileCards, KeyCards };
    Kind kind = Kind::SectionLabel;
    std::string_view label;
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const KeychainVirtualRow&) const = default;
};

struct KeychainRows {
    // Shared so the list's row builder, which runs later for the visible rows only, reads them without copies.
    std::shared_ptr<const std::vector<IdentityRow>> profiles;
    std::shared_ptr<const std::vector<KeyRow>> keys;
    std::vector<KeychainVirtualRow> rows;
    // Both lists hold items (whatever the query): each non-empty section then carries its label.
    bool section_labels = false;
    bool searching = false;
};

// The page's rows for `search_text` (lower-cased, not trimmed), `mode` and `columns` cards per row.
KeychainRows keychain_rows(ui::App& app, std::string_view search_text, SortMode mode, int columns);

// Element ids: the page, the wrapper of its search field and its two header buttons. The sort select and the empty
// panel carry the shared frame's ids.
inline constexpr const char* kKeychainPageId = "keychain-page";
inline constexpr const char* kKeychainSearchId = "keychain-search";
inline constexpr const char* kCreateProfileId = "keychain-create-profile";
inline constexpr const char* kCreateKeyId = "keychain-create-key";

// The page of the sidebar's Keychain tab, drawn in the vault pages' shared frame: the search field, the sort select
// (its choice saved into the preferences), "Create profile" and "Create key", then the two sections of cards, whose
// Edit opens the item's dialog and whose Delete asks first. The vault view makes one each time the tab is chosen and
// shows it as an untyped view, lending it its conflict dialog:
//
//     ui::AnyView(KeychainView::create(app, conflicts))
class KeychainView {
public:
    KeychainView(::ui::Context<KeychainView>& cx, shared::ConflictActions conflicts);
    // The constructor the vault view's tab table calls. Without `conflicts` a conflicted card offers no "Resolve".
    static ::ui::Entity<KeychainView> create(::ui::App& app, shared::ConflictActions conflicts = {});

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<KeychainView>& cx);

    const ::ui::Entity<ui_primitives::input::SingleLineInput>& search_input() const { return search_input_; }
    const ::ui::Entity<shared::SortSelectState>& sort_select() const { return sort_select_; }

private:
    IdentityDialog::Handle identity_dialog_;
    KeyDialog::Handle key_dialog_;
    EditingIdentity editing_identity_{std::nullopt};
    EditingKey editing_key_{std::nullopt};
    components::ui::Confirm delete_confirm_;
    shared::ConflictActions conflicts_;
    shared::HoveredCard hovered_card_{std::nullopt};
    ::ui::Entity<ui_primitives::input::SingleLineInput> search_input_;
    ::ui::Entity<shared::SortSelectState> sort_select_;
    shared::PageList list_{shared::OnRowCountChange::FirstRow};
    ::ui::Subscription items_changed_;
    ::ui::Subscription conflicts_changed_;
};

}  // namespace quorvane::screens::app::keychain
