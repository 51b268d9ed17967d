#include "quorvane/components/avatar/avatar.hpp"

#include <fmt/format.h>

#include <map>
#include <string>

#include "quorvane/services/avatar_cache/avatar_cache.hpp"
#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/windows.hpp"

namespace quorvane::components::avatar {
namespace {

namespace http = shared::http_client;
namespace cache = services::avatar_cache;

// Global: pictures fetched from the server for accounts whose file is not cached, by address. A fetch is made once
// per address and process; a failed one is not retried (the cache's own downloads retry on their triggers).
struct RemoteAvatars {
    enum class State { loading, loaded, failed };
    struct Entry {
        State state = State::loading;
        ::ui::EncodedImage image;
    };
    std::map<std::string, Entry, std::less<>> entries;
};

RemoteAvatars& remote_avatars(::ui::App& app) {
    if (!app.has_global<RemoteAvatars>()) app.set_global(RemoteAvatars{});
    return app.global<RemoteAvatars>();
}

// Records a fetch's outcome and redraws the windows that may show it.
void finish_remote(::ui::App& app, const std::string& url, RemoteAvatars::State state, ::ui::EncodedImage image) {
    remote_avatars(app).entries[url] = {state, std::move(image)};
    if (::ui::Windows* windows = app.try_global<::ui::Windows>()) {
        for (const auto& window : windows->all()) window->refresh();
    }
}

void fetch_remote(::ui::App& app, std::string url) {
    const http::HttpClientHandle* handle = app.try_global<http::HttpClientHandle>();
    RemoteAvatars& remote = remote_avatars(app);
    if (!handle || !handle->client) {
        remote.entries[url].state = RemoteAvatars::State::failed;
        return;
    }
    remote.entries[url].state = RemoteAvatars::State::loading;
    app.spawn([client = handle->client, url = std::move(url)](::ui::App& a) -> ::ui::Task<void> {
           auto response = co_await client->send(cache::avatar_request(client->api_base_url(), url));
           std::optional<std::string> problem;
           if (!response) {
               problem = response.error().message();
           } else if (response->status < 200 || response->status > 299) {
               problem = fmt::format("Failed to download avatar from {}: HTTP {}", url, response->status);
           }
           if (problem) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}", *problem);
               finish_remote(a, url, RemoteAvatars::State::failed, {});
               co_return;
           }
           auto body = co_await http::read_all(std::move(response->body));
           if (!body) {
               QLOG_WARN("quorvane::services::avatar_cache", "Failed to download avatar: {}", body.error().message());
               finish_remote(a, url, RemoteAvatars::State::failed, {});
               co_return;
           }
           finish_remote(a, url, RemoteAvatars::State::loaded,
                         ::ui::encoded_image(std::string(body->begin(), body->end())));
       })
        .detach();
}

// The picture of an account with an avatar value: the cached file, else the fetched bytes; none while they load.
std::optional<::ui::ImageSource> picture(::ui::App& app, const std::string& value) {
    if (auto path = cache::cached_avatar_path(value)) return ::ui::image_file(path->string());
    const http::HttpClientHandle* handle = app.try_global<http::HttpClientHandle>();
    if (!handle || !handle->client) return std::nullopt;
    std::string url = cache::avatar_url(handle->client->api_base_url(), value);
    RemoteAvatars& remote = remote_avatars(app);
    auto found = remote.entries.find(url);
    if (found == remote.entries.end()) {
        fetch_remote(app, std::move(url));
        return std::nullopt;
    }
    if (found->second.state != RemoteAvatars::State::loaded) return std::nullopt;
    return found->second.image;
}

}  // namespace

::ui::LayoutId Avatar::request_layout(::ui::Window& window, ::ui::App& app) {
    const theme::Theme& theme = theme::app_theme(app);
    std::optional<services::session::Account> account = account_;
    if (!account) {
        if (const auto* auth = app.try_global<services::session::AuthState>()) account = auth->account;
    }

    ::ui::Div circle = ::ui::div();
    circle.w(::ui::rems(1.5f)).h(::ui::rems(1.5f)).rounded_full().flex_shrink_0().overflow_hidden();
    if (!account) {
        circle.bg(theme.hover.to_hsla());
    } else {
        std::optional<::ui::ImageSource> source;
        if (account->avatar_url) source = picture(app, *account->avatar_url);
        if (source) {
            circle.child(::ui::AnyElement(::ui::img(std::move(*source)).size_full().rounded_full()));
        } else {
            // No picture (or not yet): the account's colour and initial.
            circle.bg(cache::avatar_color(theme.palette, account->avatar_color).to_hsla())
                .flex()
                .items_center()
                .justify_center()
                .text_color(theme.palette.background.to_hsla())
                .font_weight(::ui::FontWeight::medium())
                .text_size(::ui::rems(0.875f))
                .child(::ui::text(cache::avatar_initial(account->username)));
        }
    }
    circle.refine_style(style_);
    built_ = ::ui::AnyElement(std::move(circle));
    return built_.request_layout(window, app);
}

void Avatar::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void Avatar::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::avatar
