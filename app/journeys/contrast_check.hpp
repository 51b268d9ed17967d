#pragma once
// The contrast of menu entries' labels, read from the window's pixels: a label that is hard to tell from the
// entry it sits on reads as disabled, or not at all. For each enabled menu entry ("context-menu-entry" in the element
// tree) the entry's own background is the colour most of its box shows; its label is the first run of drawn columns
// from its left edge (a shortcut's chip further right is secondary text and left out); the label's colour is its
// pixel that stands out most from that background. The WCAG ratio of the two must reach 4.5:1, as for body text.

#include <QImage>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvane_testing/windows/automated_program.hpp"

namespace quorvane_journeys {

// The WCAG contrast ratio of two colours (1 to 21).
double contrast_ratio(QRgb a, QRgb b);

// What is wrong with the enabled menu entries among `elements` (the tree of the frame `frame` shows, one pixel per
// logical pixel), one line per entry below 4.5:1 naming it, its label and the ratio; empty when all hold.
std::vector<std::string> menu_contrast_faults(const QImage& frame, const std::vector<nlohmann::json>& elements);

// The check of the menu `program` shows now: its last frame and its tree read, each fault a failed check naming
// `screen` and `theme`; a failed check too when no enabled menu entry is drawn.
void check_menu_contrast(quorvane_testing::windows::AutomatedProgram& program, const std::string& theme,
                         const std::string& screen);

}  // namespace quorvane_journeys
