// The page body of the settings view: a scrolling column of the page title and its sections, narrowed by the
// search, with the one-shot scroll to a section the sidebar asked for.

#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/screens/settings/page_data.hpp"
#include "quorvane/screens/settings/rows.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::settings {

namespace {

// The dependent rows a dynamic entry shows under the filter: the selected branch's, those the search matched.
std::vector<const SettingItem*> shown_children(const SettingsPageItem::Dynamic& dynamic,
                                               const std::optional<PageItemSearchFilter>& filter, ui::App& app) {
    // The pointers aim into `dynamic.branches` and hold only while the page list is unchanged. A
    // missing selector, no selected branch or an index past the last branch gives an empty list.
    std::vector<const SettingItem*> children;
    const std::optional<std::size_t> branch = dynamic.selector ? dynamic.selector(app) : std::nullopt;
    if (!branch || *branch >= dynamic.branches.size()) return children;
    // No filter, or a filter of another kind, leaves this null, and then the whole branch is
    // shown. With three rows and children {0, 2} in the filter, the middle row is dropped.
    const auto* only = filter ? std::get_if<DynamicSearchFilter>(&*filter) : nullptr;
    const std::vector<SettingItem>& candidates = dynamic.branches[*branch];
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!only || only->children.contains(i)) children.push_back(&candidates[i]);
    }
    return children;
}

}  // namespace

// Null `matches` draws the page unfiltered. Matches with no pages at all leave out the title and
// show the no-match message; otherwise the sections are those `shown_sections` picks for this
// page.
ui::AnyElement SettingsView::normal_page(std::size_t page_index, const SearchMatches* matches, ui::Window& window,
                                         ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const SettingsPage& page = pages_.at(page_index);
    const float width = window.viewport_size().width;
    const bool no_results = matches && matches->pages.empty();
    const theme::Theme& theme = theme::app_theme(app);

    ui::Div column = ui::div()
                         .id(ui::ElementId("page-scroll", page_index))
                         .size_full()
                         .flex()
                         .flex_col()
                         .items_center()
                         .overflow_y_scroll()
                         .track_scroll(page_scroll_.at(page_index));
    // Counts the children added to the column, because `scroll_to_item` is given a child index.
    // The title is 0 and the first section 1, so an element added between them must advance it
    // too.
    std::size_t position = 0;
    if (!no_results) {
        column.child(ui::div()
                         .id("settings-page-title")
                         .w_full()
                         .max_w(ui::rems(48))
                         .padding_top(ui::rems(1.5f))
                         .padding_x(ui::rems(2))
                         .padding_bottom(ui::rems(0.75f))
                         .text_size(ui::rems(1.25f))
                         .font_weight(ui::FontWeight{600})
                         .child(ui::AnyElement(ui::text(std::string(page.title)))));
        ++position;
    }
    std::optional<std::size_t> scroll_to;
    // The request is emptied even when its section turns out not to be shown; nothing scrolls
    // then, and a stale request cannot move a later render.
    const std::optional<std::size_t> wanted = std::exchange(nav_.pending_section_scroll, std::nullopt);
    for (const ShownSection& section : shown_sections(page, page_index, matches)) {
        ui::Div wrapper = ui::div().w_full().max_w(ui::rems(48)).padding_x(ui::rems(2)).flex().flex_col();
        for (std::size_t n = 0; n < section.items.size(); ++n) {
            const ShownItem& shown = section.items[n];
            // Last among the shown items, not the page's: when the search hides the tail of a
            // section, the last row left counts.
            const bool last = n + 1 == section.items.size();
            // `shown.index` points into the full page: if the search leaves items 0 and 3, the
            // second round reads item 3, not 1.
            const SettingsPageItem& item = page.items.at(shown.index);
            if (const auto* header = item.as<SettingsPageItem::Section>()) {
                wrapper.child(render_section_header(header->title, app));
            } else if (const auto* setting = item.as<SettingsPageItem::Setting>()) {
                const SettingItem& s = setting->item;
                wrapper.child(render_settings_row(s.title, s.description, s.extras,
                                                  render_setting_field_control(*this, s, window, app), false, !last,
                                                  width, app));
            } else if (const auto* custom = item.as<SettingsPageItem::Custom>()) {
                wrapper.child(render_custom(*custom, last, window, cx));
            } else if (const auto* dynamic = item.as<SettingsPageItem::Dynamic>()) {
                const auto* filter = shown.filter ? std::get_if<DynamicSearchFilter>(&*shown.filter) : nullptr;
                const std::vector<const SettingItem*> children = shown_children(*dynamic, shown.filter, app);
                ui::Div group = ui::div().w_full().flex().flex_col();
                // When the filter's `show_parent` is false, the dependent rows are drawn without
                // their parent.
                if (!filter || filter->show_parent) {
                    const SettingItem& s = dynamic->item;
                    group.child(render_settings_row(s.title, s.description, s.extras,
                                                    render_setting_field_control(*this, s, window, app), false,
                                                    !last || !children.empty(), width, app));
                }
                for (std::size_t c = 0; c < children.size(); ++c) {
                    const SettingItem& s = *children[c];
                    // The flag before the width is false just for the row that ends the section.
                    // For a final entry with two dependents it is true for the parent and the
                    // first dependent and false for the second.
                    group.child(render_settings_row(s.title, s.description, s.extras,
                                                    render_setting_field_control(*this, s, window, app), true,
                                                    !last || c + 1 < children.size(), width, app));
                }
                wrapper.child(std::move(group));
            }
        }
        // Example: the sidebar asks for header 4 and the sections start at items 0 and 4. They sit
        // at positions 1 and 2, so the column scrolls to child 2.
        if (wanted && section.header == wanted) scroll_to = position;
        column.child(std::move(wrapper));
        ++position;
    }
    if (no_results) {
        column.child(ui::div()
                         .h(ui::rems(8))
                         .padding_x(ui::rems(2))
                         .flex()
                         .items_center()
                         .justify_center()
                         .text_size(ui::rems(0.875f))
                         .text_color(theme.text_muted.to_hsla())
                         .child(ui::AnyElement(ui::text(std::string(kNoSettingsMatch)))));
    }
    if (scroll_to) page_scroll_.at(page_index).scroll_to_item(*scroll_to);
    return ui::AnyElement(std::move(column));
}

// Maps an item's id to the method that draws it. A new custom item needs a branch here, or it
// falls through to the empty element at the end and shows nothing. The keymap editor is the one
// that ignores `is_last`.
ui::AnyElement SettingsView::render_custom(const SettingsPageItem::Custom& custom, bool is_last, ui::Window& window,
                                           ui::Context<SettingsView>& cx) {
    if (custom.id == kKeymapEditorId) return keymap_editor(window, cx);
    if (custom.id == kVersionId) return version_item(is_last, window, cx.app());
    if (custom.id == kTerminalAutocompleteId) return autocomplete_item(is_last, window, cx);
    if (custom.id == kAccountCardId) return account_card(is_last, window, cx);
    if (custom.id == kPasswordResetId) return password_reset_item(is_last, window, cx);
    return ui::AnyElement(ui::div());
}

}  // namespace quorvane::screens::settings
