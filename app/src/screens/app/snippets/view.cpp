/*
 * Builds the snippets page: a searchable, sortable grid of cards, plus the dialog and the
 * confirmation that its cards open. Nothing is cached between frames: each render reads the search
 * field, the sort select and the vault globals, and `snippet_rows` turns them into rows. A change
 * in any of those sources therefore only has to notify the page. Cards are made later, while the
 * list lays out, so their callbacks own copies of what they need and reach the page through a weak
 * reference. The dialog is fed through a shared cell that `open_dialog` fills before showing it.
 */
#include "quorvane/screens/app/snippets/view.hpp"

#include <algorithm>
#include <memory>

#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/screens/app/shared/list_page.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::screens::app::snippets {

using services::vault::types::Snippet;
using services::vault::types::VaultItem;

// Trimming comes first, so blank lines around the text leave no trace, while inner ones each
// become a space: "\nls\n\npwd\n" is trimmed to "ls\n\npwd" and shown as "ls  pwd", with two
// spaces.
std::string snippet_preview(std::string_view text) {
    std::string preview(quorvane_core::trim(text));
    std::replace(preview.begin(), preview.end(), '\n', ' ');
    return preview;
}

// Works on its own list of items in three steps: filter, sort, then convert to rows. Sorting comes
// before the conversion because that loop moves the names out of the items, and the sort still
// needs them. An empty query skips the filter and keeps every item.
std::vector<SnippetRow> snippet_rows(ui::App& app, std::string_view search_text, SortMode mode) {
    const auto conflicts = shared::vault_conflict_map(app, services::vault::types::VaultItemKind::Snippet);
    auto items = shared::conflict_only_rows<Snippet>(app);
    const std::string query = shared::search_query(search_text);
    if (!query.empty()) {
        std::erase_if(items, [&](const VaultItem<Snippet>& item) {
            // Name and text are searched as one string, so a match may run across the border: a
            // snippet named "restart web" with the text "sudo ls" is found by "web sudo".
            const std::string joined = item.content.name + " " + item.content.text;
            return !shared::search_matches(query, joined);
        });
    }
    shared::sort_rows(
        items, mode, [](const VaultItem<Snippet>& item) { return item.id; },
        [](const VaultItem<Snippet>& item) -> const std::string& { return item.content.name; });
    std::vector<SnippetRow> rows;
    rows.reserve(items.size());
    for (auto& item : items) {
        SnippetRow row;
        // The preview is made from the item's text, so this has to come before the text is moved
        // into the row below.
        row.preview = snippet_preview(item.content.text);
        // The conflict is stored in the row itself, because the map is local to this function and
        // the rows outlive it.
        if (const auto found = conflicts.find(item.id); found != conflicts.end()) row.conflict = *found->second;
        row.id = item.id;
        row.name = std::move(item.content.name);
        row.text = std::move(item.content.text);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

namespace kit = components::ui;
using services::vault::types::VaultItemKind;
using ui_primitives::button::Button;
using ui_primitives::input::SingleLineInput;

}  // namespace

ui::Entity<SnippetsView> SnippetsView::create(ui::App& app, shared::ConflictActions conflicts) {
    return app.make_entity<SnippetsView>(
        [&](ui::Context<SnippetsView>& cx) { return SnippetsView(cx, std::move(conflicts)); });
}

// Sets up the two controls and the four observations that keep the page current. The stored sort
// mode is read once, as the select's starting value; from then on the select holds the mode and
// each pick is written back to the settings.
SnippetsView::SnippetsView(ui::Context<SnippetsView>& cx, shared::ConflictActions conflicts)
    : conflicts_(std::move(conflicts)),
      editing_snippet_(std::nullopt),
      hovered_card_(std::nullopt),
      list_(shared::OnRowCountChange::KeepPosition) {
    ui::App& app = cx.app();
    const SortMode stored = services::app_settings::current_settings(app).snippets.sort_mode;
    search_input_ = app.make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& c) {
        return shared::collection_search_input(c, std::string(kSearchPlaceholder));
    });
    sort_select_ = app.make_entity<shared::SortSelectState>([stored](ui::Context<shared::SortSelectState>&) {
        // Every pick is stored, the mode already shown too; the list follows the select's own value either way.
        return shared::sort_select_state(stored, [](SortMode mode, ui::Window&, ui::App& a) {
            shared::save_sort_mode(a, shared::SortedPage::Snippets, mode);
        });
    });
    // Asking for a new render is enough for both vault globals, since render builds the rows again
    // from their current content.
    const auto renew = [](SnippetsView&, ui::Context<SnippetsView>& c) { c.notify(); };
    subscriptions_.push_back(cx.observe(search_input_, [](SnippetsView&, const ui::Entity<SingleLineInput>&,
                                                          ui::Context<SnippetsView>& c) { c.notify(); }));
    subscriptions_.push_back(cx.observe(sort_select_, [](SnippetsView&, const ui::Entity<shared::SortSelectState>&,
                                                         ui::Context<SnippetsView>& c) { c.notify(); }));
    subscriptions_.push_back(cx.template observe_global<services::vault::VaultItems>(renew));
    subscriptions_.push_back(cx.template observe_global<services::vault::VaultConflicts>(renew));
}

// The cell must be written before the dialog is shown, because the dialog's content is built from
// it. Passing none matters as much as passing a snippet: it clears the one left by an earlier
// edit, so "New snippet" starts empty.
void SnippetsView::open_dialog(std::optional<services::vault::types::VaultItem<Snippet>> snippet, ui::Window& window,
                               ui::App& app) const {
    *editing_snippet_.borrow_mut() = std::move(snippet);
    snippet_dialog_.show_internal(window, app, true);
}

// Builds one card in stages: title and preview for all cards, then actions for the hovered one
// alone. `position` is the row's index in the displayed order and is passed on to the conflict's
// resolve button.
ui::AnyElement SnippetsView::card(const SnippetRow& row, std::uint64_t position, const CardEnv& env, ui::App& app) {
    auto title = kit::vault_card_title(row.name);
    if (row.conflict) title.child(shared::vault_conflict_icon());
    kit::VaultCard card = kit::vault_card(row.id.to_string());
    card.stacked(true).content(ui::AnyElement(ui::div()
                                                  .flex()
                                                  .flex_col()
                                                  .min_w(ui::px(0))
                                                  .child(ui::AnyElement(std::move(title)))
                                                  .child(ui::AnyElement(kit::vault_card_subtitle(app, row.preview)))));
    // The hovered id lives in a cell shared by the page and its cards, so a card can change it
    // without the page. The page is notified only when the id really changed, and a page already
    // released is skipped.
    card.on_hover([self = env.self, hovered = env.hovered, id = row.id](bool now, ui::Window&, ui::App& a) mutable {
        if (!shared::update_hovered_card(hovered, id, now)) return;
        if (auto page = self.upgrade()) {
            page->update(a, [](SnippetsView&, ui::Context<SnippetsView>& c) { c.notify(); });
        }
    });
    if (!shared::is_hovered_card(env.hovered, row.id)) return ui::AnyElement(std::move(card));
    // A snippet in conflict offers at most the resolve button; returning here keeps delete and
    // edit away from it until the conflict is gone.
    if (row.conflict) {
        if (env.conflicts.resolve_button) card.action(env.conflicts.resolve_button(*row.conflict, position));
        return ui::AnyElement(std::move(card));
    }
    auto texts = shared::delete_confirmation(VaultItemKind::Snippet, row.name);
    card.delete_action([confirm = env.confirm, id = row.id, texts = std::move(*texts)](const ui::ClickEvent&,
                                                                                       ui::Window& w, ui::App& a) {
        // The answer arrives later, when the rows may have been rebuilt, so the callback keeps the
        // item's id and not a reference to the row.
        confirm.confirm(
            {.title = texts.title,
             .message = texts.message,
             .confirm_label = std::string(shared::kDeleteConfirmLabel),
             .destructive = true},
            [id](bool yes, ui::App& app2) {
                if (yes) shared::delete_vault_item(app2, VaultItemKind::Snippet, id);
            },
            w, a);
    });
    // The dialog gets the row's stored text and not its preview, which has lost its line feeds;
    // saving an edited preview would flatten the snippet.
    card.edit_action(
        [self = env.self, snippet = services::vault::types::VaultItem<Snippet>{row.id, Snippet{row.name, row.text}}](
            const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            if (auto page = self.upgrade()) page->read(a).open_dialog(snippet, w, a);
        });
    return ui::AnyElement(std::move(card));
}

ui::AnyElement SnippetsView::render(ui::Window& window, ui::Context<SnippetsView>& cx) {
    ui::App& app = cx.app();
    const std::string search_text = search_input_.read(app).core.content.str();
    // With nothing selected the page falls back to newest first.
    const SortMode mode = sort_select_.read(app).selected.value_or(SortMode::NewToOld);
    // The rows are shared and constant because the list's row callback keeps using them after
    // render has returned. Before the vault items exist the page shows no rows.
    auto rows = std::make_shared<const std::vector<SnippetRow>>(app.has_global<services::vault::VaultItems>()
                                                                    ? snippet_rows(app, search_text, mode)
                                                                    : std::vector<SnippetRow>{});
    const int columns = shared::grid_columns(window.viewport_size().width);
    auto ranges = shared::grid_row_ranges(rows->size(), columns);
    // The list counts grid rows, not snippets. Query, column count and sort mode are passed as
    // what identifies the current layout, separate from the number of rows, so a changed count can
    // be told from a changed search or order.
    ui::ListState& state = list_.sync({shared::search_query(search_text), columns, std::nullopt, mode}, ranges.size());

    // Cards are made while the list lays out its visible rows, from copies of what they share with the page.
    const ui::WeakEntity<SnippetsView> self = cx.weak_entity();
    auto render_row = [env = CardEnv{self, hovered_card_, delete_confirm_, conflicts_}, rows, columns](
                          const std::pair<std::size_t, std::size_t>& range, ui::Window&, ui::App& a) -> ui::AnyElement {
        std::vector<ui::AnyElement> cards;
        // The range is half-open: (3, 6) makes cards 3, 4 and 5. The index doubles as the card's
        // position.
        for (std::size_t i = range.first; i < range.second; ++i) cards.push_back(card((*rows)[i], i, env, a));
        return ui::AnyElement(shared::card_grid_row(columns, std::move(cards)).padding_bottom(ui::rems(0.5f)));
    };
    auto list =
        kit::virtual_list_with_vertical_scrollbar(state, std::move(ranges), std::move(render_row), {}, window, app);

    Button new_button = shared::collection_action(kNewSnippetId, "plus", kNewSnippetLabel);
    new_button.on_click([self](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
        if (auto page = self.upgrade()) page->read(a).open_dialog(std::nullopt, w, a);
    });

    std::vector<ui::AnyElement> actions;
    actions.emplace_back(std::move(new_button));
    // `has_query` looks at the search text as typed, so a single space already counts as a search,
    // just as it does in the row filter.
    auto collection = shared::render_vault_collection(
        {.search = ui::AnyElement(ui::view(search_input_)),
         .sort = sort_select_,
         .actions = std::move(actions),
         .empty_state = {std::string(kEmptyIcon), std::string(kEmptyTitle), std::string(kEmptyText)},
         .search_state =
             shared::CollectionState{std::string(kEmptyIcon), std::string(kNoMatchTitle), std::string(kNoMatchText)},
         .no_rows = rows->empty(),
         .has_query = !search_text.empty(),
         .content = ui::AnyElement(std::move(list.flex_1().min_h(ui::px(0)))),
         .content_scrolls_itself = true},
        window, app);

    // The content callback makes a new dialog entity whenever it runs, so the form takes its
    // values from the cell at that time. It holds copies of the handle and the cell, not a pointer
    // to the page.
    auto dialog_anchor = kit::app_dialog(snippet_dialog_)
                             .content([handle = snippet_dialog_, editing = editing_snippet_](ui::Window&, ui::App& a) {
                                 return std::optional(SnippetDialog::create(a, handle, editing));
                             })
                             .panel_style(kit::panel_width(kSnippetDialogWidth));

    auto root = ui::div()
                    .id(kSnippetsViewId)
                    .flex()
                    .flex_col()
                    .size_full()
                    .min_h(ui::px(0))
                    .child(std::move(collection))
                    .child(ui::AnyElement(std::move(dialog_anchor)))
                    .child(ui::AnyElement(delete_confirm_));
    // The conflict actions default to an empty value, so the anchor is tested before it is called,
    // like the resolve button in `card`.
    if (conflicts_.anchor) root.child(conflicts_.anchor());
    return ui::AnyElement(std::move(root));
}

}  // namespace quorvane::screens::app::snippets
