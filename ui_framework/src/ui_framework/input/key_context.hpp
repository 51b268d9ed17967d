#pragma once
// Key contexts and context predicates. An element names the key context it opens (`key_context("SingleLineInput")`;
// several identifiers separated by spaces are allowed); the focused element's path from the root gives a stack
// of contexts. A binding's predicate is a boolean expression over identifiers with `!`, `&&`, `||` and parentheses
// ("!ContextMenu && !Cmdk && !Terminal"); an identifier holds when any context on the path (up to the depth
// looked at) names it.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace ui {

class KeyContext {
public:
    KeyContext() = default;
    // Identifiers separated by white space; an empty text is an empty context.
    explicit KeyContext(std::string_view identifiers);
    KeyContext(const char* identifiers) : KeyContext(std::string_view(identifiers)) {}

    bool contains(std::string_view identifier) const;
    const std::vector<std::string>& identifiers() const { return identifiers_; }
    bool is_empty() const { return identifiers_.empty(); }
    friend bool operator==(const KeyContext&, const KeyContext&) = default;

private:
    std::vector<std::string> identifiers_;
};

class ContextPredicate {
public:
    // Parses "a && !(b || c)". `&&` binds tighter than `||`; `!` tightest. Identifiers are letters, digits, `_`
    // and `-` (not leading `-`). Errors name the text and the position.
    static quorvane_core::Result<ContextPredicate> parse(std::string_view text);

    // The predicate over the first `depth + 1` contexts of `stack` (root first).
    bool eval(std::span<const KeyContext> stack, std::size_t depth) const;
    bool eval(std::span<const KeyContext> stack) const { return !stack.empty() && eval(stack, stack.size() - 1); }
    // How deep the binding sits: among the depths at which the predicate holds all the way to the end of `stack`,
    // the shallowest. None when it does not hold for the whole stack. (A predicate that holds everywhere sits at
    // the root; "SingleLineInput" sits where that context opens.)
    std::optional<std::size_t> match_depth(std::span<const KeyContext> stack) const;

    // The predicate written back in a normal form ("!a && (b || c)").
    std::string to_string() const;
    friend bool operator==(const ContextPredicate& a, const ContextPredicate& b) {
        return a.to_string() == b.to_string();
    }

    struct Node;

private:
    std::shared_ptr<const Node> root_;
};

}  // namespace ui
