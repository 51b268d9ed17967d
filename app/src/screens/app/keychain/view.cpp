/*
 * Draws the Keychain page: a searchable, sortable grid of profile and key cards, with the dialogs
 * that create, edit and delete them. Each draw reads the search field and the sort select and has
 * `keychain_rows` rebuild the rows from the vault, so the page keeps no card data between draws
 * and a change only has to request a redraw. Grid rows hold index ranges into two shared card
 * vectors, which the row renderer turns into cards. Create and Edit write a shared editing cell
 * first and show the dialog second, because the dialog is built from that cell.
 */
#include "quorvane/screens/app/keychain/view.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app::keychain {

namespace types = services::vault::types;

// Covers the four combinations of key and password. `has_key` should mean that the key is really
// listed, not merely that the profile names one; `keychain_rows` checks this before it calls.
std::string_view auth_label(bool has_key, bool has_password) {
    if (has_key) return has_password ? "Key + password" : "Key only";
    return has_password ? "Password only" : "No auth configured";
}

namespace {

// Copies the conflict out of the map, so a row does not depend on a map that lives only as long as
// the `keychain_rows` call. An item without a conflict gives nullopt, which later selects the edit
// and delete actions.
std::optional<shared::VaultConflict> conflict_of(const shared::VaultConflictMap& map, const shared::Uuid& id) {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return *found->second;
}

// Drops the rows whose `search_text` does not match. That text is filled in only while searching,
// so call this only with a non-empty query.
template <typename Row>
void keep_matching(std::vector<Row>& rows, std::string_view query) {
    std::erase_if(rows, [&](const Row& row) { return !shared::search_matches(query, row.search_text); });
}

// Appends one grid row per range. The ranges are half-open: a row with start 2 and end 4 draws the
// cards at 2 and 3. `count` must be the size after filtering, or the ranges would point past the
// card vector.
void cut_into_rows(std::vector<KeychainVirtualRow>& out, KeychainVirtualRow::Kind kind, std::size_t count,
                   int columns) {
    for (const auto& [start, end] : shared::grid_row_ranges(count, columns)) out.push_back({kind, {}, start, end});
}

}  // namespace

// Works in a fixed order: collect the cards, filter them by the query, sort what is left, then cut
// each section into rows of `columns` cards. Profiles come before keys.
KeychainRows keychain_rows(ui::App& app, std::string_view search_text, SortMode mode, int columns) {
    const auto identity_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshIdentity);
    const auto key_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshKey);
    const auto identities = shared::conflict_only_rows<types::SshIdentity>(app);
    const auto keys = shared::conflict_only_rows<types::SshKey>(app);

    // Whether a search is on depends on the normalised query and not on the raw text, so input
    // that `search_query` reduces to nothing shows the full list.
    const std::string query = shared::search_query(search_text);
    KeychainRows out;
    out.searching = !query.empty();
    // Decided before filtering, so labels do not come and go as the user types. With 2 profiles
    // and 3 keys, a query that matches one key still shows that key under its label; a vault with
    // keys alone never shows labels.
    out.section_labels = !identities.empty() && !keys.empty();

    // The ids of the listed keys, used to tell whether a profile's `key_id` still leads to a key.
    std::unordered_set<shared::Uuid> key_ids;
    for (const auto& key : keys) key_ids.insert(key.id);

    std::vector<IdentityRow> profiles;
    profiles.reserve(identities.size());
    for (const auto& item : identities) {
        // The second and third values are the search text and the subtitle, both filled in below
        // when there is something to put there.
        IdentityRow row{item.content, {}, std::nullopt, conflict_of(identity_conflicts, item.id), item.id};
        // An empty username leaves the subtitle unset, so the card shows the name alone instead of
        // a blank second line.
        if (!item.content.username.empty()) row.subtitle = item.content.username;
        if (out.searching) {
            // A profile with a password whose `key_id` names an unlisted key is found under
            // "Password only", not "Key + password".
            const bool has_key = item.content.key_id && key_ids.contains(*item.content.key_id);
            row.search_text =
                quorvane_core::to_lower_full(fmt::format("{} {} {}", item.content.name, item.content.username,
                                                         auth_label(has_key, item.content.password.has_value())));
        }
        profiles.push_back(std::move(row));
    }
    std::vector<KeyRow> key_rows;
    key_rows.reserve(keys.size());
    for (const auto& item : keys) {
        KeyRow row{item.content, {}, std::nullopt, conflict_of(key_conflicts, item.id), item.id};
        // As with profiles, an empty fingerprint means no subtitle line.
        if (!item.content.fingerprint.empty()) row.subtitle = item.content.fingerprint;
        if (out.searching) {
            row.search_text = quorvane_core::to_lower_full(fmt::format(
                "{} {} {}", item.content.name, key_type_label(item.content.key_type), item.content.fingerprint));
        }
        key_rows.push_back(std::move(row));
    }
    // Filtering has to come before the cut into rows, since the row ranges are computed from the
    // number of cards that remain.
    if (out.searching) {
        keep_matching(profiles, query);
        keep_matching(key_rows, query);
    }
    // The ranges are plain indexes, so the order set here is the order on screen. It must be final
    // before the vectors become const below.
    shared::sort_rows(
        profiles, mode, [](const IdentityRow& r) { return r.id; },
        [](const IdentityRow& r) -> const std::string& { return r.identity.name; });
    shared::sort_rows(
        key_rows, mode, [](const KeyRow& r) { return r.id; },
        [](const KeyRow& r) -> const std::string& { return r.key.name; });

    // A section with no cards adds neither a label nor rows. When both are empty `out.rows` stays
    // empty, and `render` takes that as its sign to skip the list.
    if (!profiles.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kProfilesLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::ProfileCards, profiles.size(), columns);
    }
    if (!key_rows.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kKeysLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::KeyCards, key_rows.size(), columns);
    }
    // Moved only now, after the sizes were read for the cut. The vectors are shared and const, so
    // copying `KeychainRows` into the row renderer does not copy the cards, and the indexes in the
    // rows stay valid.
    out.profiles = std::make_shared<const std::vector<IdentityRow>>(std::move(profiles));
    out.keys = std::make_shared<const std::vector<KeyRow>>(std::move(key_rows));
    return out;
}

}  // namespace quorvane::screens::app::keychain

// ---- The page.

namespace quorvane::screens::app::keychain {

namespace kit = quorvane::components::ui;
using ui_primitives::input::SingleLineInput;

namespace {

::ui::Div card_body(::ui::App& app, const std::string& name, const std::optional<std::string>& subtitle,
                    bool conflicted) {
    ::ui::Div title = kit::vault_card_title(name);
    if (conflicted) title.child(shared::vault_conflict_icon());
    ::ui::Div body = ::ui::div().flex_col().min_w(::ui::px(0)).child(std::move(title));
    if (subtitle) body.child(kit::vault_card_subtitle(app, *subtitle));
    return body;
}

::ui::AnyElement card_icon(::ui::App& app, const char* icon) {
    ::ui::Hsla fg = theme::app_theme(app).palette.foreground.to_hsla();
    ::ui::Hsla tile = fg;
    // The tile is the theme's foreground colour at 17.5% opacity, so it follows the theme along
    // with the icon.
    tile.a = 0.175f;
    return ::ui::AnyElement(::ui::div()
                                .size(::ui::rems(2.25f))
                                .flex()
                                .items_center()
                                .justify_center()
                                .rounded(::ui::rems(0.5f))
                                .bg(tile)
                                .child(ui_primitives::icon::Icon::named(icon)));
}

// Serves both dialogs. Write the matching editing cell before calling this, as the dialog receives
// that cell when it is built.
template <typename T>
void show_dialog(const ui_primitives::dialog::DialogHandle<T>& handle, ::ui::Window& window, ::ui::App& app) {
    handle.show_internal(window, app, true);
}

}  // namespace

::ui::Entity<KeychainView> KeychainView::create(::ui::App& app, shared::ConflictActions conflicts) {
    // The lambda captures `conflicts` by reference and moves from it, which relies on it running
    // before `make_entity` returns.
    return app.make_entity<KeychainView>(
        [&](::ui::Context<KeychainView>& cx) { return KeychainView(cx, std::move(conflicts)); });
}

KeychainView::KeychainView(::ui::Context<KeychainView>& cx, shared::ConflictActions conflicts)
    : conflicts_(std::move(conflicts)) {
    ::ui::App& app = cx.app();
    // Only the starting value of the select; `render` reads the select itself from then on.
    const SortMode saved = services::app_settings::current_settings(app).keychain.sort_mode;
    search_input_ = app.make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) {
        return shared::collection_search_input(cx, std::string(kSearchPlaceholder));
    });
    sort_select_ = app.make_entity<shared::SortSelectState>([saved](::ui::Context<shared::SortSelectState>&) {
        // The page sorts by the select's own value, so a failed save changes nothing here.
        return shared::sort_select_state(saved, [](SortMode mode, ::ui::Window&, ::ui::App& app) {
            shared::save_sort_mode(app, shared::SortedPage::Keychain, mode);
        });
    });
    // Typing in the search field draws the page again.
    cx.observe(search_input_, [](KeychainView&, ::ui::Entity<SingleLineInput>&, ::ui::Context<KeychainView>& cx) {
          cx.notify();
      }).detach();
    // Sorting happens inside `render`, so a new choice needs nothing more than a redraw.
    cx.observe(sort_select_, [](KeychainView&, ::ui::Entity<shared::SortSelectState>&,
                                ::ui::Context<KeychainView>& cx) {
          cx.notify();
      }).detach();
    // Redrawing is enough for vault changes too, because `render` fetches items and conflicts
    // afresh.
    const auto renew = [](KeychainView&, ::ui::Context<KeychainView>& cx) { cx.notify(); };
    items_changed_ = cx.template observe_global<services::vault::VaultItems>(renew);
    // A conflict may bring a card of an item missing here, or take one away.
    conflicts_changed_ = cx.template observe_global<services::vault::VaultConflicts>(renew);
}

::ui::AnyElement KeychainView::render(::ui::Window& window, ::ui::Context<KeychainView>& cx) {
    ::ui::App& app = cx.app();
    // Taken from the current window width on each draw, so resizing the window regroups the cards
    // into rows.
    const int columns = shared::grid_columns(window.viewport_size().width);
    const std::string search(search_input_.read(app).core.content.view());
    // Falls back to newest first when the select has no value.
    const SortMode mode = sort_select_.read(app).selected.value_or(SortMode::NewToOld);
    // The list state below is synced with the normalised query, the column count, the sort mode
    // and the row count of this same result. Anything new that reorders or regroups cards should
    // be part of that key as well.
    KeychainRows rows = keychain_rows(app, search, mode, columns);
    ::ui::ListState& list =
        list_.sync(shared::ListKey{shared::search_query(search), columns, std::nullopt, mode}, rows.rows.size());

    // The click handlers and dialog builders outlive this call, so they capture these copies and
    // not `this`. A copied editing cell still refers to the same shared value, which is how an
    // item written by a button reaches the dialog.
    const IdentityDialog::Handle identity_dialog = identity_dialog_;
    const KeyDialog::Handle key_dialog = key_dialog_;
    const EditingIdentity editing_identity = editing_identity_;
    const EditingKey editing_key = editing_key_;

    std::vector<::ui::AnyElement> actions;
    actions.emplace_back(shared::collection_action(kCreateProfileId, "plus", kCreateProfileLabel)
                             .on_click([identity_dialog, editing_identity](const ::ui::ClickEvent&,
                                                                           ::ui::Window& window, ::ui::App& app) {
                                 window.stop_propagation();
                                 *editing_identity.borrow_mut() = std::nullopt;
                                 // The cell is emptied before this call; otherwise an item left
                                 // there by an earlier Edit would reach the dialog meant for a new
                                 // profile.
                                 show_dialog(identity_dialog, window, app);
                             }));
    actions.emplace_back(
        shared::collection_action(kCreateKeyId, "plus", kCreateKeyLabel)
            .on_click([key_dialog, editing_key](const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                window.stop_propagation();
                *editing_key.borrow_mut() = std::nullopt;
                // Same order as for profiles: clear the cell, then show.
                show_dialog(key_dialog, window, app);
            }));

    // The frame receives both flags and both sets of texts, so it can tell an empty keychain from
    // a query without matches.
    const bool no_rows = rows.rows.empty();
    const bool searching = rows.searching;
    // The frame draws its empty panel instead of the list while there are no rows.
    ::ui::AnyElement content = ::ui::AnyElement(::ui::div());
    if (!no_rows) {
        // A copy for the card handlers; the root draws the same confirmation as its last child.
        const kit::Confirm confirm = delete_confirm_;
        // The list keeps its rows until the frame is drawn.
        std::vector<KeychainVirtualRow> virtual_rows = rows.rows;
        // Everything is captured by value because the list calls this after the surrounding block
        // has ended. The page is held weakly, so a hover handler does not keep it alive.
        auto render_row = [rows, columns, confirm, identity_dialog, key_dialog, editing_identity, editing_key,
                           self = cx.weak_entity(), hovered = hovered_card_, conflicts = conflicts_](
                              const KeychainVirtualRow& row, ::ui::Window&, ::ui::App& app) -> ::ui::AnyElement {
            // A label row has an empty range (0 to 0) and therefore returns before the card loop.
            if (row.kind == KeychainVirtualRow::Kind::SectionLabel) {
                return ::ui::AnyElement(::ui::div()
                                            .padding_y(::ui::rems(0.5f))
                                            .child(kit::label_inner(app, std::string(row.label), false)));
            }
            std::vector<::ui::AnyElement> cards;
            for (std::size_t i = row.start; i < row.end; ++i) {
                const bool profile = row.kind == KeychainVirtualRow::Kind::ProfileCards;
                // The id is copied because the handlers below keep it. The name, subtitle and
                // conflict are references into the shared vectors, valid while this row is drawn,
                // so a handler must capture copies of them.
                const types::Uuid id = profile ? (*rows.profiles)[i].id : (*rows.keys)[i].id;
                const std::string& name = profile ? (*rows.profiles)[i].identity.name : (*rows.keys)[i].key.name;
                const auto& subtitle = profile ? (*rows.profiles)[i].subtitle : (*rows.keys)[i].subtitle;
                const auto& conflict = profile ? (*rows.profiles)[i].conflict : (*rows.keys)[i].conflict;
                kit::VaultCard card = kit::vault_card(id.to_string());
                card.leading(card_icon(app, profile ? "id-badge" : "key"))
                    .content(::ui::AnyElement(card_body(app, name, subtitle, conflict.has_value())));
                // Attached before the check for the hovered card, since a card without this
                // handler could never become the hovered one and gain its actions.
                card.on_hover([hovered, self, id](bool on, ::ui::Window&, ::ui::App& app) mutable {
                    // Redraws only when the hovered card really changed, and does nothing if the
                    // page is already gone.
                    if (!shared::update_hovered_card(hovered, id, on)) return;
                    if (auto page = self.upgrade()) {
                        page->update(app, [](KeychainView&, ::ui::Context<KeychainView>& cx) { cx.notify(); });
                    }
                });
                // Only the card under the pointer carries its actions.
                if (!shared::is_hovered_card(hovered, id)) {
                    cards.push_back(::ui::AnyElement(std::move(card)));
                    continue;
                }
                // A conflicted card offers only the resolve button; editing and deleting stay
                // unavailable until the conflict is gone. With 3 profiles on the page, the key at
                // index 1 gets position 4.
                if (conflict) {
                    // Resolve buttons are keyed by position on the page: profiles first, then keys.
                    const std::uint64_t position = profile ? i : rows.profiles->size() + i;
                    // The callback is optional. Without it a conflicted card still shows its icon
                    // but has no action.
                    if (conflicts.resolve_button) card.action(conflicts.resolve_button(*conflict, position));
                } else {
                    const types::VaultItemKind kind =
                        profile ? types::VaultItemKind::SshIdentity : types::VaultItemKind::SshKey;
                    const auto texts = shared::delete_confirmation(kind, name);
                    card.delete_action(
                        [confirm, kind, id, texts](const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                            // With no confirmation texts for this item the click does nothing, so
                            // nothing is deleted unasked.
                            if (!texts) return;
                            confirm.confirm(
                                {.title = texts->title,
                                 .message = texts->message,
                                 .confirm_label = std::string(shared::kDeleteConfirmLabel),
                                 .destructive = true},
                                [kind, id](bool yes, ::ui::App& app) {
                                    // The answer arrives later, when the row may have been
                                    // redrawn, so the callback carries just the kind and the id,
                                    // not an index.
                                    if (yes) shared::delete_vault_item(app, kind, id);
                                },
                                window, app);
                        });
                    if (profile) {
                        // The handler owns a copy of the item as drawn and puts it into the
                        // editing cell before showing the dialog.
                        types::VaultItem<types::SshIdentity> item{id, (*rows.profiles)[i].identity};
                        card.edit_action([identity_dialog, editing_identity, item](
                                             const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                            *editing_identity.borrow_mut() = item;
                            show_dialog(identity_dialog, window, app);
                        });
                    } else {
                        // The same path for a key, through its own cell and dialog.
                        types::VaultItem<types::SshKey> item{id, (*rows.keys)[i].key};
                        card.edit_action([key_dialog, editing_key, item](const ::ui::ClickEvent&, ::ui::Window& window,
                                                                         ::ui::App& app) {
                            *editing_key.borrow_mut() = item;
                            show_dialog(key_dialog, window, app);
                        });
                    }
                }
                cards.push_back(::ui::AnyElement(std::move(card)));
            }
            // The column count goes along because the last row of a section may hold fewer cards
            // than the others.
            return ::ui::AnyElement(shared::card_grid_row(columns, std::move(cards)).padding_bottom(::ui::rems(0.5f)));
        };
        // `virtual_rows` is a copy of the rows whose count `list` was synced with; the two must
        // agree.
        auto card_list = kit::virtual_list_with_vertical_scrollbar(list, std::move(virtual_rows), std::move(render_row),
                                                                   {}, window, app);
        // The zero minimum height lets the list shrink below its content and scroll inside the
        // page, in line with `content_scrolls_itself` below.
        content = ::ui::AnyElement(std::move(card_list.flex_1().min_h(::ui::px(0))));
    }

    auto collection = shared::render_vault_collection(
        {.search = ::ui::AnyElement(::ui::div().id(kKeychainSearchId).w_full().child(::ui::view(search_input_))),
         .sort = sort_select_,
         .actions = std::move(actions),
         .empty_state = {std::string(kEmptyIcon), std::string(kEmptyTitle), std::string(kEmptyText)},
         .search_state =
             shared::CollectionState{std::string(kEmptyIcon), std::string(kNoMatchTitle), std::string(kNoMatchText)},
         .no_rows = no_rows,
         .has_query = searching,
         .content = std::move(content),
         .content_scrolls_itself = true},
        window, app);

    ::ui::Div root = ::ui::div().id(kKeychainPageId).size_full().flex().flex_col().min_h(::ui::px(0));
    // Also an optional callback; when set, its element becomes the root's first child.
    if (conflicts_.anchor) root.child(conflicts_.anchor());
    return ::ui::AnyElement(
        std::move(root)
            .child(kit::app_dialog(identity_dialog_)
                       .content([identity_dialog, editing_identity](::ui::Window&, ::ui::App& app) {
                           // Each call makes a new dialog entity, so entries typed into an earlier
                           // one do not carry over. It takes its own handle and the cell that the
                           // buttons wrote.
                           return std::optional(app.make_entity<IdentityDialog>([&](::ui::Context<IdentityDialog>& cx) {
                               return IdentityDialog(identity_dialog, editing_identity, cx);
                           }));
                       })
                       .panel_style(kit::panel_width(kIdentityDialogWidth)))
            .child(kit::app_dialog(key_dialog_)
                       .content([key_dialog, editing_key](::ui::Window&, ::ui::App& app) {
                           // Built the same way from the key cell, which is empty for a new key
                           // and holds the item for an edit.
                           return std::optional(app.make_entity<KeyDialog>(
                               [&](::ui::Context<KeyDialog>& cx) { return KeyDialog(key_dialog, editing_key, cx); }));
                       })
                       .panel_style(kit::panel_width(kKeyDialogWidth)))
            .child(std::move(collection))
            .child(::ui::AnyElement(delete_confirm_)));
}

}  // namespace quorvane::screens::app::keychain
