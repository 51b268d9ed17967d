/*
 * Keeps the command palette between openings: it holds the entries, hooks and settings, shows and
 * hides the dialog, and shares cells with each `CmdkDialog` it creates. `render` places the anchor
 * whose content builder makes that dialog; a page requested while the palette is shut waits in
 * `pending_page` until the builder takes it. Requests from the toggle action or from application
 * code look up the active window and the palette first, then defer the change.
 */
#include "ui_primitives/cmdk/cmdk.hpp"

#include <functional>

#include "ui_framework/input/app_input.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"

namespace ui_primitives::cmdk {

// A second call replaces the earlier hook; nothing is composed, unlike the style functions of
// `Button`.
Cmdk&& Cmdk::panel_style(ui::StyleFunction f) {
    panel_hook = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::panel_container_style(ui::StyleFunction f) {
    panel_container_hook = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::backdrop_style(ui::StyleFunction f) {
    backdrop_hook = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::input_builder(InputBuilder f) {
    settings.input_builder = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::row_style(ui::StyleFunction f) {
    settings.row_style = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::selected_row_style(ui::StyleFunction f) {
    settings.selected_row_style = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::separator_style(ui::StyleFunction f) {
    settings.separator_style = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::empty_style(ui::StyleFunction f) {
    settings.empty_style = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::scrollbar_style(ScrollbarStyleFn f) {
    settings.scrollbar_style = std::move(f);
    return std::move(*this);
}
Cmdk&& Cmdk::highlight_color(ui::Hsla color) {
    settings.highlight_color = color;
    return std::move(*this);
}

void Cmdk::toggle(ui::Window& window, ui::App& app) {
    if (dialog.is_open()) {
        // The dismiss callback runs the active page's `on_leave`.
        dialog.hide(app);
        return;
    }
    dialog.show_internal(window, app, true);
}

void Cmdk::open_page(cmd::CmdkPage page, ui::Window& window, ui::App& app) {
    // A palette that is only fading out is opened again with the page: given to it, the page would fade out too.
    if (dialog.is_open() && !dialog.is_closing()) {
        // Copied out so that the borrow ends with this statement, before the update runs page
        // callbacks that could reach the cell again.
        const std::optional<ui::Entity<CmdkDialog>> open = *open_dialog.borrow();
        if (open) {
            open->update(app, [&](CmdkDialog& d, ui::Context<CmdkDialog>& cx) {
                d.set_active_page(std::move(page), window, cx);
            });
        }
        return;
    }
    *pending_page.borrow_mut() = std::move(page);
    // The pending page has to be in its cell before this call, because creating the dialog takes
    // it from there.
    dialog.show_internal(window, app, true);
}

ui::AnyElement Cmdk::render(ui::Window&, ui::Context<Cmdk>&) {
    // The slot is read at dismissal, not at this render, so the callback that runs is that of the
    // page active by then. A null slot means there is nothing to run, as after an action.
    dialog.set_on_dismiss([slot = leave_slot](ui::App& app) {
        const AppCallback leave = *slot.borrow();
        if (leave) {
            (*leave)(app);
        }
    });

    // The entries and settings are copied as of this render, while the cells are shared, so the
    // owner sees the dialog that `create` stores in `open_dialog`.
    dialog::ContentBuilder<CmdkDialog> content = [root = root, handle = dialog, leave = leave_slot,
                                                  pending = pending_page, open = open_dialog,
                                                  settings = settings](ui::Window&, ui::App& app) {
        return std::optional(CmdkDialog::create(root, handle, leave, pending, open, settings, app));
    };
    dialog::DialogAnchor<CmdkDialog> anchor =
        dialog::DialogAnchor<CmdkDialog>()
            .handle(dialog)
            .content(std::move(content))
            .panel_container_style([](ui::StyleRefinement s, ui::App&) {
                // The palette hangs from the top, not the middle.
                return ui::style_refinement(std::move(s)).items_start();
            })
            .panel_style([](ui::StyleRefinement s, ui::App&) {
                return ui::style_refinement(std::move(s)).w(ui::px(kPanelWidth)).margin_top(ui::px(kPanelTopMargin));
            });
    // A hook is passed on only when one is set; otherwise just the placement given above applies.
    if (panel_container_hook) {
        anchor = std::move(anchor).panel_container_style(panel_container_hook);
    }
    if (panel_hook) {
        anchor = std::move(anchor).panel_style(panel_hook);
    }
    if (backdrop_hook) {
        anchor = std::move(anchor).backdrop_style(backdrop_hook);
    }
    return ui::AnyElement(std::move(anchor));
}

namespace {

// The active window's handle and the palette, or none.
std::optional<std::pair<ui::WindowHandle, ui::Entity<Cmdk>>> palette_target(ui::App& app) {
    ui::Windows* windows = app.try_global<ui::Windows>();
    if (!windows) {
        return std::nullopt;
    }
    const std::shared_ptr<ui::Window> window = windows->active();
    const CmdkGlobal* global = app.try_global<CmdkGlobal>();
    // A missing window or palette is an ordinary case, and the callers then do nothing.
    if (!window || !global) {
        return std::nullopt;
    }
    return std::pair{window->handle(), global->cmdk};
}

}  // namespace

void toggle_cmdk(const ToggleCmdk&, ui::App& app) {
    // The target is fixed before the deferral, so a change of active window in between does not
    // redirect the toggle.
    auto target = palette_target(app);
    if (!target) {
        return;
    }
    app.defer([target = std::move(*target)](ui::App& a) {
        target.first.update(a, [&](ui::Window& window, ui::App& x) {
            target.second.update(x, [&](Cmdk& palette, ui::Context<Cmdk>& cx) { palette.toggle(window, cx); });
        });
    });
}

void CmdkBinding::bind_cmdk(ui::App& app) {
    ui::on_app_action<ToggleCmdk>(app, [](const ToggleCmdk& action, ui::App& a) { toggle_cmdk(action, a); });
}

void CmdkBinding::open_cmdk_page(ui::App& app, cmd::CmdkPage page) {
    auto target = palette_target(app);
    if (!target) {
        return;
    }
    // `mutable` allows the page to be moved out of the capture, so this callback can deliver it
    // only once.
    app.defer([target = std::move(*target), page = std::move(page)](ui::App& a) mutable {
        target.first.update(a, [&](ui::Window& window, ui::App& x) {
            target.second.update(
                x, [&](Cmdk& palette, ui::Context<Cmdk>& cx) { palette.open_page(std::move(page), window, cx); });
        });
    });
}

}  // namespace ui_primitives::cmdk
