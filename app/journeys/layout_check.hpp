#pragma once
// The layout check of a screen as the element tree of the real program reports it: the boxes of the elements that
// carry an id ("bounds" where laid out, "visible" what their clipping ancestors let show) and the entries the
// program adds for text that does not fit the box it was given ("text-overflow"), and each text as drawn (the
// "texts" of the tree: its box, where its characters begin and end, its lines, the element it lies in). Five rules:
//   - no two sibling boxes (children of the same element) overlap;
//   - an element nothing clips lies inside its parent's visible box, a top-level one or one drawn over the page
//     inside the window; one that a scrolling ancestor cuts shows only inside its parent (an element cut by the
//     window's edge where its parent also ends counts as scrolled: the tree does not tell which ancestor clips);
//   - no text is cut by its own box;
//   - a control's value (a text whose element takes the focus: a button, a select, a tab) is never wrapped onto a
//     second line;
//   - two texts side by side on a line, the first ending a word and the second starting one, are a space apart
//     ("No account? " and its link, the words around the legal footer's links).
// Elements drawn over the page (dialogs, menus, popovers, tooltips, toasts) are checked against the window and among
// themselves, not against the element that opened them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvane_journeys {

// What is wrong with the first window's `elements` and `texts` (as the tree command lists them) in a window of
// `width` x `height`, one line per fault naming the elements; empty when the layout holds.
std::vector<std::string> layout_faults(const std::vector<nlohmann::json>& elements,
                                       const std::vector<nlohmann::json>& texts, float width, float height);

}  // namespace quorvane_journeys
