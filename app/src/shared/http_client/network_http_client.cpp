#include "quorvane/shared/http_client/network_http_client.hpp"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "quorvane_core/lib/dynamic_library.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::shared::http_client {

using quorvane_core::fail;
using quorvane_core::failf;

namespace {

constexpr long kConnectTimeoutMs = 30000;
constexpr int kMaxRedirects = 10;
// The system's CA store, kept beside a server's own CA file.
constexpr const char* kSystemCaDirectory = "/etc/ssl/certs";
// A reader that falls behind pauses the transfer once this much is buffered.
constexpr std::size_t kMaxBuffered = 1 << 20;

// The failures that are the server's certificate (or the CA file given for it) not passing verification, as opposed
// to a network that does not carry the connection.
bool is_certificate_failure(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return true;
        default:
            return false;
    }
}

// libcurl's entry points. The library is opened when the client first needs it, not by the dynamic loader at
// launch: with the TLS, Kerberos, LDAP and compression libraries it pulls in, it is a few dozen shared objects whose
// loading and constructors would otherwise stand between the launch and the first window. The network thread opens
// it as soon as it starts, beside the toolkit's own start-up.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
};

// The library once opened and initialised, or why it could not be (every request then fails with that reason).
std::expected<CurlLibrary, std::string> open_curl_library() {
    auto opened = quorvane_core::DynamicLibrary::open("libcurl.so.4");
    if (!opened) return std::unexpected(opened.error());
    CurlLibrary library;
    opened->bind(library.global_init, "curl_global_init");
    opened->bind(library.easy_init, "curl_easy_init");
    opened->bind(library.easy_cleanup, "curl_easy_cleanup");
    opened->bind(library.easy_pause, "curl_easy_pause");
    opened->bind(library.easy_setopt, "curl_easy_setopt");
    opened->bind(library.easy_strerror, "curl_easy_strerror");
    opened->bind(library.free, "curl_free");
    opened->bind(library.multi_init, "curl_multi_init");
    opened->bind(library.multi_add_handle, "curl_multi_add_handle");
    opened->bind(library.multi_remove_handle, "curl_multi_remove_handle");
    opened->bind(library.multi_info_read, "curl_multi_info_read");
    opened->bind(library.multi_perform, "curl_multi_perform");
    opened->bind(library.multi_poll, "curl_multi_poll");
    opened->bind(library.multi_wakeup, "curl_multi_wakeup");
    opened->bind(library.slist_append, "curl_slist_append");
    opened->bind(library.slist_free_all, "curl_slist_free_all");
    opened->bind(library.url, "curl_url");
    opened->bind(library.url_cleanup, "curl_url_cleanup");
    opened->bind(library.url_get, "curl_url_get");
    opened->bind(library.url_set, "curl_url_set");
    if (auto bound = opened->bound(); !bound) return std::unexpected(bound.error());
    if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return std::unexpected(std::string("libcurl initialisation failed"));
    }
    return library;
}

// Opened once per process, on first use, and never closed.
const std::expected<CurlLibrary, std::string>& CURL_LIBRARY() {
    static const std::expected<CurlLibrary, std::string> library = open_curl_library();
    return library;
}

// The opened library, where the caller knows it opened (a transfer or multi handle exists, or the caller checked).
const CurlLibrary& curl() { return *CURL_LIBRARY(); }

// Headers that carry credentials of the origin the request was made for; they never follow a redirect elsewhere.
bool is_credential_header(std::string_view name) {
    if (header_name_equals(name, "Authorization") || header_name_equals(name, "Cookie") ||
        header_name_equals(name, "Proxy-Authorization") || header_name_equals(name, "X-Quorvane-Body-Sha256")) {
        return true;
    }
    constexpr std::string_view device_prefix = "x-quorvane-device-";
    return name.size() >= device_prefix.size() &&
           header_name_equals(name.substr(0, device_prefix.size()), device_prefix);
}

// A header field value without the spaces and tabs HTTP allows around it (and the line end): no other character
// is white space to HTTP, so this is not the Unicode trim.
std::string trim_field_value(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
    if (!CURL_LIBRARY()) return std::nullopt;
    CURLU* u = curl().url();
    if (u == nullptr) return std::nullopt;
    std::optional<Origin> origin;
    if (curl().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            Origin o{scheme, host, port};
            o.scheme = quorvane_core::to_ascii_lower(o.scheme);
            o.host = quorvane_core::to_ascii_lower(o.host);
            origin = std::move(o);
        }
        curl().free(scheme);
        curl().free(host);
        curl().free(port);
    }
    curl().url_cleanup(u);
    return origin;
}

// The path of `url` as the URL parser normalises it (dot segments removed), or nothing for an invalid URL.
std::optional<std::string> path_of(const std::string& url) {
    if (!CURL_LIBRARY()) return std::nullopt;
    CURLU* u = curl().url();
    if (u == nullptr) return std::nullopt;
    std::optional<std::string> path;
    if (curl().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl().url_get(u, CURLUPART_PATH, &part, 0) == CURLUE_OK) path = std::string(part);
        curl().free(part);
    }
    curl().url_cleanup(u);
    return path;
}

// Whether `url` lies in `scope`: the same origin, and a path that starts with the scope's path.
bool within_scope(const std::string& url, const std::string& scope) {
    const std::optional<Origin> origin = origin_of(url);
    if (!origin || origin != origin_of(scope)) return false;
    const std::optional<std::string> path = path_of(url);
    const std::optional<std::string> prefix = path_of(scope);
    return path && prefix && path->starts_with(*prefix);
}

// `location` resolved against `base`.
Result<std::string> resolve_location(const std::string& base, const std::string& location) {
    CURLU* u = curl().url();
    if (u == nullptr) return fail("out of memory");
    Result<std::string> result = fail("redirect to an invalid URL");
    if (curl().url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl().url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* full = nullptr;
        if (curl().url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) result = std::string(full);
        curl().free(full);
    }
    curl().url_cleanup(u);
    return result;
}

// Every connection's socket is close-on-exec: a shell or helper the program starts does not hold the program's
// connections to the account server.
int close_on_exec(void*, curl_socket_t socket, curlsocktype) {
    ::fcntl(socket, F_SETFD, ::fcntl(socket, F_GETFD) | FD_CLOEXEC);
    return CURL_SOCKOPT_OK;
}

// The descriptors the process holds now, from /proc/self/fd (empty where it cannot be read), without the one the
// listing itself holds open.
std::set<int> open_descriptors() {
    std::set<int> descriptors;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return descriptors;
    const int own = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{} && fd != own) {
            descriptors.insert(fd);
        }
    }
    ::closedir(listing);
    return descriptors;
}

// A new multi handle. libcurl before 8 makes the handle's wake-up socket pair without close-on-exec, so a program
// started while the client exists would hold both ends: what the handle opened is made close-on-exec here. (A
// descriptor another thread opened meanwhile gets the same flag, which every descriptor of the program carries.)
CURLM* multi_handle_closed_on_exec() {
    const std::set<int> before = open_descriptors();
    CURLM* multi = curl().multi_init();
    for (const int fd : open_descriptors()) {
        if (before.contains(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return multi;
}

}  // namespace

namespace detail {

class Transfer {
public:
    NetworkRuntime* runtime = nullptr;
    std::string user_agent;
    std::string method;
    std::string url;
    HttpHeaders headers;
    Bytes body;
    ui::Promise<Result<HttpResponse>> head_promise;
    std::weak_ptr<TransferHandle> handle;
    std::atomic<bool> cancelled{false};

    // Shared with the reader on the UI thread.
    std::mutex mutex;  // guards everything below up to the network-thread section
    Bytes buffer;
    bool finished = false;
    std::optional<Error> failure;
    std::optional<ui::Promise<Result<Bytes>>> reader;
    bool paused = false;

    // Network thread only.
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // A CA file trusted for this transfer besides the system's store (the account's server with a private CA).
    std::string ca_file;
    int redirects = 0;
    std::optional<std::string> redirect_scope;
    bool head_delivered = false;
    std::uint16_t status = 0;
    std::string version;
    HttpHeaders response_headers;
    std::optional<std::string> redirect_to;

    ~Transfer() { release_easy(); }

    void release_easy() {
        if (easy != nullptr) curl().easy_cleanup(easy);
        easy = nullptr;
        if (header_list != nullptr) curl().slist_free_all(header_list);
        header_list = nullptr;
    }

    // Body data or the end of the body, handed to a waiting reader outside of the lock.
    void deliver_to_reader(std::unique_lock<std::mutex>& lock) {
        if (!reader) return;
        std::optional<ui::Promise<Result<Bytes>>> waiting = std::move(reader);
        reader.reset();
        Result<Bytes> value = Bytes{};
        if (!buffer.empty()) {
            value = std::move(buffer);
            buffer.clear();
        } else if (finished && failure) {
            value = std::unexpected(*failure);
        } else if (!finished) {
            reader = std::move(waiting);
            return;
        }
        lock.unlock();
        waiting->set_value(std::move(value));
        lock.lock();
    }
};

class NetworkRuntime {
public:
    static constexpr int kIdleWaitMs = 24 * 60 * 60 * 1000;

    // libcurl is opened and initialised here (unless `begin_opening_network_library` did it already; an opening under
    // way is waited for), on the creating thread, before the network thread starts: its initialisation initialises
    // OpenSSL, and a process that exits while a thread it never waits for is inside that crashes in OpenSSL's
    // exit-time clean-up. The thread opens only its multi handle: requests made meanwhile wait in the queue.
    NetworkRuntime() {
        (void)CURL_LIBRARY();
        thread_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "HTTP");
            run();
        });
        thread_.detach();
    }

    void start(std::shared_ptr<Transfer> transfer) {
        post([this, transfer = std::move(transfer)]() mutable { begin(std::move(transfer)); });
    }
    void cancel(const std::shared_ptr<Transfer>& transfer) {
        transfer->cancelled = true;
        post([this, transfer] { end(transfer); });
    }
    void resume(const std::shared_ptr<Transfer>& transfer) {
        post([transfer] {
            if (transfer->easy != nullptr) curl().easy_pause(transfer->easy, CURLPAUSE_CONT);
        });
    }

private:
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        if (multi_ready_.load(std::memory_order_acquire)) {
            curl().multi_wakeup(multi_);
        } else {
            commands_waiting_.notify_one();
        }
    }

    void run() {
        const auto& library = CURL_LIBRARY();
        if (library) multi_ = multi_handle_closed_on_exec();
        if (!library || multi_ == nullptr) {
            unavailable_ = library ? std::string("no libcurl multi handle") : library.error();
            QLOG_ERROR("quorvane::shared::http_client", "HTTP requests cannot be made: {}", unavailable_);
            serve_unavailable();
            return;
        }
        multi_ready_.store(true, std::memory_order_release);
        for (;;) {
            std::deque<std::function<void()>> commands;
            {
                std::lock_guard lock(mutex_);
                commands.swap(commands_);
            }
            for (auto& command : commands) command();
            int running = 0;
            curl().multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* message = curl().multi_info_read(multi_, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                auto found = transfers_.find(message->easy_handle);
                if (found == transfers_.end()) continue;
                std::shared_ptr<Transfer> transfer = found->second;
                finish(transfer, message->data.result);
            }
            // The thread sleeps until a transfer's socket is ready, a command wakes it (curl_multi_wakeup) or a
            // timer of libcurl's own is due (libcurl shortens the wait to it: connection and transfer time-outs).
            // Nothing else needs it, so a long-lived transfer (the account's event stream) that waits on a quiet
            // server no longer wakes the idle program every second.
            curl().multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
        }
    }

    // Without libcurl every request fails with the reason, as it is made.
    void serve_unavailable() {
        for (;;) {
            std::deque<std::function<void()>> commands;
            {
                std::unique_lock lock(mutex_);
                commands_waiting_.wait(lock, [this] { return !commands_.empty(); });
                commands.swap(commands_);
            }
            for (auto& command : commands) command();
        }
    }

    void begin(std::shared_ptr<Transfer> transfer) {
        if (transfer->cancelled) return;
        Transfer& t = *transfer;
        if (!unavailable_.empty()) {
            t.head_promise.set_value(failf("HTTP requests cannot be made: {}", unavailable_));
            return;
        }
        t.release_easy();
        t.status = 0;
        t.version.clear();
        t.response_headers = HttpHeaders();
        t.redirect_to.reset();
        t.error_buffer[0] = '\0';
        CURL* easy = curl().easy_init();
        if (easy == nullptr) {
            t.head_promise.set_value(fail("cannot create an HTTP transfer"));
            return;
        }
        t.easy = easy;
        curl().easy_setopt(easy, CURLOPT_URL, t.url.c_str());
        curl().easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &close_on_exec);
        curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_buffer);
        curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetworkRuntime::on_header);
        curl().easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetworkRuntime::on_body);
        curl().easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        if (!t.user_agent.empty()) curl().easy_setopt(easy, CURLOPT_USERAGENT, t.user_agent.c_str());
        // Verification stays on whatever the server sends: a certificate error ends the request with its reason.
        curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.ca_file.empty()) {
            curl().easy_setopt(easy, CURLOPT_CAINFO, t.ca_file.c_str());
            curl().easy_setopt(easy, CURLOPT_CAPATH, kSystemCaDirectory);
        }
        // libcurl resends a request by itself when a reused connection turns out dead. A request signed with a
        // one-time nonce must never go out twice (the server takes the second copy as a replay), so it gets a
        // connection of its own.
        if (t.headers.contains("X-Quorvane-Device-Nonce")) {
            curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }

        const bool has_body = !t.body.empty();
        if (t.method == "GET" && !has_body) {
            curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (t.method == "HEAD") {
            curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (t.method == "POST" || has_body) {
                curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
                curl().easy_setopt(easy, CURLOPT_POSTFIELDS,
                                   has_body ? reinterpret_cast<const char*>(t.body.data()) : "");
            }
            if (t.method != "POST") curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        }

        // One value per name (the last one given), so a header named twice goes out once.
        HttpHeaders unique;
        for (const auto& [name, value] : t.headers.entries()) unique.set(name, value);
        curl_slist* list = nullptr;
        bool content_type = false;
        for (const auto& [name, value] : unique.entries()) {
            if (header_name_equals(name, "Content-Type")) content_type = true;
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl().slist_append(list, line.c_str());
        }
        // libcurl would otherwise label a POST as a form and hold large bodies for a 100-continue round trip.
        if (!content_type && (t.method == "POST" || has_body)) list = curl().slist_append(list, "Content-Type:");
        list = curl().slist_append(list, "Expect:");
        t.header_list = list;
        curl().easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        transfers_[easy] = std::move(transfer);
        curl().multi_add_handle(multi_, easy);
    }

    void end(const std::shared_ptr<Transfer>& transfer) {
        if (transfer->easy != nullptr) {
            curl().multi_remove_handle(multi_, transfer->easy);
            transfers_.erase(transfer->easy);
            transfer->release_easy();
        }
    }

    void finish(const std::shared_ptr<Transfer>& transfer, CURLcode result) {
        Transfer& t = *transfer;
        curl().multi_remove_handle(multi_, t.easy);
        transfers_.erase(t.easy);
        if (t.cancelled) {
            t.release_easy();
            return;
        }
        if (t.redirect_to) {
            auto next = resolve_location(t.url, *t.redirect_to);
            if (!next) {
                t.release_easy();
                t.head_promise.set_value(std::unexpected(next.error()));
                return;
            }
            if (t.redirect_scope && !within_scope(*next, *t.redirect_scope)) {
                t.release_easy();
                t.head_promise.set_value(failf("redirect outside {} refused", *t.redirect_scope));
                return;
            }
            if (origin_of(*next) != origin_of(t.url)) {
                std::vector<std::string> drop;
                for (const auto& [name, value] : t.headers.entries()) {
                    if (is_credential_header(name)) drop.push_back(name);
                }
                for (const auto& name : drop) t.headers.remove(name);
            }
            if (t.status == 303 || ((t.status == 301 || t.status == 302) && t.method == "POST")) {
                if (t.method != "HEAD") t.method = "GET";
                t.body.clear();
                t.headers.remove("Content-Type");
            }
            t.url = std::move(*next);
            ++t.redirects;
            begin(transfer);
            return;
        }
        std::string message;
        if (result != CURLE_OK) {
            message =
                t.error_buffer[0] != '\0' ? std::string(t.error_buffer) : std::string(curl().easy_strerror(result));
            if (is_certificate_failure(result)) message = fmt::format("{}: {}", kCertificateRefused, message);
        }
        t.release_easy();
        if (!t.head_delivered) {
            if (result == CURLE_OK) message = "the server closed the connection without a response";
            t.head_promise.set_value(fail(message));
            return;
        }
        std::unique_lock lock(t.mutex);
        t.finished = true;
        if (result != CURLE_OK) t.failure = Error(message);
        t.deliver_to_reader(lock);
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            t.response_headers = HttpHeaders();
            auto space = line.find(' ');
            t.version = std::string(line.substr(0, space));
            t.status = 0;
            if (space != std::string_view::npos && line.size() >= space + 4) {
                auto code = line.substr(space + 1, 3);
                for (char c : code) {
                    if (c < '0' || c > '9') return 0;
                    t.status = static_cast<std::uint16_t>(t.status * 10 + (c - '0'));
                }
            }
            return length;
        }
        if (line == "\r\n" || line == "\n") {
            if (t.status >= 100 && t.status < 200) return length;
            if (t.status >= 300 && t.status < 400 && t.status != 304) {
                if (auto location = t.response_headers.get("Location")) {
                    if (t.redirects >= kMaxRedirects) {
                        t.head_delivered = true;  // reported as the transfer's error, not as a head
                        t.head_promise.set_value(failf("Number of redirects hit maximum amount ({})", kMaxRedirects));
                        return 0;
                    }
                    t.redirect_to = std::string(*location);
                    return 0;
                }
            }
            auto handle = t.handle.lock();
            if (!handle) return 0;
            t.head_delivered = true;
            HttpResponse response;
            response.status = t.status;
            response.version = t.version;
            response.headers = t.response_headers;
            response.body = ResponseBody(std::move(handle));
            t.head_promise.set_value(std::move(response));
            return length;
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            t.response_headers.append(std::string(line.substr(0, colon)), trim_field_value(line.substr(colon + 1)));
        }
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        if (t.cancelled) return 0;
        std::unique_lock lock(t.mutex);
        if (t.buffer.size() >= kMaxBuffered && !t.reader) {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        t.buffer.insert(t.buffer.end(), data, data + length);
        t.deliver_to_reader(lock);
        return length;
    }

    // Set by the network thread before `multi_ready_`; read by others only once that is set.
    CURLM* multi_ = nullptr;
    std::atomic<bool> multi_ready_{false};
    std::thread thread_;
    std::mutex mutex_;                          // guards commands_
    std::condition_variable commands_waiting_;  // signalled on a new command while there is no multi handle
    std::deque<std::function<void()>> commands_;
    // Network thread only: why requests cannot be made (libcurl could not be opened), empty while they can.
    std::string unavailable_;
    // Network thread only.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;

    friend class quorvane::shared::http_client::TransferHandle;
    friend class quorvane::shared::http_client::ResponseBody;
};

}  // namespace detail

namespace {

struct NetworkLibraryOpening {
    std::mutex lock;
    std::future<void> done;
};

NetworkLibraryOpening& network_library_opening() {
    static auto* opening = new NetworkLibraryOpening;  // never destroyed: read until the process ends
    return *opening;
}

}  // namespace

void begin_opening_network_library() {
    NetworkLibraryOpening& opening = network_library_opening();
    std::lock_guard guard(opening.lock);
    if (opening.done.valid()) return;
    opening.done = std::async(std::launch::async, [] { (void)CURL_LIBRARY(); });
}

void finish_opening_network_library() {
    NetworkLibraryOpening& opening = network_library_opening();
    std::lock_guard guard(opening.lock);
    if (opening.done.valid()) opening.done.wait();
}

detail::NetworkRuntime& RUNTIME() {
    // Never destroyed: the network thread may still be inside libcurl while the process exits.
    static detail::NetworkRuntime* runtime = new detail::NetworkRuntime();
    return *runtime;
}

TransferHandle::~TransferHandle() {
    if (transfer_ && transfer_->runtime != nullptr) transfer_->runtime->cancel(transfer_);
}

ui::Future<Result<Bytes>> ResponseBody::read_chunk(ui::PendingPolicy policy) {
    auto [promise, future] = ui::make_promise<Result<Bytes>>("HTTP response body", policy);
    if (!handle_) {
        if (fixed_) {
            promise.set_value(std::move(*fixed_));
            fixed_ = Bytes{};
        } else {
            promise.set_value(Bytes{});
        }
        return std::move(future);
    }
    detail::Transfer& t = handle_->transfer();
    std::unique_lock lock(t.mutex);
    if (!t.buffer.empty()) {
        Bytes chunk = std::move(t.buffer);
        t.buffer.clear();
        const bool resume = std::exchange(t.paused, false);
        lock.unlock();
        if (resume) {
            // The shared pointer of the transfer is owned by the handle; the runtime keeps its own copy.
            t.runtime->resume(std::shared_ptr<detail::Transfer>(handle_, &t));
        }
        promise.set_value(std::move(chunk));
        return std::move(future);
    }
    if (t.finished) {
        Result<Bytes> end = t.failure ? Result<Bytes>(std::unexpected(*t.failure)) : Result<Bytes>(Bytes{});
        lock.unlock();
        promise.set_value(std::move(end));
        return std::move(future);
    }
    t.reader = std::move(promise);
    return std::move(future);
}

std::string compiled_api_base_url() {
#ifdef QUORVANE_API_BASE_URL
    std::string url = QUORVANE_API_BASE_URL;
#else
    std::string url = "http://127.0.0.1:8787";
#endif
    while (url.ends_with('/')) url.pop_back();
    return url;
}

std::string NetworkHttpClient::api_base_url() const {
    std::lock_guard lock(server_mutex_);
    return server_.base_url;
}

ServerChoice NetworkHttpClient::server() const {
    std::lock_guard lock(server_mutex_);
    return server_;
}

void NetworkHttpClient::use_server(const ServerChoice& server) {
    std::lock_guard lock(server_mutex_);
    server_ = server;
    while (server_.base_url.ends_with('/')) server_.base_url.pop_back();
}

Result<std::shared_ptr<NetworkHttpClient>> NetworkHttpClient::with_user_agent(std::string agent,
                                                                              std::optional<std::string> api_base_url) {
    std::string base = api_base_url ? std::move(*api_base_url) : compiled_api_base_url();
    while (base.ends_with('/')) base.pop_back();
    return std::shared_ptr<NetworkHttpClient>(new NetworkHttpClient(std::move(agent), std::move(base)));
}

HttpResponseFuture NetworkHttpClient::send(HttpRequest request) {
    auto transfer = std::make_shared<detail::Transfer>();
    detail::NetworkRuntime& runtime = RUNTIME();
    transfer->runtime = &runtime;
    transfer->user_agent = user_agent_.value_or("");
    transfer->method = request.method;
    transfer->url = request.uri;
    transfer->headers = std::move(request.headers);
    transfer->redirect_scope = std::move(request.redirect_scope);
    if (request.ca_file) {
        transfer->ca_file = *request.ca_file;
    } else {
        std::lock_guard lock(server_mutex_);
        if (server_.ca_file && origin_of(transfer->url) == origin_of(server_.base_url)) {
            transfer->ca_file = *server_.ca_file;
        }
    }
    if (auto* bytes = std::get_if<Bytes>(&request.body)) {
        transfer->body = std::move(*bytes);
    } else if (auto* reader = std::get_if<std::shared_ptr<RequestBodyReader>>(&request.body)) {
        // A streaming body is read to its end before anything is sent; a body that fails to read fails the
        // request instead of going out empty or cut short.
        std::uint8_t chunk[16384];
        for (;;) {
            auto got = (*reader)->read(chunk);
            if (!got) return HttpResponseFuture::ready(std::unexpected(got.error().context("read request body")));
            if (*got == 0) break;
            transfer->body.insert(transfer->body.end(), chunk, chunk + *got);
        }
    }
    auto [promise, future] = ui::make_promise<Result<HttpResponse>>("HTTP response");
    transfer->head_promise = std::move(promise);
    auto handle = std::make_shared<TransferHandle>(transfer);
    transfer->handle = handle;
    runtime.start(transfer);
    return HttpResponseFuture(std::move(future), std::move(handle));
}

}  // namespace quorvane::shared::http_client
