/*
 * Lays out a sidebar beside the view of one vault section, both driven by a single table of
 * sections. A click on a sidebar button reaches select through a weak handle; select builds the
 * section's view from its table entry and asks for a redraw, and render places that view next to a
 * newly built sidebar. Only the current section's view is held, so switching gives up the page's
 * handle to the previous one. Conflict counts are worked out from the global record at each
 * render, and an observer asks for a render when that record changes.
 */
#include "quorvane/screens/app/vault_view.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

// The terminal tab header names the framework as `ui::`, which the kit's namespace would shadow once a kit header
// is in: it comes first.
#include "quorvane/components/terminal/ssh_terminal.hpp"
#include "quorvane/components/ui/badge.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/screens/app/conflict_dialog.hpp"
#include "quorvane/screens/app/hosts/view.hpp"
#include "quorvane/screens/app/keychain/view.hpp"
#include "quorvane/screens/app/known_hosts/view.hpp"
#include "quorvane/screens/app/snippets/view.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = quorvane::components::ui;

// The section table keeps spans into these arrays, which works because they live as long as the
// program. No kind appears in two of them, so a conflict is counted under one section at most.
constexpr std::array<VaultItemKind, 2> kHostKinds = {VaultItemKind::SshHost, VaultItemKind::SshHostGroup};
constexpr std::array<VaultItemKind, 1> kKnownHostKinds = {VaultItemKind::SshKnownHost};
constexpr std::array<VaultItemKind, 2> kKeychainKinds = {VaultItemKind::SshIdentity, VaultItemKind::SshKey};
constexpr std::array<VaultItemKind, 1> kSnippetKinds = {VaultItemKind::Snippet};

// A page's own conflict dialog, lent to it as the pages' library sits below this one.
shared::ConflictActions conflict_actions() {
    // Both closures capture a copy of this one state, so they rely on copies of
    // ConflictDialogState standing for the same dialog: the button opens what the anchor shows.
    // Each call starts a new state, so two built pages do not share a dialog.
    ConflictDialogState state;
    return {[state] { return state.anchor(); },
            [state](shared::VaultConflict conflict, std::uint64_t key) {
                return state.resolve_button(std::move(conflict), key);
            }};
}

// The index goes unused in all four builders; it is there to fit the function pointer type in
// VaultTab.
ui::AnyView build_keychain(ui::Context<VaultView>& cx, std::size_t) {
    return ui::AnyView(keychain::KeychainView::create(cx.app(), conflict_actions()));
}

// Unlike the other sections, the hosts page is also handed the terminal setup function.
ui::AnyView build_hosts(ui::Context<VaultView>& cx, std::size_t) {
    return ui::AnyView(
        hosts::HostsView::create(cx.app(), components::terminal::ssh_terminal_setup, conflict_actions()));
}

ui::AnyView build_known_hosts(ui::Context<VaultView>& cx, std::size_t) {
    return ui::AnyView(known_hosts::KnownHostsView::create(cx.app(), conflict_actions()));
}

ui::AnyView build_snippets(ui::Context<VaultView>& cx, std::size_t) {
    return ui::AnyView(snippets::SnippetsView::create(cx.app(), conflict_actions()));
}

// The footer's rule: the strong border colour with its alpha set to one half.
ui::Hsla half_alpha(ui::Rgba colour) {
    ui::Hsla c = colour.to_hsla();
    // The alpha is replaced, not multiplied: a colour with alpha 0.8 ends at 0.5, not 0.4.
    c.a = 0.5f;
    return c;
}

}  // namespace

// A section's position here is also its index in select, in selected_ and in the element keys, and
// the first entry is the one the page opens with. Adding a section means changing the array size
// in the header as well.
const std::array<VaultTab, 4> kVaultTabs = {{
    {"Hosts", "server", kHostKinds, &build_hosts},
    {"Known hosts", "archive-bookmark", kKnownHostKinds, &build_known_hosts},
    {"Keychain", "id-badge", kKeychainKinds, &build_keychain},
    {"Snippets", "brackets-curly", kSnippetKinds, &build_snippets},
}};

std::size_t section_conflict_count(ui::App& app, const VaultTab& tab) {
    std::size_t count = 0;
    const auto* conflicts = app.try_global<services::vault::VaultConflicts>();
    // Without a conflict record the count is zero, so no badge is drawn.
    if (!conflicts) return 0;
    for (const auto& conflict : conflicts->conflicts) {
        // The kinds within a tab are distinct, so one conflict adds at most 1. With open conflicts
        // on a host, a host group and a key, Hosts counts 2 and Keychain 1.
        for (const VaultItemKind kind : tab.kinds) count += conflict.kind == kind ? 1 : 0;
    }
    return count;
}

std::string vault_version_text() { return fmt::format("v{}", QUORVANE_VERSION); }

VaultView::VaultView(ui::Context<VaultView>& cx) {
    // Index 0 must agree with the initial value of selected_, or the sidebar would highlight a
    // different section from the one shown.
    view_ = kVaultTabs[0].build(cx, 0);
    // The observer only asks for a redraw. The section view is not rebuilt, so a sync pass does
    // not reset what the user has typed there.
    conflicts_subscription_ =
        cx.observe_global<services::vault::VaultConflicts>([](VaultView&, ui::Context<VaultView>& c) { c.notify(); });
}

void VaultView::select(std::size_t index, ui::Context<VaultView>& cx) {
    if (index >= kVaultTabs.size()) return;
    // Built before selected_ changes: if the builder throws, the old view and the old selection
    // both stay and still match.
    view_ = kVaultTabs[index].build(cx, index);
    selected_ = index;
    cx.notify();
}

// Makes the whole bar anew at each render, so selection, theme colours, counts and the version
// font are read fresh and need no updating in place.
ui::AnyElement VaultView::sidebar(bool wide, ui::Window&, ui::Context<VaultView>& cx) {
    ui::App& app = cx.app();
    const theme::Theme& theme = theme::app_theme(app);
    auto bar = ui::div()
                   .id(kVaultSidebarId)
                   .flex()
                   .flex_col()
                   .h_full()
                   .flex_shrink_0()
                   .padding(ui::rems(0.5f))
                   .gap(ui::rems(0.25f))
                   .border_right(1)
                   .border_color(theme.border_strong.to_hsla());
    // Only the wide bar has a set width; the narrow one is as wide as its icon buttons and padding
    // need.
    if (wide) bar.w(ui::rems(14));

    // The click handlers hold a weak handle, so the buttons do not keep the page alive.
    const ui::WeakEntity<VaultView> self = cx.weak_entity();
    for (std::size_t i = 0; i < kVaultTabs.size(); ++i) {
        const VaultTab& tab = kVaultTabs[i];
        const bool selected = i == selected_;
        kit::Button button = kit::button_cursor_style(kit::Button::keyed("sidebar-tab", i));
        button.flex()
            .items_center()
            .gap(ui::rems(0.5f))
            .padding_x(ui::rems(0.625f))
            .h(ui::rems(2))
            .rounded(ui::rems(0.5f));
        // The selected tab has a fixed background and no hover style, so the pointer does not
        // change its look; the others are muted and react to hovering.
        if (selected) {
            button.bg(theme.border.to_hsla());
        } else {
            button.text_color(theme.text_muted.to_hsla());
            // The theme is looked up through the app passed to the callback, not through the
            // `theme` reference above, which is meant for this render only.
            button.hover_style_fn([](ui::StyleRefinement s, ui::App& a) {
                return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(theme::app_theme(a).hover.to_hsla()));
            });
        }
        // Set for selected and unselected tabs alike, so keyboard focus stays visible on both.
        button.focus_style_fn([](ui::StyleRefinement s, ui::App& a) {
            return ui::StyleRefinement(
                ui::style_refinement(std::move(s)).bg(theme::app_theme(a).palette.blue.to_hsla().opacity(0.15f)));
        });
        // The index is captured by value, as the loop variable is gone when the click comes.
        button.on_click([self, i](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            self.update(a, [i](VaultView& v, ui::Context<VaultView>& c) { v.select(i, c); });
        });
        button.child(ui::AnyElement(
            std::move(ui_primitives::icon::Icon::named(tab.icon)
                          .w(ui::rems(1.25f))
                          .h(ui::rems(1.25f))
                          .text_color((selected ? theme.palette.foreground : theme.text_muted).to_hsla()))));
        // Without the label, a narrow button shows the icon and, if there are conflicts, the
        // badge.
        if (wide) button.child(ui::text(std::string(tab.label)));
        if (const std::size_t count = section_conflict_count(app, tab); count > 0) {
            // At the button's right end: the mark and the count.
            button.child(ui::AnyElement(
                ui::div()
                    .id(ui::ElementId("sidebar-tab-badge", i))
                    .margin_left(ui::auto_length())
                    .child(ui::AnyElement(
                        kit::Badge(kit::BadgeVariant::Yellow)
                            .child(ui::AnyElement(std::move(ui_primitives::icon::Icon::named("alert-triangle")
                                                                .w(ui::rems(0.75f))
                                                                .h(ui::rems(0.75f))
                                                                .text_color(theme.palette.yellow.to_hsla()))))
                            .child(ui::AnyElement(ui::div()
                                                      .text_size(ui::rems(0.75f))
                                                      .font_weight(ui::FontWeight::medium())
                                                      .child(ui::text(std::to_string(count)))))))));
        }
        bar.child(ui::AnyElement(std::move(button)));
    }

    // The automatic top margin takes up the free height of the column and so pushes the footer to
    // the bottom. The version is set in the user's terminal font, the product name in the
    // inherited one.
    if (wide) {
        const std::string& font = services::app_settings::current_settings(app).terminal.font_family;
        bar.child(ui::AnyElement(
            ui::div()
                .id(kVaultSidebarFooterId)
                .flex()
                .justify_between()
                .margin_top(ui::auto_length())
                .padding_top(ui::rems(0.25f))
                .border_top(1)
                .border_color(half_alpha(theme.border_strong))
                .text_size(ui::rems(0.75f))
                .text_color(theme.text_muted.to_hsla())
                .child(ui::AnyElement(
                    ui::div().font_weight(ui::FontWeight::medium()).child(ui::text(std::string(kVaultProductName)))))
                .child(ui::AnyElement(ui::div().font_family(font).child(ui::text(vault_version_text()))))));
    }
    return ui::AnyElement(std::move(bar));
}

// The width class is decided once here and passed on, so that labels, bar width and footer switch
// together.
ui::AnyElement VaultView::render(ui::Window& window, ui::Context<VaultView>& cx) {
    const bool wide = window.viewport_size().width > kVaultNarrowWidth;
    auto root = ui::div().id(kVaultViewId).flex().w_full().h_full().child(sidebar(wide, window, cx));
    // With no valid view only the sidebar is drawn. The zero minimum sizes let the section become
    // smaller than its content instead of pushing past the window; what sticks out is clipped, so
    // a long list has to scroll inside its own view.
    if (view_.is_valid()) {
        root.child(ui::AnyElement(ui::div()
                                      .flex_1()
                                      .min_w(ui::px(0))
                                      .min_h(ui::px(0))
                                      .overflow_hidden()
                                      .padding(ui::rems(0.5f))
                                      .flex()
                                      .child(ui::AnyElement(ui::view(view_)))));
    }
    return ui::AnyElement(std::move(root));
}

}  // namespace quorvane::screens::app
