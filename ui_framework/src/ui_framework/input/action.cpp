/*
 * Maps action names to builder functions in one process-wide table, which registration fills and
 * build_action reads under the same mutex.
 */
#include "ui_framework/input/action.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace ui {

namespace {

struct Registry {
    std::mutex mutex;  // guards `builders`: registrations may run in static initialisers
    std::map<std::string, std::pair<detail::TypeKey, detail::ActionBuilder>, std::less<>> builders;
};

// Built on the first call, so registrations from static initialisers find it ready in whatever
// order they run.
Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

namespace detail {

void register_action_builder(std::string_view name, TypeKey type, ActionBuilder build) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A repeated registration keeps the first entry: the same type passes unnoticed, another type
    // is fatal.
    auto [it, inserted] = r.builders.try_emplace(std::string(name), type, build);
    if (!inserted && !(it->second.first == type)) {
        fatal(fmt::format("two action types are named \"{}\": {} and {}", name, it->second.first.name, type.name));
    }
}

}  // namespace detail

quorvane_core::Result<std::unique_ptr<Action>> build_action(std::string_view name) {
    Registry& r = registry();
    detail::ActionBuilder build = nullptr;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.builders.find(name);
        if (it == r.builders.end()) {
            return quorvane_core::failf("no action is named \"{}\"", name);
        }
        build = it->second.second;
    }
    // Runs after the lock is released, so a constructor that registers or builds actions does not
    // deadlock.
    return build();
}

}  // namespace ui
