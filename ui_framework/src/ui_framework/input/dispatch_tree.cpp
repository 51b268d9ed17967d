/*
 * Records a frame's elements as a flat vector of nodes linked by parent index, and answers focus,
 * context and tab questions from it. While painting, push_node and pop_node keep a stack whose top
 * becomes the parent of the next node, and track_focus attaches a handle to that top node. The
 * queries then climb the parent links from a focused node, or scan the vector, where a parent
 * stands before its children.
 */
#include "ui_framework/input/dispatch_tree.hpp"

#include <algorithm>

namespace ui {

void DispatchTree::clear() {
    nodes_.clear();
    nodes_.emplace_back();
    stack_ = {0};
    focus_nodes_.clear();
    main_tree_end_ = 0;
}

DispatchTree::NodeIndex DispatchTree::push_node() {
    auto index = static_cast<NodeIndex>(nodes_.size());
    Node node;
    node.parent = stack_.back();
    nodes_.push_back(std::move(node));
    stack_.push_back(index);
    return index;
}

void DispatchTree::pop_node() {
    // The bottom entry stays, so current() and push_node still find a parent after a surplus pop.
    if (stack_.size() > 1) {
        stack_.pop_back();
    }
}

void DispatchTree::track_focus(const FocusHandle& handle, std::optional<int> tab_index) {
    Node& n = nodes_[current()];
    n.focus = handle.downgrade();
    n.tab_stop = handle.is_tab_stop();
    n.tab_index = tab_index.value_or(handle.tab_index());
    // A handle tracked twice in a frame maps to the node that tracked it last.
    focus_nodes_[handle.id()] = current();
}

std::optional<DispatchTree::NodeIndex> DispatchTree::node_for_focus(FocusId id) const {
    auto it = focus_nodes_.find(id);
    if (it == focus_nodes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<DispatchTree::NodeIndex> DispatchTree::path_to(std::optional<FocusId> focus) const {
    std::vector<NodeIndex> path;
    std::optional<NodeIndex> at = focus ? node_for_focus(*focus) : std::nullopt;
    if (!at) {
        return root_path();
    }
    for (std::optional<NodeIndex> n = at; n; n = nodes_[*n].parent) {
        path.push_back(*n);
    }
    // The climb went from the focused node up, and the path must start at the root.
    std::reverse(path.begin(), path.end());
    return path;
}

std::vector<DispatchTree::NodeIndex> DispatchTree::root_path() const {
    std::optional<NodeIndex> only;
    const std::size_t end = std::min(main_tree_end_, nodes_.size());
    // Looks for a single child of the root in the main tree. If nodes 1 and 3 both have parent 0,
    // the result is {0}; if only node 1 has, it is {0, 1}. Until end_main_tree runs, `end` is 0
    // and the result is {0}.
    for (NodeIndex i = 1; i < end; ++i) {
        if (nodes_[i].parent == NodeIndex{0}) {
            if (only) {
                return {0};
            }
            only = i;
        }
    }
    return only ? std::vector<NodeIndex>{0, *only} : std::vector<NodeIndex>{0};
}

ContextStack DispatchTree::contexts(const std::vector<NodeIndex>& path) const {
    ContextStack out;
    for (NodeIndex n : path) {
        out.push(nodes_[n].context);
    }
    return out;
}

// The climb starts at the descendant's own node, so a tracked handle contains itself; a descendant
// not tracked in this tree gives false.
bool DispatchTree::contains(FocusId ancestor, FocusId descendant) const {
    std::optional<NodeIndex> at = node_for_focus(descendant);
    for (std::optional<NodeIndex> n = at; n; n = nodes_[*n].parent) {
        if (nodes_[*n].focus && nodes_[*n].focus->id() == ancestor) {
            return true;
        }
    }
    return false;
}

std::vector<DispatchTree::TabEntry> DispatchTree::tab_order() const {
    // Scopes (the root and every tab group) collect entries: focus nodes and nested groups, each with its index
    // and its paint order. Sorting every scope and walking them depth first gives the order.
    struct Entry {
        int index = 0;
        std::size_t order = 0;
        std::optional<NodeIndex> focus_node;
        std::optional<std::size_t> scope;  // a nested group
    };
    std::vector<std::vector<Entry>> scopes(1);
    std::vector<std::size_t> scope_of(nodes_.size(), 0);  // the scope a node's children add their entries to
    std::size_t order = 0;
    for (NodeIndex i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        // Parents have lower indices, so the parent's scope is already known.
        std::size_t scope = n.parent ? scope_of[*n.parent] : 0;
        if (n.focus) {
            scopes[scope].push_back(Entry{n.tab_index, order++, i, std::nullopt});
        }
        scope_of[i] = scope;
        if (n.tab_group) {
            std::size_t inner = scopes.size();
            scopes.emplace_back();
            scopes[scope].push_back(Entry{n.group_index, order++, std::nullopt, inner});
            // Only the children move into the new scope; the node's own focus entry stayed in the
            // outer one.
            scope_of[i] = inner;
        }
    }
    // Painted in the order field (index 0), group (index 1) holding a button, link (index 0), the
    // walk yields field, link, button.
    for (auto& entries : scopes) {
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.index != b.index ? a.index < b.index : a.order < b.order;
        });
    }
    std::vector<TabEntry> out;
    std::function<void(std::size_t)> walk = [&](std::size_t scope) {
        for (const Entry& e : scopes[scope]) {
            if (e.focus_node) {
                const Node& n = nodes_[*e.focus_node];
                out.push_back(TabEntry{*n.focus, n.tab_stop});
            } else if (e.scope) {
                walk(*e.scope);
            }
        }
    };
    walk(0);
    return out;
}

std::optional<WeakFocusHandle> next_tab_stop(const std::vector<DispatchTree::TabEntry>& order,
                                             std::optional<FocusId> from, bool forward,
                                             const std::function<bool(FocusId)>& keep) {
    const std::size_t count = order.size();
    if (count == 0) {
        return std::nullopt;
    }
    auto qualifies = [&](const DispatchTree::TabEntry& e) {
        return e.tab_stop && e.handle.is_alive() && (!keep || keep(e.handle.id()));
    };
    std::optional<std::size_t> position;
    if (from) {
        for (std::size_t i = 0; i < count; ++i) {
            if (order[i].handle.id() == *from) {
                // No break: if the handle has several entries, the last one counts.
                position = i;
            }
        }
    }
    // Tries each entry once and the starting one last, so a sole tab stop leads back to itself.
    // With count 4 and position 0, backward tries 3, 2, 1, 0; adding count before subtracting
    // keeps the unsigned value from wrapping below zero.
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t i;
        if (position) {
            i = forward ? (*position + 1 + step) % count : (*position + count - 1 - step) % count;
        } else {
            i = forward ? step : count - 1 - step;
        }
        if (qualifies(order[i])) {
            return order[i].handle;
        }
    }
    return std::nullopt;
}

}  // namespace ui
