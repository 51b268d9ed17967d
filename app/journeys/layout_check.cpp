#include "layout_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>

namespace quorvane_journeys {

namespace {

using nlohmann::json;

// A pixel either way is the layout's rounding, not a fault.
constexpr float kSlack = 1.0f;

// The own ids of what is drawn over the page rather than inside the element that opened it: dialogs, menus,
// tooltips, toasts, a dragged card, the window buttons over the title bar's left end, the terminal's find bar
// floating over the grid's top, and an SSH tab's connection card, which covers the session's terminal until the
// session starts or fails. (Whatever an anchor of no size draws is such an overlay too.)
constexpr std::array<std::string_view, 11> kOverlayMarks = {
    "dialog-root",     "popover",         "context-menu", "tooltip",           "toast",      "drag",
    "window-minimize", "window-maximize", "window-close", "terminal-find-bar", "ssh-overlay"};

// The own ids of adornments drawn inside a sibling's box on purpose: the find bar's case and whole-word toggles sit
// over the right end of the search input, which keeps a right padding wider than the two of them so that its text
// never runs beneath them. Such an element may overlap only a sibling whose box holds it whole.
constexpr std::array<std::string_view, 2> kAdornmentMarks = {"terminal-find-case-sensitive",
                                                             "terminal-find-whole-word"};

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
};

Box box_of(const json& value) {
    if (!value.is_array() || value.size() != 4) return {};
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>()};
}

bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack && inner.right() <= outer.right() + kSlack &&
           inner.bottom() <= outer.bottom() + kSlack;
}

bool overlap(const Box& a, const Box& b) {
    const float w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const float h = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return w > kSlack && h > kSlack;
}

std::string describe(const Box& b) {
    char text[96];
    std::snprintf(text, sizeof text, "[%.0f, %.0f, %.0f x %.0f]", b.x, b.y, b.w, b.h);
    return text;
}

std::vector<std::string> segments(const std::string& id) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = id.find(" / ", start);
        out.push_back(id.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 3;
    }
}

bool is_adornment(const std::string& own) {
    return std::any_of(kAdornmentMarks.begin(), kAdornmentMarks.end(),
                       [&](std::string_view mark) { return own == mark; });
}

bool is_overlay(const std::string& own) {
    return std::any_of(kOverlayMarks.begin(), kOverlayMarks.end(),
                       [&](std::string_view mark) { return own.find(mark) != std::string::npos; });
}

struct Node {
    std::string id;
    std::string own;
    Box bounds;
    Box visible;
    std::string text;
    std::optional<std::size_t> parent;  // the nearest element above it in the id tree
    std::size_t layer = 0;              // 0: the page; else 1 + the index of the overlay it belongs to
    bool overlay_root = false;
};

std::string name(const Node& n) {
    std::string shown = n.id;
    if (!n.text.empty()) shown += " \"" + n.text.substr(0, 40) + (n.text.size() > 40 ? "...\"" : "\"");
    return shown;
}

}  // namespace

std::vector<std::string> layout_faults(const std::vector<json>& elements, float width, float height) {
    std::vector<Node> nodes;
    nodes.reserve(elements.size());
    std::map<std::string, std::size_t> last_with_id;
    for (const json& e : elements) {
        Node n;
        n.id = e.value("id", "");
        const std::vector<std::string> path = segments(n.id);
        n.own = path.back();
        n.bounds = box_of(e.value("bounds", json::array()));
        n.visible = box_of(e.value("visible", json::array()));
        n.text = e.value("text", "");
        // The parent: the longest proper prefix of the path drawn before it.
        std::string prefix;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            prefix += (i == 0 ? "" : " / ") + path[i];
            if (auto found = last_with_id.find(prefix); found != last_with_id.end()) n.parent = found->second;
        }
        n.overlay_root = is_overlay(n.own) || (n.parent && nodes[*n.parent].bounds.empty());
        if (n.overlay_root) {
            n.layer = nodes.size() + 1;
        } else if (n.parent) {
            n.layer = nodes[*n.parent].layer;
        }
        last_with_id[n.id] = nodes.size();
        nodes.push_back(std::move(n));
    }

    std::vector<std::string> faults;
    const Box window{0, 0, width, height};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.own == "text-overflow") {
            // The entry's box is what the text needs; the named element around it follows.
            faults.push_back(
                "text cut by its box: \"" + n.text + "\" needs " + describe(n.bounds) + " in " +
                (n.parent ? nodes[*n.parent].id + " " + describe(nodes[*n.parent].bounds) : std::string("the window")));
            continue;
        }
        if (n.visible.empty()) continue;
        // An element nothing clips is laid out inside its parent (inside the window at the top); one that a
        // scrolling or clipping ancestor cuts shows only inside its parent.
        const bool against_window = !n.parent || n.overlay_root;
        const Box& outer = against_window ? window : nodes[*n.parent].visible;
        const bool clipped = !inside(n.bounds, n.visible);
        const Box& shown = (clipped && !against_window) ? n.visible : n.bounds;
        if (!inside(shown, outer)) {
            faults.push_back(name(n) + " " + describe(shown) + " shows outside " +
                             (against_window ? "the window" : nodes[*n.parent].id + " " + describe(outer)));
        }
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            const Node& m = nodes[j];
            if (m.parent != n.parent || m.layer != n.layer || m.visible.empty() || m.own == "text-overflow") continue;
            const bool adorns = (is_adornment(m.own) && inside(m.visible, n.visible)) ||
                                (is_adornment(n.own) && inside(n.visible, m.visible));
            if (overlap(n.visible, m.visible) && !adorns) {
                faults.push_back(name(n) + " " + describe(n.visible) + " overlaps its sibling " + name(m) + " " +
                                 describe(m.visible));
            }
        }
    }
    return faults;
}

}  // namespace quorvane_journeys
