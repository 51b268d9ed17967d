/*
 * Loads known font families on demand and registers each with the text system under its known
 * name. A request looks the name up in the table, checks the registry kept as an application
 * global, reads all files of the family, hands them over together and finally records the family
 * as loaded. The registry's lock covers only the lookup and the final record.
 */
#include "quorvane/services/fonts/fonts.hpp"

#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/platform/platform.hpp"
#include "ui_framework/text/text_system.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::services::fonts {

using quorvane_core::fail;
using quorvane_core::failf;

namespace {

// The result points into the constant table, so it needs no freeing; null means the name is not
// listed.
const FontFamily* find_family(std::string_view name) {
    for (const FontFamily& family : kKnownFontFamilies) {
        if (family.name == name) {
            return &family;
        }
    }
    return nullptr;
}

bool is_loaded(FontRegistryState& registry, std::string_view family) {
    std::lock_guard guard(registry.lock);
    return registry.loaded.contains(std::string(family));
}

}  // namespace

void initialize(ui::App& app) {
    if (!app.has_global<FontRegistryState>()) {
        app.emplace_global<FontRegistryState>();
    }
}

Result<void> ensure_family_loaded(ui::App& app, std::string_view name) {
    const FontFamily* family = find_family(name);
    // An unlisted name counts as success, with nothing loaded and no registry created.
    if (family == nullptr) {
        return {};
    }
    initialize(app);
    FontRegistryState& registry = app.global<FontRegistryState>();
    if (is_loaded(registry, family->name)) {
        return {};
    }

    ui::Windows* windows = app.try_global<ui::Windows>();
    if (windows == nullptr) {
        return failf("load font family {}: the application has no platform with a text system", family->name);
    }
    ui::Platform& platform = windows->platform();
    ui::AssetSource* source = platform.asset_source();
    // Files are read outside the lock; the bytes stay owned here until the text system has them.
    std::vector<ui::AssetBytes> files;
    files.reserve(family->files.size());
    for (std::string_view path : family->files) {
        // Without an asset source the file is treated as missing, so it ends in the "bundled font
        // not found" failure below.
        auto loaded = source != nullptr ? source->load(std::string(path))
                                        : quorvane_core::Result<std::optional<ui::AssetBytes>>(std::nullopt);
        if (!loaded) {
            return failf("load font family {}: {}", family->name, loaded.error().chain_text());
        }
        if (!*loaded) {
            return failf("load font family {}: bundled font not found: {}", family->name, path);
        }
        files.push_back(std::move(**loaded));
    }
    std::vector<std::string_view> views;
    views.reserve(files.size());
    // One file that owns its bytes is enough to turn this off: borrowed, owned, borrowed gives
    // false, and the whole family goes through `add_fonts`, because `files` releases owned bytes
    // on return.
    bool lasting = true;
    for (const ui::AssetBytes& file : files) {
        views.push_back(file.bytes());
        lasting = lasting && file.is_borrowed();
    }
    ui::TextSystem& text = platform.text_system();
    // Bytes compiled into the program are registered where they lie: copying them would read every page of every
    // face at start-up, most of which the font engine never reads.
    auto own_family = lasting ? text.add_lasting_fonts(views) : text.add_fonts(views);
    if (!own_family) {
        return fail(own_family.error());
    }
    text.add_family_alias(family->name, *own_family);

    // Recorded last, so a failure at an earlier step leaves the family unmarked and the next call
    // tries again.
    std::lock_guard guard(registry.lock);
    registry.loaded.emplace(family->name);
    return {};
}

}  // namespace quorvane::services::fonts
