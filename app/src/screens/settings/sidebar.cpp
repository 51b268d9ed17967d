// The sidebar of the settings view: the search field over the page tree (pages, and under an open page its
// sections or the keymap's categories), or, while searching, the list of matching pages with their sections and
// categories.

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/screens/settings/mod.hpp"
#include "quorvane/screens/settings/rows.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::settings {

namespace kit = quorvane::components::ui;

namespace {

using ClickHandler = ui_primitives::button::Button::ClickHandler;

// One row: a page row starts with its chevron (down when open or not collapsible), a child row with a spacer.
ui::AnyElement nav_entry_button(const char* name, std::size_t index, bool is_page, bool selected,
                                std::optional<bool> expanded, const std::string& label, ClickHandler on_click,
                                ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    kit::Button button = kit::button_cursor_style(kit::Button::keyed(ui::ElementId(name, index)));
    // Rows keep their height when the list is longer than the sidebar: the column scrolls instead.
    button.w_full()
        .h(ui::rems(2))
        .flex_shrink_0()
        .rounded(ui::rems(0.5f))
        .padding_x(ui::rems(0.625f))
        .flex()
        .flex_row()
        .items_center()
        .gap(ui::rems(0.5f))
        .text_size(ui::rems(0.875f));
    if (selected) {
        button.bg(theme.palette.selection_background.to_hsla()).text_color(theme.palette.foreground.to_hsla());
    } else {
        // A selected row gets no hover style, so the pointer does not replace its selection
        // colour.
        button.hover_style_fn(hover_background);
    }
    if (is_page) {
        // `expanded` has three states: only a held false gives the right-pointing chevron, as an
        // empty optional does not compare equal to false. Search results pass an empty one and so
        // point down.
        button.child(ui_primitives::icon::Icon::named(expanded == false ? "chevron-right" : "chevron-down")
                         .size(ui::rems(0.75f)));
    } else {
        // As wide as the chevron, so child labels start where page labels do.
        button.child(ui::div().w(ui::rems(0.75f)).flex_shrink_0());
    }
    button.child(ui::text(label));
    button.on_click([on_click = std::move(on_click)](const ui::ClickEvent& event, ui::Window& window, ui::App& a) {
        // Stopped before the handler runs, so the click ends at this row and is not passed on to
        // the elements around it.
        window.stop_propagation();
        on_click(event, window, a);
    });
    return ui::AnyElement(std::move(button));
}

// The column of a page's child rows, with its guide line.
ui::Div nested_column(ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    // The column is `relative` so that the absolutely placed guide line measures from it and spans
    // its height. The line sits at 1 rem, under the middle of the page row's chevron: 0.625 rem of
    // row padding plus half of the chevron's 0.75 rem width.
    return std::move(ui::div()
                         .relative()
                         .flex()
                         .flex_col()
                         .flex_shrink_0()
                         .gap(ui::rems(0.25f))
                         .child(ui::div()
                                    .absolute()
                                    .left(ui::rems(1))
                                    .top(ui::px(0))
                                    .w(ui::px(1))
                                    .h_full()
                                    .bg(theme.border.to_hsla().with_alpha(theme.border.a * 0.5f))));
}

}  // namespace

ui::AnyElement SettingsView::sidebar(std::string_view query, ui::Window& window, ui::Context<SettingsView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    ui::Div list = ui::div().id("settings-nav-list").flex().flex_col().gap(ui::rems(0.25f)).padding(ui::rems(0.5f));
    // The click handlers outlive this call, so they hold a handle that must be upgraded first; if
    // the view is gone by then, the click does nothing.
    auto view = self_;

    // Only an empty string shows the tree. A query of blanks goes to the search, matches nothing
    // and shows the no-match text.
    if (query.empty()) {
        const std::vector<NavbarEntry>& rows = nav_.nav_entries;
        // Rows lie flat, each page followed by its children, so the loop has no step of its own
        // and jumps from page to page. With an open page, two children and another page, the first
        // pass draws row 0, finds `next` = 3, draws rows 1 and 2 in the column and goes on at 3.
        for (std::size_t i = 0; i < rows.size();) {
            const NavbarEntry& page = rows[i];
            auto click = [view, i](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                if (auto v = view.upgrade()) v->update(a, [&](SettingsView& s, auto& c) { s.click_nav_row(i, c); });
            };
            list.child(nav_entry_button("settings-nav", i, true, page.page == nav_.selected_page, page.expanded,
                                        page.label, click, app));
            // Looked for even when the page is closed, so that its child rows are stepped over
            // rather than taken for pages.
            std::size_t next = i + 1;
            while (next < rows.size() && !rows[next].is_page) ++next;
            if (page.expanded && next > i + 1) {
                ui::Div children = nested_column(app);
                for (std::size_t c = i + 1; c < next; ++c) {
                    auto child_click = [view, c](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                        if (auto v = view.upgrade()) {
                            v->update(a, [&](SettingsView& s, auto& x) { s.click_nav_row(c, x); });
                        }
                    };
                    children.child(
                        nav_entry_button("settings-nav", c, false, false, false, rows[c].label, child_click, app));
                }
                list.child(std::move(children));
            }
            i = next;
        }
    } else {
        // Searched anew at each draw. The rows hold their own strings, so the temporary search
        // result may go at the end of this statement.
        const std::vector<SearchSidebarEntry> results =
            search_sidebar_entries(pages_, search_settings(pages_, query, app));
        if (results.empty()) {
            list.child(ui::div()
                           .rounded(ui::rems(0.5f))
                           .border(1)
                           .border_color(theme.border.to_hsla())
                           .padding(ui::rems(0.625f))
                           .text_size(ui::rems(0.875f))
                           .whitespace_normal()
                           .child(ui::AnyElement(ui::text(std::string(kNoSettingsMatch)))));
        }
        std::optional<ui::Div> children;
        auto flush = [&] {
            if (children) list.child(std::move(*children));
            // A moved-from optional still counts as holding a value; without the reset the next
            // `flush` would add the emptied column again.
            children.reset();
        };
        for (std::size_t i = 0; i < results.size(); ++i) {
            const SearchSidebarEntry& row = results[i];
            auto click = [view, target = row.target](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                if (auto v = view.upgrade()) {
                    v->update(a, [&](SettingsView& s, auto& c) { s.click_search_result(target, c); });
                }
            };
            if (row.is_page) {
                // Puts the previous page's children in the list before this page's row; any later
                // and they would end up below it.
                flush();
                list.child(nav_entry_button("settings-search-nav", i, true, row.target.page == nav_.selected_page,
                                            std::nullopt, row.label, click, app));
                // At least one row follows to fill it, because a page is listed only with a
                // matching section or an extra entry.
                children = nested_column(app);
            } else {
                if (!children) children = nested_column(app);
                // Highlighted only when kind, page, section and category all agree with the
                // selected target.
                children->child(nav_entry_button("settings-search-nav", i, false, nav_.selected_target == row.target,
                                                 false, row.label, click, app));
            }
        }
        // The last page has no page row after it to trigger the flush.
        flush();
    }

    // The list takes the height the search field leaves, and its zero minimum height lets it
    // shrink below its content, so a long list scrolls while the field stays in view.
    return ui::AnyElement(
        ui::div()
            .id("settings-sidebar")
            .w(ui::rems(14))
            .h_full()
            .flex_shrink_0()
            .flex()
            .flex_col()
            .bg(theme.surface.to_hsla())
            .border_right(1)
            .border_color(theme.border.to_hsla())
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(ui::rems(0.5f))
                       .padding(ui::rems(0.5f))
                       .child(ui_primitives::icon::Icon::named("magnifier").size(ui::rems(1)))
                       .child(ui::div().id("settings-search").flex_1().child(ui::view(search_input_))))
            .child(
                kit::ThemedScrollbarExt::overflow_y_scrollbar(std::move(list).flex_1().min_h(ui::px(0)), window, app)));
}

}  // namespace quorvane::screens::settings
