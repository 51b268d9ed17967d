#pragma once
// The application's HTTP-client interface: requests with an empty, byte-buffer or streaming body; responses whose
// head is awaited from a UI task and whose body is read chunk by chunk as it arrives. The application holds one
// client in the `HttpClientHandle` global; every HTTP request of the application goes through it.
//
// Cancellation: an `HttpResponseFuture` and the `ResponseBody` of its response share one transfer. When the last of
// them is dropped (for example because the task awaiting it was cancelled), the transfer is abandoned and its
// connection closed.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane/shared/http_client/server_address.hpp"
#include "quorvane_core/lib/error.hpp"
#include "ui_framework/future.hpp"
#include "ui_framework/task.hpp"

namespace quorvane::shared::http_client {

using quorvane_core::Error;
using quorvane_core::Result;
using Bytes = std::vector<std::uint8_t>;

// A header list in order; names compare without regard to ASCII case.
class HttpHeaders {
public:
    // Replaces every value of `name` by `value` (keeping the first position).
    void set(std::string_view name, std::string value);
    // Adds one more value of `name`.
    void append(std::string_view name, std::string value);
    void remove(std::string_view name);
    // The first value of `name`.
    std::optional<std::string_view> get(std::string_view name) const;
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

bool header_name_equals(std::string_view a, std::string_view b);

// A blocking pull reader for a streaming request body: fills `out` and returns the count, 0 at the end.
class RequestBodyReader {
public:
    virtual ~RequestBodyReader() = default;
    virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

struct EmptyBody {};
using RequestBody = std::variant<EmptyBody, Bytes, std::shared_ptr<RequestBodyReader>>;

struct HttpRequest {
    std::string method = "GET";
    std::string uri;
    HttpHeaders headers;
    RequestBody body;
    // The caller's redirect preference. Recorded only: the transport follows up to 10 redirects for every request.
    std::optional<bool> follow_redirects;
    // When set, a redirect is followed only to an address of the same origin as this one whose path starts with its
    // path (after the target is resolved and its dot segments removed); any other ends the request with the error
    // "redirect outside {scope} refused". For fetches whose answer must come from one place, whatever it redirects.
    std::optional<std::string> redirect_scope;
    // A CA file trusted for this request besides the system's store (a server with a private CA).
    std::optional<std::string> ca_file;
};

// The root message of a request whose server's certificate failed verification (an unknown CA, another host's name,
// an expired certificate, or a CA file that cannot be used) starts with this, then ": " and the TLS library's reason.
inline constexpr std::string_view kCertificateRefused = "the server's certificate was refused";

// The TLS library's reason when `error`'s root cause is such a refusal; none for any other failure.
std::optional<std::string> certificate_refusal(const Error& error);

namespace detail {
class Transfer;
}

// The UI side of one transfer; dropping the last holder abandons it.
class TransferHandle {
public:
    explicit TransferHandle(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
    TransferHandle(const TransferHandle&) = delete;
    TransferHandle& operator=(const TransferHandle&) = delete;
    ~TransferHandle();
    detail::Transfer& transfer() const { return *transfer_; }

private:
    std::shared_ptr<detail::Transfer> transfer_;
};

// A response body as a stream of chunks. `read_chunk` gives the next bytes as they arrive, an empty chunk at the
// end of the body, or the read error. UI thread only; one read at a time.
class ResponseBody {
public:
    ResponseBody() = default;
    explicit ResponseBody(std::shared_ptr<TransferHandle> handle) : handle_(std::move(handle)) {}

    // `policy` tells the test loop whether to wait for the chunk (a request's reply) or not (an idle event stream).
    ui::Future<Result<Bytes>> read_chunk(ui::PendingPolicy policy = ui::PendingPolicy::WaitForCompletion);
    // A body already complete in memory (used by the stand-in responses of tests and by fail-fast paths).
    static ResponseBody from_bytes(Bytes bytes);

private:
    std::shared_ptr<TransferHandle> handle_;
    std::optional<Bytes> fixed_;
};

struct HttpResponse {
    std::uint16_t status = 0;
    // "HTTP/1.1", "HTTP/2", ...
    std::string version;
    HttpHeaders headers;
    ResponseBody body;
};

// The standard reason phrase of a status ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status);
// "404 Not Found"
std::string status_text(std::uint16_t status);

// The awaitable result of `send`: the response head, or the transport's error.
class [[nodiscard]] HttpResponseFuture {
public:
    HttpResponseFuture(ui::Future<Result<HttpResponse>> future, std::shared_ptr<TransferHandle> handle)
        : future_(std::move(future)), handle_(std::move(handle)) {}
    // A future that already holds its result (nothing was sent).
    static HttpResponseFuture ready(Result<HttpResponse> result);

    bool is_ready() const { return future_.is_ready(); }

    class Awaiter {
    public:
        Awaiter(ui::Future<Result<HttpResponse>> future, std::shared_ptr<TransferHandle> handle)
            : future_(std::move(future)), inner_(future_.operator co_await()), handle_(std::move(handle)) {}
        bool await_ready() const { return inner_.await_ready(); }
        template <typename P>
        bool await_suspend(std::coroutine_handle<P> h) {
            return inner_.await_suspend(h);
        }
        Result<HttpResponse> await_resume() { return inner_.await_resume(); }

    private:
        ui::Future<Result<HttpResponse>> future_;
        decltype(std::declval<ui::Future<Result<HttpResponse>>&>().operator co_await()) inner_;
        // Keeps the transfer alive while the task waits; a cancelled task drops it and so abandons the request.
        std::shared_ptr<TransferHandle> handle_;
    };
    Awaiter operator co_await() && { return Awaiter(std::move(future_), std::move(handle_)); }

private:
    ui::Future<Result<HttpResponse>> future_;
    std::shared_ptr<TransferHandle> handle_;
};

// The framework's HTTP-client interface.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual std::optional<std::string> user_agent() const = 0;
    virtual std::optional<std::string> proxy() const = 0;
    // The account server's base URL this client addresses API requests to (no trailing slash): the build's
    // constant, the address a test constructed the client with, or the server the live account chose.
    virtual std::string api_base_url() const = 0;
    // Addresses API requests to `server` from now on (TLS to it trusting its CA file too); nothing for a client
    // that has no server of its own.
    virtual void use_server(const ServerChoice& /*server*/) {}
    // Back to the server the client was made with (the build's default).
    virtual void reset_server() {}
    // The server API requests go to, with its CA file.
    virtual ServerChoice server() const { return ServerChoice{api_base_url(), std::nullopt}; }
    // The server the client was made with: the build's default.
    virtual ServerChoice default_server() const { return server(); }
    // Starts the request; the returned future yields the response head (any status) or the transport's error.
    virtual HttpResponseFuture send(HttpRequest request) = 0;
    // A GET of `uri` with `body` and the caller's redirect preference.
    virtual HttpResponseFuture get(std::string uri, RequestBody body, bool follow_redirects);
};

// A client over `inner` whose API requests go to `server` whatever server `inner` addresses now: the sign-in and
// sign-up screens' requests go to the server the user chose while another account stays live on its own.
class ServerBoundClient final : public HttpClient {
public:
    ServerBoundClient(std::shared_ptr<HttpClient> inner, ServerChoice server)
        : inner_(std::move(inner)), server_(std::move(server)) {}

    std::optional<std::string> user_agent() const override { return inner_->user_agent(); }
    std::optional<std::string> proxy() const override { return inner_->proxy(); }
    std::string api_base_url() const override { return server_.base_url; }
    ServerChoice server() const override { return server_; }
    ServerChoice default_server() const override { return inner_->default_server(); }
    HttpResponseFuture send(HttpRequest request) override;

private:
    std::shared_ptr<HttpClient> inner_;
    ServerChoice server_;
};

// Global: the application's shared HTTP client.
struct HttpClientHandle {
    std::shared_ptr<HttpClient> client;
};

// Reads a whole body; the error of the first failed read. A body that grows past `max_bytes` fails with "the reply is
// larger than {max_bytes} bytes" as soon as it does, and the rest is not read (the transfer is abandoned).
ui::Task<Result<Bytes>> read_all(ResponseBody body, std::size_t max_bytes = SIZE_MAX);

}  // namespace quorvane::shared::http_client
