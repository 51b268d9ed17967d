#pragma once
// The dispatch tree of one frame: built while the frame paints, one node per element that opens a key context,
// tracks a focus handle, forms a tab group or listens to keys or actions (plus the root). It answers where the focus
// sits (the focus tree is its nodes with handles), the key-context stack of the focused path, the key and action
// listeners along that path, and the window's tab order.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui_framework/input/action.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/input/key_context.hpp"

namespace ui {

class App;
class Window;

using KeyListener = std::function<void(const InputEvent&, DispatchPhase, Window&, App&)>;

struct ActionListener {
    detail::TypeKey type;
    DispatchPhase phase = DispatchPhase::bubble;
    std::function<void(const Action&, Window&, App&)> callback;
};

class DispatchTree {
public:
    using NodeIndex = std::uint32_t;

    struct Node {
        std::optional<NodeIndex> parent;
        KeyContext context;
        std::optional<WeakFocusHandle> focus;
        bool tab_stop = false;
        int tab_index = 0;
        bool tab_group = false;
        int group_index = 0;
        std::vector<KeyListener> key_listeners;
        std::vector<ActionListener> action_listeners;
    };

    // One entry of the tab order: every focus-tracking node, tab stop or not, in the order Tab walks them.
    struct TabEntry {
        WeakFocusHandle handle;
        bool tab_stop = false;
    };

    DispatchTree() { clear(); }

    // Forgets everything but a fresh root node.
    void clear();

    // ---- Building (paint).
    NodeIndex push_node();
    void pop_node();
    NodeIndex current() const { return stack_.back(); }
    // Builds under `parent` for the duration of `f` (deferred overlays keep the node they were deferred from).
    template <typename F>
    void with_parent(NodeIndex parent, F&& f) {
        std::vector<NodeIndex> saved = std::move(stack_);
        stack_ = {parent};
        f();
        stack_ = std::move(saved);
    }
    Node& node(NodeIndex index) { return nodes_[index]; }
    const Node& node(NodeIndex index) const { return nodes_[index]; }
    // The current node tracks `handle`; `tab_index` (if any) replaces the handle's own.
    void track_focus(const FocusHandle& handle, std::optional<int> tab_index);

    // ---- Queries.
    std::size_t size() const { return nodes_.size(); }
    std::optional<NodeIndex> node_for_focus(FocusId id) const;
    // Root first, ending at the node that tracks `focus`. Without a focus in this tree: the root path (below).
    std::vector<NodeIndex> path_to(std::optional<FocusId> focus) const;
    // Where keys and actions go while nothing in the tree is focused: the root, and the node of the window's root
    // element when the whole main tree lies inside one node (the root view's key context and action handlers).
    std::vector<NodeIndex> root_path() const;
    // Paint: the main tree is done; nodes created later belong to deferred overlays.
    void end_main_tree() { main_tree_end_ = nodes_.size(); }
    // The key contexts of `path` (root first), one per node.
    ContextStack contexts(const std::vector<NodeIndex>& path) const;
    // `ancestor` tracks the node of `descendant` or one of its ancestors.
    bool contains(FocusId ancestor, FocusId descendant) const;
    // Every focus-tracking node in tab order: tab groups and tab indices sort their members (lower index first,
    // then paint order), a group taking its place among its siblings by its own index.
    std::vector<TabEntry> tab_order() const;

private:
    std::vector<Node> nodes_;
    std::vector<NodeIndex> stack_;
    std::unordered_map<FocusId, NodeIndex> focus_nodes_;
    std::size_t main_tree_end_ = 0;
};

// The next (or previous) tab stop after `from` in `order`, wrapping; from nothing (or from a handle not in the
// order) the first (or last). `within` restricts the walk to the tab stops `keep` accepts. None when no tab
// stop qualifies.
std::optional<WeakFocusHandle> next_tab_stop(const std::vector<DispatchTree::TabEntry>& order,
                                             std::optional<FocusId> from, bool forward,
                                             const std::function<bool(FocusId)>& keep = {});

}  // namespace ui
