#pragma once
// The settings screen: one view per main shell, shown in the shell's overlay. It owns everything the screen keeps
// between frames: the catalogue, where the user is (sidebar tree, selected page, picked search result, one-shot
// scroll requests), the search and keymap-filter inputs, the per-control states, the shared confirmation, the
// shortcut recorder. Every control reads its value anew at each render, so changes made elsewhere show at once.
//
// The main shell makes it once and keeps it, tells it how to hide the overlay, resets it each time the overlay is
// shown and then focuses it; the shell draws `overlay` (or its own frame around the view):
//
//     auto settings = app.make_entity<SettingsView>([](auto& cx) { return SettingsView::create(cx); });
//     settings.update(app, [&](SettingsView& view, auto&) { view.set_on_close(hide_overlay); });
//     settings.update(app, [](SettingsView& view, auto& cx) { view.reset(cx); });   // when showing it
//     window.focus(settings.read(app).focus_handle());
//     settings.update(app, [](SettingsView& view, auto& cx) { view.end_recording(cx); });  // whenever it hides it
//
// A recording also ends when its page is left. The view itself never reaches for the shell: Escape (outside a
// recording) runs the close handler the shell gave it.
// UI thread only.

#include <any>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "quorvane/components/ui/confirm.hpp"
#include "quorvane/screens/auth/views.hpp"
#include "quorvane/screens/settings/content.hpp"
#include "quorvane/screens/settings/defs.hpp"
#include "quorvane/screens/settings/navigation.hpp"
#include "quorvane/screens/settings/recording.hpp"
#include "quorvane/screens/settings/search.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/scroll_handle.hpp"
#include "ui_primitives/input/single_line_input.hpp"

namespace quorvane::screens::settings {

using ui_primitives::input::SingleLineInput;

// Content areas wider than this put a row's control beside its text; the keymap editor stacks its rows up to 760.
inline constexpr float kSideBySideAbove = 680;
inline constexpr float kKeymapCompactUpTo = 760;

inline constexpr std::string_view kSearchPlaceholder = "Search settings\u2026";
inline constexpr std::string_view kKeymapFilterPlaceholder = "Filter actions\u2026";
inline constexpr std::string_view kNoSettingsMatch = "No settings match that search yet.";
inline constexpr std::string_view kNoActionsMatch = "No actions match that filter.";

// The states controls keep across renders, by (setting id, type of the state). Entries live as long as the view.
class ControlStore {
public:
    template <class State>
    std::optional<State> get(std::string_view id) const {
        const auto found = entries_.find({std::string(id), std::type_index(typeid(State))});
        if (found == entries_.end()) return std::nullopt;
        if (const State* state = std::any_cast<State>(&found->second)) return *state;
        return std::nullopt;
    }
    template <class State>
    void put(std::string_view id, State state) {
        entries_[{std::string(id), std::type_index(typeid(State))}] = std::move(state);
    }

private:
    std::map<std::pair<std::string, std::type_index>, std::any> entries_;
};

class SettingsView {
public:
    using CloseHandler = std::function<void(ui::Window&, ui::App&)>;

    // The view inside its own entity, its catalogue built over the registered commands.
    static ui::Entity<SettingsView> make(ui::App& app);
    static SettingsView create(ui::Context<SettingsView>& cx) { return SettingsView(cx); }
    explicit SettingsView(ui::Context<SettingsView>& cx);

    // What Escape (outside a recording) and the close button call: the owner hides the overlay.
    void set_on_close(CloseHandler handler) { on_close_ = std::move(handler); }
    // What showing the overlay does first: first page, no picked result, collapsed tree, empty search and filter,
    // no recording, and a fresh look at whether autocomplete can run. Focus is the shell's to move, once the overlay
    // is shown.
    void reset(ui::Context<SettingsView>& cx);
    // Ends a recording (the close button, leaving the keymap page, hiding the overlay).
    void end_recording(ui::Context<SettingsView>& cx);
    // The close button: ends a recording, then asks the owner to hide the overlay.
    void close(ui::Window& window, ui::Context<SettingsView>& cx);

    ui::AnyElement render(ui::Window& window, ui::Context<SettingsView>& cx);
    ui::FocusHandle focus_handle() const { return focus_; }
    ui::FocusHandle focus_handle(ui::App&) const { return focus_; }

    // ---- What the renderers share.
    const std::vector<SettingsPage>& pages() const { return pages_; }
    const SettingsNavigation& navigation() const { return nav_; }
    ControlStore& control_store() { return controls_; }
    const ShortcutRecorder& recorder() const { return recorder_; }
    ui::WeakEntity<SettingsView> weak() const { return self_; }
    const components::ui::Confirm& confirm() const { return confirm_; }
    const auth::PasswordResetDialogHost& reset_dialog() const { return reset_dialog_; }

    // The sidebar's clicks.
    void click_nav_row(std::size_t row, ui::Context<SettingsView>& cx);
    void click_search_result(const SettingsSearchTarget& target, ui::Context<SettingsView>& cx);
    // A command row's click: record it, or stop when it is the one recorded.
    void toggle_recording(std::string_view command_id, ui::Window& window, ui::Context<SettingsView>& cx);

private:
    ui::AnyElement sidebar(std::string_view query, ui::Window& window, ui::Context<SettingsView>& cx);
    ui::AnyElement content(std::string_view query, ui::Window& window, ui::Context<SettingsView>& cx);
    ui::AnyElement normal_page(std::size_t page, const SearchMatches* matches, ui::Window& window,
                               ui::Context<SettingsView>& cx);
    ui::AnyElement render_custom(const SettingsPageItem::Custom& custom, bool is_last, ui::Window& window,
                                 ui::Context<SettingsView>& cx);
    ui::AnyElement keymap_editor(ui::Window& window, ui::Context<SettingsView>& cx);
    ui::AnyElement keymap_row(const KeymapVirtualRow& row, bool compact, ui::Window& window,
                              ui::Context<SettingsView>& cx);
    ui::AnyElement version_item(bool is_last, ui::Window& window, ui::App& app);
    ui::AnyElement autocomplete_item(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx);
    ui::AnyElement account_card(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx);
    ui::AnyElement password_reset_item(bool is_last, ui::Window& window, ui::Context<SettingsView>& cx);

    ui::WeakEntity<SettingsView> self_;
    std::vector<CommandTexts> commands_;
    std::vector<SettingsPage> pages_;
    SettingsNavigation nav_;
    std::vector<ui::ScrollHandle> page_scroll_;
    ui::ScrollHandle keymap_scroll_;
    ui::Entity<SingleLineInput> search_input_;
    ui::Entity<SingleLineInput> keymap_filter_;
    ui::FocusHandle focus_;
    ControlStore controls_;
    components::ui::Confirm confirm_;
    // The password reset dialog the account section's "Reset password" button opens (a fresh form each time).
    auth::PasswordResetDialogHost reset_dialog_;
    ShortcutRecorder recorder_;
    CloseHandler on_close_;
    std::optional<ui::Subscription> updater_subscription_;
    // Why terminal autocomplete cannot run here (no Node.js, missing files), looked at each time the screen is shown.
    std::optional<std::string> autocomplete_unavailable_;
};

}  // namespace quorvane::screens::settings
