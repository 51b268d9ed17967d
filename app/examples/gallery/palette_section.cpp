// The palette group of the kit: a title bar holding an account dropdown (command keys at the right of each entry, a
// destructive entry in red), an area whose right press opens the terminal's menu (fixed keystrokes shown as Linux
// writes them), and palette rows as a query of "web" highlights them (the matched characters of a label whose
// lower case is longer than itself included).

#include <memory>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "quorvane/components/ui/cmdk.hpp"
#include "quorvane/components/ui/context_menu.hpp"
#include "quorvane/components/ui/dropdown_menu.hpp"
#include "quorvane/components/ui/kbd.hpp"
#include "quorvane/components/ui/titlebar.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/context_menu/context_menu.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::gallery {

namespace {

namespace kit = quorvane::components::ui;
using ui_primitives::context_menu::context_menu_entry;
using ui_primitives::context_menu::ContextMenu;
using ui_primitives::context_menu::ContextMenuItem;
using ui_primitives::context_menu::MenuHandle;
using ui_primitives::icon::Icon;

// A click handler that does nothing, given to the menu entries below so that a press on one leaves
// the gallery's state as it was.
void nothing(ui::Window&, ui::App&) {}

// Builds the account dropdown afresh for each render of the title bar. The first three entries
// pass a command's name to `shortcut_command`, so their keys follow the command table; the last is
// a plain entry with its label as a child and no keys.
ui::AnyElement account_menu() {
    return kit::dropdown_menu()
        .id("kit-account-menu")
        .trigger([](ui::App& app, bool) {
            // The theme is read inside the trigger's callback because `account_menu` itself is
            // given no app; the colours are those of the moment the trigger is built.
            const theme::Theme& theme = theme::app_theme(app);
            return kit::Button::keyed("kit-account-button")
                .padding_x(ui::rems(0.75f))
                .padding_y(ui::rems(0.25f))
                .rounded(ui::rems(0.5f))
                .border(1)
                .border_color(theme.border_strong.to_hsla())
                .whitespace_nowrap()
                .child(ui::text("Account"));
        })
        .child(kit::shortcut_command(kit::AppDropdownItem().child(Icon::named("gear")).on_click(nothing),
                                     "Open settings", "app.settings.open"))
        .child(kit::shortcut_command(kit::AppDropdownItem().child(Icon::named("palette")).on_click(nothing), "Theme",
                                     "app.theme.open_selector"))
        .child(kit::shortcut_command(kit::AppDropdownItem().child(Icon::named("lock")).on_click(nothing),
                                     "Lock all accounts", "app.account.lock"))
        .separator()
        .child(kit::AppDropdownItem()
                   .child(Icon::named("trash"))
                   .child("Remove account")
                   .destructive(true)
                   .on_click(nothing));
}

// Rows of the palette as the query "web" leaves them, each highlighted where it matched.
std::vector<kit::cmdk::Command> palette_rows() {
    // The order matters: the section's render function gives the row at index 1 the highlighted
    // background. Each row puts "web" somewhere different, so moving or rewording one changes
    // which case is shown.
    std::vector<kit::cmdk::Command> rows;
    rows.push_back(
        kit::cmdk::Command::create().with_icon("server").with_label("web-fra-0001").with_detail("10.0.0.1:22"));
    // The capital dotted I (U+0130) takes two bytes in UTF-8, but its full lower case, an i and a
    // combining dot, takes three. "Web" starts at byte 10 of this label and at byte 11 of the
    // lowered text, so an offset found in the lowered text has to be mapped back before it can
    // mark the label.
    rows.push_back(kit::cmdk::Command::create()
                       .with_icon("server")
                       .with_label("\u0130stanbul Web gateway")
                       .with_detail("10.8.0.4:2222"));
    // The label holds no "web" at all; the query is found only at the start of the detail.
    rows.push_back(kit::cmdk::Command::create().with_icon("server").with_label("Backups").with_detail(
        "web-backup.example.com:22"));
    // Here the match is inside the label, after the eight characters of "Restart ", and the detail
    // has none. The command given to `snippet_preview` has a line break and an indented second
    // line, so the row also shows how a script of several lines is previewed.
    rows.push_back(kit::cmdk::Command::create()
                       .with_icon("brackets-curly")
                       .with_label("Restart web service")
                       .with_detail(kit::cmdk::snippet_preview(
                           "sudo systemctl restart nginx\n  && journalctl -u nginx --since '5 minutes ago' --no-pager "
                           "| tail -n 50")));
    // This row has a trailing element in place of a detail. Its callback looks the command's keys
    // up when it is called, with the app it is handed, so the row can be built here without an
    // app.
    rows.push_back(kit::cmdk::Command::create()
                       .with_icon("server")
                       .with_label("Connect to a web host...")
                       .with_trailing([](ui::Window&, ui::App& app) {
                           return kit::kbd_text(
                               services::keybindings::format_key_list(
                                   services::keybindings::effective_keys_for_command(app, "app.hosts.open_cmdk")),
                               app);
                       }));
    return rows;
}

// What has to last from one render to the next, the menu's handle and the rows, is made here once
// and captured by the returned function. That function builds every element anew on each call and
// reads the theme again, so nothing drawn is kept between calls.
ui_primitives::gallery::RenderSection make_palette_section(ui::App&) {
    // One handle joins the context menu and the press handler that opens it. Made inside the
    // render function, it would be a new one each time, and a menu opened through the old handle
    // would have no link to the newly built one.
    auto terminal_menu = std::make_shared<MenuHandle>();
    auto rows = std::make_shared<const std::vector<kit::cmdk::Command>>(palette_rows());
    return [terminal_menu, rows](ui::Window& window, ui::App& app) {
        const theme::Theme& theme = theme::app_theme(app);

        // The setters change `bar` in place, so the result of the chain is not needed and the bar
        // is moved into the column at the end. The empty `flex_1` child takes the width left over
        // between the title and the menus, which pushes the menus to the right edge.
        kit::Titlebar bar;
        bar.w(ui::px(640))
            .h(ui::px(40))
            .padding_x(ui::rems(0.75f))
            .bg(theme.surface.to_hsla())
            .border(1)
            .border_color(theme.border.to_hsla())
            .rounded(ui::rems(0.5f))
            .content_style(ui::style_refinement().gap(ui::rems(0.5f)))
            .child(ui::AnyElement(ui::div().id("kit-titlebar-title").child(ui::text("Quorvane"))))
            .child(ui::AnyElement(ui::div().flex_1()))
            // The right-hand group keeps presses from the bar, as the main shell's does.
            .child(ui::AnyElement(ui::div().id("kit-titlebar-menus").flex_shrink_0().occlude().child(account_menu())));

        // These entries name their keystrokes outright instead of a command, so a changed key
        // binding does not alter what they show. The menu becomes a child of the area below.
        auto menu =
            ContextMenu::from_id("kit-terminal-menu")
                .with_handle(*terminal_menu)
                .menu_style(kit::menu_style())
                .item(kit::shortcut_keystroke(context_menu_entry().on_click(nothing), "Copy", "secondary-c"))
                .item(kit::shortcut_keystroke(context_menu_entry().on_click(nothing), "Paste", "secondary-v"))
                .item(ContextMenuItem::separator())
                .item(kit::shortcut_keystroke(context_menu_entry().on_click(nothing), "Select All", "secondary-a"));
        // The press handler holds its own copy of the shared pointer, so the handle lives for as
        // long as the handler does.
        ui::Div area = ui::div()
                           .id("kit-terminal-area")
                           .w(ui::px(640))
                           .h(ui::px(64))
                           .rounded(ui::rems(0.5f))
                           .border(1)
                           .border_color(theme.border.to_hsla())
                           .bg(theme.surface_subtle.to_hsla())
                           .flex_row()
                           .items_center()
                           .justify_center()
                           .text_color(theme.text_muted.to_hsla())
                           .on_mouse_down(ui::MouseButton::right,
                                          [terminal_menu](const ui::MouseDownEvent& event, ui::Window& w, ui::App& a) {
                                              // The menu opens where the pointer was pressed, not
                                              // at a fixed corner of the area.
                                              terminal_menu->show_at(event.position, w, a);
                                          })
                           .child(ui::text("Right-click for the terminal menu"))
                           .child(std::move(menu));

        // The palette's panel and rows as the palette dresses them; the second row is the highlighted one.
        ui::Div panel = ui::div()
                            .id("kit-palette-rows")
                            .w(ui::px(400))
                            .flex_col()
                            .padding(ui::rems(0.75f))
                            .rounded(ui::rems(0.75f))
                            .border(1)
                            .border_color(theme.border_strong.to_hsla())
                            .bg(theme.surface_subtle.to_hsla());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const kit::cmdk::Command& row = (*rows)[i];
            // The query is matched again on each render. A row without a match would still be
            // drawn, with empty highlights, because this loop filters nothing out.
            const std::optional<kit::cmdk::CommandMatch> found = row.match_query("web");
            ui::Div item = ui::div().padding(ui::rems(0.5f)).rounded(ui::rems(0.5f));
            // Counting from zero, this is the Istanbul row. The background has to be set before
            // `item` is moved into the panel below.
            if (i == 1) item.bg(theme.border.to_hsla());
            panel.child(ui::AnyElement(std::move(item).child(
                row.render(false, found ? found->highlights : kit::cmdk::CommandHighlights{}, window, app))));
        }

        // The three parts are locals of this call, so they can be moved into the column; the next
        // render makes new ones.
        return ui::AnyElement(ui::div()
                                  .flex_col()
                                  .gap(ui::rems(1))
                                  .child(ui::AnyElement(std::move(bar)))
                                  .child(ui::AnyElement(std::move(area)))
                                  .child(ui::AnyElement(std::move(panel))));
    };
}

// The constant exists for its initialiser, which registers the section during static
// initialisation, before `main` asks for the gallery's root. Nothing else refers to it, so this
// object file has to be linked in whole for the section to appear.
const bool palette_section_registered = ui_primitives::gallery::register_section(
    {"kit-palette", "Palette rows, shortcuts, menus and title bar", 30, make_palette_section});

}  // namespace

}  // namespace quorvane::gallery
