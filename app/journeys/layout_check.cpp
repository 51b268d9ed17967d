#include "layout_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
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

struct TextBox {
    std::optional<std::size_t> owner;
    Box bounds;
    Box visible;
    float ink_left = 0;  // where its first line's characters begin and end, from the box's left edge
    float ink_right = 0;
    float space = 0;
    std::size_t lines = 0;
    bool breaks = false;
    std::string text;
};

TextBox text_box_of(const json& t) {
    TextBox b;
    const long long owner = t.value("owner", -1LL);
    if (owner >= 0) b.owner = static_cast<std::size_t>(owner);
    b.bounds = box_of(t.value("bounds", json::array()));
    b.visible = box_of(t.value("visible", json::array()));
    const json ink = t.value("ink", json::array());
    if (ink.is_array() && ink.size() == 2) {
        b.ink_left = ink[0].get<float>();
        b.ink_right = ink[1].get<float>();
    }
    b.space = t.value("space", 0.0f);
    b.lines = t.value("lines", std::size_t{0});
    b.breaks = t.value("breaks", false);
    b.text = t.value("text", "");
    return b;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The first and last characters a text shows (spaces at either end left out); 0 for a blank text.
char first_shown(const std::string& text) {
    for (char c : text) {
        if (!is_space(c)) return c;
    }
    return 0;
}
char last_shown(const std::string& text) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (!is_space(*it)) return *it;
    }
    return 0;
}

// A character that ends or starts a word: a letter or digit, or any character past ASCII (a letter of another
// script, or the first byte of one).
bool word_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// A character after which a word is set apart by a space: the end of a word, or the punctuation that closes one.
bool ends_word(char c) {
    return word_character(c) || std::string_view(".,:;!?)]\"'").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> layout_faults(const std::vector<json>& elements, const std::vector<json>& texts, float width,
                                       float height) {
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

    std::vector<TextBox> boxes;
    boxes.reserve(texts.size());
    for (const json& t : texts) boxes.push_back(text_box_of(t));
    auto owner_name = [&](const TextBox& t) {
        return t.owner && *t.owner < nodes.size() ? nodes[*t.owner].id : std::string("the window");
    };
    // A control's value: the one text of an element that takes the focus (a button's label, a select's value); a
    // focusable row of several texts (a title over its description) is not one.
    std::map<std::size_t, std::size_t> texts_in;
    for (const TextBox& t : boxes) {
        if (t.owner) ++texts_in[*t.owner];
    }
    for (const TextBox& t : boxes) {
        // A control's value is one line: wrapped, it shows half of itself and pushes against the control's border.
        if (t.lines > 1 && !t.breaks && t.owner && *t.owner < elements.size() && texts_in[*t.owner] == 1 &&
            elements[*t.owner].value("focusable", false)) {
            faults.push_back("control's value wrapped onto " + std::to_string(t.lines) + " lines: \"" + t.text + "\" " +
                             describe(t.bounds) + " in " + owner_name(t));
        }
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const TextBox& a = boxes[i];
        if (a.lines != 1 || a.visible.empty() || !ends_word(last_shown(a.text))) continue;
        const float a_end = a.bounds.x + a.ink_right;
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            const TextBox& b = boxes[j];
            if (j == i || b.lines != 1 || b.visible.empty() || !word_character(first_shown(b.text))) continue;
            // Only texts drawn in one layer read as one line: a dialog's text beside a card's behind its backdrop
            // is not a sentence.
            const auto layer_of = [&](const TextBox& t) {
                return t.owner && *t.owner < nodes.size() ? nodes[*t.owner].layer : 0;
            };
            if (layer_of(a) != layer_of(b)) continue;
            // On the same line: the boxes share their middle, and the second begins where the first ends.
            const float a_middle = a.bounds.y + a.bounds.h / 2;
            const float b_middle = b.bounds.y + b.bounds.h / 2;
            if (std::abs(a_middle - b_middle) > std::min(a.bounds.h, b.bounds.h) / 4) continue;
            if (b.bounds.x < a.bounds.right() - kSlack || b.bounds.x > a.bounds.right() + 2 * a.space) continue;
            const float gap = b.bounds.x + b.ink_left - a_end;
            if (gap < a.space - kSlack) {
                char shown[32];
                std::snprintf(shown, sizeof shown, "%.1f px (a space is %.1f)", gap, a.space);
                faults.push_back("texts side by side without their space: \"" + a.text + "\" in " + owner_name(a) +
                                 " and \"" + b.text + "\" in " + owner_name(b) + " are " + shown + " apart");
            }
        }
    }
    return faults;
}

}  // namespace quorvane_journeys
