#pragma once
// The command palette's owner. The application builds one with `cmdk()` and the builder operations, creates it as
// an entity, places it in its main window's tree (its render registers the palette's dialog with the dialog host)
// and stores the entity in `CmdkGlobal`. `CmdkBinding::bind_cmdk` then installs the handler of "app::ToggleCmdk";
// `CmdkBinding::open_cmdk_page` opens the palette directly on a page.
//
//     auto palette = app.make_entity<Cmdk>(cmdk().child(std::make_shared<MyEntry>()).highlight_color(accent));
//     app.set_global(CmdkGlobal{palette});
//     CmdkBinding::bind_cmdk(app);
//
// UI thread only. The action handler and `open_cmdk_page` change nothing at once: they defer the change to after
// the current dispatch, in the window that was active.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui_framework/input/action.hpp"
#include "ui_primitives/cmdk/cmdk_dialog.hpp"
#include "ui_primitives/cmdk/toggle_action.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"

namespace ui_primitives::cmdk {

// The palette panel's width and its distance from the top of the dialog host's panel container.
inline constexpr float kPanelWidth = 400;
inline constexpr float kPanelTopMargin = 64;

class Cmdk {
public:
    // ---- Builder (each consumes the builder and returns it).
    template <typename T>
    requires std::derived_from<T, CommandItem> Cmdk && child(std::shared_ptr<T> item) {
        root.emplace_back(std::move(item));
        return std::move(*this);
    }
    // `f(window, app)` may return any element.
    template <typename F>
    Cmdk&& footer(F f) {
        settings.footer = std::make_shared<const std::function<ui::AnyElement(ui::Window&, ui::App&)>>(
            [f = std::move(f)](ui::Window& w, ui::App& a) { return ui::AnyElement(f(w, a)); });
        return std::move(*this);
    }
    Cmdk&& panel_style(ui::StyleFunction f);
    Cmdk&& panel_container_style(ui::StyleFunction f);
    Cmdk&& backdrop_style(ui::StyleFunction f);
    Cmdk&& input_builder(InputBuilder f);
    Cmdk&& row_style(ui::StyleFunction f);
    Cmdk&& selected_row_style(ui::StyleFunction f);
    Cmdk&& separator_style(ui::StyleFunction f);
    Cmdk&& empty_style(ui::StyleFunction f);
    Cmdk&& scrollbar_style(ScrollbarStyleFn f);
    Cmdk&& highlight_color(ui::Hsla color);

    // Opens the palette, or hides it when it is open (its fade-out included). Nothing before the first render.
    void toggle(ui::Window& window, ui::App& app);
    // Switches the open palette to `page`, or opens the palette on it.
    void open_page(cmd::CmdkPage page, ui::Window& window, ui::App& app);
    // The palette's dialog anchor.
    ui::AnyElement render(ui::Window& window, ui::Context<Cmdk>& cx);

    std::vector<CommandNode> root;
    dialog::DialogHandle<CmdkDialog> dialog;
    LeaveSlot leave_slot;
    PendingPageCell pending_page;
    OpenDialogCell open_dialog;
    ui::StyleFunction panel_hook;
    ui::StyleFunction panel_container_hook;
    ui::StyleFunction backdrop_hook;
    CmdkDialogSettings settings;
};

// No entries, a closed dialog handle, empty cells, no hooks, no footer, no highlight colour.
inline Cmdk cmdk() { return Cmdk{}; }

// The application's palette.
struct CmdkGlobal {
    ui::Entity<Cmdk> cmdk;
};

// The handler of `ToggleCmdk`: toggles the palette of `CmdkGlobal` in the active window, after the dispatch.
void toggle_cmdk(const ToggleCmdk& action, ui::App& app);

struct CmdkBinding {
    // Installs `toggle_cmdk` as the application-wide handler of `ToggleCmdk`.
    static void bind_cmdk(ui::App& app);
    // Opens the palette on `page` in the active window, after the current dispatch; the page is dropped without
    // an active window or a palette.
    static void open_cmdk_page(ui::App& app, cmd::CmdkPage page);
};

}  // namespace ui_primitives::cmdk
