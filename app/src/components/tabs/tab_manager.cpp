/*
 * Keeps the tab list and the active index in step, and lets code outside the model reach it. The
 * model works on indexes, the first `fixed_` entries being the fixed tabs, while callers pass ids
 * that `index_of` resolves. An operation that adds, removes or moves tabs corrects `active_`
 * before it notifies, and `render` then draws that tab's view. The handle wraps the model's
 * methods in updates of the entity, which `TabExt` finds in the global set by
 * `install_tab_manager`.
 */
#include "quorvane/components/tabs/tab_manager.hpp"

#include <algorithm>
#include <utility>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"

namespace quorvane::components::tabs {

SharedString shared_string(std::string_view text) { return std::make_shared<const std::string>(text); }

// `tabs_` is declared before `fixed_`, so it is already filled when its size is read; the member
// order must stay. The loop puts `next_id_` past the largest given id: ids 0 and 4 give 5.
TabManager::TabManager(std::vector<Tab> fixed_tabs) : tabs_(std::move(fixed_tabs)), fixed_(tabs_.size()) {
    for (const Tab& tab : tabs_) next_id_ = std::max(next_id_, tab.id + 1);
}

TabId TabManager::open(SharedString title, TabIcon icon, ui::AnyView view, ui::Context<TabManager>& cx) {
    const TabId id = next_id_++;
    active_ = tabs_.size();
    tabs_.push_back(Tab{std::move(icon), std::move(title), std::move(view), id});
    cx.notify();
    return id;
}

void TabManager::close(TabId id, ui::Context<TabManager>& cx) {
    const std::size_t i = index_of(id);
    if (i == npos || i < fixed_) return;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
    const std::size_t n = tabs_.size();
    // With tabs 0 to 4 and 4 active, closing 4 leaves n = 4 and the index drops to 3. With 3
    // active, closing 1 gives 2, the same tab as before. Closing an active 2 changes no index, as
    // the right neighbour has moved into its place.
    if (active_ >= n) {
        active_ = n == 0 ? 0 : n - 1;
    } else if (active_ > i) {
        --active_;
    }
    cx.notify();
}

// Splits the list in one pass, keeping the order. The predicate gets original indexes and must
// look only at the tab it is handed, since earlier ones have been moved out of `tabs_`. Correcting
// `active_` is left to the callers.
bool TabManager::remove_non_fixed_if(const std::function<bool(std::size_t, const Tab&)>& remove) {
    std::vector<Tab> kept;
    std::vector<Tab> removed;
    kept.reserve(tabs_.size());
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (i >= fixed_ && remove(i, tabs_[i])) {
            removed.push_back(std::move(tabs_[i]));
        } else {
            kept.push_back(std::move(tabs_[i]));
        }
    }
    // `removed` is destroyed on return, so closed tabs are released only once `tabs_` holds the
    // kept list.
    tabs_ = std::move(kept);
    return !removed.empty();
}

void TabManager::close_all(ui::Context<TabManager>& cx) {
    const std::size_t old_active = active_;
    const bool active_kept = old_active < tabs_.size() && old_active < fixed_;
    if (!remove_non_fixed_if([](std::size_t, const Tab&) { return true; })) return;
    if (!active_kept) {
        const std::size_t n = tabs_.size();
        // With 1 fixed tab and index 3 active, this gives min(0, 3) = 0. Without fixed tabs n is
        // 0, and the check keeps n - 1 from wrapping.
        active_ = std::min(n == 0 ? std::size_t{0} : n - 1, old_active);
    }
    cx.notify();
}

void TabManager::activate(TabId id, ui::Context<TabManager>& cx) {
    const std::size_t i = index_of(id);
    if (i == npos) return;
    active_ = i;
    cx.notify();
}

void TabManager::activate_next(ui::Context<TabManager>& cx) {
    if (tabs_.empty()) return;
    active_ = (active_ + 1) % tabs_.size();
    cx.notify();
}

void TabManager::activate_previous(ui::Context<TabManager>& cx) {
    if (tabs_.empty()) return;
    // Adding the size first keeps the unsigned subtraction from wrapping: index 0 of 3 tabs gives
    // (0 + 3 - 1) % 3 = 2.
    active_ = (active_ + tabs_.size() - 1) % tabs_.size();
    cx.notify();
}

void TabManager::close_active(ui::Context<TabManager>& cx) {
    if (active_ < fixed_ || active_ >= tabs_.size()) return;
    close(tabs_[active_].id, cx);
}

// `j` is the given tab's index before the removal, compared with equally old indexes. The tab is
// looked up again afterwards because tabs to its left may be gone: closing to the left of index 3
// with 1 fixed tab removes 1 and 2, and the tab is then at 1. The predicate must not select the
// tab itself, or `active_` would become npos.
void TabManager::close_and_activate(TabId id, const std::function<bool(std::size_t, std::size_t, const Tab&)>& remove,
                                    ui::Context<TabManager>& cx) {
    const std::size_t j = index_of(id);
    if (j == npos) return;
    if (!remove_non_fixed_if([&](std::size_t i, const Tab& tab) { return remove(i, j, tab); })) return;
    active_ = index_of(id);
    cx.notify();
}

void TabManager::close_to_left(TabId id, ui::Context<TabManager>& cx) {
    close_and_activate(
        id, [](std::size_t i, std::size_t j, const Tab&) { return i < j; }, cx);
}

void TabManager::close_to_right(TabId id, ui::Context<TabManager>& cx) {
    close_and_activate(
        id, [](std::size_t i, std::size_t j, const Tab&) { return i > j; }, cx);
}

void TabManager::close_others(TabId id, ui::Context<TabManager>& cx) {
    close_and_activate(
        id, [id](std::size_t, std::size_t, const Tab& tab) { return tab.id != id; }, cx);
}

void TabManager::move_tab(TabId dragged, TabId target, ui::Context<TabManager>& cx) {
    const std::size_t from = index_of(dragged);
    const std::size_t to = index_of(target);
    if (from == npos || to == npos || from == to) return;
    // Both tabs must lie on the same side of the boundary, or `fixed_` would count the wrong ones
    // after the move.
    if ((from < fixed_) != (to < fixed_)) return;
    Tab moving = std::move(tabs_[from]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` is the target's index from before the erase: in A B C D, dragging B onto D leaves A C D
    // and inserts at 3, the end, giving A C D B. Dragging D onto B gives A D B C.
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    // For B moved from 1 to 3, an active C at 2 slides to 1; for D moved from 3 to 1, an active B
    // at 1 slides to 2.
    if (active_ == from) {
        active_ = to;
    } else if (from < active_ && active_ <= to) {
        --active_;
    } else if (to <= active_ && active_ < from) {
        ++active_;
    }
    cx.notify();
}

void TabManager::set_icon(TabId id, TabIcon icon, ui::Context<TabManager>& cx) {
    const std::size_t i = index_of(id);
    if (i == npos || tabs_[i].icon == icon) return;
    tabs_[i].icon = std::move(icon);
    cx.notify();
}

const Tab* TabManager::active_tab() const { return active_ < tabs_.size() ? &tabs_[active_] : nullptr; }

std::size_t TabManager::index_of(TabId id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == id) return i;
    }
    return npos;
}

const Tab* TabManager::find_by_title(std::string_view title) const {
    for (const Tab& tab : tabs_) {
        if (tab.title && *tab.title == title) return &tab;
    }
    return nullptr;
}

ui::AnyElement TabManager::render(ui::Window&, ui::Context<TabManager>&) {
    auto container = ui::div().flex().flex_col().flex_grow().flex_shrink().flex_basis(ui::px(0)).min_h(ui::px(0));
    if (const Tab* tab = active_tab(); tab && tab->view.is_valid()) {
        return ui::AnyElement(std::move(container).child(ui::view(tab->view)));
    }
    return ui::AnyElement(std::move(container));
}

// ---- Handle.

TabId TabManagerHandle::open(SharedString title, TabIcon icon, ui::AnyView view, ui::App& app) const {
    return entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) {
        return model.open(std::move(title), std::move(icon), std::move(view), cx);
    });
}

TabId TabManagerHandle::open_or_focus(SharedString title, TabIcon icon,
                                      const std::function<ui::AnyView(ui::App&)>& build_view, bool focus_existing,
                                      ui::App& app) const {
    // Copied first because `title` is moved in the call that also takes the matcher. A null title
    // searches for an empty one, yet a tab with a null title never matches.
    const std::string wanted = title ? *title : std::string();
    return open_or_focus_matching(
        std::move(title), std::move(icon), [&](const Tab& tab) { return tab.title && *tab.title == wanted; },
        build_view, focus_existing, app);
}

TabId TabManagerHandle::open_or_focus_matching(SharedString title, TabIcon icon,
                                               const std::function<bool(const Tab&)>& matches,
                                               const std::function<ui::AnyView(ui::App&)>& build_view,
                                               bool focus_existing, ui::App& app) const {
    if (focus_existing) {
        std::optional<TabId> found = entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) {
            for (const Tab& tab : model.tabs()) {
                if (matches(tab)) {
                    const TabId id = tab.id;
                    model.activate(id, cx);
                    return std::optional<TabId>(id);
                }
            }
            return std::optional<TabId>();
        });
        if (found) return *found;
    }
    // Built outside the model's update: a view's constructor may read the tabs (or open another entity that does).
    ui::AnyView view = build_view(app);
    return open(std::move(title), std::move(icon), std::move(view), app);
}

void TabManagerHandle::set_icon(TabId id, TabIcon icon, ui::App& app) const {
    entity_.update(app,
                   [&](TabManager& model, ui::Context<TabManager>& cx) { model.set_icon(id, std::move(icon), cx); });
}

void TabManagerHandle::close(TabId id, ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.close(id, cx); });
}

void TabManagerHandle::close_all(ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.close_all(cx); });
}

void TabManagerHandle::activate(TabId id, ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.activate(id, cx); });
}

void TabManagerHandle::activate_next(ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.activate_next(cx); });
}

void TabManagerHandle::activate_previous(ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.activate_previous(cx); });
}

void TabManagerHandle::close_active(ui::App& app) const {
    entity_.update(app, [&](TabManager& model, ui::Context<TabManager>& cx) { model.close_active(cx); });
}

TabManagerHandle TabExt::tab_manager(ui::App& app) {
    const TabManagerGlobal* global = app.try_global<TabManagerGlobal>();
    if (!global || !global->entity.is_valid()) {
        ui::detail::fatal("TabExt::tab_manager: no TabManagerGlobal is installed (the main shell installs it)");
    }
    return TabManagerHandle(global->entity);
}

bool has_tab_manager(ui::App& app) {
    const TabManagerGlobal* global = app.try_global<TabManagerGlobal>();
    return global && global->entity.is_valid();
}

void close_tab(const TabIdCell& tab_id, ui::App& app) {
    // `has_tab_manager` is asked first because `TabExt::tab_manager` stops the program without a
    // model. An id whose tab is already gone is ignored by `close`.
    if (tab_id && *tab_id && has_tab_manager(app)) TabExt::tab_manager(app).close(**tab_id, app);
}

void install_tab_manager(ui::Entity<TabManager> entity, ui::App& app) {
    app.set_global(TabManagerGlobal{std::move(entity)});
}

}  // namespace quorvane::components::tabs
