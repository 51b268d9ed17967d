#pragma once
// Key bindings and the application's keymap. A binding maps one keystroke to an action, optionally only where a
// key-context predicate holds on the focused path. For a keystroke the keymap offers the applicable bindings in
// precedence order: the binding that matched deeper in the context stack first, then, at the same depth, the one
// added later. The window dispatches their actions in that order until one is handled.
//
// The keymap is an application global (`keymap(app)`); `bind_keys` adds a batch, `clear_key_bindings` empties it.

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/input/action.hpp"
#include "ui_framework/input/key_context.hpp"
#include "ui_framework/input/keystroke.hpp"

namespace ui {

class App;

class KeyBinding {
public:
    // `keys` in the text form of keystroke.hpp (with `secondary` read for the table's `SecondaryKey`), `predicate`
    // empty for a binding that applies everywhere.
    static quorvane_core::Result<KeyBinding> parse(std::string_view keys, std::unique_ptr<Action> action,
                                                   std::string_view predicate = {},
                                                   SecondaryKey secondary = SecondaryKey::ctrl);
    // For the framework's and the program's own tables, whose texts are known to parse: fatal when one does not.
    template <typename A>
    static KeyBinding of(std::string_view keys, std::string_view predicate = {},
                         SecondaryKey secondary = SecondaryKey::ctrl) {
        register_action<A>();
        return checked(parse(keys, std::make_unique<A>(), predicate, secondary), keys, predicate);
    }

    const Keystroke& keystroke() const { return keystroke_; }
    const Action& action() const { return *action_; }
    const std::shared_ptr<const Action>& shared_action() const { return action_; }
    const std::optional<ContextPredicate>& predicate() const { return predicate_; }
    // The depth in `contexts` (root first) at which the binding applies; none when it does not.
    std::optional<std::size_t> match_depth(const ContextStack& contexts) const;

private:
    static KeyBinding checked(quorvane_core::Result<KeyBinding> binding, std::string_view keys,
                              std::string_view predicate);

    Keystroke keystroke_;
    std::shared_ptr<const Action> action_;
    std::optional<ContextPredicate> predicate_;
};

class Keymap {
public:
    void add(std::vector<KeyBinding> bindings);
    void clear();
    std::size_t size() const { return bindings_.size(); }
    const std::vector<KeyBinding>& bindings() const { return bindings_; }

    // The bindings of `keystroke` that apply on `contexts` (the focused path, root first), in precedence order.
    std::vector<const KeyBinding*> bindings_for(const Keystroke& keystroke, const ContextStack& contexts) const;

private:
    std::vector<KeyBinding> bindings_;
    std::unordered_map<std::string, std::vector<std::size_t>> by_keystroke_;
};

// The application's keymap (installed empty on first use).
Keymap& keymap(App& app);
void bind_keys(App& app, std::vector<KeyBinding> bindings);
void clear_key_bindings(App& app);

}  // namespace ui
