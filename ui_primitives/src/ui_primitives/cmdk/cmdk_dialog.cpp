/*
 * Runs the open palette: it turns the query into ranked rows, tracks the selected one and
 * activates it from the keyboard, a click or the field's submit. `create` builds the query field
 * and the first rows; from then on a changed query or page goes through `set_query`, which ranks
 * again, resets the list and selects afresh. Actions run in deferred callbacks, as does emptying
 * the field after a page switch. `leave_slot` is shared with the palette's owner and holds the
 * active page's leave callback until an action clears it.
 */
#include "ui_primitives/cmdk/cmdk_dialog.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/cmdk/highlighted_text.hpp"
#include "ui_primitives/cmdk/matching.hpp"
#include "ui_primitives/prepaint/prepaint.hpp"
#include "ui_primitives/vertical_scrollbar/wrappers.hpp"

namespace ui_primitives::cmdk {

namespace {

// The rows of `page` (its provider asked with the query as typed), or of `root` (whose folded labels `root_folds`
// keeps between keystrokes), ranked for the lower-cased query.
std::vector<VisibleCommand> rank(const std::optional<cmd::CmdkPage>& page, const std::vector<CommandNode>& root,
                                 LabelFolds& root_folds, const std::string& query, ui::App& app) {
    const std::string lowered = quorvane_core::to_lower_full(query);
    if (page) {
        std::vector<CommandNode> nodes;
        if (page->provider) {
            nodes = (*page->provider)(query, app);
        }
        // A provider returns new entries at each call, so no cache of folded labels goes with
        // them; the cache belongs to the root entries alone.
        return visible_commands(std::move(nodes), lowered, app);
    }
    return visible_commands(root, lowered, app, &root_folds);
}

// An unset hook yields an empty refinement, so callers can apply the result without a test;
// calling an empty `std::function` would throw.
ui::StyleRefinement hooked(const ui::StyleFunction& hook, ui::App& app) {
    return hook ? hook(ui::StyleRefinement{}, app) : ui::StyleRefinement{};
}

// Listeners hold the dialog weakly and come through here, so an event that arrives after the
// dialog is gone is dropped. A strong handle in the query field's callbacks would also form a
// cycle, since the dialog owns that field.
void update_weak(const ui::WeakEntity<CmdkDialog>& weak, ui::App& app,
                 const std::function<void(CmdkDialog&, ui::Context<CmdkDialog>&)>& f) {
    if (auto strong = weak.upgrade()) {
        strong->update(app, [&](CmdkDialog& d, ui::Context<CmdkDialog>& cx) { f(d, cx); });
    }
}

}  // namespace

ui::Entity<CmdkDialog> CmdkDialog::create(std::vector<CommandNode> root_nodes, dialog::DialogHandle<CmdkDialog> handle,
                                          LeaveSlot leave, PendingPageCell pending, OpenDialogCell open_dialog,
                                          CmdkDialogSettings settings_in, ui::App& app) {
    // A pending page serves one opening. The cell is reset explicitly as well, because a
    // moved-from optional still counts as holding a value and the next plain toggle would find a
    // page there.
    std::optional<cmd::CmdkPage> page = std::move(*pending.borrow_mut());
    *pending.borrow_mut() = std::nullopt;

    ui::Entity<CmdkDialog> entity = app.make_entity<CmdkDialog>([&](ui::Context<CmdkDialog>& cx) {
        const ui::WeakEntity<CmdkDialog> self = cx.weak_entity();
        CmdkDialog d;
        d.settings = std::move(settings_in);
        const InputBuilder builder = d.settings.input_builder;
        d.input = cx.app().make_entity<input::SingleLineInput>([&](ui::Context<input::SingleLineInput>& icx) {
            input::SingleLineInput field = builder ? builder(icx) : input::SingleLineInput(icx);
            return std::move(field)
                .on_change([self](const input::SharedText& text, ui::Window& window, ui::App& a) {
                    update_weak(self, a, [&](CmdkDialog& dlg, ui::Context<CmdkDialog>& dcx) {
                        dlg.set_query(text.str(), window, dcx);
                    });
                })
                .on_submit([self](const input::SharedText&, ui::Window& window, ui::App& a) {
                    // Plain Enter arrives here, since `on_key_down` lets it pass to the field; the
                    // selected entry's primary action or page is used.
                    update_weak(self, a, [&](CmdkDialog& dlg, ui::Context<CmdkDialog>& dcx) {
                        dlg.activate_selected(false, window, dcx);
                    });
                });
        });
        if (page && page->placeholder) {
            d.input->update(cx.app(), [&](input::SingleLineInput& field, ui::Context<input::SingleLineInput>& icx) {
                field.set_placeholder(input::SharedText(*page->placeholder), icx);
            });
        }
        d.root = std::move(root_nodes);
        // Ranking reads `d.root` and fills `d.root_folds`, so the entries must be moved in first,
        // and `page` must not be moved into `active_page` until after this.
        d.items = rank(page, d.root, d.root_folds, "", cx.app());
        // This first selection does not fire `on_select`; later ones made by typing, keys or
        // hovering do.
        d.select_first_selectable();
        // The slot outlives the dialog, so it is written even without a page: null then replaces
        // whatever an earlier opening left in it.
        d.leave_slot = std::move(leave);
        *d.leave_slot.borrow_mut() = page ? page->on_leave : nullptr;
        d.list_state = ui::ListState(d.items.size(), ui::ListAlignment::top, 1000);
        d.active_page = std::move(page);
        d.dialog = std::move(handle);
        return d;
    });
    *open_dialog.borrow_mut() = entity;
    return entity;
}

// Reports the query field's handle as the dialog's own, so focusing the dialog puts the keyboard
// in the field.
ui::FocusHandle CmdkDialog::focus_handle(ui::App&) const { return input->read().core.focus_handle; }

// Separators cannot be selected. A list that is empty or holds nothing else ends with no
// selection.
void CmdkDialog::select_first_selectable() {
    selected.reset();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].node.is_separator()) {
            selected = i;
            return;
        }
    }
}

// The order matters: the list's count and the selection both derive from `items`, so the rows are
// replaced first, and `on_select` comes last so that it belongs to the new selection. It fires at
// each call, even when the same entry stays first.
void CmdkDialog::set_query(std::string text, ui::Window& window, ui::Context<CmdkDialog>& cx) {
    query = std::move(text);
    items = rank(active_page, root, root_folds, query, cx.app());
    list_state.reset(items.size());
    select_first_selectable();
    cx.notify();
    fire_on_select(window, cx.app());
}

void CmdkDialog::selected_index_inc() {
    const std::size_t n = items.size();
    if (n == 0) {
        selected.reset();
        return;
    }
    if (!selected) {
        select_first_selectable();
        return;
    }
    // Tries the other rows in turn, wrapping at the end: with four rows, row 3 selected and row 0
    // a separator, step 1 gives 0, which is skipped, and step 2 gives 1. If no other row can be
    // selected, the selection stays.
    for (std::size_t step = 1; step < n; ++step) {
        const std::size_t i = (*selected + step) % n;
        if (!items[i].node.is_separator()) {
            selected = i;
            return;
        }
    }
}

void CmdkDialog::selected_index_dec() {
    const std::size_t n = items.size();
    if (n == 0) {
        selected.reset();
        return;
    }
    if (!selected) {
        // With nothing selected, stepping back begins at the last row. The decrement inside the
        // test visits n - 1 down to 0 without the unsigned index wrapping below zero.
        for (std::size_t i = n; i-- > 0;) {
            if (!items[i].node.is_separator()) {
                selected = i;
                return;
            }
        }
        return;
    }
    for (std::size_t step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned value from dropping below zero: with five
        // rows and row 1 selected, step 2 gives (1 + 5 - 2) % 5 = 4.
        const std::size_t i = (*selected + n - step % n) % n;
        if (!items[i].node.is_separator()) {
            selected = i;
            return;
        }
    }
}

void CmdkDialog::fire_on_select(ui::Window& window, ui::App& app) {
    // Row listeners write the index they were built with, and `items` may have become shorter
    // since, so the index is checked at each use.
    if (!selected || *selected >= items.size()) {
        return;
    }
    const CommandNode& node = items[*selected].node;
    // A local share of the callback keeps the function alive even if running it leads to `items`
    // being replaced.
    WindowCallback callback;
    if (const cmd::Command* command = node.command()) {
        callback = command->on_select;
    } else if (const CommandItem* item = node.custom()) {
        callback = item->on_select();
    }
    if (callback) {
        (*callback)(window, app);
    }
}

void CmdkDialog::activate_selected(bool secondary, ui::Window& window, ui::Context<CmdkDialog>& cx) {
    if (!selected || *selected >= items.size()) {
        return;
    }
    // A copy: opening a page replaces `items`.
    const CommandNode node = items[*selected].node;
    if (const cmd::Command* command = node.command()) {
        // A secondary activation never opens a page, and without a secondary action it does
        // nothing and leaves the palette open.
        if (secondary) {
            if (command->secondary_action) {
                deferred_action_hide(command->secondary_action, window, cx);
            }
        } else if (command->page) {
            set_active_page(*command->page, window, cx);
        } else {
            // A null action is passed on too; the palette then simply closes.
            deferred_action_hide(command->action, window, cx);
        }
    } else if (const CommandItem* item = node.custom()) {
        if (secondary) {
            if (WindowCallback action = item->secondary_action()) {
                deferred_action_hide(std::move(action), window, cx);
            }
        } else if (std::optional<cmd::CmdkPage> page = item->page()) {
            set_active_page(std::move(*page), window, cx);
        } else if (Provider provider = item->provider()) {
            // A custom entry that offers just a provider gets a page without placeholder, leave
            // callback or footer, so the field keeps its placeholder and the palette's own footer
            // stays.
            cmd::CmdkPage bare;
            bare.provider = std::move(provider);
            set_active_page(std::move(bare), window, cx);
        } else {
            deferred_action_hide(item->action(), window, cx);
        }
    }
}

// Runs the action after the current event and then hides the palette. The leave slot is cleared at
// once, because hiding runs whatever callback it holds, and running an action does not count as
// leaving the page.
void CmdkDialog::deferred_action_hide(WindowCallback action, ui::Window& window, ui::Context<CmdkDialog>& cx) {
    *leave_slot.borrow_mut() = nullptr;
    window.defer(cx.app(),
                 [weak = cx.weak_entity(), action = std::move(action), handle = dialog](ui::Window& w, ui::App& a) {
                     // If the dialog has gone before the deferred call comes, the action is
                     // dropped along with the hide.
                     if (!weak.upgrade()) {
                         return;
                     }
                     if (action) {
                         (*action)(w, a);
                     }
                     handle.hide(a);
                 });
}

void CmdkDialog::set_active_page(cmd::CmdkPage page, ui::Window& window, ui::Context<CmdkDialog>& cx) {
    if (active_page && active_page->on_leave) {
        // Held in a local while it runs, since the callback could cause `active_page` to be
        // replaced.
        const AppCallback leave = active_page->on_leave;
        (*leave)(cx.app());
    }
    // Both values are copied out here because `page` is moved from below, and they are needed
    // after that.
    std::optional<std::string> placeholder = page.placeholder;
    AppCallback on_leave = page.on_leave;
    active_page = std::move(page);
    query.clear();
    // The new page must already be in `active_page`, since this asks its provider for the rows of
    // the empty query. The leave slot is filled afterwards.
    set_query("", window, cx);
    *leave_slot.borrow_mut() = std::move(on_leave);
    if (!input) {
        return;
    }
    // Deferred because the switch can start inside the field's own submit callback, which is no
    // place to update the field. The weak handle lets the field disappear in the meantime.
    window.defer(cx.app(), [weak = input->downgrade(), placeholder = std::move(placeholder)](ui::Window&, ui::App& a) {
        auto field = weak.upgrade();
        if (!field) {
            return;
        }
        field->update(a, [&](input::SingleLineInput& f, ui::Context<input::SingleLineInput>& icx) {
            // The rows for the empty query are already in place, so the field is emptied without
            // going through `set_query` again.
            f.set_content_silent(input::SharedText(""), icx);
            if (placeholder) {
                f.set_placeholder(input::SharedText(*placeholder), icx);
            }
        });
    });
}

void CmdkDialog::on_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<CmdkDialog>& cx) {
    // Repeats of a held key are ignored here, so holding an arrow moves the selection by one row.
    if (event.is_held) {
        return;
    }
    const bool shift = event.modifiers.shift;
    if (event.key == "enter") {
        // Shift+Enter is handled and stopped here, so it does not also submit the field; plain
        // Enter goes on to the field's submit callback.
        if (shift) {
            activate_selected(true, window, cx);
            window.stop_propagation();
        }
        return;
    }
    // The shifted keys are tested first, because the next branch accepts Down and Tab whatever the
    // modifiers are.
    if (event.key == "up" || (event.key == "down" && shift) || (event.key == "tab" && shift)) {
        selected_index_dec();
    } else if (event.key == "down" || event.key == "tab") {
        selected_index_inc();
    } else {
        return;
    }
    if (selected) {
        list_state.scroll_to_reveal_item(*selected);
    }
    fire_on_select(window, cx.app());
    window.stop_propagation();
    cx.notify();
}

bool CmdkDialog::closing() const {
    // A dialog without state, or whose view is not built yet, counts as not closing.
    auto inner = dialog.cell().borrow();
    if (!inner->state) {
        return false;
    }
    const auto view = *inner->state->view.borrow();
    return view && view->read().dismissing;
}

// Takes the row and the settings as arguments instead of reading the dialog, because the list
// calls it during layout with a snapshot; only the listeners go back to the dialog, through
// `self`.
ui::AnyElement CmdkDialog::render_row(const CmdkDialogSettings& settings, std::size_t index, const VisibleCommand& row,
                                      bool is_selected, bool is_closing, ui::WeakEntity<CmdkDialog> self,
                                      ui::Window& window, ui::App& app) {
    if (row.node.is_separator()) {
        return ui::AnyElement(ui::div()
                                  .padding_y(ui::rems(0.375f))
                                  .child(ui::div()
                                             .refine_style(hooked(settings.separator_style, app))
                                             .child(ui::div().h(ui::px(1)).w_full().bg(kSeparatorColor))));
    }

    button::Button row_button = [&] {
        if (const cmd::Command* command = row.node.command()) {
            std::vector<ui::AnyElement> children;
            if (command->label) {
                children.push_back(render_highlighted_text(*command->label, row.highlights.label, std::nullopt,
                                                           settings.highlight_color, window));
            }
            if (command->trailing) {
                // Pushed to the row's right end.
                children.push_back(ui::AnyElement(
                    ui::div().margin_left(ui::Length{}).flex_shrink_0().child((*command->trailing)(window, app))));
            }
            // The key is the row's position, not the entry, so after a new ranking the element
            // state kept under it, such as the focus handle, passes to the entry now in that
            // place.
            return button::Button::keyed("cmd-item", index)
                .flex()
                .flex_row()
                .items_center()
                .gap(ui::rems(0.5f))
                .w_full()
                .children(std::move(children));
        }
        return button::Button::keyed("cmd-custom", index)
            .w_full()
            .child(row.node.custom()->render(is_selected, row.highlights, window, app));
    }();

    ui::StyleRefinement look = hooked(settings.row_style, app);
    // The selected style receives the row style as its input, so it builds on that look instead of
    // starting from nothing.
    if (is_selected && settings.selected_row_style) {
        look = settings.selected_row_style(std::move(look), app);
    }
    return ui::AnyElement(std::move(row_button)
                              .refine_style(look)
                              .hover_style_fn(settings.selected_row_style)
                              .on_click([self, index, is_closing](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                                  w.stop_propagation();
                                  // Rows drawn during the fade-out still take the click but no
                                  // longer act on it.
                                  if (is_closing) {
                                      return;
                                  }
                                  update_weak(self, a, [&](CmdkDialog& d, ui::Context<CmdkDialog>& cx) {
                                      // Activation works on `selected`, so the clicked row is
                                      // selected first; an index beyond the current rows is then
                                      // ignored there.
                                      d.selected = index;
                                      d.activate_selected(false, w, cx);
                                  });
                              })
                              .on_hover([self, index, is_closing](bool hovered, ui::Window& w, ui::App& a) {
                                  if (!hovered || is_closing) {
                                      return;
                                  }
                                  update_weak(self, a, [&](CmdkDialog& d, ui::Context<CmdkDialog>& cx) {
                                      // Mouse and keyboard share one selection, so hovering moves
                                      // it, and it stays on the row when the pointer leaves.
                                      d.selected = index;
                                      d.fire_on_select(w, cx.app());
                                      cx.notify();
                                  });
                              }));
}

ui::AnyElement CmdkDialog::render(ui::Window& window, ui::Context<CmdkDialog>& cx) {
    ui::App& app = cx.app();
    const ui::WeakEntity<CmdkDialog> self = cx.weak_entity();
    const bool is_closing = closing();

    // The rows are built from this snapshot: the list asks for them during its layout, after this render.
    // The list takes the height its rows need, up to its limit. Rows are measured as the list lays them out (the
    // overdraw reaches well past the limit), so a list whose measured height differs from the one it was given
    // asks for one more frame.
    const float list_height = std::min(kMaxListHeight, list_state.total_height());
    // Constant and shared, so the row callback stays cheap to copy and a query change cannot alter
    // the rows it draws.
    auto snapshot = std::make_shared<const std::vector<VisibleCommand>>(items);
    ui::List rows =
        ui::list(list_state,
                 [settings = settings, snapshot, sel = selected, is_closing, self](std::size_t index, ui::Window& w,
                                                                                   ui::App& a) {
                     // The list's count can be reset for newer rows while this callback still
                     // holds the older snapshot; an index beyond it gives an empty box.
                     if (index >= snapshot->size()) {
                         return ui::AnyElement(ui::div());
                     }
                     // An empty `sel` is unequal to each index, so no row is marked when nothing
                     // is selected.
                     return render_row(settings, index, (*snapshot)[index], sel == index, is_closing, self, w, a);
                 })
            .w_full()
            .h(ui::px(list_height));

    const vertical_scrollbar::VerticalScrollbarStyle bar_style =
        settings.scrollbar_style ? settings.scrollbar_style(app) : vertical_scrollbar::VerticalScrollbarStyle{};
    ui::Div list_box =
        vertical_scrollbar::list_with_vertical_scrollbar(std::move(rows), list_state, "cmdk-scrollbar", bar_style);
    list_box = prepaint::PrepaintExt::on_prepaint(
        std::move(list_box), [state = list_state, list_height](ui::Bounds, ui::Window& w, ui::App&) {
            // Compares the height measured by now with the one this render used, both under the
            // same limit; once they agree, no further frame is requested.
            if (std::min(kMaxListHeight, state.total_height()) != list_height) {
                w.on_next_frame([](ui::Window& next, ui::App&) { next.refresh(); });
            }
        });
    if (items.empty()) {
        list_box.child(ui::AnyElement(
            ui::div().refine_style(hooked(settings.empty_style, app)).child(ui::AnyElement(ui::text("No results")))));
    }

    // Keys are captured before the focused field receives them, so the arrows and Tab can move the
    // selection instead of the caret or the focus.
    ui::Div root_box = ui::div()
                           .track_focus(focus_handle(app))
                           .key_context("Cmdk")
                           .w_full()
                           .flex()
                           .flex_col()
                           .capture_key_down([self](const ui::KeyDownEvent& event, ui::Window& w, ui::App& a) {
                               update_weak(self, a, [&](CmdkDialog& d, ui::Context<CmdkDialog>& dcx) {
                                   d.on_key_down(event, w, dcx);
                               });
                           })
                           // A box of its own, a column: a field of automatic width stretches across the panel
                           // as a block would, where a row would shrink it to its minimum.
                           .child(ui::div().w_full().flex().flex_col().child(ui::view(*input)))
                           .child(std::move(list_box));

    // A page without a footer of its own falls back to the palette's, and with neither nothing is
    // added below the list.
    ElementBuilder footer = active_page && active_page->footer ? active_page->footer : settings.footer;
    if (footer) {
        root_box.child((*footer)(window, app));
    }
    return ui::AnyElement(std::move(root_box));
}

}  // namespace ui_primitives::cmdk
