// The terminal tab header names the framework as `ui::`, which the kit's namespace would shadow once a kit header
// is in: it comes first.
#include "quorvane/screens/app/hosts/view.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "quorvane/components/terminal/local_terminal.hpp"
#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/dialog.hpp"
#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/dropdown_menu.hpp"
#include "quorvane/components/ui/empty.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/host_icon.hpp"
#include "quorvane/components/ui/input.hpp"
#include "quorvane/components/ui/scrollbar.hpp"
#include "quorvane/components/ui/select.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/screens/app/hosts/group_colors.hpp"
#include "quorvane/screens/app/hosts/host_drag.hpp"
#include "quorvane/screens/app/shared/collection.hpp"
#include "quorvane/screens/app/shared/delete_item.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/toasts/app_toast.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/select/select.hpp"

namespace quorvane::screens::app::hosts {

namespace kit = components::ui;
namespace vault = services::vault;
using services::toasts::AppToast;
using services::toasts::ToastKind;
using services::vault::types::VaultItemKind;
using ui_primitives::button::Button;
using ui_primitives::icon::Icon;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;

namespace {

// The element the card list is drawn in; its width at the last layout sizes a drag's preview.
constexpr const char* kHostsListId = "hosts-list";

void info_toast(::ui::App& app, std::string title, std::string description) {
    AppToast toast;
    toast.kind = ToastKind::Info;
    toast.title = std::move(title);
    toast.description = std::move(description);
    services::toasts::push_toast(app, std::move(toast));
}

// Runs `f` on the page while it exists.
template <typename F>
auto on_page(::ui::WeakEntity<HostsView> page, F f) {
    // Holds the page weakly, so a handler left on a card does not keep it alive, and does nothing
    // once the page is gone. `f` receives a const page; a handler that has to change the page goes
    // through update() instead.
    return [page, f = std::move(f)](const ::ui::ClickEvent& event, ::ui::Window& window, ::ui::App& app) mutable {
        if (auto open = page.upgrade()) f(open->read(app), event, window, app);
    };
}

// The arrow keys on a card the keyboard reached move to its neighbour: left and right along the tab order, up and
// down by a row of the grid.
void arrow_keys_move_between_cards(kit::VaultCard& card) {
    card.button().base().on_key_down([](const ::ui::KeyDownEvent& event, ::ui::Window& window, ::ui::App&) {
        // Arrow keys with a modifier are left for other handlers.
        if (event.modifiers.any()) return;
        // The same call on the viewport width gives render() its column count, so a step up or
        // down matches the grid on screen.
        const int row = shared::grid_columns(window.viewport_size().width);
        int steps = 0;
        if (event.key == "right") steps = 1;
        if (event.key == "left") steps = -1;
        if (event.key == "down") steps = row;
        if (event.key == "up") steps = -row;
        if (steps == 0) return;
        // A row's move is made of single focus steps: with three columns, "down" calls focus_next
        // three times. This relies on each card being one stop in the tab order; another focusable
        // element between the cards would use up a step.
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0) {
                window.focus_next();
            } else {
                window.focus_prev();
            }
        }
        // Reached only after an arrow key was handled, so other keys still travel on to the outer
        // handlers.
        window.stop_propagation();
    });
}

// The button is keyed by the card's id together with `key`, which keeps the same action on two
// cards apart. The click handler is left for the caller to add.
Button action_button(const std::string& card, const char* key, const char* tooltip, const char* icon) {
    Button button = kit::unstyled_button_keyed(::ui::ElementId(card), key);
    button = kit::ButtonExt::btn_variant(std::move(button), kit::ButtonVariant::Ghost);
    button.rounded(::ui::rems(0.5f)).padding(::ui::rems(0.125f));
    button = kit::ButtonExt::with_tooltip(std::move(button), tooltip);
    button.child(::ui::AnyElement(Icon::named(icon).size(::ui::rems(1))));
    return button;
}

}  // namespace

// The three optional ids sit in shared cells rather than plain members, because const methods and
// callbacks that outlive a render write to them: create_host sets new_host_group_, and the drag
// callback sets dragging_host_. self_ is still empty after construction; create() fills it in.
HostsView::HostsView(Parts parts)
    : ssh_setup_(std::move(parts.ssh_setup)),
      conflicts_(std::move(parts.conflicts)),
      current_group_(std::make_shared<std::optional<Uuid>>()),
      new_host_group_(std::make_shared<std::optional<Uuid>>()),
      dragging_host_(std::make_shared<std::optional<Uuid>>()),
      search_input_(std::move(parts.search_input)),
      sort_select_(std::move(parts.sort_select)) {}

::ui::Entity<HostsView> HostsView::create(::ui::App& app, components::ssh::view::SshTerminalSetupSource ssh_setup,
                                          shared::ConflictActions conflicts) {
    // Read before the select is built, so that the page opens with the saved order already
    // selected.
    const SortMode mode = services::app_settings::current_settings(app).hosts.sort_mode;
    auto search = app.make_entity<SingleLineInput>(
        [](::ui::Context<SingleLineInput>& cx) { return shared::collection_search_input(cx, "Search hosts\u2026"); });
    // The choice is kept at once; the page sorts by the select whether or not the save succeeds.
    auto sort = app.make_entity<shared::SortSelectState>([&](::ui::Context<shared::SortSelectState>&) {
        return shared::sort_select_state(mode, [](SortMode chosen, ::ui::Window&, ::ui::App& a) {
            shared::save_sort_mode(a, shared::SortedPage::Hosts, chosen);
        });
    });
    // The search field and the select are made before the page because the page observes both.
    // They are copied into Parts, not moved, as the subscriptions below still need them.
    auto page = app.make_entity<HostsView>([&](::ui::Context<HostsView>& cx) {
        HostsView view(Parts{std::move(ssh_setup), std::move(conflicts), search, sort});
        // This observer and the next three only ask for a new draw. render() works the rows out
        // again from the vault, the conflicts, the search field and the select, so there is no row
        // cache to update here.
        view.subscriptions_.push_back(
            cx.template observe_global<vault::VaultItems>([](HostsView&, ::ui::Context<HostsView>& c) { c.notify(); }));
        view.subscriptions_.push_back(cx.template observe_global<vault::VaultConflicts>(
            [](HostsView&, ::ui::Context<HostsView>& c) { c.notify(); }));
        view.subscriptions_.push_back(cx.observe(
            search, [](HostsView&, const ::ui::Entity<SingleLineInput>&, ::ui::Context<HostsView>& c) { c.notify(); }));
        view.subscriptions_.push_back(cx.observe(sort, [](HostsView&, const ::ui::Entity<shared::SortSelectState>&,
                                                          ::ui::Context<HostsView>& c) { c.notify(); }));
        // The page outlives an account switch: the sort shown follows the preferences in force, which the switch
        // (and a sync pull) replace after the page was built.
        view.subscriptions_.push_back(cx.template observe_global<services::app_settings::AppSettingsState>(
            [](HostsView& v, ::ui::Context<HostsView>& c) {
                const SortMode wanted = services::app_settings::current_settings(c).hosts.sort_mode;
                // Settings other than the sort order also bring the observer here. Returning when
                // the order is unchanged spares a notify, which would pass through the select's
                // observer and redraw the page.
                if (v.sort_select_.read(c).selected == wanted) return;
                v.sort_select_.update(c, [&](SelectState<SortMode>& state, ::ui::Context<SelectState<SortMode>>& sc) {
                    // Writes the selection directly instead of going through the select's choice
                    // callback, so following the settings does not save them again.
                    state.selected = wanted;
                    sc.notify();
                });
            }));
        return view;
    });
    // The page's own handle exists only once make_entity has returned, hence this second step. It
    // has to happen before the first render: host_card and group_card dereference self_ without a
    // check.
    page.update(app, [&](HostsView& view, ::ui::Context<HostsView>&) { view.self_ = page; });
    return page;
}

void HostsView::show_all_hosts(::ui::Context<HostsView>& cx) {
    // Empties the shared cell instead of replacing the pointer, because a pending delete_group
    // confirmation holds the same cell.
    current_group_->reset();
    cx.notify();
}

// Only the location changes here. The next render passes it to hosts_page_rows, and the search
// text stays, so an active search goes on inside the group.
void HostsView::open_group(const Uuid& id, ::ui::Context<HostsView>& cx) {
    *current_group_ = id;
    cx.notify();
}

// The cells have to be set before the dialog is shown, since its content builder in dialog_anchors
// reads them on opening. The empty editing cell makes this a new host, and the preset is the group
// the page is in: none at the root.
void HostsView::create_host(::ui::Window& window, ::ui::App& app) const {
    *editing_host_.borrow_mut() = std::nullopt;
    *new_host_group_ = *current_group_;
    host_dialog_.show_internal(window, app, true);
}

// Clearing the cell matters even though nothing is edited: it may still hold the group of an
// earlier edit_group, and the dialog is built from whatever it finds there.
void HostsView::create_group(::ui::Window& window, ::ui::App& app) const {
    *editing_group_.borrow_mut() = std::nullopt;
    group_dialog_.show_internal(window, app, true);
}

// new_host_group_ needs no reset here, because the content builder empties it each time it takes
// the preset for a new host.
void HostsView::edit_host(const VaultItem<SshHost>& host, ::ui::Window& window, ::ui::App& app) const {
    *editing_host_.borrow_mut() = host;
    host_dialog_.show_internal(window, app, true);
}

// Stores a copy of the group, so the dialog does not depend on the row it was opened from, which a
// later render may replace.
void HostsView::edit_group(const VaultItem<SshHostGroup>& group, ::ui::Window& window, ::ui::App& app) const {
    *editing_group_.borrow_mut() = group;
    group_dialog_.show_internal(window, app, true);
}

// Both conditions are tested before the dialog opens, and the first one that fails is explained in
// a toast. The keys are read from the vault at the click, while host_key_known was worked out when
// the card was drawn.
void HostsView::install_key(const VaultItem<SshHost>& host, bool host_key_known, ::ui::Window& window,
                            ::ui::App& app) const {
    if (vault::vault_items(app).ssh_keys.empty()) {
        info_toast(app, "No SSH keys available", "Create or import an SSH key first.");
        return;
    }
    if (!host_key_known) {
        info_toast(app, "Trust this host first",
                   "Open an SSH session to this host and save its host key before installing a public key.");
        return;
    }
    *install_target_.borrow_mut() = host;
    // The target is stored before this call because the content builder reads it on opening and
    // gives no dialog for an empty cell.
    install_dialog_.show_internal(window, app, true);
}

void HostsView::delete_host(const HostRow& row, ::ui::Window& window, ::ui::App& app) const {
    const auto confirmation = shared::delete_confirmation(VaultItemKind::SshHost, row.host.name);
    // Only the id goes into the callback. The answer arrives later, when the row may already have
    // been replaced by a newer render.
    const Uuid id = row.id;
    delete_confirm_.confirm(
        {.title = confirmation->title,
         .message = confirmation->message,
         .confirm_label = std::string(shared::kDeleteConfirmLabel),
         .destructive = true},
        [id](bool yes, ::ui::App& a) {
            if (yes) shared::delete_vault_item(a, VaultItemKind::SshHost, id);
        },
        window, app);
}

// The question is answered after this method has returned, so the callback captures the shared
// location cell and a weak page handle rather than `this`. The deletion itself needs no page: it
// still goes ahead if the page has closed in the meantime.
void HostsView::delete_group(const GroupRow& row, ::ui::Window& window, ::ui::App& app) const {
    const Uuid id = row.id;
    auto current = current_group_;
    auto page = self_ ? std::optional(self_->downgrade()) : std::nullopt;
    delete_confirm_.confirm(
        {.title = "Delete group?",
         .message = fmt::format("{} will be removed from your vault. This action cannot be undone. Any assigned hosts "
                                "will be moved back to All Hosts.",
                                kit::short_display_text(row.name)),
         .confirm_label = std::string(shared::kDeleteConfirmLabel),
         .destructive = true},
        [id, current, page](bool yes, ::ui::App& a) {
            if (!yes) return;
            // The group's hosts move back to the root in the same write as the group's deletion, first.
            std::vector<vault::VaultMutation> batch;
            // The hosts are read when the answer comes, not when the question is asked, so a host
            // moved into the group in between is included. A group with two hosts gives a batch of
            // three: two upserts, then the removal.
            for (const auto& host : vault::vault_items(a).ssh_hosts) {
                // A host without a group compares unequal to any id and is skipped here.
                if (host.content.group_id != id) continue;
                // Works on a copy, since the vault's own list is const here and changes only
                // through mutate_vault.
                SshHost moved = host.content;
                moved.group_id.reset();
                batch.push_back(vault::VaultMutation::upsert(VaultItemKind::SshHost, host.id,
                                                             vault::types::to_content_value(moved)));
            }
            batch.push_back(vault::VaultMutation::remove(VaultItemKind::SshHostGroup, id));
            if (auto deleted = vault::mutate_vault(a, batch); !deleted) {
                QLOG_ERROR("quorvane::screens::app::hosts::view", "failed to delete group: {}",
                           deleted.error().message());
            }
            // The location is compared now because it may have changed while the question was
            // open. Only a page standing inside this very group is sent back to the root; one that
            // shows another place keeps it.
            if (*current == id) {
                current->reset();
                if (page) page->update(a, [](HostsView&, ::ui::Context<HostsView>& cx) { cx.notify(); });
            }
        },
        window, app);
}

void HostsView::open_host(const VaultItem<SshHost>& host, ::ui::App& app) const {
    components::ssh::view::open_ssh_terminal_with(app, host, true, ssh_setup_);
}

::ui::AnyElement HostsView::host_card(const HostRow& row, std::uint64_t position, const HostsPageRows& page,
                                      float card_width, ::ui::App& app) const {
    const std::string id = row.id.to_string();
    // The click handlers below capture this copy, not a reference to the row, as they run after
    // the render and the row vector may have been replaced by then.
    const VaultItem<SshHost> item{row.id, row.host};
    const ::ui::WeakEntity<HostsView> self = self_->downgrade();
    kit::VaultCard card = kit::vault_card(id);
    // The handler's copy has to share its state with hovered_card_, because the test further down,
    // which decides whether the buttons are built, reads the member.
    shared::HoveredCard hovered = hovered_card_;
    card.on_hover([hovered, card_id = row.id, self](bool on, ::ui::Window&, ::ui::App& a) mutable {
        // Goes on only when the hovered card really changed; otherwise each hover event would
        // redraw the page.
        if (!shared::update_hovered_card(hovered, card_id, on)) return;
        if (auto open = self.upgrade()) open->update(a, [](HostsView&, ::ui::Context<HostsView>& cx) { cx.notify(); });
    });
    card.on_click(on_page(
        self, [item](const HostsView& page_view, const ::ui::ClickEvent& event, ::ui::Window& window, ::ui::App& a) {
            // Stops the event before the click count is looked at, so a single click that opens
            // nothing is consumed by the card as well.
            window.stop_propagation();
            // A double click, or Enter (or Space) on the card the keyboard reached, connects.
            if (!event.is_keyboard && event.click_count() < 2) return;
            page_view.open_host(item, a);
        }));
    arrow_keys_move_between_cards(card);
    card.leading(::ui::AnyElement(kit::HostIcon(row.host.icon)));
    ::ui::Div title = kit::vault_card_title(row.host.name);
    if (row.conflict) title.child(shared::vault_conflict_icon());
    card.content(::ui::AnyElement(::ui::div()
                                      .flex()
                                      .flex_col()
                                      .min_w(::ui::px(0))
                                      .child(std::move(title))
                                      .child(kit::vault_card_subtitle(app, row.subtitle))));
    // The card being dragged keeps its place in the grid while the preview follows the pointer.
    if (*dragging_host_ == row.id) card.button().base().opacity(0);
    // A host with an open conflict cannot be dragged into a group, just as it gets no install,
    // edit or delete button below: the conflict has to be resolved first.
    if (!row.conflict) {
        // Carries what the preview draws and the id that the drop needs. The width comes along
        // because the preview is laid out outside the grid and could not take it from there.
        HostDrag payload{row.host.name, row.subtitle, row.host.icon, row.id, card_width};
        // Runs as the drag starts. It records the host's id and asks for a new draw, in which the
        // opacity test above hides this card, and returns the view that follows the pointer.
        card.button().base().on_drag(
            payload, [payload, dragging = dragging_host_, self](::ui::Point<float>, ::ui::Window&, ::ui::App& a) {
                *dragging = payload.host_id;
                if (auto open = self.upgrade()) {
                    open->update(a, [](HostsView&, ::ui::Context<HostsView>& cx) { cx.notify(); });
                }
                return ::ui::AnyView(a.make_entity<HostDrag>(HostDrag(payload)));
            });
    }
    // The action buttons belong to the hovered card only, so the rest of the function is skipped
    // for the others. That is why a change of the hovered card has to cause a redraw.
    if (!shared::is_hovered_card(hovered_card_, row.id)) return ::ui::AnyElement(std::move(card));
    if (row.conflict) {
        // resolve_button may be unset, in which case a card in conflict shows no button at all.
        if (conflicts_.resolve_button) card.action(conflicts_.resolve_button(*row.conflict, position));
        return ::ui::AnyElement(std::move(card));
    }
    // The port counts as well as the name: if "alpha" is known on port 22, a host saved as "alpha"
    // on port 2222 is still unknown, and install_key answers with its toast. The result is fixed
    // in the handler until the next draw, which any change of the vault items brings about.
    const bool known = page.known_endpoints.contains(Endpoint{row.host.hostname, row.host.port});
    card.action(::ui::AnyElement(action_button(id, "install-key", "Install SSH key", "key")
                                     .on_click(on_page(self, [item, known](const HostsView& v, const ::ui::ClickEvent&,
                                                                           ::ui::Window& w, ::ui::App& a) {
                                         // The button lies inside the card. Without this the click
                                         // would travel on to the card's own handler, and a double
                                         // click on the button would also connect.
                                         w.stop_propagation();
                                         v.install_key(item, known, w, a);
                                     }))));
    // Captures the whole row because delete_host needs the host's name for its question as well as
    // the id.
    card.delete_action(on_page(self, [row](const HostsView& v, const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        w.stop_propagation();
        v.delete_host(row, w, a);
    }));
    card.edit_action(on_page(self, [item](const HostsView& v, const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        w.stop_propagation();
        v.edit_host(item, w, a);
    }));
    return ::ui::AnyElement(std::move(card));
}

::ui::AnyElement HostsView::group_card(const GroupRow& row, std::uint64_t position, ::ui::App& app) const {
    const std::string id = row.id.to_string();
    const ::ui::WeakEntity<HostsView> self = self_->downgrade();
    const theme::Theme& theme = theme::app_theme(app);
    const GroupColors colours = group_colors(theme, row.color);
    kit::VaultCard card = kit::vault_card(id);
    // Host and group cards share one hover state, so moving from a host to a group takes the
    // buttons away from the first card as the second gets them.
    shared::HoveredCard hovered = hovered_card_;
    card.on_hover([hovered, card_id = row.id, self](bool on, ::ui::Window&, ::ui::App& a) mutable {
        if (!shared::update_hovered_card(hovered, card_id, on)) return;
        if (auto open = self.upgrade()) open->update(a, [](HostsView&, ::ui::Context<HostsView>& cx) { cx.notify(); });
    });
    const Uuid group_id = row.id;
    // Uses update() and not on_page, because open_group changes the page and on_page hands out a
    // const one. As on a host card, a single mouse click does nothing, while a double click or the
    // keyboard opens the group.
    card.on_click([self, group_id](const ::ui::ClickEvent& event, ::ui::Window& window, ::ui::App& a) {
        window.stop_propagation();
        if (!event.is_keyboard && event.click_count() < 2) return;
        if (auto open = self.upgrade()) {
            open->update(a, [&](HostsView& v, ::ui::Context<HostsView>& cx) { v.open_group(group_id, cx); });
        }
    });
    arrow_keys_move_between_cards(card);
    card.leading(::ui::AnyElement(
        ::ui::div()
            .size(::ui::rems(2))
            .rounded(::ui::rems(0.5f))
            .bg(colours.background)
            .flex()
            .items_center()
            .justify_center()
            .flex_shrink_0()
            .child(::ui::AnyElement(Icon::named("group").size(::ui::rems(1.5f)).text_color(colours.icon)))));
    ::ui::Div title = kit::vault_card_title(row.name);
    if (row.conflict) title.child(shared::vault_conflict_icon());
    card.content(::ui::AnyElement(::ui::div()
                                      .flex()
                                      .flex_col()
                                      .min_w(::ui::px(0))
                                      .child(std::move(title))
                                      .child(kit::vault_card_subtitle(app, row.count_text))));
    // A group with an open conflict takes no drops, so no host is assigned to it before the
    // conflict is resolved.
    if (!row.conflict) {
        ::ui::Div& base = card.button().base();
        base.drag_over<HostDrag>(::ui::style_refinement().bg(theme.palette.blue.to_hsla().opacity(0.25f)));
        // Handles HostDrag payloads only. The group's id is captured by value, so the drop does
        // not depend on the row still being there.
        base.on_drop<HostDrag>(
            [dragging = dragging_host_, group_id](const HostDrag& drag, ::ui::Window&, ::ui::App& a) {
                // Cleared before the move, so that the host's card is visible again if it is still
                // listed afterwards. Drags that end elsewhere are cleared in render().
                dragging->reset();
                move_host_into_group(a, drag.host_id, group_id);
            });
    }
    if (!shared::is_hovered_card(hovered_card_, row.id)) return ::ui::AnyElement(std::move(card));
    if (row.conflict) {
        if (conflicts_.resolve_button) card.action(conflicts_.resolve_button(*row.conflict, position));
        return ::ui::AnyElement(std::move(card));
    }
    // GroupRow carries only the name and the colour, and the item is put together again from
    // these. A new field in SshHostGroup has to be passed through GroupRow too, or the edit dialog
    // would open without it.
    const VaultItem<SshHostGroup> item{row.id, SshHostGroup{row.name, row.color}};
    card.delete_action(on_page(self, [row](const HostsView& v, const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        w.stop_propagation();
        v.delete_group(row, w, a);
    }));
    card.edit_action(on_page(self, [item](const HostsView& v, const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
        w.stop_propagation();
        v.edit_group(item, w, a);
    }));
    return ::ui::AnyElement(std::move(card));
}

// The builders capture copies of the handles and the shared cells instead of the page. What they
// read is therefore the state at the opening, not at the render that made the anchor.
std::vector<::ui::AnyElement> HostsView::dialog_anchors() const {
    // Each dialog builds its content anew at every opening.
    std::vector<::ui::AnyElement> anchors;
    anchors.emplace_back(kit::app_dialog(host_dialog_)
                             .content([handle = host_dialog_, editing = editing_host_, preset = new_host_group_](
                                          ::ui::Window&, ::ui::App& app) {
                                 // Takes the preset out and leaves the cell empty, so it serves
                                 // one opening: creating a host inside a group and then editing
                                 // another host does not carry the first group over.
                                 std::optional<Uuid> group = std::exchange(*preset, std::nullopt);
                                 return std::optional(HostDialog::create(app, handle, editing, group));
                             })
                             .panel_style(kit::panel_width(kHostDialogWidth)));
    anchors.emplace_back(
        kit::app_dialog(group_dialog_)
            .content([handle = group_dialog_, editing = editing_group_](::ui::Window&, ::ui::App& app) {
                return std::optional(HostGroupDialog::create(app, handle, editing));
            })
            .panel_style(kit::panel_width(kHostGroupDialogWidth)));
    anchors.emplace_back(
        kit::app_dialog(install_dialog_)
            .content([handle = install_dialog_, target = install_target_](
                         ::ui::Window&, ::ui::App& app) -> std::optional<::ui::Entity<InstallSshKeyDialog>> {
                std::optional<VaultItem<SshHost>> host;
                {
                    // The borrow ends with this inner block, before the dialog is created, so the
                    // cell is free again for any code that runs from there and wants to write to
                    // it.
                    auto cell = target.borrow();
                    host = *cell;
                }
                // Without a target there is nothing to build, so no dialog content is returned.
                // install_key fills the cell before it shows the dialog.
                if (!host) return std::nullopt;
                return InstallSshKeyDialog::create(app, *host, handle);
            })
            .panel_style(kit::panel_width(kInstallSshKeyDialogWidth)));
    return anchors;
}

std::optional<::ui::Div> HostsView::breadcrumb(const HostsPageRows& page, ::ui::WeakEntity<HostsView> self,
                                               ::ui::App& app) {
    // Only while inside a group the vault still holds.
    if (!page.current_group) return std::nullopt;
    const theme::Theme& theme = theme::app_theme(app);
    // Uses the same colour lookup as the group's card, so the badge matches the card that was
    // opened.
    const GroupColors colours = group_colors(theme, page.current_group->content.color);
    ::ui::Div breadcrumb = ::ui::div()
                               .id("hosts-header")
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(::ui::rems(0.5f))
                               .padding_bottom(::ui::rems(0.75f));
    // Leads back to the root through update(), as show_all_hosts changes the page and asks for the
    // redraw.
    breadcrumb.child(kit::button_cursor_style(Button::keyed(::ui::ElementId("all-hosts")))
                         .child(::ui::AnyElement(::ui::text("All Hosts")))
                         .on_click([self](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
                             w.stop_propagation();
                             if (auto open = self.upgrade()) {
                                 open->update(a,
                                              [](HostsView& v, ::ui::Context<HostsView>& c) { v.show_all_hosts(c); });
                             }
                         }));
    breadcrumb.child(::ui::div().text_color(theme.text_muted.to_hsla()).child(::ui::text("/")));
    breadcrumb.child(
        ::ui::div()
            .id("group-badge")
            .flex()
            .flex_row()
            .items_center()
            .gap(::ui::rems(0.375f))
            .padding_x(::ui::rems(0.5f))
            .rounded(::ui::rems(0.375f))
            .bg(colours.background)
            .text_color(colours.icon)
            .child(::ui::AnyElement(Icon::named("group").size(::ui::rems(0.875f)).text_color(colours.icon)))
            .child(::ui::text(page.current_group->content.name)));
    return breadcrumb;
}

std::vector<::ui::AnyElement> HostsView::toolbar(::ui::WeakEntity<HostsView> self) {
    // Gives the labelled toolbar buttons one look and leaves the click handler to the caller. The
    // menu's trigger has no label and narrower padding, so it is built by hand below.
    auto toolbar_button = [](const char* id, const char* icon, const char* label) {
        return kit::ButtonExt::btn_variant(kit::button_cursor_style(Button::keyed(::ui::ElementId(id))),
                                           kit::ButtonVariant::Primary)
            .h(::ui::rems(2))
            .padding_x(::ui::rems(0.75f))
            .gap(::ui::rems(0.375f))
            .flex_shrink_0()
            .child(::ui::AnyElement(Icon::named(icon).size(::ui::rems(0.875f))))
            .child(::ui::AnyElement(::ui::text(label)));
    };
    std::vector<::ui::AnyElement> actions;
    // The create button and its menu are put into one element, so the toolbar lays them out as a
    // single action.
    actions.emplace_back(
        ::ui::div()
            .flex()
            .flex_row()
            .flex_shrink_0()
            .child(toolbar_button("create-host", "plus", "Create host")
                       .on_click([self](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
                           w.stop_propagation();
                           if (auto open = self.upgrade()) open->read(a).create_host(w, a);
                       }))
            .child(kit::dropdown_menu()
                       .id(::ui::ElementId("create-menu"))
                       .trigger([](::ui::App&, bool) {
                           return kit::ButtonExt::btn_variant(Button::keyed(::ui::ElementId("create-more")),
                                                              kit::ButtonVariant::Primary)
                               .h(::ui::rems(2))
                               .padding_x(::ui::rems(0.375f))
                               .child(::ui::AnyElement(Icon::named("chevron-down").size(::ui::rems(0.875f))));
                       })
                       .child(kit::AppDropdownItem()
                                  .child(Icon::named("group").size(::ui::rems(0.875f)))
                                  .child(std::string("Create group"))
                                  .on_click([self](::ui::Window& w, ::ui::App& a) {
                                      if (auto open = self.upgrade()) open->read(a).create_group(w, a);
                                  }))));
    // Needs no page handle: opening a local terminal depends on nothing the page holds.
    actions.emplace_back(toolbar_button("open-terminal", "terminal", "Terminal")
                             .on_click([](const ::ui::ClickEvent&, ::ui::Window& w, ::ui::App& a) {
                                 w.stop_propagation();
                                 components::terminal::open_terminal_tab(a);
                             }));
    return actions;
}

::ui::AnyElement HostsView::card_list(shared::ListKey key, std::shared_ptr<const HostsPageRows> page, float card_width,
                                      ::ui::Window& window, ::ui::Context<HostsView>& cx) {
    // The column count is copied out first because the next statement moves the key away. The key
    // holds the query, columns, location and sort order, which are the choices besides the vault's
    // content that decide which rows there are, and the list state is synced against it and the
    // row count.
    const int columns = key.columns;
    ::ui::ListState& list_state = list_.sync(std::move(key), page->rows.size());
    const ::ui::WeakEntity<HostsView> self = cx.weak_entity();
    // Host positions start where the groups end: with 2 groups the first host card has position 2,
    // so no group and host share a position.
    const std::uint64_t group_count = page->groups->size();
    // The row builder runs later, for the rows in view, and owns the page's rows through the
    // shared pointer. An index therefore always refers to the row set this list was made for, even
    // after a newer render has built another.
    auto list = kit::virtual_list_with_vertical_scrollbar_indexed(
        list_state, page->rows.size(),
        [self, page, columns, card_width, group_count](std::size_t index, ::ui::Window&,
                                                       ::ui::App& a) -> ::ui::AnyElement {
            auto open = self.upgrade();
            // The list can outlive the page for a moment; an empty element then stands in for the
            // row.
            if (!open) return ::ui::AnyElement(::ui::div());
            const HostsView& view = open->read(a);
            const HostsVirtualRow& row = page->rows[index];
            if (row.kind == HostsVirtualRow::Kind::Label) {
                return ::ui::AnyElement(::ui::div()
                                            .w_full()
                                            .padding_y(::ui::rems(0.375f))
                                            .child(kit::label_inner(a, std::string(row.label), false)));
            }
            std::vector<::ui::AnyElement> cards;
            // The range indexes the sorted group or host vector according to the row's kind; a row
            // never mixes the two.
            for (std::size_t i = row.start; i < row.end; ++i) {
                // Conflict buttons are keyed by position: groups first, then hosts.
                cards.push_back(row.kind == HostsVirtualRow::Kind::Groups
                                    ? view.group_card((*page->groups)[i], i, a)
                                    : view.host_card((*page->hosts)[i], group_count + i, *page, card_width, a));
            }
            // The column count is passed besides the cards because the last row of a section may
            // hold fewer cards than there are columns.
            return ::ui::AnyElement(::ui::div()
                                        .w_full()
                                        .padding_bottom(::ui::rems(0.5f))
                                        .child(shared::card_grid_row(columns, std::move(cards))));
        },
        {}, window, cx);
    // The id is what render() looks the list's bounds up by; under another id the drag preview
    // would get no list width.
    return ::ui::AnyElement(::ui::div()
                                .id(kHostsListId)
                                .flex()
                                .flex_col()
                                .flex_1()
                                .min_h(::ui::px(0))
                                .child(::ui::AnyElement(std::move(list.flex_1().min_h(::ui::px(0))))));
}

::ui::AnyElement HostsView::render(::ui::Window& window, ::ui::Context<HostsView>& cx) {
    // Derived from the viewport, not from the list's own width, just as the arrow keys do it. The
    // two have to stay the same, or moving up and down would land in the wrong column.
    const int columns = shared::grid_columns(window.viewport_size().width);
    // A drag that ended anywhere but on a group card gives its card back.
    if (!window.has_active_drag()) dragging_host_->reset();
    // These are the bounds of the previous layout. Before the first one there are none, and a
    // width of 0 goes into host_drag_width.
    const auto list_bounds = window.bounds_for_id(::ui::ElementId(kHostsListId));
    const float card_width = host_drag_width(list_bounds ? list_bounds->size.width : 0.0f, columns);
    const std::string search_text = search_input_.read(cx).core.content.str();
    // An empty selection falls back to newest first.
    const SortMode mode = sort_select_.read(cx).selected.value_or(SortMode::NewToOld);
    // Copied once, so that the rows, the empty texts and the list key of this render all refer to
    // the same group.
    const std::optional<Uuid> location = *current_group_;
    // Shared because the list's row builder keeps using the rows after this function has returned.
    auto page = std::make_shared<HostsPageRows>(hosts_page_rows(cx, search_text, location, mode, columns));
    const ::ui::WeakEntity<HostsView> self = cx.weak_entity();

    std::optional<shared::CollectionState> in_group;
    // Inside a group the general texts would be misleading, as the vault may well hold hosts
    // elsewhere. The override is chosen by whether a search is active; at the root it stays empty
    // and the two general states apply.
    if (location) {
        in_group = page->searching ? shared::CollectionState{"server", "No hosts in this group match",
                                                             "Try a different search to find a host in this group."}
                                   : shared::CollectionState{"server", "No hosts in this group yet",
                                                             "Add a host to this group and it will show up here."};
    }
    // The card list is built even when there are no rows. no_rows and has_query tell the
    // collection about that case and whether a search caused it, while content_scrolls_itself
    // declares that the virtual list brings its own scrollbar.
    auto collection = shared::render_vault_collection(
        {.search = ::ui::AnyElement(::ui::view(search_input_)),
         .sort = sort_select_,
         .actions = toolbar(self),
         .empty_state = {"server", "No hosts or groups yet",
                         "Hosts and groups you save to your vault will show up here."},
         .search_state = shared::CollectionState{"server", "No hosts match",
                                                 "Try a different search \u2014 names, hostnames, groups, and auth all "
                                                 "count."},
         .override_state = std::move(in_group),
         .no_rows = page->rows.empty(),
         .has_query = page->searching,
         .content = card_list(shared::ListKey{shared::search_query(search_text), columns, location, mode}, page,
                              card_width, window, cx),
         .content_scrolls_itself = true},
        window, cx);

    ::ui::Div root = ::ui::div().id("hosts-page").size_full().flex().flex_col().min_h(::ui::px(0));
    // The anchor is optional, like resolve_button, so a page built without conflict actions still
    // draws.
    if (conflicts_.anchor) root.child(conflicts_.anchor());
    // The anchors are part of each render, open or not. This costs little, since a dialog's
    // content is built only when it opens.
    for (::ui::AnyElement& anchor : dialog_anchors()) root.child(std::move(anchor));
    if (auto header = breadcrumb(*page, self, cx)) root.child(::ui::AnyElement(std::move(*header)));
    root.child(::ui::div().flex().flex_col().flex_1().min_h(::ui::px(0)).child(std::move(collection)));
    // delete_host and delete_group ask through this confirmation, so it has to be in the tree for
    // their question to appear.
    root.child(::ui::AnyElement(delete_confirm_));
    return ::ui::AnyElement(std::move(root));
}

}  // namespace quorvane::screens::app::hosts
