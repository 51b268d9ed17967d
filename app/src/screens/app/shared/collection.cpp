/*
 * Picks values for the vault list pages from fixed rules and stores a page's sort mode. The
 * lookups depend only on their arguments; just the save reads and writes application state, and it
 * reports a failure to the log, not to its caller.
 */
#include "quorvane/screens/app/shared/collection.hpp"

#include <cmath>

#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::screens::app::shared {

const SortModeOption& sort_mode_option(SortMode mode) {
    for (const auto& option : kSortModeOptions) {
        if (option.mode == mode) return option;
    }
    // A value outside the table falls back to the newest-first entry, so there is always an option
    // to refer to.
    return kSortModeOptions.front();
}

int grid_columns(float viewport_width) {
    const float columns = std::floor(viewport_width / 320.0f);
    if (!(columns >= 1.0f)) return 1;  // also a width that is not a number
    // The cap comes before the cast, because converting a float too large for int is undefined.
    // 1000 px gives floor(3.125) = 3; 2500 px gives 7, cut to 6.
    return columns >= 6.0f ? 6 : static_cast<int>(columns);
}

// The result refers to one of the arguments, so it must not be kept longer than they live.
const CollectionState& chosen_collection_state(const CollectionState& empty_state,
                                               const std::optional<CollectionState>& search_state,
                                               const std::optional<CollectionState>& override_state, bool has_query) {
    if (override_state) return *override_state;
    if (has_query && search_state) return *search_state;
    return empty_state;
}

void save_sort_mode(ui::App& app, SortedPage page, SortMode mode) {
    auto settings = services::app_settings::current_settings(app);
    switch (page) {
        case SortedPage::Hosts:
            settings.hosts.sort_mode = mode;
            break;
        case SortedPage::Keychain:
            settings.keychain.sort_mode = mode;
            break;
        case SortedPage::Snippets:
            settings.snippets.sort_mode = mode;
            break;
    }
    settings.normalize();
    if (auto saved = services::app_settings::save_app_settings(app, settings); !saved) {
        QLOG_ERROR("quorvane::screens::app::shared", "failed to save sort mode: {:#}", saved.error());
    }
}

}  // namespace quorvane::screens::app::shared
