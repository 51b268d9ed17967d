/*
 * Draws a searchable, sortable card list over the vault items of the kinds it is given. No rows
 * are kept between renders: each pass collects them from the global item and conflict records,
 * filters them by the search field's text, sorts them and turns them into cards. A change
 * therefore only has to ask for a redraw, which the search field, the two global observers and the
 * sort setter do through notify. Differences between item kinds end at the common row type, so
 * filtering, sorting and deletion run the same code for a host, a key or a snippet.
 */
#include "quorvane/screens/app/vault_section_list.hpp"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = quorvane::components::ui;
namespace types = services::vault::types;
using shared::SortMode;
using shared::Uuid;
using shared::VaultItemKind;

// One card: what the list shows and deletes of an item, whatever its kind.
struct Row {
    // Id and kind travel together because the delete call needs both.
    Uuid id;
    VaultItemKind kind;
    // This one text is shown as the title, matched against the query and used for sorting.
    std::string name;
    // Filled only for a conflicted item; it then brings the mark and the Resolve button onto the
    // card.
    std::optional<shared::VaultConflict> conflict;
};

// One overload per content type, so that append_rows can ask for a name without knowing which type
// it was instantiated for. A new content type needs its own overload here.
std::string row_name(const types::SshHost& c) { return c.name; }
std::string row_name(const types::SshHostGroup& c) { return c.name; }
std::string row_name(const types::SshIdentity& c) { return c.name; }
std::string row_name(const types::SshKey& c) { return c.name; }
std::string row_name(const types::Snippet& c) { return c.name; }
// A known host is named by a text made from its host name and port, so search and sorting work on
// that text too.
std::string row_name(const types::SshKnownHost& c) { return shared::known_host_subject(c.hostname, c.port); }

// Adds the rows of one content type. The conflict map is built once per call and then looked up by
// item id, instead of searching the conflicts again for each item.
template <typename Content>
void append_rows(ui::App& app, std::vector<Row>& rows) {
    const VaultItemKind kind = types::ContentTraits<Content>::kind;
    const shared::VaultConflictMap conflicts = shared::vault_conflict_map(app, kind);
    for (auto& item : shared::conflict_only_rows<Content>(app)) {
        const auto found = conflicts.find(item.id);
        // The conflict is copied out of the map, which ends with this function, while the row
        // lives on until the cards are built.
        rows.push_back({item.id, kind, row_name(item.content),
                        found == conflicts.end() ? std::nullopt : std::optional(*found->second)});
    }
}

// Turns the run-time kind into the matching template instantiation. There is no default case, so a
// compiler that checks enum switches can point out a kind that was added but not handled here.
void append_kind(ui::App& app, VaultItemKind kind, std::vector<Row>& rows) {
    switch (kind) {
        case VaultItemKind::SshHost:
            return append_rows<types::SshHost>(app, rows);
        case VaultItemKind::SshHostGroup:
            return append_rows<types::SshHostGroup>(app, rows);
        case VaultItemKind::SshIdentity:
            return append_rows<types::SshIdentity>(app, rows);
        case VaultItemKind::SshKey:
            return append_rows<types::SshKey>(app, rows);
        case VaultItemKind::SshKnownHost:
            return append_rows<types::SshKnownHost>(app, rows);
        case VaultItemKind::Snippet:
            return append_rows<types::Snippet>(app, rows);
        // Preferences are not shown as a card, so this kind adds no rows.
        case VaultItemKind::UserPreferences:
            return;
    }
}

// The mark after a conflicted card's title, in the theme's yellow at every render.
ui::AnyElement conflict_mark() {
    return ui::AnyElement(std::move(
        ui_primitives::icon::Icon::named("alert-triangle")
            .w(ui::rems(0.875f))
            .h(ui::rems(0.875f))
            .style_fn([](ui::StyleRefinement s, ui::App& app) {
                return ui::StyleRefinement(
                    ui::style_refinement(std::move(s)).text_color(theme::app_theme(app).palette.yellow.to_hsla()));
            })));
}

// Works byte by byte: in the standard "C" locale only A to Z change, and the bytes of a multi-byte
// UTF-8 letter stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can be; hence the cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The query as the list matches it: trimmed and lower-cased.
std::string query_of(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of only blanks gives an empty query, which render takes as "no filter".
    if (first == std::string_view::npos) return {};
    // For "  Web 1 " the first kept index is 2 and the last is 6, so 6 - 2 + 1 = 5 characters
    // remain and the result is "web 1".
    return lower(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

}  // namespace

// Kinds that share a section give the same text, so it does not matter which of them comes first
// in the list.
std::string_view search_placeholder(shared::VaultItemKind kind) {
    switch (kind) {
        case VaultItemKind::SshHost:
        case VaultItemKind::SshHostGroup:
            return "Search hosts\u2026";
        case VaultItemKind::SshKnownHost:
            return "Search known hosts\u2026";
        case VaultItemKind::SshIdentity:
        case VaultItemKind::SshKey:
            return "Search keychain\u2026";
        case VaultItemKind::Snippet:
        case VaultItemKind::UserPreferences:
            break;
    }
    // Placed after the switch so that a value is returned on every path, including for an enum
    // value outside the listed ones.
    return "Search snippets\u2026";
}

// The settings are read once, at construction; from then on the list goes by its own sort_mode_.
shared::SortMode initial_sort_mode(ui::App& app, std::optional<shared::SortedPage> saved_as) {
    if (!saved_as) return SortMode::AlphabeticalAsc;
    const auto& settings = services::app_settings::current_settings(app);
    switch (*saved_as) {
        case shared::SortedPage::Hosts:
            return settings.hosts.sort_mode;
        case shared::SortedPage::Keychain:
            return settings.keychain.sort_mode;
        case shared::SortedPage::Snippets:
            break;
    }
    return settings.snippets.sort_mode;
}

// Only a span of `kinds` is stored and render reads it later, so the caller's array must outlive
// the list.
VaultSectionList::VaultSectionList(ui::Context<VaultSectionList>& cx, std::span<const shared::VaultItemKind> kinds,
                                   std::optional<shared::SortedPage> saved_as)
    : kinds_(kinds),
      saved_as_(saved_as),
      sort_mode_(initial_sort_mode(cx.app(), saved_as)),
      search_(cx.app().make_entity<ui_primitives::input::SingleLineInput>(
          [&, self = cx.weak_entity()](ui::Context<ui_primitives::input::SingleLineInput>&) {
              ui_primitives::input::SingleLineInput field = kit::input(cx.app());
              // Calling front() on an empty span is undefined, so an empty section falls back to
              // the snippet text.
              field.core.placeholder = ui_primitives::text_input_core::SharedText(
                  search_placeholder(kinds.empty() ? VaultItemKind::Snippet : kinds.front()));
              // Room for the magnifier drawn over the field's start.
              field.core.style = ui::style_refinement(std::move(field.core.style)).padding_left(ui::rems(2));
              // This callback outlives the constructor, so it holds a weak handle instead of a
              // reference. The list owns the field, and a strong handle back to the list would
              // make the two keep each other alive.
              return std::move(field).on_change(
                  [self](const ui_primitives::text_input_core::SharedText&, ui::Window&, ui::App& a) {
                      // The new text is not stored here; render reads it from the field itself.
                      self.update(a, [](VaultSectionList&, ui::Context<VaultSectionList>& c) { c.notify(); });
                  });
          })) {
    // Items and conflicts are separate globals and a card shows both, so each has its own
    // observer.
    items_subscription_ = cx.observe_global<services::vault::VaultItems>(
        [](VaultSectionList&, ui::Context<VaultSectionList>& c) { c.notify(); });
    conflicts_subscription_ = cx.observe_global<services::vault::VaultConflicts>(
        [](VaultSectionList&, ui::Context<VaultSectionList>& c) { c.notify(); });
}

// No rows are reordered here: the new mode takes effect in the render that notify asks for.
void VaultSectionList::set_sort_mode(shared::SortMode mode, ui::Context<VaultSectionList>& cx) {
    sort_mode_ = mode;
    if (saved_as_) shared::save_sort_mode(cx.app(), *saved_as_, mode);
    cx.notify();
}

// Collecting, filtering and sorting must all be done before the cards are built, because a card's
// place in the final order keys its Resolve button.
ui::AnyElement VaultSectionList::render(ui::Window& window, ui::Context<VaultSectionList>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);

    std::vector<Row> rows;
    // Both records must exist before rows are collected. If either is missing the grid stays
    // empty, while the search field and sort buttons are still drawn.
    if (app.has_global<services::vault::VaultItems>() && app.has_global<services::vault::VaultConflicts>()) {
        for (const VaultItemKind kind : kinds_) append_kind(app, kind, rows);
    }
    if (const std::string query = query_of(search_.read(app).core.content.str()); !query.empty()) {
        // Matches the query anywhere in the name, with both sides lower-cased: "web" keeps "My Web
        // server" and drops "Mail".
        std::erase_if(rows, [&](const Row& r) { return lower(r.name).find(query) == std::string::npos; });
    }
    // The two accessors let the shared sort work on this file's private Row. The spelled-out
    // reference return type avoids a copy of the name at each access.
    shared::sort_rows(
        rows, sort_mode_, [](const Row& r) { return r.id; }, [](const Row& r) -> const std::string& { return r.name; });

    auto toolbar = ui::div().flex().items_center().gap(ui::rems(0.25f)).margin_bottom(ui::rems(0.5f));
    const ui::WeakEntity<VaultSectionList> self = cx.weak_entity();
    for (const shared::SortModeOption& option : shared::kSortModeOptions) {
        const bool selected = option.mode == sort_mode_;
        kit::Button button = kit::ButtonExt::btn_variant(
            kit::button_cursor_style(kit::Button::keyed("vault-sort", static_cast<std::uint64_t>(option.mode))),
            selected ? kit::ButtonVariant::Secondary : kit::ButtonVariant::Ghost);
        button.text_size(ui::rems(0.875f)).h(ui::rems(1.5f)).padding_x(ui::rems(0.5f)).rounded(ui::rems(0.375f));
        // The click goes through set_sort_mode so that the mode is also saved where the section
        // keeps one.
        button.on_click([self, mode = option.mode](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            self.update(
                a, [mode](VaultSectionList& list, ui::Context<VaultSectionList>& c) { list.set_sort_mode(mode, c); });
        });
        toolbar.child(ui::AnyElement(std::move(button).child(ui::text(std::string(option.label)))));
    }

    // Derived from the width of the whole window, not of the list, and worked out again at each
    // render.
    const int columns = shared::grid_columns(window.viewport_size().width);
    auto grid = ui::div().grid_cols(static_cast<unsigned>(columns)).gap(ui::rems(0.5f)).w_full();
    // Counts every visible card, conflicted or not: if only the second card has a conflict, its
    // button gets key 1, not 0.
    std::uint64_t position = 0;
    for (Row& row : rows) {
        auto title = kit::vault_card_title(row.name);
        if (row.conflict) title.child(conflict_mark());
        kit::VaultCard card = kit::vault_card(row.id.to_string());
        card.content(ui::AnyElement(std::move(title)));
        if (row.conflict) card.action(conflicts_.resolve_button(*row.conflict, position));
        // A row for which no confirmation texts come back gets no delete action.
        if (auto texts = shared::delete_confirmation(row.kind, row.name)) {
            // Kind, id and texts are captured by value, because `rows` is gone by the time a click
            // arrives.
            card.delete_action([confirm = confirm_, kind = row.kind, id = row.id, texts = std::move(*texts)](
                                   const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                confirm.confirm(
                    {.title = texts.title,
                     .message = texts.message,
                     .confirm_label = std::string(shared::kDeleteConfirmLabel),
                     .destructive = true},
                    [kind, id](bool yes, ui::App& app2) {
                        // Any answer but yes leaves the item alone. The callback uses the app it
                        // is handed, not the click's `a`, which may no longer be valid when the
                        // answer comes.
                        if (yes) shared::delete_vault_item(app2, kind, id);
                    },
                    w, a);
            });
        }
        grid.child(ui::AnyElement(std::move(card)));
        ++position;
    }

    // The card area takes the remaining height, and its zero minimum lets it become shorter than
    // its content, so the cards scroll while search and sort buttons stay in place. The conflict
    // anchor and the confirm element sit outside that scrolling area.
    return ui::AnyElement(
        ui::div()
            .flex()
            .flex_col()
            .flex_1()
            .min_h(ui::px(0))
            .w_full()
            .h_full()
            .child(ui::AnyElement(ui::div()
                                      .relative()
                                      .w_full()
                                      .margin_bottom(ui::rems(0.5f))
                                      .child(ui::AnyElement(std::move(ui_primitives::icon::Icon::named("magnifier")
                                                                          .absolute()
                                                                          .top(ui::rems(0.5f))
                                                                          .left(ui::rems(0.625f))
                                                                          .text_color(theme.text_muted.to_hsla()))))
                                      .child(ui::AnyElement(ui::view(search_)))))
            .child(ui::AnyElement(std::move(toolbar)))
            .child(ui::AnyElement(ui::div()
                                      .id("vault-section-cards")
                                      .flex_1()
                                      .min_h(ui::px(0))
                                      .overflow_y_scroll()
                                      .text_color(theme.palette.foreground.to_hsla())
                                      .child(ui::AnyElement(std::move(grid)))))
            .child(conflicts_.anchor())
            .child(ui::AnyElement(confirm_)));
}

}  // namespace quorvane::screens::app
