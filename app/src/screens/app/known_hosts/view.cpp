/*
 * Shows the known hosts of the vault as a searchable, sortable grid of cards and starts two
 * imports, one of known hosts and one of an SSH config. Changes to the search field, the sort
 * choice or the vault's globals notify the view, and render then builds its rows afresh. An import
 * prepares its result on the background executor, puts it in a pending cell and opens a dialog,
 * whose builder, set up in render, takes the result out again. Both imports share one running
 * flag, so they exclude each other. Cards are built as the list lays them out, from copies of the
 * handles they need.
 */
#include "quorvane/screens/app/known_hosts/view.hpp"

#include <fmt/format.h>

#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/task.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::screens::app::known_hosts {

using services::vault::types::SshKnownHost;
using services::vault::types::VaultItem;

// Filters first and sorts afterwards, so only matching items are sorted, then turns each item into
// a row that owns its data. The rows stay valid however the vault changes later.
std::vector<KnownHostRow> known_host_rows(ui::App& app, std::string_view search_text, SortMode mode) {
    const auto conflicts = shared::vault_conflict_map(app, services::vault::types::VaultItemKind::SshKnownHost);
    auto items = shared::conflict_only_rows<SshKnownHost>(app);
    const std::string query = shared::search_query(search_text);
    // An empty query keeps every item. Otherwise only the host name is compared, so a search for a
    // key type or fingerprint shown in the subtitle does not match by that text.
    if (!query.empty()) {
        std::erase_if(items, [&](const VaultItem<SshKnownHost>& item) {
            return !shared::search_matches(query, item.content.hostname);
        });
    }
    // The sort gets both the id and the host name of an item, and the mode decides how they are
    // used.
    shared::sort_rows(
        items, mode, [](const VaultItem<SshKnownHost>& item) { return item.id; },
        [](const VaultItem<SshKnownHost>& item) -> const std::string& { return item.content.hostname; });
    std::vector<KnownHostRow> rows;
    rows.reserve(items.size());
    for (auto& item : items) {
        KnownHostRow row;
        // The title is built from the whole content, so it has to come before the host name is
        // moved out at the end of the loop.
        row.title = ::quorvane::services::known_hosts::known_host_title(item.content);
        row.subtitle = fmt::format("{} \u2014 {}", item.content.key_type, item.content.fingerprint);
        // The conflict is copied into the row; a row without one keeps the field empty, and card
        // tells the two kinds apart by that.
        if (const auto found = conflicts.find(item.id); found != conflicts.end()) row.conflict = *found->second;
        row.id = item.id;
        // Port and host name are kept beside the finished title because the delete confirmation
        // names the host from these two values.
        row.port = item.content.port;
        // Moving is possible because items is a local list that is not read again; nothing after
        // this line may use the item's host name.
        row.hostname = std::move(item.content.hostname);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

namespace kit = components::ui;
namespace toasts = services::toasts;
namespace import = ::quorvane::services::known_hosts;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;

// The rows of the page as the virtual list holds them: the cards cut into grid rows.
struct GridRows {
    std::shared_ptr<const std::vector<KnownHostRow>> rows;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

}  // namespace

::ui::Entity<KnownHostsView> KnownHostsView::create(::ui::App& app, shared::ConflictActions conflicts) {
    // The builder moves conflicts into the view, so it can serve for one construction only.
    return app.make_entity<KnownHostsView>(
        [&](::ui::Context<KnownHostsView>& cx) { return KnownHostsView(cx, std::move(conflicts)); });
}

// The pending cells start empty, which the dialog builders in render take as "nothing to show",
// and no card counts as hovered.
KnownHostsView::KnownHostsView(::ui::Context<KnownHostsView>& cx, shared::ConflictActions conflicts)
    : conflicts_(std::move(conflicts)),
      pending_import_(std::nullopt),
      pending_config_(std::nullopt),
      hovered_card_(std::nullopt),
      list_(shared::OnRowCountChange::KeepPosition) {
    ::ui::App& app = cx.app();
    search_input_ = app.make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& c) {
        return shared::collection_search_input(c, std::string(kSearchPlaceholder));
    });
    // The start value is the same constant that render falls back to when the select has no
    // selection.
    sort_select_ = app.make_entity<shared::SortSelectState>(
        [](::ui::Context<shared::SortSelectState>&) { return shared::sort_select_state(kInitialSortMode); });
    const auto renew = [](KnownHostsView&, ::ui::Context<KnownHostsView>& c) { c.notify(); };
    // The subscriptions are stored in the view so that they last as long as it does. Each one only
    // asks for a new render, since render reads the current search text and sort mode itself.
    subscriptions_.push_back(cx.observe(search_input_, [](KnownHostsView&, const ::ui::Entity<SingleLineInput>&,
                                                          ::ui::Context<KnownHostsView>& c) { c.notify(); }));
    subscriptions_.push_back(cx.observe(sort_select_, [](KnownHostsView&, const ::ui::Entity<shared::SortSelectState>&,
                                                         ::ui::Context<KnownHostsView>& c) { c.notify(); }));
    // Both globals are needed: items supply the rows, and conflicts decide the icon and the action
    // of a card. Either can change without the other.
    subscriptions_.push_back(cx.template observe_global<services::vault::VaultItems>(renew));
    subscriptions_.push_back(cx.template observe_global<services::vault::VaultConflicts>(renew));
}

// Compares the local known hosts with those in the vault and ends in either a toast or the review
// dialog. Nothing is saved here; that happens when the dialog is confirmed.
void KnownHostsView::import_local_known_hosts(::ui::Window& window, ::ui::App& app) {
    if (import_running_ && *import_running_) return;  // a second click while the file is read changes nothing
    // The stored hosts are copied here, on the UI side, so that the background job works on its
    // own data and does not touch the app. Without the global the list stays empty and no host
    // counts as already stored.
    std::vector<services::vault::types::VaultItem<services::vault::types::SshKnownHost>> stored;
    if (const auto* items = app.try_global<services::vault::VaultItems>()) stored = items->ssh_known_hosts;
    // Reading and parsing a large file take time the window must not lose: they run off the UI thread, and the
    // answer is shown in the window if it is still open.
    auto running = std::make_shared<bool>(true);
    // The flag is shared between the view and the task, so the task can clear it even if the view
    // no longer exists. Each run gets a new one, and the guard at the top lets a run start only
    // when the previous flag is down.
    import_running_ = running;
    auto prepared = app.background_executor().spawn(
        [stored = std::move(stored)] { return import::prepare_local_known_hosts_import(stored); });
    // The task goes on after this function has returned, so it captures by value: a window handle
    // instead of the window reference, and copies of the cell and the dialog handle.
    app.spawn([prepared = std::move(prepared), window = window.handle(), pending = pending_import_,
               dialog = import_dialog_, running](::ui::App& a) mutable -> ::ui::Task<void> {
           import::ImportOutcome outcome = co_await std::move(prepared);
           *running = false;
           // The flag is already cleared at this point, so every early return below leaves the
           // page ready for another import.
           if (auto* failed = std::get_if<import::ImportFailed>(&outcome)) {
               show_import_toast(a, toasts::ToastKind::Error, import::kImportFailedTitle, failed->message);
               co_return;
           }
           if (auto* nothing = std::get_if<import::NothingToImport>(&outcome)) {
               show_import_toast(a, toasts::ToastKind::Warning, import::kNothingToImportTitle,
                                 import::nothing_to_import_text(nothing->label));
               co_return;
           }
           // After this branch the code counts on a review being present. A further alternative in
           // the outcome would need its own branch, because std::get throws
           // std::bad_variant_access when the variant holds something else.
           if (std::holds_alternative<import::NothingNewToImport>(outcome)) {
               show_import_toast(a, toasts::ToastKind::Info, import::kNothingNewTitle,
                                 std::string(import::kNothingNewText));
               co_return;
           }
           *pending.borrow_mut() = std::move(std::get<import::ImportReview>(outcome));
           // The review must be in the cell before the dialog is shown, because the dialog's
           // builder looks there; with an empty cell it returns no dialog.
           window.update(a, [&](::ui::Window& w, ::ui::App& app2) { dialog.show_internal(w, app2, true); });
       })
        .detach();
}

// Follows the same course as the known-hosts import, with its own cell and dialog but the same
// running flag: while one import is being prepared, a click on either button changes nothing.
void KnownHostsView::import_ssh_config(::ui::Window& window, ::ui::App& app) {
    if (import_running_ && *import_running_) return;
    std::vector<std::string> names;
    if (const auto* items = app.try_global<services::vault::VaultItems>()) {
        // The preparation is given only the names of the stored hosts, so the rest of their
        // content is not copied.
        for (const auto& host : items->ssh_hosts) names.push_back(host.content.name);
    }
    auto running = std::make_shared<bool>(true);
    import_running_ = running;
    auto prepared = app.background_executor().spawn(
        [names = std::move(names)] { return services::ssh_config::prepare_local_ssh_config_review(names); });
    app.spawn([prepared = std::move(prepared), window = window.handle(), pending = pending_config_,
               dialog = config_dialog_, running](::ui::App& a) mutable -> ::ui::Task<void> {
           auto review = co_await std::move(prepared);
           *running = false;
           // Here the outcome is a result, not a variant: an error gives an error toast, a review
           // without hosts a warning, and anything else opens the dialog.
           if (!review) {
               show_import_toast(a, toasts::ToastKind::Error, kConfigImportFailedTitle, review.error().message());
               co_return;
           }
           // Without this check the user would get a review dialog with no hosts in it.
           if (review->hosts.empty()) {
               show_import_toast(a, toasts::ToastKind::Warning, import::kNothingToImportTitle,
                                 std::string(kNoConfigHostsText));
               co_return;
           }
           *pending.borrow_mut() = std::move(*review);
           // The window is reached through its handle, and as above the cell is filled first.
           window.update(a, [&](::ui::Window& w, ::ui::App& app2) { dialog.show_internal(w, app2, true); });
       })
        .detach();
}

::ui::AnyElement KnownHostsView::card(const KnownHostRow& row, std::uint64_t position, const CardEnv& env,
                                      ::ui::App& app) {
    // Every card gets its title, subtitle and hover handler. The action depends on state: none
    // while not hovered, the resolve button for a conflict, otherwise delete.
    auto title = kit::vault_card_title(row.title);
    if (row.conflict) title.child(shared::vault_conflict_icon());
    kit::VaultCard card = kit::vault_card(row.id.to_string());
    card.stacked(true).content(
        ::ui::AnyElement(::ui::div()
                             .flex()
                             .flex_col()
                             .min_w(::ui::px(0))
                             .child(::ui::AnyElement(std::move(title)))
                             .child(::ui::AnyElement(kit::vault_card_subtitle(app, row.subtitle)))));
    // The handler runs long after this call, so it copies the id and does not keep the reference
    // to the row. The page is held weakly and may be gone by then.
    card.on_hover([self = env.self, hovered = env.hovered, id = row.id](bool now, ::ui::Window&, ::ui::App& a) mutable {
        // A false answer ends the handler without a notify, which spares the page a render; a true
        // one renews it so that the action appears or disappears.
        if (!shared::update_hovered_card(hovered, id, now)) return;
        if (auto page = self.upgrade()) {
            page->update(a, [](KnownHostsView&, ::ui::Context<KnownHostsView>& c) { c.notify(); });
        }
    });
    // Cards that are not hovered are finished here, before any confirmation text is built for
    // them.
    if (!shared::is_hovered_card(env.hovered, row.id)) return ::ui::AnyElement(std::move(card));
    // A card in conflict returns from this branch, so it never offers deletion. The resolve button
    // is optional, and without it the card has no action.
    if (row.conflict) {
        if (env.conflicts.resolve_button) card.action(env.conflicts.resolve_button(*row.conflict, position));
        return ::ui::AnyElement(std::move(card));
    }
    auto texts = shared::delete_confirmation(services::vault::types::VaultItemKind::SshKnownHost,
                                             shared::known_host_subject(row.hostname, row.port));
    // A click only opens the confirmation. Its texts and the id are captured by value, since the
    // row may have been replaced by a later render.
    card.delete_action([confirm = env.confirm, id = row.id, texts = std::move(*texts)](const ::ui::ClickEvent&,
                                                                                       ::ui::Window& w, ::ui::App& a) {
        confirm.confirm(
            {.title = texts.title,
             .message = texts.message,
             .confirm_label = std::string(shared::kDeleteConfirmLabel),
             .destructive = true},
            [id](bool yes, ::ui::App& app2) {
                // Deletion goes by id and not by position, so it hits the right item even if the
                // rows were sorted or filtered anew while the question was open.
                if (yes) {
                    shared::delete_vault_item(app2, services::vault::types::VaultItemKind::SshKnownHost, id);
                }
            },
            w, a);
    });
    return ::ui::AnyElement(std::move(card));
}

::ui::AnyElement KnownHostsView::render(::ui::Window& window, ::ui::Context<KnownHostsView>& cx) {
    ::ui::App& app = cx.app();
    const std::string search_text = search_input_.read(app).core.content.str();
    const SortMode mode = sort_select_.read(app).selected.value_or(kInitialSortMode);
    // Until the vault items exist as a global, the page works with an empty list. The vector is
    // const and shared, so the row builder below reads the very rows this frame was made from.
    auto rows = std::make_shared<const std::vector<KnownHostRow>>(app.has_global<services::vault::VaultItems>()
                                                                      ? known_host_rows(app, search_text, mode)
                                                                      : std::vector<KnownHostRow>{});
    const int columns = shared::grid_columns(window.viewport_size().width);
    // One element of the list is a grid row, not a card, so the list state is synced with the
    // number of ranges. The search, the column count and the sort mode go along as the key for
    // that state.
    auto ranges = shared::grid_row_ranges(rows->size(), columns);
    ::ui::ListState& state =
        list_.sync({shared::search_query(search_text), columns, std::nullopt, mode}, ranges.size());

    // Cards are made while the list lays out its visible rows, from copies of what they share with the page.
    const ::ui::WeakEntity<KnownHostsView> self = cx.weak_entity();
    // The builder captures no pointer to the view, only the environment, the shared rows and the
    // column count.
    auto render_row = [env = CardEnv{self, hovered_card_, delete_confirm_, conflicts_}, rows, columns](
                          const std::pair<std::size_t, std::size_t>& range, ::ui::Window&,
                          ::ui::App& a) -> ::ui::AnyElement {
        std::vector<::ui::AnyElement> cards;
        // The end of a range is exclusive: (3, 6) makes the cards 3, 4 and 5. The index counts
        // over all rows shown, not within the grid row, and is passed on as the card's position.
        for (std::size_t i = range.first; i < range.second; ++i) cards.push_back(card((*rows)[i], i, env, a));
        return ::ui::AnyElement(shared::card_grid_row(columns, std::move(cards)).padding_bottom(::ui::rems(0.5f)));
    };
    // The ranges are moved away here, which is why the list state had to take their size
    // beforehand.
    auto list =
        kit::virtual_list_with_vertical_scrollbar(state, std::move(ranges), std::move(render_row), {}, window, app);

    Button import_button = shared::collection_action(kImportButtonId, "import", kImportButtonLabel);
    // The import needs the window and app of the click, not those of this render, so both come
    // from the handler's arguments.
    import_button.on_click([self](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        if (auto page = self.upgrade()) {
            page->update(a,
                         [&](KnownHostsView& v, ::ui::Context<KnownHostsView>&) { v.import_local_known_hosts(w, a); });
        }
    });

    Button config_button = shared::collection_action(kImportConfigButtonId, "import", kImportConfigButtonLabel);
    config_button.on_click([self](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        if (auto page = self.upgrade()) {
            page->update(a, [&](KnownHostsView& v, ::ui::Context<KnownHostsView>&) { v.import_ssh_config(w, a); });
        }
    });

    std::vector<::ui::AnyElement> actions;
    // The order in this vector puts the config import before the known-hosts import.
    actions.emplace_back(std::move(config_button));
    actions.emplace_back(std::move(import_button));
    const bool has_query = !search_text.empty();
    // Two sets of texts are passed because no rows can mean an empty vault or a search without a
    // match; no_rows and has_query together tell them apart. The virtual list brings its own
    // scrollbar, hence content_scrolls_itself.
    auto collection = shared::render_vault_collection(
        {.search = ::ui::AnyElement(::ui::view(search_input_)),
         .sort = sort_select_,
         .actions = std::move(actions),
         .empty_state = {std::string(kEmptyIcon), std::string(kEmptyTitle), std::string(kEmptyText)},
         .search_state =
             shared::CollectionState{std::string(kEmptyIcon), std::string(kNoMatchTitle), std::string(kNoMatchText)},
         .no_rows = rows->empty(),
         .has_query = has_query,
         .content = ::ui::AnyElement(std::move(list.flex_1().min_h(::ui::px(0)))),
         .content_scrolls_itself = true},
        window, app);

    // The builder captures the cell and the handle by value and returns no dialog when the cell is
    // empty.
    auto import_anchor =
        kit::app_dialog(import_dialog_)
            .content([pending = pending_import_, handle = import_dialog_](
                         ::ui::Window&, ::ui::App& a) -> std::optional<::ui::Entity<KnownHostsImportDialog>> {
                std::optional<import::ImportReview> review = std::move(*pending.borrow_mut());
                // Moving out of an optional leaves it holding a moved-from value, not empty.
                // Without the reset, a later opening would find a hollow review instead of none.
                // Each borrow ends with its own statement, so the second does not overlap the
                // first.
                pending.borrow_mut()->reset();
                if (!review) return std::nullopt;
                return a.make_entity<KnownHostsImportDialog>([&](::ui::Context<KnownHostsImportDialog>&) {
                    return KnownHostsImportDialog(std::move(*review), handle);
                });
            })
            .panel_style(kit::panel_width(kImportDialogWidth));

    // Works like the anchor above with the config import's own cell, so one import's result cannot
    // end up in the other's dialog.
    auto config_anchor =
        kit::app_dialog(config_dialog_)
            .content([pending = pending_config_, handle = config_dialog_](
                         ::ui::Window&, ::ui::App& a) -> std::optional<::ui::Entity<SshConfigImportDialog>> {
                std::optional<services::ssh_config::ConfigReview> review = std::move(*pending.borrow_mut());
                // The reset is needed here for the same reason: the move alone would leave the
                // optional engaged.
                pending.borrow_mut()->reset();
                if (!review) return std::nullopt;
                return SshConfigImportDialog::create(a, std::move(*review), handle);
            })
            .panel_style(kit::panel_width(kImportDialogWidth));

    // The two dialog anchors and the delete confirmation are children of the root next to the
    // collection, so they are part of the page even when it has no rows.
    auto root = ::ui::div()
                    .id(kKnownHostsViewId)
                    .flex()
                    .flex_col()
                    .size_full()
                    .min_h(::ui::px(0))
                    .child(std::move(collection))
                    .child(::ui::AnyElement(std::move(import_anchor)))
                    .child(::ui::AnyElement(std::move(config_anchor)))
                    .child(::ui::AnyElement(delete_confirm_));
    // The conflict anchor is optional like the resolve button, so it is called only when it was
    // supplied.
    if (conflicts_.anchor) root.child(conflicts_.anchor());
    return ::ui::AnyElement(std::move(root));
}

}  // namespace quorvane::screens::app::known_hosts
