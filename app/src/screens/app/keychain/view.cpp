#include "quorvane/screens/app/keychain/view.hpp"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/keychain/key_dialog.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app::keychain {

namespace types = services::vault::types;

std::string_view auth_label(bool has_key, bool has_password) {
    if (has_key) return has_password ? "Key + password" : "Key only";
    return has_password ? "Password only" : "No auth configured";
}

namespace {

std::optional<shared::VaultConflict> conflict_of(const shared::VaultConflictMap& map, const shared::Uuid& id) {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return *found->second;
}

template <typename Row>
void keep_matching(std::vector<Row>& rows, std::string_view query) {
    std::erase_if(rows, [&](const Row& row) { return !shared::search_matches(query, row.search_text); });
}

void cut_into_rows(std::vector<KeychainVirtualRow>& out, KeychainVirtualRow::Kind kind, std::size_t count,
                   int columns) {
    for (const auto& [start, end] : shared::grid_row_ranges(count, columns)) out.push_back({kind, {}, start, end});
}

}  // namespace

KeychainRows keychain_rows(ui::App& app, std::string_view search_text, SortMode mode, int columns) {
    const auto identity_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshIdentity);
    const auto key_conflicts = shared::vault_conflict_map(app, types::VaultItemKind::SshKey);
    const auto identities = shared::conflict_only_rows<types::SshIdentity>(app);
    const auto keys = shared::conflict_only_rows<types::SshKey>(app);

    const std::string query = shared::search_query(search_text);
    KeychainRows out;
    out.searching = !query.empty();
    out.section_labels = !identities.empty() && !keys.empty();

    std::unordered_set<shared::Uuid> key_ids;
    for (const auto& key : keys) key_ids.insert(key.id);

    std::vector<IdentityRow> profiles;
    profiles.reserve(identities.size());
    for (const auto& item : identities) {
        IdentityRow row{item.content, {}, std::nullopt, conflict_of(identity_conflicts, item.id), item.id};
        if (!item.content.username.empty()) row.subtitle = item.content.username;
        if (out.searching) {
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
        if (!item.content.fingerprint.empty()) row.subtitle = item.content.fingerprint;
        if (out.searching) {
            row.search_text = quorvane_core::to_lower_full(fmt::format(
                "{} {} {}", item.content.name, key_type_label(item.content.key_type), item.content.fingerprint));
        }
        key_rows.push_back(std::move(row));
    }
    if (out.searching) {
        keep_matching(profiles, query);
        keep_matching(key_rows, query);
    }
    shared::sort_rows(
        profiles, mode, [](const IdentityRow& r) { return r.id; },
        [](const IdentityRow& r) -> const std::string& { return r.identity.name; });
    shared::sort_rows(
        key_rows, mode, [](const KeyRow& r) { return r.id; },
        [](const KeyRow& r) -> const std::string& { return r.key.name; });

    if (!profiles.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kProfilesLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::ProfileCards, profiles.size(), columns);
    }
    if (!key_rows.empty()) {
        if (out.section_labels) out.rows.push_back({KeychainVirtualRow::Kind::SectionLabel, kKeysLabel, 0, 0});
        cut_into_rows(out.rows, KeychainVirtualRow::Kind::KeyCards, key_rows.size(), columns);
    }
    out.profiles = std::make_shared<const std::vector<IdentityRow>>(std::move(profiles));
    out.keys = std::make_shared<const std::vector<KeyRow>>(std::move(key_rows));
    return out;
}

}  // namespace quorvane::screens::app::keychain

// ---- The page.

namespace quorvane::screens::app::keychain {

namespace kit = quorvane::components::ui;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;

std::string display_text(const SortChoice& choice) { return std::string(shared::sort_mode_option(choice.mode).label); }

namespace {

::ui::Div card_body(::ui::App& app, const std::string& name, const std::optional<std::string>& subtitle,
                    bool conflicted) {
    ::ui::Div title = kit::vault_card_title(name);
    if (conflicted) title.child(ui_primitives::icon::Icon::named("alert-triangle"));
    ::ui::Div body = ::ui::div().flex_col().min_w(::ui::px(0)).child(std::move(title));
    if (subtitle) body.child(kit::vault_card_subtitle(app, *subtitle));
    return body;
}

::ui::AnyElement card_icon(::ui::App& app, const char* icon) {
    ::ui::Hsla fg = theme::app_theme(app).palette.foreground.to_hsla();
    ::ui::Hsla tile = fg;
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

template <typename T>
void show_dialog(const ui_primitives::dialog::DialogHandle<T>& handle, ::ui::Window& window, ::ui::App& app) {
    handle.show_internal(window, app, true);
}

}  // namespace

::ui::Entity<KeychainView> KeychainView::create(::ui::App& app) {
    return app.make_entity<KeychainView>([](::ui::Context<KeychainView>& cx) { return KeychainView(cx); });
}

KeychainView::KeychainView(::ui::Context<KeychainView>& cx) {
    ::ui::App& app = cx.app();
    const SortMode saved = services::app_settings::current_settings(app).keychain.sort_mode;
    search_input_ = app.make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) {
        SingleLineInput input = kit::input(cx);
        input.set_placeholder(std::string(kSearchPlaceholder), cx);
        return input;
    });
    sort_select_ = app.make_entity<SelectState<SortChoice>>([&](::ui::Context<SelectState<SortChoice>>&) {
        SelectState<SortChoice> state;
        for (const auto& option : shared::kSortModeOptions) {
            const std::string label(option.label);
            state.child(SelectItem<SortChoice>()
                            .child(ui_primitives::icon::Icon::named(option.icon))
                            .child(label)
                            .label(label)
                            .value(SortChoice{option.mode}));
        }
        state.selected = SortChoice{saved};
        state.on_change = [](SortChoice choice, ::ui::Window&, ::ui::App& app) {
            shared::save_sort_mode(app, shared::SortedPage::Keychain, choice.mode);
        };
        return state;
    });
    // Typing in the search field draws the page again.
    cx.observe(search_input_, [](KeychainView&, ::ui::Entity<SingleLineInput>&, ::ui::Context<KeychainView>& cx) {
          cx.notify();
      }).detach();
    cx.observe(sort_select_, [](KeychainView&, ::ui::Entity<SelectState<SortChoice>>&,
                                ::ui::Context<KeychainView>& cx) {
          cx.notify();
      }).detach();
    items_changed_ = cx.template observe_global<services::vault::VaultItems>(
        [](KeychainView&, ::ui::Context<KeychainView>& cx) { cx.notify(); });
}

::ui::AnyElement KeychainView::render(::ui::Window& window, ::ui::Context<KeychainView>& cx) {
    ::ui::App& app = cx.app();
    const int columns = shared::grid_columns(window.viewport_size().width);
    const std::string search(search_input_.read(app).core.content.view());
    const auto& chosen = sort_select_.read(app).selected;
    const SortMode mode = chosen ? chosen->mode : SortMode::NewToOld;
    KeychainRows rows = keychain_rows(app, search, mode, columns);
    ::ui::ListState& list =
        list_.sync(shared::ListKey{shared::search_query(search), columns, std::nullopt, mode}, rows.rows.size());

    auto weak = cx.weak_entity();
    const auto create_button = [&](const char* id, std::string_view label,
                                   std::function<void(::ui::Window&, ::ui::App&)> open) {
        return kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(id)), kit::ButtonVariant::Primary)
            .h(::ui::rems(2))
            .padding_x(::ui::rems(0.75f))
            .gap(::ui::rems(0.375f))
            .child(ui_primitives::icon::Icon::named("plus"))
            .child(::ui::text(std::string(label)))
            .on_click([open = std::move(open)](const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                open(window, app);
            });
    };
    const IdentityDialog::Handle identity_dialog = identity_dialog_;
    const KeyDialog::Handle key_dialog = key_dialog_;
    const EditingIdentity editing_identity = editing_identity_;
    const EditingKey editing_key = editing_key_;

    ::ui::Div header =
        ::ui::div()
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.5f))
            .child(::ui::div().flex_1().id("keychain-search").child(::ui::view(search_input_)))
            .child(::ui::div()
                       .w(::ui::rems(12))
                       .child(kit::SelectExt::select_variant(kit::select(sort_select_)
                                                                 .id("keychain-sort")
                                                                 .placeholder(std::string(shared::kSortSelectLabel)),
                                                             app)))
            .child(create_button("keychain-create-profile", kCreateProfileLabel,
                                 [identity_dialog, editing_identity](::ui::Window& window, ::ui::App& app) {
                                     *editing_identity.borrow_mut() = std::nullopt;
                                     show_dialog(identity_dialog, window, app);
                                 }))
            .child(create_button("keychain-create-key", kCreateKeyLabel,
                                 [key_dialog, editing_key](::ui::Window& window, ::ui::App& app) {
                                     *editing_key.borrow_mut() = std::nullopt;
                                     show_dialog(key_dialog, window, app);
                                 }));

    ::ui::Div content = ::ui::div().flex_1().min_h(::ui::px(0)).flex_col();
    if (rows.rows.empty()) {
        const bool searching = rows.searching;
        content.child(::ui::div()
                          .id("keychain-empty")
                          .flex_1()
                          .flex_col()
                          .items_center()
                          .justify_center()
                          .gap(::ui::rems(0.5f))
                          .child(ui_primitives::icon::Icon::named(kEmptyIcon))
                          .child(::ui::text(std::string(searching ? kNoMatchTitle : kEmptyTitle)))
                          .child(::ui::text(std::string(searching ? kNoMatchText : kEmptyText))));
    } else {
        const kit::Confirm confirm = delete_confirm_;
        // The list keeps its rows until the frame is drawn.
        std::vector<KeychainVirtualRow> virtual_rows = rows.rows;
        auto render_row = [rows, columns, confirm, identity_dialog, key_dialog, editing_identity, editing_key](
                              const KeychainVirtualRow& row, ::ui::Window&, ::ui::App& app) -> ::ui::AnyElement {
            if (row.kind == KeychainVirtualRow::Kind::SectionLabel) {
                return ::ui::AnyElement(::ui::div()
                                            .padding_y(::ui::rems(0.5f))
                                            .child(kit::label_inner(app, std::string(row.label), false)));
            }
            std::vector<::ui::AnyElement> cards;
            for (std::size_t i = row.start; i < row.end; ++i) {
                const bool profile = row.kind == KeychainVirtualRow::Kind::ProfileCards;
                const types::Uuid id = profile ? (*rows.profiles)[i].id : (*rows.keys)[i].id;
                const std::string& name = profile ? (*rows.profiles)[i].identity.name : (*rows.keys)[i].key.name;
                const auto& subtitle = profile ? (*rows.profiles)[i].subtitle : (*rows.keys)[i].subtitle;
                const bool conflicted =
                    profile ? (*rows.profiles)[i].conflict.has_value() : (*rows.keys)[i].conflict.has_value();
                kit::VaultCard card = kit::vault_card(id.to_string());
                card.leading(card_icon(app, profile ? "id-badge" : "key"))
                    .content(::ui::AnyElement(card_body(app, name, subtitle, conflicted)));
                if (!conflicted) {
                    const types::VaultItemKind kind =
                        profile ? types::VaultItemKind::SshIdentity : types::VaultItemKind::SshKey;
                    const auto texts = shared::delete_confirmation(kind, kit::short_display_text(name));
                    card.delete_action(
                        [confirm, kind, id, texts](const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                            if (!texts) return;
                            confirm.confirm(
                                {.title = texts->title,
                                 .message = texts->message,
                                 .confirm_label = std::string(shared::kDeleteConfirmLabel),
                                 .destructive = true},
                                [kind, id](bool yes, ::ui::App& app) {
                                    if (yes) shared::delete_vault_item(app, kind, id);
                                },
                                window, app);
                        });
                    if (profile) {
                        types::VaultItem<types::SshIdentity> item{id, (*rows.profiles)[i].identity};
                        card.edit_action([identity_dialog, editing_identity, item](
                                             const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& app) {
                            *editing_identity.borrow_mut() = item;
                            show_dialog(identity_dialog, window, app);
                        });
                    } else {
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
            return ::ui::AnyElement(shared::card_grid_row(columns, std::move(cards)).padding_bottom(::ui::rems(0.5f)));
        };
        content.child(kit::virtual_list_with_vertical_scrollbar(list, std::move(virtual_rows), std::move(render_row),
                                                                {}, window, app));
    }

    return ::ui::AnyElement(
        ::ui::div()
            .id("keychain-page")
            .size_full()
            .flex_col()
            .gap(::ui::rems(1))
            .padding(::ui::rems(1))
            .child(kit::app_dialog(identity_dialog_)
                       .content([identity_dialog, editing_identity](::ui::Window&, ::ui::App& app) {
                           return std::optional(app.make_entity<IdentityDialog>([&](::ui::Context<IdentityDialog>& cx) {
                               return IdentityDialog(identity_dialog, editing_identity, cx);
                           }));
                       }))
            .child(kit::app_dialog(key_dialog_).content([key_dialog, editing_key](::ui::Window&, ::ui::App& app) {
                return std::optional(app.make_entity<KeyDialog>(
                    [&](::ui::Context<KeyDialog>& cx) { return KeyDialog(key_dialog, editing_key, cx); }));
            }))
            .child(std::move(header))
            .child(std::move(content))
            .child(::ui::AnyElement(delete_confirm_)));
}

}  // namespace quorvane::screens::app::keychain
