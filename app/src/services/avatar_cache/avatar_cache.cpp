/*
 * Keeps avatar pictures on disk, one file per avatar value, and supplies a colour and an initial
 * for display. `handle_avatar_url_change` drives the cache: it deletes the old picture and starts
 * a download for the new one. The download is a detached task that sends the request, reads the
 * body and passes the bytes to the background executor, where `write_cache_file` stores them.
 * Lookup, deletion and writing share no index; they meet on the file name that `avatar_filename`
 * derives from the value.
 */
#include "quorvane/services/avatar_cache/avatar_cache.hpp"

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <system_error>

#include "quorvane/services/auth/identifier.hpp"
#include "quorvane/shared/app_data_dir.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/crypto/sha256.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::avatar_cache {
namespace {

using quorvane_core::Result;
namespace http = shared::http_client;

// Writes the picture beside its final name and renames it there, so that an interrupted write never leaves a file
// that would count as cached.
Result<void> write_cache_file(const std::string& value, const http::Bytes& bytes) {
    auto directory = avatar_cache_dir();
    if (!directory) return std::unexpected(directory.error());
    // Numbers the partial files, so two writes of the same picture in this process do not share
    // one: their names end in, say, ".0.part" and ".1.part".
    static std::atomic<std::uint64_t> sequence{0};
    const std::filesystem::path target = *directory / avatar_filename(value);
    const std::filesystem::path partial =
        *directory / fmt::format(".{}.{}.part", avatar_filename(value), sequence.fetch_add(1));
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may show up only here. The test below covers
        // opening, writing and closing together, since a failed stream stays failed.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return quorvane_core::failf("write {}", partial.string());
        }
    }
    std::error_code error;
    // Source and target share a directory, so the rename stays within it. On POSIX an existing
    // target is replaced in one step.
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return quorvane_core::failf("rename to {}: {}", target.string(), error.message());
    }
    return {};
}

// The background job that writes a downloaded picture. Made outside the download's coroutine: GCC 12 mishandles
// lambdas with init-captures created inside a coroutine body.
std::function<Result<void>()> write_job(std::string value, http::Bytes bytes) {
    return [value = std::move(value), bytes = std::move(bytes)] { return write_cache_file(value, bytes); };
}

}  // namespace

// The name is the SHA-256 of the value as 64 hex digits plus ".png", 68 characters whatever the
// value holds, so slashes or dots in it cannot affect the path. Changing this scheme would orphan
// files already cached.
std::string avatar_filename(std::string_view value) {
    quorvane_core::crypto::Sha256 digest;
    digest.update({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    return digest.finish_hex() + ".png";
}

Result<std::filesystem::path> avatar_cache_dir() {
    auto data = shared::app_data_dir();
    if (!data) return std::unexpected(data.error());
    const std::filesystem::path directory = *data / "avatars";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return quorvane_core::failf("create {}: {}", directory.string(), error.message());
    return directory;
}

std::optional<std::filesystem::path> cached_avatar_path(std::string_view value) {
    auto directory = avatar_cache_dir();
    if (!directory) return std::nullopt;
    std::filesystem::path path = *directory / avatar_filename(value);
    std::error_code error;
    // Looks at the entry itself without following a symbolic link, as `remove` does, so a dangling
    // link still counts and can be deleted. A failed status query reads as not cached.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
    return path;
}

void delete_cached_avatar(std::string_view value) {
    auto path = cached_avatar_path(value);
    if (!path) return;
    std::error_code error;
    std::filesystem::remove(*path, error);
    if (error) {
        QLOG_WARN("quorvane::services::avatar_cache", "Failed to delete cached avatar {}: {}", path->string(),
                  error.message());
    }
}

std::string avatar_url(std::string_view api_base_url, std::string_view value) {
    return fmt::format("{}/avatars/{}", api_base_url, auth::encode_path_segment(value));
}

http::HttpRequest avatar_request(std::string_view api_base_url, std::string url) {
    http::HttpRequest request;
    request.method = "GET";
    request.uri = std::move(url);
    request.follow_redirects = true;
    // The same prefix that `avatar_url` puts before the value; the two must change together.
    request.redirect_scope = fmt::format("{}/avatars/", api_base_url);
    return request;
}

void spawn_avatar_download(ui::App& app, std::string_view value) {
    if (cached_avatar_path(value)) return;
    const http::HttpClientHandle* handle = app.try_global<http::HttpClientHandle>();
    if (!handle || !handle->client) {
        QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}", "no HTTP client");
        return;
    }
    std::shared_ptr<http::HttpClient> client = handle->client;
    std::string url = avatar_url(client->api_base_url(), value);
    // The task owns its client, address and value, since the caller's view may be gone before the
    // response arrives. Nobody awaits it, so errors are logged inside.
    app.spawn([client, url = std::move(url), value = std::string(value)](ui::App& a) -> ui::Task<void> {
           auto response = co_await client->send(avatar_request(client->api_base_url(), url));
           if (!response) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}",
                         response.error().message());
               co_return;
           }
           // Statuses from 200 to 299 pass; a 404, for instance, stops here so that an error page
           // is not stored as a picture.
           if (response->status < 200 || response->status > 299) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}",
                         fmt::format("Failed to download avatar from {}: HTTP {}", url, response->status));
               co_return;
           }
           auto body = co_await http::read_all(std::move(response->body));
           if (!body) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}", body.error().message());
               co_return;
           }
           Result<void> written = co_await a.background_executor().spawn(write_job(value, std::move(*body)));
           if (!written) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to cache avatar to disk: {}",
                         written.error().message());
           }
       })
        .detach();
}

void handle_avatar_url_change(ui::App& app, const std::optional<std::string>& previous,
                              const std::optional<std::string>& next) {
    if (previous && next && *previous == *next) return;
    // Going from a value to none only deletes, from none to a value only downloads, and from none
    // to none falls through both tests.
    if (previous) delete_cached_avatar(*previous);
    if (next) spawn_avatar_download(app, *next);
}

// Names are matched exactly, so "blue", an unknown name and "Red" with a capital all give blue.
ui::Rgba avatar_color(const theme::ThemePalette& palette, std::string_view name) {
    if (name == "red") return palette.red;
    if (name == "green") return palette.green;
    if (name == "yellow") return palette.yellow;
    if (name == "magenta") return palette.magenta;
    if (name == "cyan") return palette.cyan;
    return palette.blue;
}

std::string avatar_initial(std::string_view username) {
    if (username.empty()) return {};
    // The first UTF-8 sequence; a byte that starts none counts as one character.
    const auto lead = static_cast<unsigned char>(username[0]);
    // One byte serves ASCII, and also 0x80 to 0xBF and 0xF8 upwards, which start no sequence. A
    // lead of 0xC3, as in "é", gives two.
    std::size_t length = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
    }
    // A name cut off inside a character yields what is left: a lone 0xE2 announces three bytes,
    // but one is taken.
    return quorvane_core::to_upper_full(username.substr(0, std::min(length, username.size())));
}

}  // namespace quorvane::services::avatar_cache
