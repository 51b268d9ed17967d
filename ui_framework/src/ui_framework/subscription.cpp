/*
 * Keeps callbacks by key and ties each one to a handle whose destruction removes it. Adding
 * returns the handle, which holds the registry weakly and so does nothing once the registry is
 * gone. Delivery runs a key's callbacks in the order they were added, and they may add or remove
 * subscriptions meanwhile.
 */
#include "ui_framework/subscription.hpp"

#include <algorithm>

#include "ui_framework/app.hpp"

namespace ui {

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The new action is stored before the old one runs, so the handle is already consistent if
        // that call reaches it.
        auto previous = std::exchange(unsubscribe_, std::exchange(other.unsubscribe_, nullptr));
        if (previous) previous();
    }
    return *this;
}

Subscription::~Subscription() {
    if (unsubscribe_) unsubscribe_();
}

namespace detail {

Subscription SubscriberRegistry::add(SubscriberKey key, SubscriberCallback callback) {
    const auto id = next_id_++;
    entries_[key].push_back(Entry{id, std::make_shared<SubscriberCallback>(std::move(callback))});
    return Subscription([weak = weak_from_this(), key, id] {
        if (auto registry = weak.lock()) registry->remove(key, id);
    });
}

void SubscriberRegistry::deliver(SubscriberKey key, const void* payload, App& app) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    // The copy shares ownership of the callbacks, so one that unsubscribes itself survives its own
    // call. Those added meanwhile wait for the next delivery.
    const std::vector<Entry> snapshot = found->second;
    for (const auto& entry : snapshot) {
        if (!contains(key, entry.id)) continue;
        // A callback that returns false is unsubscribed.
        if (!(*entry.callback)(payload, app)) remove(key, entry.id);
    }
}

void SubscriberRegistry::remove_entity(std::uint64_t entity) {
    // Starts at the entity's lowest possible key, as its keys lie together in the map.
    auto it = entries_.lower_bound(SubscriberKey{entity, 0});
    while (it != entries_.end() && it->first.entity == entity) it = entries_.erase(it);
}

void SubscriberRegistry::clear() {
    // Destroying callbacks can drop further subscriptions; move the map out first.
    auto old = std::move(entries_);
    entries_.clear();
    old.clear();
}

void SubscriberRegistry::remove(SubscriberKey key, std::uint64_t id) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    auto& list = found->second;
    auto it = std::find_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; });
    if (it == list.end()) return;
    auto keep = std::move(it->callback);  // destroyed after the map is consistent again
    list.erase(it);
    if (list.empty()) entries_.erase(found);
}

bool SubscriberRegistry::contains(SubscriberKey key, std::uint64_t id) const {
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(), [id](const Entry& e) { return e.id == id; });
}

}  // namespace detail
}  // namespace ui
