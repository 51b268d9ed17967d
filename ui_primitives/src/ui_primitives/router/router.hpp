#pragma once
// The typed router: which top-level view a window region shows. A router over a route type R keeps the current
// route with back and forward history, creates the view of the current route on demand from the view factories its
// owner registered, and cross-fades from the previous view to the new one when a navigation asks for a transition.
// One router per route type is installed as an application global, so any code holding the application can
// navigate it (`RouterExt::router<R>(app)`). UI thread only.
//
// Owners build a router in this order:
//
//     auto router = app.make_entity<Router<AppRoute>>(Router<AppRoute>(AppRoute::AuthShell));
//     install_global_router(router, app);
//     router.update(app, [](auto& r) { r.set_default_transition(std::chrono::milliseconds(200)); });
//     router.update(app, [](auto& r) { r.template register_view<AuthShell>(AppRoute::AuthShell, make_auth_shell); });
//     ... and render `ui::view(router)` as a child.
//
// A route type names itself in the router's fatal messages through `RouteTraits<R>::full_name`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/window.hpp"

namespace ui_primitives::router {

// Specialise for every route type: `static constexpr std::string_view full_name = "quorvane::screens::AppRoute";`.
template <typename R>
struct RouteTraits;

template <typename R>
concept RouteType = std::copyable<R> && std::equality_comparable<R> && requires {
    { RouteTraits<R>::full_name } -> std::convertible_to<std::string_view>;
};

enum class NavigationKind : std::uint8_t { Push, Replace, Back, Forward };

// What transition a navigation asks for: the router's default, none, or a duration of its own.
struct RouteTransition {
    enum class Kind : std::uint8_t { Default, None, Custom };
    Kind kind = Kind::Default;
    ui::Duration duration{};  // Custom only

    static RouteTransition by_default() { return {Kind::Default, {}}; }
    static RouteTransition none() { return {Kind::None, {}}; }
    static RouteTransition custom(ui::Duration d) { return {Kind::Custom, d}; }
};

// Process-wide source of router instance ids; the first router gets 1. Shared by every route type.
inline std::atomic<std::uint64_t> NEXT_ROUTER_INSTANCE_ID{1};

namespace detail {
[[noreturn]] void missing_global_router(std::string_view route_type);
[[noreturn]] void no_view_for_route(std::string_view route_type);
[[noreturn]] void variant_extractor_returned_none();
// The cross-fade's progress for this frame: a keyed float under ("router-transition", instance id) / "epoch-N"
// moving from 0 to 1 over `duration` along ease-out quintic, clamped to [0, 1].
float cross_fade_progress(std::uint64_t instance_id, std::uint64_t epoch, ui::Duration duration, ui::Window& window);
// The two layers of a running cross-fade: the outgoing view fully opaque, the current one at `progress` above it.
ui::AnyElement cross_fade(ui::AnyView outgoing, ui::AnyView current, float progress);
}  // namespace detail

// Creates the view of a route.
template <typename R>
class ViewFactoryTrait {
public:
    virtual ~ViewFactoryTrait() = default;
    virtual ui::AnyView create_view(const R& route, ui::App& app) = 0;
};

// A view made by a constructor F(Context<V>&) -> V; the route is not used.
template <typename R, typename V, typename F>
class UnitViewFactoryEntry final : public ViewFactoryTrait<R> {
public:
    explicit UnitViewFactoryEntry(F constructor) : constructor_(std::move(constructor)) {}
    ui::AnyView create_view(const R&, ui::App& app) override {
        return ui::AnyView(app.make_entity<V>([&](ui::Context<V>& cx) { return constructor_(cx); }));
    }

private:
    F constructor_;
};

// A view made from the route's payload: F(P, Context<V>&) -> V, with the payload the extractor finds in the route.
template <typename R, typename V, typename P, typename F>
class VariantViewFactoryEntry final : public ViewFactoryTrait<R> {
public:
    using Extractor = std::function<const P*(const R&)>;
    VariantViewFactoryEntry(std::shared_ptr<const Extractor> extractor, F constructor)
        : extractor_(std::move(extractor)), constructor_(std::move(constructor)) {}
    ui::AnyView create_view(const R& route, ui::App& app) override {
        const P* payload = (*extractor_)(route);
        if (!payload) {
            detail::variant_extractor_returned_none();
        }
        P copy = *payload;
        return ui::AnyView(app.make_entity<V>([&](ui::Context<V>& cx) { return constructor_(std::move(copy), cx); }));
    }

private:
    std::shared_ptr<const Extractor> extractor_;
    F constructor_;
};

template <RouteType R>
class Router {
public:
    using Matcher = std::shared_ptr<const std::function<bool(const R&)>>;
    struct Factory {
        Matcher matcher;
        std::shared_ptr<ViewFactoryTrait<R>> factory;
    };

    explicit Router(R initial)
        : instance_id_(NEXT_ROUTER_INSTANCE_ID.fetch_add(1)), current_route_(std::move(initial)) {}

    void set_default_transition(std::optional<ui::Duration> duration) { default_transition_ = duration; }

    // The view of exactly the routes equal to `route`, made by constructor(Context<V>&) -> V.
    template <ui::Render V, typename F>
    void register_view(R route, F constructor) {
        auto matcher = std::make_shared<const std::function<bool(const R&)>>(
            [route = std::move(route)](const R& candidate) { return candidate == route; });
        factories_.push_back(
            {std::move(matcher), std::make_shared<UnitViewFactoryEntry<R, V, F>>(std::move(constructor))});
    }
    // The view of the routes for which `extractor` finds a payload, made by constructor(P, Context<V>&) -> V.
    template <ui::Render V, typename P, typename F>
    void register_variant(std::function<const P*(const R&)> extractor, F constructor) {
        auto shared = std::make_shared<const std::function<const P*(const R&)>>(std::move(extractor));
        auto matcher = std::make_shared<const std::function<bool(const R&)>>(
            [shared](const R& candidate) { return (*shared)(candidate) != nullptr; });
        factories_.push_back({std::move(matcher),
                              std::make_shared<VariantViewFactoryEntry<R, V, P, F>>(shared, std::move(constructor))});
    }

    // Applies a navigation; false when it changed nothing (the route was current, or the stack was empty), in
    // which case no view changes and nothing needs drawing.
    bool navigate(const R& route, NavigationKind kind, RouteTransition transition) {
        switch (kind) {
            case NavigationKind::Push:
                if (route == current_route_) return false;
                back_stack_.push_back(std::exchange(current_route_, route));
                forward_stack_.clear();
                break;
            case NavigationKind::Replace:
                if (route == current_route_) return false;
                current_route_ = route;
                forward_stack_.clear();
                break;
            case NavigationKind::Back:
                if (back_stack_.empty()) return false;
                forward_stack_.push_back(std::exchange(current_route_, std::move(back_stack_.back())));
                back_stack_.pop_back();
                break;
            case NavigationKind::Forward:
                if (forward_stack_.empty()) return false;
                back_stack_.push_back(std::exchange(current_route_, std::move(forward_stack_.back())));
                forward_stack_.pop_back();
                break;
        }
        std::optional<ui::Duration> duration;
        switch (transition.kind) {
            case RouteTransition::Kind::Default:
                duration = default_transition_;
                break;
            case RouteTransition::Kind::None:
                break;
            case RouteTransition::Kind::Custom:
                duration = transition.duration;
                break;
        }
        std::optional<ui::AnyView> previous = std::exchange(current_view_, std::nullopt);
        if (!duration) {
            outgoing_view_.reset();
            active_transition_.reset();
        } else {
            active_transition_ = duration;
            outgoing_view_ = std::move(previous);
            ++epoch_;
        }
        return true;
    }

    ui::AnyElement render(ui::Window& window, ui::Context<Router>& cx) {
        if (!current_view_) {
            current_view_ = create_current_view(cx);
        }
        if (!active_transition_) {
            return ui::view(*current_view_);
        }
        if (!outgoing_view_) {
            active_transition_.reset();
            return ui::view(*current_view_);
        }
        const float progress = detail::cross_fade_progress(instance_id_, epoch_, *active_transition_, window);
        if (progress >= 0.999f) {
            active_transition_.reset();
            outgoing_view_.reset();
            return ui::view(*current_view_);
        }
        return detail::cross_fade(*outgoing_view_, *current_view_, progress);
    }

    const R& current_route() const { return current_route_; }
    const std::vector<R>& back_stack() const { return back_stack_; }
    const std::vector<R>& forward_stack() const { return forward_stack_; }
    std::optional<ui::Duration> default_transition() const { return default_transition_; }
    std::optional<ui::Duration> active_transition() const { return active_transition_; }
    const std::optional<ui::AnyView>& outgoing_view() const { return outgoing_view_; }
    std::uint64_t epoch() const { return epoch_; }
    std::uint64_t instance_id() const { return instance_id_; }

private:
    ui::AnyView create_current_view(ui::App& app) {
        for (const Factory& f : factories_) {
            if ((*f.matcher)(current_route_)) {
                return f.factory->create_view(current_route_, app);
            }
        }
        detail::no_view_for_route(RouteTraits<R>::full_name);
    }

    std::vector<R> back_stack_;
    std::vector<R> forward_stack_;
    std::vector<Factory> factories_;
    std::optional<ui::Duration> default_transition_;
    std::optional<ui::Duration> active_transition_;
    std::optional<ui::AnyView> current_view_;
    std::optional<ui::AnyView> outgoing_view_;
    std::uint64_t epoch_ = 0;
    std::uint64_t instance_id_;
    R current_route_;
};

// The application's router of route type R (at most one per type).
template <RouteType R>
struct RouterGlobal {
    ui::Entity<Router<R>> router;
};

// A cheap handle on the installed router of R.
template <RouteType R>
class RouterHandle {
public:
    explicit RouterHandle(ui::Entity<Router<R>> router) : router_(std::move(router)) {}

    // Navigates inside one update of the router; a navigation that changed something redraws it.
    void navigate_with_transition(const R& route, NavigationKind kind, RouteTransition transition, ui::App& app) const {
        router_.update(app, [&](Router<R>& r, ui::Context<Router<R>>& cx) {
            if (r.navigate(route, kind, transition)) {
                cx.notify();
            }
        });
    }
    const ui::Entity<Router<R>>& entity() const { return router_; }

private:
    ui::Entity<Router<R>> router_;
};

// Installs `router` as the global router of its route type, replacing (and dropping) any earlier one.
template <RouteType R>
void install_global_router(ui::Entity<Router<R>> router, ui::App& app) {
    app.set_global(RouterGlobal<R>{std::move(router)});
}

struct RouterExt {
    // The installed router of R; a programming error (the program stops, naming R) when none was installed.
    template <RouteType R>
    static RouterHandle<R> router(ui::App& app) {
        const RouterGlobal<R>* global = app.try_global<RouterGlobal<R>>();
        if (!global) {
            detail::missing_global_router(RouteTraits<R>::full_name);
        }
        return RouterHandle<R>(global->router);
    }
};

}  // namespace ui_primitives::router
