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
#include <unordered_map>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace ui {

class KeyContext {
public:
    KeyContext() = default;
    // Identifiers separated by white space; an empty text is an empty context.
    explicit KeyContext(std::string_view identifiers);
    KeyContext(const char* identifiers) : KeyContext(std::string_view(identifiers)) {}

    const std::vector<std::string>& identifiers() const { return identifiers_; }
    bool is_empty() const { return identifiers_.empty(); }
    friend bool operator==(const KeyContext&, const KeyContext&) = default;

private:
    std::vector<std::string> identifiers_;
};

// The key contexts of a focused path, root first, prepared for evaluating many predicates: where each identifier
// first appears.
class ContextStack {
public:
    ContextStack() = default;
    explicit ContextStack(std::span<const KeyContext> contexts);
    // Appends the context of the next (deeper) node.
    void push(const KeyContext& context);
    std::size_t size() const { return size_; }
    // The identifier appears in a context at `depth` or above it.
    bool holds(std::string_view identifier, std::size_t depth) const;
    // The depth of the first context naming the identifier.
    std::optional<std::size_t> first_depth(std::string_view identifier) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> first_depth_;
    std::size_t size_ = 0;
};

class ContextPredicate {
public:
    // Parses "a && !(b || c)". `&&` binds tighter than `||`; `!` tightest. Identifiers are letters, digits, `_`
    // and `-` (not leading `-`). Errors name the text and the position.
    static quorvane_core::Result<ContextPredicate> parse(std::string_view text);

    // The predicate over the first `depth + 1` contexts of `stack` (root first).
    bool eval(const ContextStack& stack, std::size_t depth) const;
    bool eval(const ContextStack& stack) const { return stack.size() > 0 && eval(stack, stack.size() - 1); }
    bool eval(std::span<const KeyContext> stack) const { return eval(ContextStack(stack)); }
    // How deep the binding sits: among the depths at which the predicate holds all the way to the end of `stack`,
    // the shallowest. None when it does not hold for the whole stack. (A predicate that holds everywhere sits at
    // the root; "SingleLineInput" sits where that context opens.)
    std::optional<std::size_t> match_depth(const ContextStack& stack) const;
    std::optional<std::size_t> match_depth(std::span<const KeyContext> stack) const {
        return match_depth(ContextStack(stack));
    }

    // The predicate written back in a normal form ("!a && (b || c)").
    std::string to_string() const;
    friend bool operator==(const ContextPredicate& a, const ContextPredicate& b) {
        return a.to_string() == b.to_string();
    }

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    std::vector<std::string> identifiers_;  // every identifier the predicate names, once
};

}  // namespace ui
