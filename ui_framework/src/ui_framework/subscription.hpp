#pragma once
// Subscriptions: RAII handles for observers, event subscribers and release callbacks. Dropping the handle ends the
// subscription; `detach()` keeps it for as long as the thing observed lives.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

class App;

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
    Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // Keep the subscription alive without a handle.
    void detach() { unsubscribe_ = nullptr; }
    // True while this handle still owns a subscription (not moved from, not detached).
    bool owns_subscription() const { return static_cast<bool>(unsubscribe_); }

private:
    std::function<void()> unsubscribe_;
};

namespace detail {

// What a callback is registered for: an entity id (0 for application-wide topics) and a topic tag.
struct SubscriberKey {
    std::uint64_t entity = 0;
    std::uintptr_t topic = 0;
    friend auto operator<=>(const SubscriberKey&, const SubscriberKey&) = default;
};

// Returns false to unregister itself (the observing entity is gone).
using SubscriberCallback = std::move_only_function<bool(const void* payload, App& app)>;

// Callbacks keyed by topic. Emission calls the callbacks registered at its start, skipping any that were
// unsubscribed while it ran, so a callback may drop its own or another subscription safely.
class SubscriberRegistry : public std::enable_shared_from_this<SubscriberRegistry> {
public:
    Subscription add(SubscriberKey key, SubscriberCallback callback);
    void deliver(SubscriberKey key, const void* payload, App& app);
    // Drops every subscription keyed by this entity (it was released).
    void remove_entity(std::uint64_t entity);
    void clear();

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<SubscriberCallback> callback;
    };
    void remove(SubscriberKey key, std::uint64_t id);
    bool contains(SubscriberKey key, std::uint64_t id) const;

    std::map<SubscriberKey, std::vector<Entry>> entries_;
    std::uint64_t next_id_ = 1;
};

template <typename Tag>
inline constexpr char kTopicTag = 0;

template <typename Tag>
std::uintptr_t topic() {
    return reinterpret_cast<std::uintptr_t>(&kTopicTag<Tag>);
}

}  // namespace detail
}  // namespace ui
