#pragma once
// The application's HTTP client once an account has been the live session: it wraps the transport and decorates
// every request to the API origin (same scheme and authority as the API base URL, any path) with the client
// headers and, while a device token is live, the bearer token and the device signature over the canonical request
// text. Requests to other origins pass through untouched.
//
// `send` reads `DEVICE_TOKEN` and `DEVICE_SIGNER` when it is called, so a lock or switch affects only requests
// sent after it. A failure to sign returns an already failed future; nothing is sent.

#include <memory>

#include "quorvane/shared/http_client/http_client.hpp"

namespace quorvane::services::http {

class AuthHttpClient final : public quorvane::shared::http_client::HttpClient {
public:
    explicit AuthHttpClient(std::shared_ptr<quorvane::shared::http_client::HttpClient> inner)
        : inner_(std::move(inner)) {}

    std::optional<std::string> user_agent() const override { return inner_->user_agent(); }
    std::optional<std::string> proxy() const override { return inner_->proxy(); }
    std::string api_base_url() const override { return inner_->api_base_url(); }
    void use_server(const quorvane::shared::http_client::ServerChoice& server) override { inner_->use_server(server); }
    void reset_server() override { inner_->reset_server(); }
    quorvane::shared::http_client::ServerChoice server() const override { return inner_->server(); }
    quorvane::shared::http_client::ServerChoice default_server() const override { return inner_->default_server(); }
    quorvane::shared::http_client::HttpResponseFuture send(quorvane::shared::http_client::HttpRequest request) override;

    const std::shared_ptr<quorvane::shared::http_client::HttpClient>& inner() const { return inner_; }

private:
    std::shared_ptr<quorvane::shared::http_client::HttpClient> inner_;
};

}  // namespace quorvane::services::http
