#pragma once
// The window's tabs: an ordered list of (icon, title, content view) with one active tab, and a number of leading
// fixed tabs (the "Vault" page) that no operation closes or moves across. The model is one entity, installed as
// `TabManagerGlobal` by the main shell; code outside the tab strip reaches it through `TabExt::tab_manager`.
//
// Every operation runs inside one update of the entity on the UI thread and notifies (so the strip and the content
// view render again) only when it changed something, except `activate`, which notifies even for the active tab.
// Ids that no tab has are silent no-ops.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_framework/context.hpp"
#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/element.hpp"

namespace ui {
class Window;
}

namespace quorvane::components::tabs {

// Handed out by the model's counter, never reused within one model; the fixed tab has 0.
using TabId = std::uint64_t;

// The id of the tab that holds some content: an opener makes it empty, shares it with the tab's content and fills it
// once the tab is open, so the content can act on its own tab (close it, change its icon). UI thread only.
using TabIdCell = std::shared_ptr<std::optional<TabId>>;

inline TabIdCell empty_tab_id_cell() { return std::make_shared<std::optional<TabId>>(); }

// Titles and icon names are shared so the strip's per-frame copy of every tab stays cheap.
using SharedString = std::shared_ptr<const std::string>;

SharedString shared_string(std::string_view text);

// A tab's icon: a name of the embedded icon set, or a host icon key drawn by the host icon element.
struct TabIcon {
    enum class Kind { Named, Host };

    Kind kind = Kind::Named;
    SharedString text;

    static TabIcon named(std::string_view name) { return TabIcon{Kind::Named, shared_string(name)}; }
    static TabIcon host(std::string_view key) { return TabIcon{Kind::Host, shared_string(key)}; }

    std::string_view name() const { return text ? std::string_view(*text) : std::string_view{}; }
    // Same variant and same text.
    friend bool operator==(const TabIcon& a, const TabIcon& b) { return a.kind == b.kind && a.name() == b.name(); }
};

struct Tab {
    TabIcon icon;
    SharedString title;
    // A terminal view, an SSH terminal view or the vault page; downcast to tell them apart.
    ui::AnyView view;
    TabId id = 0;
};

class TabManager {
public:
    // A model whose tabs are the fixed ones given, all of them fixed; the first is active and ids continue after
    // the largest given id.
    explicit TabManager(std::vector<Tab> fixed_tabs);

    // Appends a tab, makes it active and returns its new id. Never looks for a tab of the same title.
    TabId open(SharedString title, TabIcon icon, ui::AnyView view, ui::Context<TabManager>& cx);
    // Removes a non-fixed tab. Closing the active tab activates its right neighbour, or its left one when it was the
    // last; the active tab otherwise stays active.
    void close(TabId id, ui::Context<TabManager>& cx);
    // Removes every non-fixed tab; the active tab stays when it was fixed, else the last fixed tab becomes active.
    void close_all(ui::Context<TabManager>& cx);
    void activate(TabId id, ui::Context<TabManager>& cx);
    // Wrap around, fixed tabs included.
    void activate_next(ui::Context<TabManager>& cx);
    void activate_previous(ui::Context<TabManager>& cx);
    // Closes the active tab unless it is fixed.
    void close_active(ui::Context<TabManager>& cx);
    // Remove the non-fixed tabs left of, right of, or other than the given tab, then activate it (only when
    // something was removed).
    void close_to_left(TabId id, ui::Context<TabManager>& cx);
    void close_to_right(TabId id, ui::Context<TabManager>& cx);
    void close_others(TabId id, ui::Context<TabManager>& cx);
    // Moves the dragged tab to the target's index, the active tab staying active; never across the fixed boundary.
    void move_tab(TabId dragged, TabId target, ui::Context<TabManager>& cx);
    // Notifies only when the icon differs from the tab's current one.
    void set_icon(TabId id, TabIcon icon, ui::Context<TabManager>& cx);

    const std::vector<Tab>& tabs() const { return tabs_; }
    // May be out of range (no tab active) when the list is empty; readers check it.
    std::size_t active() const { return active_; }
    std::size_t fixed() const { return fixed_; }
    TabId next_id() const { return next_id_; }
    // The active tab, or nullptr when none is.
    const Tab* active_tab() const;
    // The index of the first tab with the id, or npos.
    std::size_t index_of(TabId id) const;
    // The first tab whose title equals `title` byte for byte, fixed tabs included, or nullptr.
    const Tab* find_by_title(std::string_view title) const;

    // The content view: a container that fills its parent, holding only the active tab's view. The other views
    // stay alive, held by their tabs, but are not drawn.
    ui::AnyElement render(ui::Window& window, ui::Context<TabManager>& cx);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    // Each removes what its predicate selects among the non-fixed tabs and returns whether anything went.
    bool remove_non_fixed_if(const std::function<bool(std::size_t index, const Tab&)>& remove);
    void close_and_activate(TabId id, const std::function<bool(std::size_t index, std::size_t j, const Tab&)>& remove,
                            ui::Context<TabManager>& cx);

    std::vector<Tab> tabs_;
    std::size_t active_ = 0;
    std::size_t fixed_ = 0;
    TabId next_id_ = 0;
};

// Global: the window's tab model, installed by the main shell (a later one replaces and drops the earlier).
struct TabManagerGlobal {
    ui::Entity<TabManager> entity;
};

// A cheap, copyable handle on the model; each call is one update of the entity.
class TabManagerHandle {
public:
    explicit TabManagerHandle(ui::Entity<TabManager> entity) : entity_(std::move(entity)) {}

    TabId open(SharedString title, TabIcon icon, ui::AnyView view, ui::App& app) const;
    // With `focus_existing`, the first tab (fixed tabs included) whose title equals `title` becomes active and its
    // id is returned without calling `build_view`; otherwise the built view opens in a new tab.
    TabId open_or_focus(SharedString title, TabIcon icon, const std::function<ui::AnyView(ui::App&)>& build_view,
                        bool focus_existing, ui::App& app) const;
    // The same as `open_or_focus`, the existing tab chosen by `matches` instead of by title. SSH openers match by
    // host, so two hosts of one name, or a host named like another tab, never share a tab.
    TabId open_or_focus_matching(SharedString title, TabIcon icon, const std::function<bool(const Tab&)>& matches,
                                 const std::function<ui::AnyView(ui::App&)>& build_view, bool focus_existing,
                                 ui::App& app) const;
    void set_icon(TabId id, TabIcon icon, ui::App& app) const;
    void close(TabId id, ui::App& app) const;
    void close_all(ui::App& app) const;
    void activate(TabId id, ui::App& app) const;
    void activate_next(ui::App& app) const;
    void activate_previous(ui::App& app) const;
    void close_active(ui::App& app) const;

    const ui::Entity<TabManager>& entity() const { return entity_; }

private:
    ui::Entity<TabManager> entity_;
};

struct TabExt {
    // The installed model; a programming error (the program stops) before a main shell installed one.
    static TabManagerHandle tab_manager(ui::App& app);
};

// Whether a main shell has installed a model (none before sign-in, after locking, in a window without tabs).
bool has_tab_manager(ui::App& app);

// Closes the tab the cell names; nothing while it is empty or when no model is installed any more.
void close_tab(const TabIdCell& tab_id, ui::App& app);

// Installs `entity` as the window's model, dropping any earlier one with its tabs.
void install_tab_manager(ui::Entity<TabManager> entity, ui::App& app);

}  // namespace quorvane::components::tabs
