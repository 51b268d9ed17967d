#pragma once
// The account server's HTTP API as awaitable operations: requests addressed relative to the API base URL, JSON
// bodies, the client's identification headers, and replies read whole, parsed strictly and turned into readable
// errors. Device authentication is added one layer down, by `AuthHttpClient` (auth_http_client.hpp), for every
// request that goes to the API origin.
//
// Everything here is awaited from UI tasks; errors are returned, never retried and never logged here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvane/shared/http_client/http_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/json.hpp"
#include "ui_framework/task.hpp"

namespace ui {
class App;
}

namespace quorvane::services::http {

using quorvane::shared::http_client::Bytes;
using quorvane::shared::http_client::HttpClient;
using quorvane_core::Error;
using quorvane_core::Result;

inline constexpr std::string_view kClientKind = "desktop";
inline constexpr std::string_view kClientVersion = "0.1.1";
inline constexpr std::string_view kClientProtocol = "3";

// The largest reply body the API client reads; a server that sends more fails the request ("read response body: the
// reply is larger than 67108864 bytes") instead of growing the client's memory without end. The largest reply is a
// pull page: 500 items, each blob written as a JSON array of numbers (about 4 bytes per blob byte). Real items are
// a few KiB, so a full page of them is a few MiB; one item may be as large as a push the server accepts (32 MiB of
// JSON). Twice that leaves room for such an item in a page of ordinary ones.
inline constexpr std::size_t kMaxApiReplyBytes = 64 << 20;

enum class HttpRequestMethod { Get, Post };
std::string_view to_string(HttpRequestMethod method);

// A reply that has not been read yet, with the full request URL for error texts.
struct HttpResponse {
    quorvane::shared::http_client::HttpResponse response;
    std::string url;

    std::uint16_t status() const { return response.status; }

    // Reads the body (failed statuses become `http_error`) and parses it as T by the strict JSON rules; a parse
    // failure is `json_parse_error`.
    template <class T>
    ui::Task<Result<T>> json() &&;
    // Reads a reply the caller has already judged failed.
    ui::Task<Result<struct ServerErrorReply>> error_response() &&;
};

// The parts of a failed reply.
struct ServerErrorReply {
    std::uint16_t status = 0;
    std::optional<std::string> code;
    std::optional<std::string> message;
    Bytes body;  // as received, for callers that read the reply's members (strictly, with quorvane_core::json)
};

// "{method} {url} failed" over the root cause of the transport's error.
Error http_request_error(HttpRequestMethod method, const std::string& url, const Error& source);

// The application's HTTP client (the `HttpClientHandle` global).
std::shared_ptr<HttpClient> app_http_client(ui::App& app);

// The application's client addressed to `server` (the build's default when none) whatever server the live account
// uses: what the sign-in and sign-up screens send with. None without an application client.
std::shared_ptr<HttpClient> client_for_server(ui::App& app,
                                              std::optional<quorvane::shared::http_client::ServerChoice> server = {});

// Sends one API request: URL = base URL + "/" + `path` (appended unchanged); a POST carries "Content-Type"
// "application/json"; the client headers are added. No reply: the `http_request_error`. The status is not judged.
ui::Task<Result<HttpResponse>> send_server_request(std::shared_ptr<HttpClient> client, HttpRequestMethod method,
                                                   std::string path, Bytes body);
// The same request sent at once: it is under way when this returns, and the task only awaits its reply (a task
// dropped unawaited still sent it). For a request made ahead of the work that needs its reply.
ui::Task<Result<HttpResponse>> start_server_request(std::shared_ptr<HttpClient> client, HttpRequestMethod method,
                                                    std::string path, Bytes body);

// Serialises `value` compactly and POSTs it ("serialize JSON body for POST {path}" when it cannot be written).
template <class T>
ui::Task<Result<HttpResponse>> post_server_json(std::shared_ptr<HttpClient> client, std::string path, T value) {
    auto text = quorvane_core::json::write(value);
    if (!text) co_return std::unexpected(text.error().context(fmt::format("serialize JSON body for POST {}", path)));
    co_return co_await send_server_request(std::move(client), HttpRequestMethod::Post, std::move(path),
                                           Bytes(text->begin(), text->end()));
}
ui::Task<Result<HttpResponse>> get_server_json(std::shared_ptr<HttpClient> client, std::string path);

struct StatusAndBody {
    std::uint16_t status = 0;
    Bytes body;
};
// Reads the whole body, at most `kMaxApiReplyBytes` ("read response body" over a read failure).
ui::Task<Result<StatusAndBody>> read_response(HttpResponse response);
// The body of a 2xx reply; any other status gives `http_error`.
ui::Task<Result<Bytes>> read_body(HttpResponse response);

// The summary of a failed reply's body: a JSON object's non-empty "message", else its string "code"; a non-JSON body
// trimmed and cut to 2048 bytes (then "…"); none for an empty body or JSON that is not such an object.
std::optional<std::string> error_body_summary(std::span<const std::uint8_t> body);
// The summary as the whole text, else "HTTP {status} {reason} for {url}".
Error http_error(std::uint16_t status, std::string_view url, std::span<const std::uint8_t> body);
// "parse JSON response: {error}; response preview: {first 1024 bytes, cut on a character boundary, then …}" for a
// body that is not a JSON document; a JSON document (an object or array) is never quoted: "parse JSON response:
// {error}".
Error json_parse_error(const Error& error, std::span<const std::uint8_t> body);

// Sets the three client identification headers, replacing any values present.
void add_client_headers(quorvane::shared::http_client::HttpRequest& request);
// Whether `uri` has the scheme and authority (case-insensitive) of `base_url`.
bool is_server_request(std::string_view uri, std::string_view base_url);

template <class T>
ui::Task<Result<T>> read_json_reply(HttpResponse response) {
    auto body = co_await read_body(std::move(response));
    if (!body) co_return std::unexpected(std::move(body.error()));
    const std::string_view text = quorvane_core::as_text(*body);
    auto value = quorvane_core::json::read<T>(text, quorvane_core::json::ErrorPosition::append);
    if (!value) co_return std::unexpected(json_parse_error(value.error(), *body));
    co_return std::move(*value);
}

template <class T>
ui::Task<Result<T>> HttpResponse::json() && {
    return read_json_reply<T>(std::move(*this));
}

ui::Task<Result<ServerErrorReply>> read_error_response(HttpResponse response);
inline ui::Task<Result<ServerErrorReply>> HttpResponse::error_response() && {
    return read_error_response(std::move(*this));
}

}  // namespace quorvane::services::http
