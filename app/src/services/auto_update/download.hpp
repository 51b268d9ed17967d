#pragma once
// What the updater reads over HTTP: the small documents of a check (release description, manifest, signature),
// read whole under a cap, and the release asset, streamed into a private directory while its SHA-256 is computed.
// Every request is a GET through the application's current client that follows redirects; the client drops the
// credential headers when a redirect leaves the API origin.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::auto_update {

using quorvane_core::Result;

// The most a release description, manifest or signature may hold.
inline constexpr std::size_t kDocumentLimit = std::size_t{1} << 20;
// The most a download may hold when the manifest does not state its size.
inline constexpr std::uint64_t kDownloadLimit = std::uint64_t{2} << 30;
// Downloaded bytes are hashed and written in pieces of this size, off the UI thread.
inline constexpr std::size_t kDownloadBuffer = std::size_t{1} << 20;

// The body of a 2xx reply to a GET of `url`. Errors: the client's own (transport, unreadable URL) unchanged; any
// other status "{label} returned {status} for {url}" (the body unread); a body over `kDocumentLimit`
// "{label} from {url} is larger than 1048576 bytes"; a failed read its own error.
ui::Task<Result<std::vector<std::uint8_t>>> fetch_bytes(std::shared_ptr<shared::http_client::HttpClient> client,
                                                        std::string url, std::string label);

// Downloads `url` into a new "quorvane-update" directory, hashing it as it arrives, and returns the file's path
// once it is complete, closed and its digest equals `expected_sha256` (compared after trimming white space and
// lower-casing). The file is named after the text behind the URL's last "/" (`platform` when that is empty, "."
// or ".."). The download stops when it exceeds `stated_size`, or `kDownloadLimit` when none is stated. Errors:
// "failed to create temp dir", the client's own, "download returned {status} for {url}", "failed to create
// downloaded file", the read error, "failed to write downloaded file", "download of {platform} exceeds ...",
// "checksum mismatch for '{platform}': expected {expected}, got {actual}"; after any of them the directory is gone.
ui::Task<Result<std::filesystem::path>> download_release_asset(ui::App& app,
                                                               std::shared_ptr<shared::http_client::HttpClient> client,
                                                               std::string url, std::string expected_sha256,
                                                               std::string platform,
                                                               std::optional<std::uint64_t> stated_size);

// The stand-in download of a development mock release: "quorvane-mock.tar.gz" holding the 11 bytes "mock-update"
// in a new "quorvane-update-mock" directory. Blocking.
Result<std::filesystem::path> create_mock_release_asset();

// Deletes the downloaded file and then its directory when that is empty; never fails, logs nothing. Blocking.
void cleanup_downloaded_asset(const std::filesystem::path& file) noexcept;

// The file name a download of `url` gets (see `download_release_asset`).
std::string asset_file_name(std::string_view url, std::string_view platform);

}  // namespace quorvane::services::auto_update
