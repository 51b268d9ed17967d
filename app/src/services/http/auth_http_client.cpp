/*
 * Decides for each request how much identification it carries, then hands it to the wrapped
 * client. A foreign origin gets nothing, the API origin gets the client headers, and a live token
 * adds the bearer header and a signature. The signature is computed from the method, target,
 * timestamp, nonce, token hash and body, so none of these may change between signing and the final
 * `send`.
 */
#include "quorvane/services/http/auth_http_client.hpp"

#include "quorvane/services/http/api_client.hpp"
#include "quorvane/services/session/session.hpp"
#include "quorvane_core/device_auth/device_auth.hpp"
#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane::services::http {

namespace http_client = quorvane::shared::http_client;
namespace session = quorvane::services::session;
using quorvane_core::fail;

namespace {

// The request target as it goes on the wire: the URI's path (or "/") with "?" and the query when there is one.
std::string path_and_query(std::string_view uri) {
    auto scheme_end = uri.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
    auto fragment = rest.find('#');
    // Cut before the search for the path, so that a "/" or "?" inside the fragment is not taken
    // for its start.
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    auto start = rest.find_first_of("/?");
    if (start == std::string_view::npos) return "/";
    std::string target(rest.substr(start));
    if (target.starts_with('?')) target.insert(target.begin(), '/');
    return target;
}

}  // namespace

http_client::HttpResponseFuture AuthHttpClient::send(http_client::HttpRequest request) {
    // Must stay ahead of every header change, or the token would travel to another host.
    if (!is_server_request(request.uri, inner_->api_base_url())) return inner_->send(std::move(request));
    add_client_headers(request);

    // The shared pointer keeps this token alive for the whole call, even if the global is replaced
    // meanwhile.
    const std::shared_ptr<const session::DeviceToken> token = session::DEVICE_TOKEN().load();
    if (!token) return inner_->send(std::move(request));
    request.headers.set("Authorization", "Bearer " + quorvane_core::hex_encode(*token));

    const std::shared_ptr<const session::DeviceSigner> signer = session::DEVICE_SIGNER().load();
    // A token without a signer fails the request instead of sending it unsigned.
    if (!signer) return http_client::HttpResponseFuture::ready(fail("No device signing key found"));

    const std::string timestamp = std::to_string(quorvane_core::UtcDateTime::now().unix_seconds());
    const std::string nonce = quorvane_core::Uuid::new_v7().to_string();
    const std::string target = path_and_query(request.uri);
    std::span<const std::uint8_t> body;
    // `body` only views the bytes inside `request`, which therefore must not be moved until the
    // signature parts are built. A request without a body is signed over an empty span.
    if (const auto* bytes = std::get_if<Bytes>(&request.body)) {
        body = *bytes;
    } else if (std::holds_alternative<std::shared_ptr<http_client::RequestBodyReader>>(request.body)) {
        return http_client::HttpResponseFuture::ready(fail("Cannot sign streaming request body"));
    }
    std::string token_hash = quorvane_core::device_auth::sha256_hex(std::span<const std::uint8_t>(*token));
    auto parts = quorvane_core::device_auth::device_signature_parts_with_token_hash(request.method, target, timestamp,
                                                                                    nonce, std::move(token_hash), body);
    auto signature = signer->sign(quorvane_core::as_bytes(parts.canonical));
    if (!signature) return http_client::HttpResponseFuture::ready(std::unexpected(signature.error()));

    // The same timestamp and nonce strings that were signed are sent.
    request.headers.set("X-Quorvane-Device-Timestamp", timestamp);
    request.headers.set("X-Quorvane-Device-Nonce", nonce);
    request.headers.set("X-Quorvane-Device-Signature", quorvane_core::base64_encode(*signature));
    request.headers.set("X-Quorvane-Body-Sha256", parts.body_sha256);
    return inner_->send(std::move(request));
}

}  // namespace quorvane::services::http
