/*
 * Measures how well the labels of drawn menu entries stand out from their background, working from
 * the pixels of a screenshot. The element list supplies each entry's box; the picture supplies the
 * colours, so both have to describe the same settled screen. Inside a box the commonest colour is
 * taken as background, the drawn columns are grouped into runs, and the runs judged to be the
 * label yield the pixel with the highest contrast. Entries below the limit come back as messages,
 * which the journey-facing check turns into failed checks.
 */
#include "contrast_check.hpp"

#include <fmt/format.h>

#include <QColor>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "journey_support.hpp"

namespace quorvane_journeys {

namespace {

// A label at exactly this ratio passes, since only a lower one is reported.
constexpr double kLeast = 4.5;
// Blank columns that part two runs of drawing: glyphs of a word touch or nearly do.
constexpr std::size_t kWordGap = 3;
// Blank columns that end a label: wider than a space between words, narrower than the gap before a shortcut.
constexpr std::size_t kLabelGap = 12;
// The least height of a leading icon's drawing, in pixels: a lower run is letters.
constexpr int kIconLeast = 8;

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) {
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Only the last segment of the id path counts: "menu / context-menu-entry-2" is an entry,
// "context-menu-entry-2 / icon" is not.
bool is_entry(const json& e) {
    const std::string id = e["id"];
    const auto last = id.rfind(" / ");
    const std::string own = last == std::string::npos ? id : id.substr(last + 3);
    return own.starts_with("context-menu-entry");
}

}  // namespace

// The order of the colours does not matter. Equal colours give 1, black and white give (1 + 0.05)
// / (0 + 0.05) = 21.
double contrast_ratio(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> menu_contrast_faults(const QImage& frame, const std::vector<json>& elements) {
    std::vector<std::string> faults;
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    for (const json& e : elements) {
        if (!is_entry(e) || e.value("disabled", false) || e["text"].get<std::string>().empty()) continue;
        // Rounded inwards so that no partly covered edge pixel is counted: x 10.4 and width 50.6
        // give columns 11 to 59, inside the right edge at 61.
        const auto& v = e.contains("visible") ? e["visible"] : e["bounds"];
        const QRect box =
            QRect(static_cast<int>(std::ceil(v[0].get<double>())), static_cast<int>(std::ceil(v[1].get<double>())),
                  static_cast<int>(std::floor(v[2].get<double>())) - 1,
                  static_cast<int>(std::floor(v[3].get<double>())) - 1)
                .intersected(image.rect());
        // Also drops boxes outside the picture, so the colour count below is never empty when its
        // maximum is dereferenced.
        if (box.width() < 4 || box.height() < 4) continue;
        std::map<QRgb, int> counts;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) ++counts[image.pixel(x, y)];
        }
        const QRgb background =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        // Each column: whether anything but the background is drawn in it, how tall that is, and its pixel that
        // stands out most.
        struct Column {
            // Bottom above top marks a column with nothing drawn in it.
            int top = 0;
            int bottom = -1;
            QRgb best = 0;
            double ratio = 1;
        };
        std::vector<Column> columns(static_cast<std::size_t>(box.width()));
        for (int x = box.left(); x <= box.right(); ++x) {
            Column& c = columns[static_cast<std::size_t>(x - box.left())];
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QRgb p = image.pixel(x, y);
                if (p == background) continue;
                // Has to come before bottom is set, which ends the blank state; later pixels then
                // leave top alone.
                if (c.bottom < c.top) c.top = y;
                c.bottom = y;
                if (const double r = contrast_ratio(p, background); r > c.ratio) {
                    c.ratio = r;
                    c.best = p;
                }
            }
        }
        // Runs of drawn columns (glyphs, words, an icon) apart from each other by a few blank ones.
        struct Run {
            std::size_t first = 0;
            std::size_t last = 0;
            int top = 0;
            int bottom = 0;
        };
        std::vector<Run> runs;
        std::size_t blank = kWordGap;
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const Column& c = columns[x];
            if (c.bottom < c.top) {
                ++blank;
                continue;
            }
            // Columns 5 and 8 with two blanks between them share a run; with three blanks, columns
            // 5 and 9 are parted.
            if (blank >= kWordGap || runs.empty()) {
                runs.push_back({x, x, c.top, c.bottom});
            } else {
                runs.back().last = x;
                runs.back().top = std::min(runs.back().top, c.top);
                runs.back().bottom = std::max(runs.back().bottom, c.bottom);
            }
            blank = 0;
        }
        if (runs.empty()) continue;
        // A leading icon (about as wide as it is tall) is not the label; the label ends at a wide gap (the one before
        // a shortcut).
        std::size_t from = 0;
        const auto width_of = [](const Run& r) { return static_cast<int>(r.last - r.first) + 1; };
        const auto height_of = [](const Run& r) { return r.bottom - r.top + 1; };
        // A lone run is kept as the label whatever its shape. With others after it, a first run 16
        // high counts as an icon up to 18 wide.
        if (runs.size() > 1 && height_of(runs[0]) >= kIconLeast && width_of(runs[0]) <= height_of(runs[0]) + 2) {
            from = 1;
        }
        QRgb label = background;
        double ratio = 1;
        for (std::size_t i = from; i < runs.size(); ++i) {
            // Runs ending at column 40 and starting at 53 have 12 blanks between them, which ends
            // the label; a start at 52 would still belong to it.
            if (i > from && runs[i].first - runs[i - 1].last - 1 >= kLabelGap) break;
            for (std::size_t x = runs[i].first; x <= runs[i].last; ++x) {
                if (columns[x].ratio > ratio) {
                    ratio = columns[x].ratio;
                    label = columns[x].best;
                }
            }
        }
        if (ratio < kLeast) {
            faults.push_back(fmt::format(
                "menu entry {} (\"{}\"): its label ({}) on its background ({}) is {:.2f}:1, "
                "below {}:1",
                e["id"].get<std::string>(), e["text"].get<std::string>(), QColor(label).name().toStdString(),
                QColor(background).name().toStdString(), ratio, kLeast));
        }
    }
    return faults;
}

// The elements are read before the screenshot, so the menu must have stopped moving or the boxes
// would miss their pixels.
void check_menu_contrast(AutomatedProgram& program, const std::string& theme, const std::string& screen) {
    wait_idle(program, screen + " settles for its contrast check");
    const std::vector<json> all = elements(program);
    // Without an entry to measure, the list of faults would be empty and the check would pass
    // having tested nothing.
    const bool any = std::any_of(all.begin(), all.end(), [](const json& e) {
        return is_entry(e) && !e.value("disabled", false) && !e["text"].get<std::string>().empty();
    });
    check(any, screen + " (" + theme + "): an enabled menu entry is drawn for the contrast check");
    // Removes its directory when it goes out of scope, so the picture is loaded while it still
    // lives.
    QTemporaryDir scratch;
    const std::string path = scratch.filePath("menu.png").toStdString();
    program.ask({{"cmd", "screenshot"}, {"path", path}});
    const QImage frame(QString::fromStdString(path));
    check(!frame.isNull(), screen + " (" + theme + "): the screenshot for the contrast check is written");
    if (frame.isNull()) return;
    for (const std::string& fault : menu_contrast_faults(frame, all))
        check(false, screen + " (" + theme + "): " + fault);
}

}  // namespace quorvane_journeys
