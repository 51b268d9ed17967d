/*
 * Implements the parts of the HTTP client interface that sit above the transport: the header list,
 * status texts, ready-made responses and the reading of whole bodies. HttpClient::get only builds
 * a request and passes it to the virtual send; ServerBoundClient::send may add a CA file before
 * handing the request to its inner client. Header lookup, replacement and removal share
 * header_name_equals, so they agree on which names match. On the way back, read_all pulls chunks
 * from a ResponseBody until an empty one marks the end.
 */
#include "quorvane/shared/http_client/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "quorvane_core/lib/text.hpp"

namespace quorvane::shared::http_client {

// Recognises the failure by the text of the root cause, so context added by outer layers does not
// hide it. The prefix includes the colon and space: a root message ending in "refused: expired"
// yields "expired". Code that raises this error must keep that exact form.
std::optional<std::string> certificate_refusal(const Error& error) {
    const std::string& root = error.root_cause().message();
    const std::string prefix = fmt::format("{}: ", kCertificateRefused);
    if (!root.starts_with(prefix)) return std::nullopt;
    return root.substr(prefix.size());
}

bool header_name_equals(std::string_view a, std::string_view b) {
    return quorvane_core::equals_ignoring_ascii_case(a, b);
}

// Overwrites the first match and drops later ones. With A: 1, B: 2, a: 3, setting "a" to 9 leaves
// A: 9, B: 2; the stored spelling of the name is kept.
void HttpHeaders::set(std::string_view name, std::string value) {
    auto first = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& entry) { return header_name_equals(entry.first, name); });
    if (first == entries_.end()) {
        entries_.emplace_back(std::string(name), std::move(value));
        // Returning here also protects the code below, where std::next on the end iterator would
        // be undefined.
        return;
    }
    first->second = std::move(value);
    // The search starts after the first match so that the value just written is not erased with
    // its duplicates.
    entries_.erase(std::remove_if(std::next(first), entries_.end(),
                                  [&](const auto& entry) { return header_name_equals(entry.first, name); }),
                   entries_.end());
}

// Does not look for an existing entry, so repeated names stay separate and in order, as headers
// such as Set-Cookie need.
void HttpHeaders::append(std::string_view name, std::string value) {
    entries_.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(entries_, [&](const auto& entry) { return header_name_equals(entry.first, name); });
}

// The view points into entries_, so it must not be used after the list is changed or destroyed. A
// header present with an empty value gives an empty view, not nullopt.
std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (header_name_equals(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

// Values come in list order, and the vector is empty when no name matches. The views have the same
// lifetime limit as in get.
std::vector<std::string_view> HttpHeaders::get_all(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : entries_) {
        if (header_name_equals(key, name)) values.emplace_back(value);
    }
    return values;
}

// Each result is a string literal, so the view stays valid for the whole run of the program.
std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        // A status outside the table is not an error; callers get this placeholder text.
        default:
            return "<unknown status code>";
    }
}

// Pads the number to three digits, so 7 gives "007 <unknown status code>".
std::string status_text(std::uint16_t status) { return fmt::format("{:03} {}", status, reason_phrase(status)); }

// The promise is fulfilled before the future is handed out. No transfer stands behind it, hence
// the null handle.
HttpResponseFuture HttpResponseFuture::ready(Result<HttpResponse> result) {
    auto [promise, future] = ui::make_promise<Result<HttpResponse>>("HTTP response");
    promise.set_value(std::move(result));
    return HttpResponseFuture(std::move(future), nullptr);
}

HttpResponseFuture ServerBoundClient::send(HttpRequest request) {
    // A CA file set on the request itself wins. The server's file is added only when the request
    // goes to the server's own origin, so a private CA is not trusted for other hosts reached
    // through this client.
    if (!request.ca_file && server_.ca_file && origin_of(request.uri) == origin_of(server_.base_url)) {
        request.ca_file = server_.ca_file;
    }
    return inner_->send(std::move(request));
}

HttpResponseFuture HttpClient::get(std::string uri, RequestBody body, bool follow_redirects) {
    HttpRequest request;
    request.method = "GET";
    request.uri = std::move(uri);
    request.body = std::move(body);
    request.follow_redirects = follow_redirects;
    // Goes through the virtual send, so a get on a ServerBoundClient also receives its CA file.
    return send(std::move(request));
}

// Only fixed_ is filled and handle_ stays null, so the body holds no transfer.
ResponseBody ResponseBody::from_bytes(Bytes bytes) {
    ResponseBody body;
    body.fixed_ = std::move(bytes);
    return body;
}

// The body is taken by value so that the coroutine owns it, and with it the transfer, across every
// suspension.
ui::Task<Result<Bytes>> read_all(ResponseBody body, std::size_t max_bytes) {
    Bytes all;
    for (;;) {
        Result<Bytes> chunk = co_await body.read_chunk();
        // Bytes gathered before a failed read are discarded; the caller gets only the error.
        if (!chunk) co_return std::unexpected(std::move(chunk.error()));
        if (chunk->empty()) co_return all;
        // all.size() never exceeds max_bytes, so the subtraction cannot wrap, whereas adding the
        // sizes could with the SIZE_MAX default. With a limit of 10 and 8 bytes held, a chunk of 2
        // fits exactly and a chunk of 3 fails.
        if (chunk->size() > max_bytes - all.size()) {
            co_return quorvane_core::failf("the reply is larger than {} bytes", max_bytes);
        }
        all.insert(all.end(), chunk->begin(), chunk->end());
    }
}

}  // namespace quorvane::shared::http_client
