#pragma once
// The real transport with a callback run right after each request went out, while its reply is outstanding: tests
// use it to change the session at exactly that moment.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/shared/http_client/http_client.hpp"

namespace quorvane::sync_testing {

namespace http_client = quorvane::shared::http_client;

// The real transport with a callback run right after each request went out (while its reply is outstanding).
struct HookedClient final : http_client::HttpClient {
    std::shared_ptr<http_client::HttpClient> inner;
    std::function<void(const std::string& uri)> on_sent;
    std::optional<std::string> user_agent() const override { return inner->user_agent(); }
    std::optional<std::string> proxy() const override { return std::nullopt; }
    std::string api_base_url() const override { return inner->api_base_url(); }
    http_client::HttpResponseFuture send(http_client::HttpRequest request) override {
        std::string uri = request.uri;
        auto future = inner->send(std::move(request));
        if (on_sent) on_sent(uri);
        return future;
    }
};

}  // namespace quorvane::sync_testing
