#pragma once
// A local copy of each account's avatar picture: files named by the SHA-256 of the account's avatar URL value in
// "avatars" under the application-data directory, downloaded in the background from the account server's
// "avatars/" path, dropped when the value changes. Accounts that share a value share a file. Failures are logged as
// warnings and otherwise ignored: an avatar without a file is drawn from the server directly.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/services/session/accounts.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/error.hpp"

namespace ui {
class App;
}

namespace quorvane::services::avatar_cache {

// 64 lower-case hex digits of the SHA-256 of the value's bytes, then ".png" (whatever the picture's format).
std::string avatar_filename(std::string_view value);
// "avatars" under the application-data directory, created with its missing parents.
quorvane_core::Result<std::filesystem::path> avatar_cache_dir();
// The cached file when something exists at its path; none otherwise, or when the directory cannot be made.
std::optional<std::filesystem::path> cached_avatar_path(std::string_view value);
// Removes the cached file, if any; a failure is logged.
void delete_cached_avatar(std::string_view value);
// The picture's address: the client's API base, "/avatars/" and the value as one percent-encoded path segment (a
// value cannot reach another path of the server).
std::string avatar_url(std::string_view api_base_url, std::string_view value);
// The GET of `url`, an avatar address under `api_base_url`: redirects are followed only within the API's origin and
// its avatars path, so a redirecting server cannot point the program at another host or another of its paths.
shared::http_client::HttpRequest avatar_request(std::string_view api_base_url, std::string url);
// Downloads the picture in the background unless it is cached; a non-success status, a failed request or read and
// a failed write are logged and leave no file.
void spawn_avatar_download(ui::App& app, std::string_view value);
// Equal values: nothing. Else the previous value's file is deleted and the new value downloaded.
void handle_avatar_url_change(ui::App& app, const std::optional<std::string>& previous,
                              const std::optional<std::string>& next);

// The palette colour an avatar colour name selects: "red", "green", "yellow", "magenta" and "cyan" (exactly so)
// their palette colours, anything else blue.
ui::Rgba avatar_color(const theme::ThemePalette& palette, std::string_view name);
// The initial drawn without a picture: the user name's first character, upper-cased by the full Unicode rules ("ß"
// gives "SS"); empty for an empty name.
std::string avatar_initial(std::string_view username);

}  // namespace quorvane::services::avatar_cache
