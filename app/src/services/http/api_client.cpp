/*
 * Sends requests to the API server and turns their replies into bytes or readable errors. A
 * request is checked, built and sent in `start_server_request`; `send_server_request` and
 * `get_server_json` go through it. The reply then passes to `read_response`, which reads the body
 * whole under the size cap; `read_body` adds the 2xx check on top, while `read_error_response`
 * splits the body into code and message whatever the status. `error_body_summary` supplies the
 * wording both for `http_error` and for the parts of a `ServerErrorReply`. Nothing is kept between
 * calls: the client is passed in, or looked up in the App's globals.
 */
#include "quorvane/services/http/api_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "quorvane/shared/http_client/network_http_client.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::http {

namespace http_client = quorvane::shared::http_client;
using quorvane_core::fail;
using quorvane_core::failf;

std::string_view to_string(HttpRequestMethod method) { return method == HttpRequestMethod::Get ? "GET" : "POST"; }

Error http_request_error(HttpRequestMethod method, const std::string& url, const Error& source) {
    // The request line over the innermost cause: intermediate messages of the transport's chain say nothing more.
    return Error(source.root_cause().message()).context(fmt::format("{} {} failed", to_string(method), url));
}

// Null until the client global is installed. `client_for_server` passes the null on, and
// `start_server_request` turns it into an error reply.
std::shared_ptr<HttpClient> app_http_client(ui::App& app) {
    const auto* handle = app.try_global<http_client::HttpClientHandle>();
    return handle != nullptr ? handle->client : nullptr;
}

std::shared_ptr<HttpClient> client_for_server(ui::App& app,
                                              std::optional<quorvane::shared::http_client::ServerChoice> server) {
    auto client = app_http_client(app);
    if (!client) return nullptr;
    // Settled in its own statement because `client` is moved away on the next line and could no
    // longer be asked for its default.
    auto chosen = server ? std::move(*server) : client->default_server();
    return std::make_shared<quorvane::shared::http_client::ServerBoundClient>(std::move(client), std::move(chosen));
}

// `set` replaces, so a request built by `start_server_request` and decorated again by
// `AuthHttpClient` still carries one value for each header.
void add_client_headers(http_client::HttpRequest& request) {
    request.headers.set("X-Quorvane-Client", std::string(kClientKind));
    request.headers.set("X-Quorvane-Client-Version", std::string(kClientVersion));
    request.headers.set("X-Quorvane-Client-Protocol", std::string(kClientProtocol));
}

namespace {

struct UriParts {
    std::string scheme;
    std::string authority;
};

// Scheme and authority of an absolute URI ("scheme://authority/..."), both lower-cased; none when it has neither.
std::optional<UriParts> split_uri(std::string_view uri) {
    auto colon = uri.find("://");
    // A URI such as "://host" has an empty scheme and is refused.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    UriParts parts;
    parts.scheme = std::string(uri.substr(0, colon));
    std::string_view rest = uri.substr(colon + 3);
    auto end = rest.find_first_of("/?#");
    parts.authority = std::string(rest.substr(0, end));
    if (parts.authority.empty()) return std::nullopt;
    parts.scheme = quorvane_core::to_ascii_lower(parts.scheme);
    parts.authority = quorvane_core::to_ascii_lower(parts.authority);
    return parts;
}

bool valid_uri(std::string_view uri) {
    if (!split_uri(uri)) return false;
    // Spaces, controls and raw non-ASCII bytes have no place in a URI; an identifier that needs them goes
    // percent-encoded by its caller.
    for (char c : uri) {
        const auto byte = static_cast<unsigned char>(c);
        // Up to 0x20 are the controls and the space, from 0x7f on DEL and the bytes of multi-byte
        // UTF-8: an "é" arrives as 0xC3 0xA9 and is refused.
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

}  // namespace

// Compares the whole authority rather than a prefix, so a longer host name that merely starts like
// the API host does not match. A URI that cannot be split matches nothing. `AuthHttpClient` relies
// on this answer before it attaches the token.
bool is_server_request(std::string_view uri, std::string_view base_url) {
    auto a = split_uri(uri);
    auto b = split_uri(base_url);
    return a && b && a->scheme == b->scheme && a->authority == b->authority;
}

namespace {

// Lets `start_server_request`, which is not a coroutine itself, hand back an early error as a task
// like any other result.
ui::Task<Result<HttpResponse>> request_failed(Error error) { co_return std::unexpected(std::move(error)); }

// Takes the future of a request already sent. `url` is held by value, since the coroutine frame
// outlives the caller's locals.
ui::Task<Result<HttpResponse>> server_response(http_client::HttpResponseFuture sent, HttpRequestMethod method,
                                               std::string url) {
    auto response = co_await std::move(sent);
    // Only a missing reply is an error here; a 404 or 500 goes on as an ordinary `HttpResponse`.
    if (!response) co_return std::unexpected(http_request_error(method, url, response.error()));
    co_return HttpResponse{std::move(*response), std::move(url)};
}

}  // namespace

// Deliberately free of `co_await`: the body runs during the call, so `send` has been called before
// the task is returned. Written as a coroutine, the send would depend on when the task starts.
ui::Task<Result<HttpResponse>> start_server_request(std::shared_ptr<HttpClient> client, HttpRequestMethod method,
                                                    std::string path, Bytes body) {
    if (!client) return request_failed(Error("no HTTP client is installed"));
    // The slash is added here, so `path` comes without a leading one: "v1/items" gives
    // ".../v1/items", "/v1/items" would give a double slash.
    std::string url = client->api_base_url() + "/" + path;
    if (!valid_uri(url)) {
        return request_failed(
            Error("invalid uri character").context(fmt::format("build {} {}", to_string(method), url)));
    }
    http_client::HttpRequest request;
    request.method = std::string(to_string(method));
    request.uri = url;
    if (method == HttpRequestMethod::Post) request.headers.append("Content-Type", "application/json");
    if (!body.empty()) request.body = std::move(body);
    add_client_headers(request);
    return server_response(client->send(std::move(request)), method, std::move(url));
}

// A coroutine, unlike `start_server_request`, so the request goes out no earlier than this body
// runs.
ui::Task<Result<HttpResponse>> send_server_request(std::shared_ptr<HttpClient> client, HttpRequestMethod method,
                                                   std::string path, Bytes body) {
    auto started = start_server_request(std::move(client), method, std::move(path), std::move(body));
    co_return co_await std::move(started);
}

ui::Task<Result<HttpResponse>> get_server_json(std::shared_ptr<HttpClient> client, std::string path) {
    return send_server_request(std::move(client), HttpRequestMethod::Get, std::move(path), {});
}

ui::Task<Result<StatusAndBody>> read_response(HttpResponse response) {
    const std::uint16_t status = response.status();
    auto body = co_await http_client::read_all(std::move(response.response.body), kMaxApiReplyBytes);
    if (!body) co_return std::unexpected(body.error().context("read response body"));
    co_return StatusAndBody{status, std::move(*body)};
}

ui::Task<Result<Bytes>> read_body(HttpResponse response) {
    // Copied first: `response` is moved into the read below, and `http_error` still needs the
    // address.
    std::string url = response.url;
    auto read = co_await read_response(std::move(response));
    // A read failure wins over the status: a 500 whose body breaks off reports the read error, not
    // `http_error`.
    if (!read) co_return std::unexpected(std::move(read.error()));
    if (read->status < 200 || read->status > 299) co_return std::unexpected(http_error(read->status, url, read->body));
    co_return std::move(read->body);
}

namespace {

// Without exceptions the parser marks bad input as discarded, which becomes nullopt. The literal
// `null` is valid JSON and gives a value, so callers must still check the kind.
std::optional<nlohmann::json> parse_any(std::span<const std::uint8_t> body) {
    auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

// Whether the body parses decides the route. {"message":"","code":"E1"} gives "E1", while [1]
// gives none rather than its raw text. An empty body does not parse, reaches the text route and
// ends as none after trimming.
std::optional<std::string> error_body_summary(std::span<const std::uint8_t> body) {
    if (auto json = parse_any(body)) {
        if (!json->is_object()) return std::nullopt;
        auto message = json->find("message");
        if (message != json->end() && message->is_string() && !message->get_ref<const std::string&>().empty()) {
            return message->get<std::string>();
        }
        auto code = json->find("code");
        if (code != json->end() && code->is_string()) return code->get<std::string>();
        return std::nullopt;
    }
    std::string text = quorvane_core::lossy_utf8(body);
    std::string_view trimmed = quorvane_core::trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.size() <= 2048) return std::string(trimmed);
    // The limit counts bytes, not characters, and the ellipsis adds 3 more bytes in UTF-8.
    return std::string(quorvane_core::utf8_prefix(trimmed, 2048)) + "\u2026";
}

Error http_error(std::uint16_t status, std::string_view url, std::span<const std::uint8_t> body) {
    if (auto summary = error_body_summary(body)) return Error(std::move(*summary));
    return Error::format("HTTP {} for {}", http_client::status_text(status), url);
}

Error json_parse_error(const Error& error, std::span<const std::uint8_t> body) {
    // A reply that is a JSON document carries the server's data (a sign-in's tokens and keys among them): it is never
    // quoted. Anything else (a proxy's error page) is shown in part, for a diagnosis.
    const auto start = std::find_if(body.begin(), body.end(),
                                    [](std::uint8_t c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; });
    // Only the first byte that is not blank is judged, so a document cut off in the middle, such
    // as {"tok, is still withheld although it does not parse. An empty or blank body takes the
    // preview route.
    if (start != body.end() && (*start == '{' || *start == '[')) {
        return Error::format("parse JSON response: {}", error.message());
    }
    std::string text = quorvane_core::lossy_utf8(body);
    std::string preview;
    // Measured after the conversion to UTF-8, whose length can differ from that of the raw body.
    if (text.size() > 1024) {
        preview = std::string(quorvane_core::utf8_prefix(text, 1024)) + "\u2026";
    } else {
        preview = std::move(text);
    }
    return Error::format("parse JSON response: {}; response preview: {}", error.message(), preview);
}

namespace {

// The reply of a status the server answered with an error: its code and message from a JSON body, else a summary of
// the body. Not a coroutine, so that the member lookup below is no part of a coroutine frame.
ServerErrorReply server_error_reply(StatusAndBody read) {
    ServerErrorReply reply;
    reply.status = read.status;
    const auto json = parse_any(read.body);
    std::optional<std::string> summary = error_body_summary(read.body);
    auto string_member = [&](const char* name) -> std::optional<std::string> {
        if (json && json->is_object()) {
            auto found = json->find(name);
            if (found != json->end() && found->is_string()) return found->get<std::string>();
        }
        return std::nullopt;
    };
    reply.code = string_member("code");
    // Code and message each fall back to the summary. {"code":"E1"} gives "E1" for both,
    // {"message":"Denied"} gives "Denied" for both, and an HTML page gives its trimmed text for
    // both. A JSON array leaves both unset.
    if (!reply.code) reply.code = summary;
    reply.message = string_member("message");
    if (!reply.message) reply.message = summary;
    // Moved last, because the parse and the summary above read the same bytes.
    reply.body = std::move(read.body);
    return reply;
}

}  // namespace

// The status is passed on unjudged: a 200 would be taken apart in the same way, so callers check
// it first.
ui::Task<Result<ServerErrorReply>> read_error_response(HttpResponse response) {
    auto read = co_await read_response(std::move(response));
    if (!read) co_return std::unexpected(std::move(read.error()));
    co_return server_error_reply(std::move(*read));
}

}  // namespace quorvane::services::http
