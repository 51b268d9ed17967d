#pragma once
// The application's one HTTP transport: libcurl's multi interface driven by one network thread of its own.
//
// `send` hands the request to the network thread and returns at once; the response head comes back as a future
// awaited from a UI task, and the body flows through afterwards, chunk by chunk, never buffered whole here. A slow
// reader pauses the transfer instead of letting the buffer grow. Settings: connect timeout 30 s, no overall or read
// timeout (an event stream may stay open for ever), redirects followed up to 10 hops for every request. Credential
// headers (Authorization and the device-signature headers) are dropped when a redirect leaves the request's origin.
// Any HTTP status is a response; only the failure to get one is an error.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quorvane/shared/http_client/http_client.hpp"

namespace quorvane::shared::http_client {

namespace detail {
class NetworkRuntime;
}

// The process-wide network runtime: created on first use, never shut down.
detail::NetworkRuntime& RUNTIME();

// Begins opening and initialising the HTTP library (libcurl, with OpenSSL and a score of libraries of its own) on a
// thread of its own, once per process, so that the first request does not do it: the launch begins it once its first
// frame is drawn, as opening it any earlier holds the dynamic loader the toolkit's start-up needs. The runtime, made
// by the first request, waits for an opening under way. Whether it opened is reported by the requests.
void begin_opening_network_library();
// Waits for the opening begun above, if any: the library's initialisation must not be under way while the process
// exits (OpenSSL's exit-time clean-up would run beside it).
void finish_opening_network_library();

class NetworkHttpClient final : public HttpClient {
public:
    // Builds the client with `agent` as its default User-Agent; API requests go to the build's base URL, or to
    // `api_base_url` when given (tests point it at their own server). The network runtime, and the HTTP library with
    // it, is made by the first request.
    static Result<std::shared_ptr<NetworkHttpClient>> with_user_agent(std::string agent,
                                                                      std::optional<std::string> api_base_url = {});

    std::optional<std::string> user_agent() const override { return user_agent_; }
    std::optional<std::string> proxy() const override { return std::nullopt; }
    std::string api_base_url() const override;
    // Requests to the server's origin verify its certificate against its CA file as well as the system's store.
    void use_server(const ServerChoice& server) override;
    void reset_server() override { use_server(default_server()); }
    ServerChoice server() const override;
    ServerChoice default_server() const override { return ServerChoice{default_base_url_, std::nullopt}; }
    HttpResponseFuture send(HttpRequest request) override;

private:
    NetworkHttpClient(std::string agent, std::string api_base_url)
        : user_agent_(std::move(agent)),
          default_base_url_(api_base_url),
          server_{std::move(api_base_url), std::nullopt} {}

    std::optional<std::string> user_agent_;
    std::string default_base_url_;
    mutable std::mutex server_mutex_;  // the event stream and requests read it while the UI changes it
    ServerChoice server_;
};

// The base URL compiled into this build, without a trailing slash.
std::string compiled_api_base_url();

// The user agent the application builds its transport with.
inline constexpr std::string_view kUserAgent = "quorvane/0.1.1";

}  // namespace quorvane::shared::http_client
