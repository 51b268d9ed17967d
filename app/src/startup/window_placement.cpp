/*
 * Keeps a window's bounds and maximised flag on disk as one line of JSON. Reading accepts a
 * document only when all five values are present, of the right type and in range; otherwise the
 * caller gets none and opens the window its own way. Writing fills a partial file beside the
 * target and renames it into place, so a failure midway leaves the earlier placement as it was.
 */
#include "quorvane/startup/window_placement.hpp"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::startup {

namespace {

// Larger than any screen a window spans: a value beyond it is not a size the window had.
constexpr float kLargest = 32768;

}  // namespace

std::optional<ui::WindowPlacement> read_window_placement(const std::filesystem::path& file, ui::Size<float> minimum) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened, as on a first start, gives none without a warning.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, a syntax error yields a discarded value. That is not an object,
    // so every lookup below fails and the text is rejected like one with missing keys.
    const nlohmann::json kept = nlohmann::json::parse(text.str(), nullptr, false);
    const auto number = [&](const char* key) -> std::optional<float> {
        if (!kept.is_object() || !kept.contains(key) || !kept[key].is_number()) return std::nullopt;
        const double value = kept[key].get<double>();
        // Tested as a double, before narrowing: 1e300 does not fit a float. The limit itself
        // passes on both sides, so 32768 and -32768 are accepted and 32769 is not.
        if (!std::isfinite(value) || std::abs(value) > kLargest) return std::nullopt;
        return static_cast<float>(value);
    };
    const auto x = number("x");
    const auto y = number("y");
    const auto width = number("width");
    const auto height = number("height");
    const bool maximized_read = kept.is_object() && kept.contains("maximized") && kept["maximized"].is_boolean();
    if (!x || !y || !width || !height || !maximized_read || *width < minimum.width || *height < minimum.height) {
        QLOG_WARN("quorvane::startup", "ignoring the window placement in {}: not one this program wrote",
                  file.string());
        return std::nullopt;
    }
    return ui::WindowPlacement{{{*x, *y}, {*width, *height}}, kept["maximized"].get<bool>()};
}

quorvane_core::Result<void> write_window_placement(const std::filesystem::path& file,
                                                   const ui::WindowPlacement& placement) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return quorvane_core::failf("create {}: {}", file.parent_path().string(), error.message());
    // Rounded to whole numbers: a width of 1100.4 is kept as 1100.
    const nlohmann::json kept = {{"x", std::lround(placement.normal.origin.x)},
                                 {"y", std::lround(placement.normal.origin.y)},
                                 {"width", std::lround(placement.normal.size.width)},
                                 {"height", std::lround(placement.normal.size.height)},
                                 {"maximized", placement.maximized}};
    std::filesystem::path partial = file;
    // Appended to the whole name, giving "window.json.partial" in the same directory, so the
    // rename stays within one file system.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << kept.dump() << '\n';
        // Closed before the check, because buffered bytes may fail to reach the disk only at this
        // flush.
        out.close();
        if (!out) return quorvane_core::failf("write {}", partial.string());
    }
    std::filesystem::rename(partial, file, error);
    if (error) return quorvane_core::failf("move {} to {}: {}", partial.string(), file.string(), error.message());
    return {};
}

std::optional<std::filesystem::path> window_placement_file() {
    auto state = shared::app_state_dir();
    if (!state) return std::nullopt;
    return *state / kWindowPlacementFile;
}

}  // namespace quorvane::startup
