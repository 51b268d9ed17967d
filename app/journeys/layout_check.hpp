#pragma once
// The layout check of a screen as the element tree of the real program reports it: the boxes of the elements that
// carry an id ("bounds" where laid out, "visible" what their clipping ancestors let show) and the entries the
// program adds for text that does not fit the box it was given ("text-overflow"). Three rules:
//   - no two sibling boxes (children of the same element) overlap;
//   - an element nothing clips lies inside its parent's visible box, a top-level one or one drawn over the page
//     inside the window; one that a scrolling ancestor cuts shows only inside its parent (an element cut by the
//     window's edge where its parent also ends counts as scrolled: the tree does not tell which ancestor clips);
//   - no text is cut by its own box.
// Elements drawn over the page (dialogs, menus, popovers, tooltips, toasts) are checked against the window and among
// themselves, not against the element that opened them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvane_journeys {

// What is wrong with the first window's `elements` (as the tree command lists them) in a window of `width` x
// `height`, one line per fault naming the elements; empty when the layout holds.
std::vector<std::string> layout_faults(const std::vector<nlohmann::json>& elements, float width, float height);

}  // namespace quorvane_journeys
