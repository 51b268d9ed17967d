#pragma once
// The program's own asset source for tests that load fonts, with reads counted and chosen paths hidden, failing or
// replaced by other bytes.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "quorvane/shared/assets/assets.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace quorvane::testing {

// The program's assets, with reads counted and chosen paths hidden or failing.
class WatchedAssets final : public ui::AssetSource {
public:
    std::map<std::string, int> reads;
    std::set<std::string> hidden;
    std::set<std::string> failing;
    std::map<std::string, std::string> replaced;

    quorvane_core::Result<std::optional<ui::AssetBytes>> load(const std::string& path) override {
        ++reads[path];
        if (failing.contains(path)) return quorvane_core::fail("disk on fire");
        if (hidden.contains(path)) return std::optional<ui::AssetBytes>();
        if (auto it = replaced.find(path); it != replaced.end()) {
            return std::optional<ui::AssetBytes>(ui::AssetBytes::owned(it->second));
        }
        return inner_.load(path);
    }
    quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) override {
        return inner_.list(prefix);
    }

private:
    shared::assets::Assets inner_;
};

// Makes watched program assets the asset source of `platform`; they live as long as the platform does.
inline WatchedAssets& watch_assets(ui::TestPlatform& platform) {
    auto assets = std::make_unique<WatchedAssets>();
    WatchedAssets& watched = *assets;
    platform.set_asset_source(std::move(assets));
    return watched;
}

}  // namespace quorvane::testing
