/*
 * Stores key bindings and finds those that apply to a keystroke on a focused path. Keymap::add
 * files each binding's index under the keystroke's match_key, so a lookup only evaluates the
 * predicates of bindings sharing that key. The indices stay valid because bindings are only
 * appended or cleared together with the index.
 */
#include "ui_framework/input/keymap.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ui_framework/app.hpp"

namespace ui {

quorvane_core::Result<KeyBinding> KeyBinding::parse(std::string_view keys, std::unique_ptr<Action> action,
                                                    std::string_view predicate, SecondaryKey secondary) {
    if (!action) {
        return quorvane_core::failf("the key binding \"{}\" has no action", keys);
    }
    auto keystroke = Keystroke::parse(keys, secondary);
    if (!keystroke) {
        return quorvane_core::fail(keystroke.error().context(fmt::format("invalid key binding \"{}\"", keys)));
    }
    KeyBinding binding;
    binding.keystroke_ = std::move(*keystroke);
    binding.action_ = std::move(action);
    if (!predicate.empty()) {
        auto parsed = ContextPredicate::parse(predicate);
        if (!parsed) {
            // The predicate's error is wrapped with the key text, so a bad entry in a table can be
            // located.
            return quorvane_core::fail(parsed.error().context(fmt::format("invalid key binding \"{}\"", keys)));
        }
        binding.predicate_ = std::move(*parsed);
    }
    return binding;
}

KeyBinding KeyBinding::checked(quorvane_core::Result<KeyBinding> binding, std::string_view keys,
                               std::string_view predicate) {
    if (!binding) {
        detail::fatal(fmt::format("built-in key binding \"{}\" ({}): {:#}", keys, predicate, binding.error()));
    }
    return std::move(*binding);
}

// Without a predicate the binding sits at the root, even on an empty stack, so a binding matched
// by a deeper context goes before it.
std::optional<std::size_t> KeyBinding::match_depth(const ContextStack& contexts) const {
    if (!predicate_) {
        return 0;
    }
    return predicate_->match_depth(contexts);
}

void Keymap::add(std::vector<KeyBinding> bindings) {
    for (KeyBinding& b : bindings) {
        // The index is taken before the push, when size() is still the position the binding is
        // about to get.
        by_keystroke_[b.keystroke().match_key()].push_back(bindings_.size());
        bindings_.push_back(std::move(b));
    }
}

void Keymap::clear() {
    bindings_.clear();
    by_keystroke_.clear();
}

// The returned pointers refer to elements of `bindings_`; a later add or clear can invalidate
// them, so they must not be kept across either.
std::vector<const KeyBinding*> Keymap::bindings_for(const Keystroke& keystroke, const ContextStack& contexts) const {
    auto it = by_keystroke_.find(keystroke.match_key());
    if (it == by_keystroke_.end()) {
        return {};
    }
    struct Candidate {
        std::size_t depth;
        std::size_t index;
    };
    std::vector<Candidate> found;
    for (std::size_t index : it->second) {
        if (auto depth = bindings_[index].match_depth(contexts)) {
            found.push_back({*depth, index});
        }
    }
    // Indices grow in order of addition, so at equal depth the larger index wins: (2, 0), (0, 7),
    // (0, 3) is a sorted result.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.index > b.index;
    });
    std::vector<const KeyBinding*> out;
    out.reserve(found.size());
    for (const Candidate& c : found) {
        out.push_back(&bindings_[c.index]);
    }
    return out;
}

Keymap& keymap(App& app) {
    if (Keymap* existing = app.try_global<Keymap>()) {
        return *existing;
    }
    return app.emplace_global<Keymap>();
}

void bind_keys(App& app, std::vector<KeyBinding> bindings) { keymap(app).add(std::move(bindings)); }

void clear_key_bindings(App& app) { keymap(app).clear(); }

}  // namespace ui
