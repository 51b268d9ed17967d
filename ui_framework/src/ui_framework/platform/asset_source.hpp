#pragma once
// Where windows and services get the program's bundled files (fonts, icons, images) from.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"

namespace ui {

// The bytes of one asset. A source that keeps its files for the whole life of the program (bytes compiled into the
// program image) lends them: the value is a view and nothing is copied. Other sources read the bytes for the call,
// and the value owns them; copies share them.
class AssetBytes {
public:
    static AssetBytes borrowed(std::string_view bytes) { return AssetBytes(bytes, nullptr); }
    static AssetBytes owned(std::string bytes) {
        auto owner = std::make_shared<const std::string>(std::move(bytes));
        return AssetBytes(*owner, owner);
    }

    std::string_view bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool is_borrowed() const { return owner_ == nullptr; }

private:
    AssetBytes(std::string_view bytes, std::shared_ptr<const std::string> owner)
        : bytes_(bytes), owner_(std::move(owner)) {}

    std::string_view bytes_;
    std::shared_ptr<const std::string> owner_;
};

// Reads the bundled assets: `load` gives none for a path the source does not have (not an error); `list` gives the
// paths that begin with `prefix`.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual quorvane_core::Result<std::optional<AssetBytes>> load(const std::string& path) = 0;
    virtual quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) = 0;
};

// Serves assets from a directory on disk; paths may not leave it. The bytes are read on every load.
class DirectoryAssetSource final : public AssetSource {
public:
    explicit DirectoryAssetSource(std::string root) : root_(std::move(root)) {}
    quorvane_core::Result<std::optional<AssetBytes>> load(const std::string& path) override;
    quorvane_core::Result<std::vector<std::string>> list(const std::string& prefix) override;

private:
    std::string root_;
};

}  // namespace ui
