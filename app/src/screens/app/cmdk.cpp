/*
 * Builds the command palette: a root list of commands, of which three lead to pages listing hosts,
 * snippets and themes. A page gets its rows from a provider function, which reads the settings,
 * the vault or the theme list when it is called and turns each entry into a command whose closures
 * own copies of what they need. The theme page alone changes shared state before a choice is made:
 * selecting a row replaces the global theme, running it saves the name, and leaving the page puts
 * the saved theme back. The same page builders serve the palette's rows and the application-wide
 * actions that open a page directly.
 */
#include "quorvane/screens/app/cmdk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/terminal/ssh_terminal.hpp"
#include "quorvane/components/ui/cmdk.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/kbd.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/screens/app/main_shell.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/auto_update/auto_updater.hpp"
#include "quorvane/services/keybindings/actions.hpp"
#include "quorvane/services/keybindings/commands.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane/services/session/session_view.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/window.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = quorvane::components::ui;
namespace types = services::vault::types;
using kit::cmdk::Command;
using ui_primitives::cmdk::CommandNode;
using ui_primitives::cmdk::cmd::CmdkPage;

// The keys of `command_id` as the preferences bind them now, as a chip (nothing for an unbound command).
auto shortcut_of(std::string command_id) {
    // The closure owns the id, as it outlives this call, and looks the keys up each time it runs,
    // so a chip drawn after a rebinding shows the new keys.
    return [command_id = std::move(command_id)](ui::Window&, ui::App& app) {
        const std::vector<std::string> keys = services::keybindings::effective_keys_for_command(app, command_id);
        return kit::kbd_text(services::keybindings::format_key_list(keys), app);
    };
}

// Used twice: directly as the style of a row and, inside the selected row's style, as its base. A
// change to padding, rounding or cursor here therefore reaches both, and the two stay the same
// size.
ui::StyleRefinement row_style(ui::StyleRefinement s, ui::App& app) {
    auto refined = ui::style_refinement(std::move(s)).padding(ui::rems(0.5f)).rounded(ui::rems(0.5f));
    // Read at each call and not kept, so a change of the preference holds from the next time a row
    // is styled.
    if (services::app_settings::current_settings(app).appearance.use_pointer_cursor) refined.cursor_pointer();
    return ui::StyleRefinement(std::move(refined));
}

// Installs `theme` as the one the window is drawn with; the preferences are not touched.
void show_theme(ui::App& app, const theme::Theme& theme) {
    // The global holds a shared pointer to a fresh copy, so the caller's theme may go away
    // afterwards, as a row's does once the page drops its rows.
    app.set_global(theme::AppTheme{std::make_shared<const theme::Theme>(theme)});
    // Must follow the replacement of the global: windows redrawn before it would still read the
    // old theme.
    services::session::refresh_windows(app);
}

// The theme the saved preferences select, shown again.
void show_saved_theme(ui::App& app) {
    // Works from the stored settings and the system's present appearance, not from a theme
    // remembered before the preview. It therefore needs no matching call to show_theme and does no
    // harm when nothing was previewed.
    services::app_settings::apply_theme_settings_for_appearance(app, services::app_settings::system_appearance(app));
    services::session::refresh_windows(app);
}

// Saves `name` in one of three settings, the one in force now, and leaves the other two alone.
// With a mode other than Fixed on a dark system, choosing "A" sets dark_theme_name to "A", while
// light_theme_name and fixed_theme_name keep their values.
void choose_theme(ui::App& app, const std::string& name) {
    namespace settings_ns = services::app_settings;
    // A copy: the edits below stay private to this function until save_app_settings is given the
    // whole object.
    settings_ns::AppSettings settings = settings_ns::current_settings(app);
    if (settings.theme.mode == settings_ns::ThemeMode::Fixed) {
        // In Fixed mode the system's appearance plays no part, so this case has to be tested
        // before the dark and light ones.
        settings.theme.fixed_theme_name = name;
    } else if (settings_ns::system_appearance(app) == ui::Appearance::dark) {
        settings.theme.dark_theme_name = name;
    } else {
        settings.theme.light_theme_name = name;
    }
    settings.normalize();
    // The error goes to the log only; what the user sees of a failed save is the theme changing
    // back.
    if (auto saved = settings_ns::save_app_settings(app, settings); !saved) {
        QLOG_ERROR("quorvane::screens::app::cmdk", "failed to save theme selection: {}", saved.error().chain_text());
        // The preview would otherwise pass for the saved theme.
        show_saved_theme(app);
    }
}

// Five overlapping circles of the row theme's colours, bordered in the shown theme's strong border colour.
ui::AnyElement theme_swatches(const theme::Theme& row_theme, ui::App& app) {
    const ui::Hsla border = theme::app_theme(app).border_strong.to_hsla();
    // The negative gap makes the overlap: circles 1 rem wide start 0.75 rem apart, so the five
    // take 1 + 4 × 0.75 = 4 rem. Without flex_shrink_0 a long theme name beside them could squeeze
    // the strip.
    auto strip = ui::div().flex().flex_shrink_0().gap(ui::rems(-0.25f));
    for (const ui::Rgba& colour : {row_theme.palette.background, row_theme.palette.foreground, row_theme.palette.red,
                                   row_theme.palette.green, row_theme.palette.blue}) {
        // The radius is far beyond half the width, which turns the square box into a circle at any
        // rem size.
        strip.child(ui::AnyElement(ui::div()
                                       .w(ui::rems(1))
                                       .h(ui::rems(1))
                                       .rounded(ui::px(9999))
                                       .border(1)
                                       .border_color(border)
                                       .bg(colour.to_hsla())));
    }
    return ui::AnyElement(std::move(strip));
}

// Folds case for the theme search, where both the query and the names pass through it: "Dark"
// becomes "dark". It goes byte by byte, so a letter that UTF-8 spreads over several bytes is never
// seen as one character.
std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF, and a non-ASCII byte is negative where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Draws the hints at the right end in the order given, each as a muted label followed by its keys
// on a chip. An empty list still gives the row with its top border and spacing.
ui::AnyElement cmdk_footer(ui::App& app, const std::vector<CmdkHint>& hints) {
    const theme::Theme& theme = theme::app_theme(app);
    auto row = ui::div()
                   .id("cmdk-footer")
                   .flex()
                   .justify_end()
                   .items_center()
                   .gap(ui::rems(0.75f))
                   .margin_top(ui::rems(0.75f))
                   .padding_top(ui::rems(0.5f))
                   .border_top(1)
                   .border_color(theme.border_strong.to_hsla());
    for (const auto& [label, keys] : hints) {
        // Label and keys are copied into strings of the element's own, so the hint list may be a
        // temporary, as it is in the callers here.
        row.child(ui::AnyElement(ui::div()
                                     .flex()
                                     .items_center()
                                     .gap(ui::rems(0.25f))
                                     .text_size(ui::rems(0.75f))
                                     .text_color(theme.text_muted.to_hsla())
                                     .child(ui::text(std::string(label)))
                                     .child(ui::AnyElement(ui::div()
                                                               .padding_x(ui::rems(0.25f))
                                                               .rounded(ui::rems(0.25f))
                                                               .bg(theme.hover.to_hsla())
                                                               .text_size(ui::rems(0.75f))
                                                               .child(ui::text(std::string(keys)))))));
    }
    return ui::AnyElement(std::move(row));
}

// Lists the vault's hosts in the order the hosts screen's sort setting asks for. Without hosts the
// provider returns no rows.
CmdkPage cmdk_hosts_page() {
    return std::move(CmdkPage::from_provider([](const std::string&, ui::App& app) {
                         const auto& settings = services::app_settings::current_settings(app);
                         // A list separate from the vault's own, so the sort below does not
                         // reorder what other readers of the vault see.
                         auto hosts = services::vault::vault_items(app).ssh_hosts;
                         // The name accessor spells out its reference return type; with plain
                         // deduction the lambda would return a new string at each call.
                         shared::sort_rows(
                             hosts, settings.hosts.sort_mode, [](const auto& h) { return h.id; },
                             [](const auto& h) -> const std::string& { return h.content.name; });
                         std::vector<CommandNode> rows;
                         rows.reserve(hosts.size());
                         for (auto& host : hosts) {
                             const types::SshHost& c = host.content;
                             // A host "db" at hostname "box", port 22, shows the detail "box:22"
                             // and has the search text "db box 22" followed by its id. The parts
                             // are joined by spaces, so the form with the colon is not in the
                             // search text. A host without an icon gets "server".
                             rows.push_back(Command::create()
                                                .with_icon(c.icon.value_or("server"))
                                                .with_label(c.name)
                                                .with_detail(fmt::format("{}:{}", c.hostname, c.port))
                                                .with_search_text(fmt::format("{} {} {} {}", c.name, c.hostname, c.port,
                                                                              host.id.to_string()))
                                                .with_action([host](ui::Window&, ui::App& a) {
                                                    // The action holds its own copy of the host, since
                                                    // `hosts` is gone once the provider returns and the
                                                    // row is run later.
                                                    components::terminal::open_ssh_terminal(a, host, true);
                                                })
                                                .node());
                         }
                         return rows;
                     }).with_placeholder("Search hosts\u2026"));
}

// Each row carries two actions that differ only in the last argument: true for the primary, false
// for the secondary. The page's footer names them Run and Paste, so the hints and the two actions
// have to be changed together.
CmdkPage cmdk_snippets_page() {
    return std::move(CmdkPage::from_provider([](const std::string&, ui::App& app) {
                         const auto& settings = services::app_settings::current_settings(app);
                         auto snippets = services::vault::vault_items(app).snippets;
                         shared::sort_rows(
                             snippets, settings.snippets.sort_mode, [](const auto& s) { return s.id; },
                             [](const auto& s) -> const std::string& { return s.content.name; });
                         std::vector<CommandNode> rows;
                         rows.reserve(snippets.size());
                         for (const auto& snippet : snippets) {
                             const std::string& text = snippet.content.text;
                             // The search text holds the name and the whole snippet, so it covers
                             // words that the detail line may not show. Both actions capture
                             // `text` by value: although it is a reference into the local list,
                             // the capture copies the string.
                             rows.push_back(Command::create()
                                                .with_icon("brackets-curly")
                                                .with_label(snippet.content.name)
                                                .with_detail(kit::cmdk::snippet_preview(text))
                                                .with_search_text(snippet.content.name + " " + text)
                                                .with_action([text](ui::Window&, ui::App& a) {
                                                    components::terminal::send_text_to_active_terminal(a, text, true);
                                                })
                                                .with_secondary_action([text](ui::Window&, ui::App& a) {
                                                    components::terminal::send_text_to_active_terminal(a, text, false);
                                                })
                                                .node());
                         }
                         return rows;
                     })
                         .with_placeholder("Search snippets\u2026")
                         .with_footer([](ui::Window&, ui::App& app) {
                             // Names both keys because these rows have a secondary action; the
                             // palette's own footer has the Run hint alone.
                             return cmdk_footer(app, {{"Paste", "\u21e7\u23ce"}, {"Run", "\u23ce"}});
                         }));
}

CmdkPage cmdk_theme_page() {
    // Previews themes while the selection moves. on_leave is what undoes a preview that was not
    // chosen; without it the last theme selected would stay on screen although the preferences
    // name another.
    return std::move(
        CmdkPage::from_provider([](const std::string& query, ui::App& app) {
            std::vector<theme::Theme> themes = theme::Theme::all_themes();
            // This is the theme on screen, which during a preview is the previewed one and not the
            // saved one. The name is copied because show_theme later replaces the global it comes
            // from.
            const std::string shown = theme::app_theme(app).name;
            // Brings the shown theme to the front and, being stable, keeps the rest in order: A,
            // B, C, D with C shown becomes C, A, B, D.
            std::stable_partition(themes.begin(), themes.end(), [&](const theme::Theme& t) { return t.name == shown; });
            const std::string needle = lower(query);
            std::vector<CommandNode> rows;
            for (const theme::Theme& t : themes) {
                // The provider filters by itself, as these rows are given no search text: a theme
                // stays if its name contains the query in any case, so "AR" keeps "Dark". An empty
                // query keeps them all.
                if (!needle.empty() && lower(t.name).find(needle) == std::string::npos) continue;
                // One copy of the theme shared by the swatches and the preview closure; the loop's
                // `t` belongs to a list that ends with this call.
                auto row_theme = std::make_shared<const theme::Theme>(t);
                rows.push_back(
                    Command::create()
                        .with_label(t.name)
                        .with_trailing([row_theme](ui::Window&, ui::App& a) { return theme_swatches(*row_theme, a); })
                        .with_on_select([row_theme](ui::Window&, ui::App& a) { show_theme(a, *row_theme); })
                        .with_action([name = t.name](ui::Window&, ui::App& a) { choose_theme(a, name); })
                        .node());
            }
            return rows;
        })
            .with_placeholder("Search themes\u2026")
            .with_on_leave([](ui::App& app) { show_saved_theme(app); }));
}

// Leaves its App argument unused: all that depends on the theme, the settings or the key bindings
// is looked up inside callbacks, through the App they are handed. Reading it here instead would
// freeze the palette at the values of the moment it was built.
ui_primitives::cmdk::Cmdk cmdk(ui::App&) {
    namespace keys = services::keybindings;
    auto palette =
        ui_primitives::cmdk::cmdk()
            .panel_style([](ui::StyleRefinement s, ui::App& app) {
                const theme::Theme& theme = theme::app_theme(app);
                return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                               .bg(theme.surface_subtle.to_hsla())
                                               .border(1)
                                               .border_color(theme.border_strong.to_hsla())
                                               .rounded(ui::rems(0.75f))
                                               .padding(ui::rems(0.75f)));
            })
            .backdrop_style([](ui::StyleRefinement s, ui::App&) {
                // The alpha, the last of the four values, is 0: the backdrop is fully transparent
                // and the window behind the palette is not dimmed.
                return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(ui::Hsla{0, 0, 1, 0}));
            })
            .input_builder([](ui::Context<ui_primitives::input::SingleLineInput>& cx) {
                ui_primitives::input::SingleLineInput field = kit::input(cx.app());
                field.core.placeholder = ui_primitives::text_input_core::SharedText("Search\u2026");
                // Refines the style that kit::input already set instead of starting from an empty
                // one, so the field keeps its usual look apart from the width and the bottom
                // margin.
                field.core.style = ui::style_refinement(std::move(field.core.style))
                                       .w(ui::auto_length())
                                       .margin_bottom(ui::rems(0.5f));
                // The palette's query field shows no focus ring.
                field.core.focus_style_fn = nullptr;
                return field;
            })
            .row_style(&row_style)
            .selected_row_style([](ui::StyleRefinement s, ui::App& app) {
                // Starts from row_style and only adds the background, so a row does not shift or
                // change size as the selection passes over it.
                return ui::StyleRefinement(
                    ui::style_refinement(row_style(std::move(s), app)).bg(theme::app_theme(app).border.to_hsla()));
            })
            .separator_style([](ui::StyleRefinement s, ui::App& app) {
                return ui::StyleRefinement(
                    ui::style_refinement(std::move(s)).bg(theme::app_theme(app).border_strong.to_hsla()));
            })
            .empty_style([](ui::StyleRefinement s, ui::App& app) {
                return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                               .text_color(theme::app_theme(app).text_muted.to_hsla())
                                               .padding_top(ui::rems(0.25f))
                                               .padding_bottom(ui::rems(0.25f)));
            })
            .scrollbar_style(
                [](ui::App& app) { return kit::themed_style_on(theme::app_theme(app).surface_subtle, app); })
            .footer([](ui::Window&, ui::App& app) {
                // One hint is enough here: none of the root commands added below has a secondary
                // action.
                return cmdk_footer(app, {{"Run", "\u23ce"}});
            });

    // Adds the commands in the order of the calls below. std::move is only a cast that selects the
    // rvalue form of child; the helper relies on child changing `palette` in place, since the same
    // object takes the next command and is returned at the end.
    const auto root = [&palette](Command command) {
        (void)std::move(palette).child(std::make_shared<Command>(std::move(command)));
    };
    root(Command::create()
             .with_icon("server")
             .with_label(std::string(kConnectToHostLabel))
             .with_trailing(shortcut_of("app.hosts.open_cmdk"))
             .with_page(cmdk_hosts_page()));
    // Offered only while a terminal is active, because both actions of a snippet row send their
    // text to the active terminal.
    root(
        Command::create()
            .with_icon("brackets-curly")
            .with_label(std::string(kInsertSnippetLabel))
            .with_trailing(shortcut_of("app.snippets.open_cmdk"))
            .with_visible_when([](ui::App& app) { return components::terminal::active_terminal_view(app).has_value(); })
            .with_page(cmdk_snippets_page()));
    root(Command::create()
             .with_icon("palette")
             .with_label(std::string(kThemeSelectorLabel))
             .with_trailing(shortcut_of("app.theme.open_selector"))
             .with_page(cmdk_theme_page()));
    root(Command::create()
             .with_icon("gear")
             .with_label(std::string(kOpenSettingsLabel))
             .with_trailing(shortcut_of("app.settings.open"))
             .with_action([](ui::Window&, ui::App& app) { set_settings_visible(app, true); }));
    root(Command::create()
             .with_icon("import")
             .with_label(std::string(kCheckForUpdatesLabel))
             .with_action([](ui::Window&, ui::App& app) {
                 // The updater global may not be set; the command then ends without doing
                 // anything.
                 const auto* updater = app.try_global<services::auto_update::AutoUpdaterGlobal>();
                 if (!updater) return;
                 updater->entity.update(app,
                                        [](services::auto_update::AutoUpdater& u,
                                           ui::Context<services::auto_update::AutoUpdater>& cx) { u.poll(true, cx); });
             }));
    root(Command::create()
             .with_icon("terminal")
             .with_label(std::string(kOpenLocalTerminalLabel))
             .with_trailing(shortcut_of("app.terminal.open_local"))
             .with_action([](ui::Window&, ui::App& app) { components::terminal::open_terminal_tab(app); }));
    // Hands the work to whatever handles RevealLogs by dispatching it through the window, which is
    // why this action uses the window and not the App.
    root(Command::create()
             .with_icon("finder")
             .with_label(std::string(kRevealLogsLabel))
             .with_trailing(shortcut_of("app.logs.reveal"))
             .with_action([](ui::Window& window, ui::App&) { window.dispatch_action(keys::RevealLogs{}); }));
    root(Command::create()
             .with_icon("lock")
             .with_label(std::string(kLockAccountLabel))
             .with_action([](ui::Window&, ui::App& app) {
                 // Locks just the active account; with none active it locks all of them, so the
                 // command never ends without a lock request.
                 if (const auto active = services::session::active_account_id(app)) {
                     services::session::lock_account(app, *active);
                 } else {
                     services::session::lock_all(app);
                 }
             }));
    // The chip for "app.account.lock" belongs to this row, which locks every account, and not to
    // the one above, which shows no keys.
    root(Command::create()
             .with_icon("lock")
             .with_label(std::string(kLockAllAccountsLabel))
             .with_trailing(shortcut_of("app.account.lock"))
             .with_action([](ui::Window&, ui::App& app) { services::session::lock_all(app); }));
    return palette;
}

// Ties three actions to the pages, so a shortcut reaches a page without passing through the root
// list. Each handler builds its page when the action arrives, and the theme page opened this way
// brings its on_leave step along.
void register_cmdk_page_actions(ui::App& app) {
    namespace keys = services::keybindings;
    using ui_primitives::cmdk::CmdkBinding;
    ui::on_app_action<keys::OpenHostsCmdk>(
        app, [](const keys::OpenHostsCmdk&, ui::App& a) { CmdkBinding::open_cmdk_page(a, cmdk_hosts_page()); });
    ui::on_app_action<keys::OpenSnippetsCmdk>(
        app, [](const keys::OpenSnippetsCmdk&, ui::App& a) { CmdkBinding::open_cmdk_page(a, cmdk_snippets_page()); });
    ui::on_app_action<keys::OpenThemeSelector>(
        app, [](const keys::OpenThemeSelector&, ui::App& a) { CmdkBinding::open_cmdk_page(a, cmdk_theme_page()); });
}

}  // namespace quorvane::screens::app
