/*
 * Runs the account server as a child process for tests and talks to it over HTTP.
 * AccountServer::start() settles the data directory and calls launch(), which spawns the server,
 * learns its port from the first line of its stdout and polls /health until it answers. Requests
 * go through exchange(), which uses a socket client for plain HTTP and libcurl for TLS; both end
 * in parse_reply(). The child's pid, pipe, port and base URL are shared state, so launch() comes
 * before any request and stop() before another launch(). The gtest fixture ties this to SetUp()
 * and TearDown().
 */
#include "quorvane_testing/account_server_fixture.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#ifndef QUORVANE_ACCOUNT_SERVER_DIR
#error "QUORVANE_ACCOUNT_SERVER_DIR must name the account server's directory"
#endif

#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/process.hpp"

namespace quorvane_testing {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;
using Clock = std::chrono::steady_clock;

namespace {

// Owns one descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a negative value means there is nothing to close.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int remaining_ms(Clock::time_point deadline) {
    // Clamped at 0 because poll() takes a negative timeout as "wait forever". Less than a
    // millisecond left also rounds down to 0, which makes poll() check once and return.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events` or the deadline passes.
Result<void> wait_fd(int fd, short events, Clock::time_point deadline, std::string_view what) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out again on each pass, so a run of signals cannot stretch the
        // wait beyond the deadline. An error or hang-up on the descriptor also counts as ready;
        // the caller meets it in its next socket call.
        int rc = ::poll(&p, 1, remaining_ms(deadline));
        if (rc > 0) return {};
        if (rc == 0) return failf("timed out {}", what);
        if (errno != EINTR) return failf("poll failed {}: {}", what, std::strerror(errno));
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which a plain char can hold.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Joins the chunks of a chunked body. For "5\r\nhello\r\n0\r\n\r\n" the size line gives 5, seven
// bytes must follow (the data and its CRLF), "hello" is appended, and the next size, 0, ends the
// loop. Trailers after the last chunk are ignored.
Result<std::string> decode_chunked(std::string_view data) {
    std::string out;
    for (;;) {
        auto eol = data.find("\r\n");
        if (eol == std::string_view::npos) return fail("truncated chunked body");
        std::size_t size = 0;
        // Sizes are hexadecimal, so "1a" means 26 bytes. Parsing stops at the first character that
        // is not a hex digit, which lets a chunk extension after the size pass unread.
        auto [ptr, ec] = std::from_chars(data.data(), data.data() + eol, size, 16);
        if (ec != std::errc()) return fail("bad chunk size in reply");
        (void)ptr;
        data.remove_prefix(eol + 2);
        if (size == 0) return out;
        if (data.size() < size + 2) return fail("truncated chunked body");
        out.append(data.substr(0, size));
        data.remove_prefix(size + 2);
    }
}

// Splits a whole reply at the first blank line into head and body, so it must be given everything
// the server sent. Header names are stored in lower case, and the order and duplicates of the
// headers are kept.
Result<HttpReply> parse_reply(std::string_view raw) {
    auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return fail("reply has no complete header");
    std::string_view head = raw.substr(0, head_end);
    std::string_view body = raw.substr(head_end + 4);

    auto line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    // Twelve characters are the least that hold the version, a space and three digits, as in
    // "HTTP/1.1 200". The length check also keeps substr(9, 3) below within the line.
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) {
        return failf("not an HTTP reply: {}", status_line);
    }
    HttpReply reply;
    auto code = status_line.substr(9, 3);
    if (std::from_chars(code.data(), code.data() + code.size(), reply.status).ec != std::errc()) {
        return failf("bad status line: {}", status_line);
    }
    std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        reply.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
    }
    auto encoding = reply.header("transfer-encoding");
    // Only a value that is exactly "chunked", in any letter case, is decoded; with any other value
    // the body is taken as it came.
    if (encoding && lower(*encoding) == "chunked") {
        auto decoded = decode_chunked(body);
        if (!decoded) return std::unexpected(decoded.error());
        reply.body = std::move(*decoded);
    } else {
        reply.body = std::string(body);
    }
    return reply;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The comparison is exact and parse_reply() stores names in lower case, so callers must
        // ask for "content-type" and not "Content-Type". With repeated headers the first one wins.
        if (key == name) return value;
    }
    return std::nullopt;
}

Result<HttpReply> plain_http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                     std::string_view body,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::chrono::milliseconds timeout) {
    // One deadline covers connecting, sending and receiving, so the timeout bounds the whole
    // exchange and not each step.
    const auto deadline = Clock::now() + timeout;
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return failf("socket: {}", std::strerror(errno));

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is non-blocking, so connect() normally reports EINPROGRESS and the outcome is
    // collected after the wait.
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return failf("connect to 127.0.0.1:{}: {}", port, std::strerror(errno));
        if (auto ready = wait_fd(sock.get(), POLLOUT, deadline, "connecting"); !ready) {
            return std::unexpected(ready.error());
        }
        // A socket also becomes writable when connecting has failed, so readiness alone proves
        // nothing; SO_ERROR holds the real result, with 0 for success.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return failf("connect to 127.0.0.1:{}: {}", port, std::strerror(err));
    }

    // "Connection: close" is what lets the receive loop treat end of stream as the end of the
    // reply. A target without a leading slash gets one, so "test/accounts" and "/test/accounts"
    // ask for the same path.
    std::string request = fmt::format("{} {}{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n", method,
                                      target.starts_with('/') ? "" : "/", target, port);
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        if (lower(name) == "content-type") has_content_type = true;
        request += fmt::format("{}: {}\r\n", name, value);
    }
    // POST and PUT announce a length even for an empty body, so the server sees "Content-Length:
    // 0" and does not have to guess whether a body follows.
    if (!body.empty() || method == "POST" || method == "PUT") {
        if (!has_content_type) request += "Content-Type: application/json\r\n";
        request += fmt::format("Content-Length: {}\r\n", body.size());
    }
    request += "\r\n";
    request += body;

    std::string_view pending = request;
    while (!pending.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the test process. A send may take only part of the data,
        // hence the loop over what is pending.
        ssize_t n = ::send(sock.get(), pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0) {
            pending.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (auto ready = wait_fd(sock.get(), POLLOUT, deadline, "sending the request"); !ready) {
                return std::unexpected(ready.error());
            }
        } else {
            return failf("send: {}", std::strerror(errno));
        }
    }

    std::string raw;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::recv(sock.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            raw.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EINTR) {
            if (auto ready = wait_fd(sock.get(), POLLIN, deadline, "waiting for the reply"); !ready) {
                return std::unexpected(ready.error());
            }
        } else {
            return failf("recv: {}", std::strerror(errno));
        }
    }
    return parse_reply(raw);
}

namespace {

// Callback for both the headers and the body of a libcurl transfer; out is the std::string to
// append to. It must return the full byte count, since libcurl aborts the transfer on any other
// number.
std::size_t append_to(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

// Makes the same kind of request through libcurl, checking the server's certificate against
// ca_file. Head and body are collected apart; the head is then put through parse_reply() so that
// both clients return the same form of reply.
Result<HttpReply> tls_http_request(const std::string& url, const std::filesystem::path& ca_file,
                                   std::string_view method, std::string_view body,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   std::chrono::milliseconds timeout) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return fail("cannot make a TLS request");
    std::string head;
    std::string received;
    // libcurl writes its detailed message here during the transfer, so the buffer has to outlive
    // curl_easy_perform(). It starts empty, and if it stays so the general text for the result
    // code is used.
    char error[CURL_ERROR_SIZE] = {};
    const std::string method_text(method);
    const std::string ca = ca_file.string();
    curl_slist* list = nullptr;
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        if (lower(name) == "content-type") has_content_type = true;
        // curl_slist_append() copies the string, so the temporary from fmt::format() may die at
        // the end of the statement.
        list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    }
    if (!has_content_type && (!body.empty() || method == "POST" || method == "PUT"))
        list = curl_slist_append(list, "Content-Type: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // This replaces only the method word of the request; whether a body is sent is decided by the
    // POSTFIELDS options below.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_text.c_str());
    curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &append_to);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append_to);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
    if (!body.empty() || method == "POST" || method == "PUT") {
        // libcurl does not copy this data, so body must stay alive until the transfer ends. The
        // explicit size is needed because a string_view need not end in a null character.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const CURLcode result = curl_easy_perform(e);
    if (result != CURLE_OK)
        return failf("{} {}: {}", method, url, error[0] != '\0' ? error : curl_easy_strerror(result));
    // The last head received (after any 100 Continue), without its transfer coding: libcurl has decoded the body.
    std::string final_head;
    // If no status line was received, rfind() gives npos and min() turns it into the end of head.
    // The rest is then empty, and parse_reply() below reports an incomplete header.
    std::string_view rest = std::string_view(head).substr(std::min(head.rfind("HTTP/"), head.size()));
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        if (line.empty()) break;
        if (!lower(line).starts_with("transfer-encoding:")) final_head += fmt::format("{}\r\n", line);
    }
    // Every kept line ends in CRLF, so one more forms the blank line that parse_reply() looks for.
    // It sees an empty body, and the one libcurl received is put in afterwards.
    auto reply = parse_reply(final_head + "\r\n");
    if (!reply) return std::unexpected(reply.error());
    reply->body = std::move(received);
    return reply;
}

Result<std::unique_ptr<AccountServer>> AccountServer::start(AccountServerOptions options) {
    std::unique_ptr<AccountServer> server(new AccountServer());
    server->options_ = std::move(options);
    // A directory given by the caller is used as it is. Otherwise a temporary one is made and held
    // in own_data_dir_, so it stays with the server object across restart().
    if (server->options_.data_dir) {
        server->data_dir_ = *server->options_.data_dir;
    } else {
        auto dir = TempDir::create("quorvane-account-server-");
        if (!dir) return std::unexpected(dir.error().context("cannot start the account server"));
        server->data_dir_ = dir->path();
        server->own_data_dir_.emplace(std::move(*dir));
    }
    // Port 0 leaves the choice of a free port to the server side; launch() learns the number from
    // the line the server prints. If this fails, the server object is destroyed on return.
    if (auto launched = server->launch(0); !launched) {
        return std::unexpected(launched.error().context("cannot start the account server"));
    }
    return server;
}

// Starts the child from options_ and data_dir_ and returns once it answers. No child may be
// running on entry, since pid_ and stdout_fd_ are overwritten. Failures after the spawn stop or
// reap the child before returning, so pid_ does not keep naming a dead process.
Result<void> AccountServer::launch(std::uint16_t port) {
    // The Node.js the build configured with (scripts/find-node): the pinned one, or one on the PATH recent enough;
    // a plain "node" looked up now could be an older one the server cannot run on.
    const std::string node = QUORVANE_TESTING_NODE;
    if (::access(node.c_str(), X_OK) != 0)
        return failf("{} cannot be run: the account server needs the Node.js scripts/install puts in tools/node", node);
    const std::string script = std::string(QUORVANE_ACCOUNT_SERVER_DIR) + "/server.js";

    // The comparison is with the literal address, so without TLS even "localhost" is refused.
    if (options_.host != "127.0.0.1" && !options_.tls) return fail("a server away from loopback is reached over TLS");
    // The prefix goes ahead of node, so a caller can have the server run under another command.
    std::vector<std::string> args = options_.command_prefix;
    for (const std::string& arg : {node, script, std::string("--port"), std::to_string(port), std::string("--host"),
                                   options_.host, std::string("--data-dir"), data_dir_.string()})
        args.push_back(arg);
    if (options_.test_mode) args.emplace_back("--test-mode");
    if (options_.tls) {
        for (const std::string& arg : {std::string("--tls-cert"), options_.tls->certificate.string(),
                                       std::string("--tls-key"), options_.tls->key.string()})
            args.push_back(arg);
    }
    for (const auto& extra : options_.extra_arguments) args.push_back(extra);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return failf("pipe: {}", std::strerror(errno));
    // Its stderr stays the test's own, so a server that fails to start says why in the test's output.
    ChildSpec spec;
    spec.argv = std::move(args);
    // The child gets the write end as its stdout. The parent closes its own copy right after the
    // spawn, because while it held one, the read loop below would never see end of file from a
    // server that died.
    spec.stdout_fd = fds[1];
    auto pid = spawn_child(spec);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return std::unexpected(pid.error());
    }
    pid_ = *pid;
    stdout_fd_ = fds[0];

    // Shared by the wait for the first line and the health check, so start_timeout bounds the
    // whole launch.
    const auto deadline = Clock::now() + options_.start_timeout;
    std::string line;
    // The line may arrive in pieces, so input is gathered until a newline is in it.
    while (line.find('\n') == std::string::npos) {
        if (auto ready = wait_fd(stdout_fd_, POLLIN, deadline, "waiting for the account server to listen"); !ready) {
            (void)stop();
            return std::unexpected(ready.error());
        }
        char buffer[256];
        ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // The child has just been reaped. Clearing pid_ keeps a later stop() from signalling a
            // number the system may have given to another process.
            pid_ = -1;
            ::close(stdout_fd_);
            stdout_fd_ = -1;
            if (WIFEXITED(status)) {
                return failf("the account server exited with status {} before listening (its stderr says why)",
                             WEXITSTATUS(status));
            }
            return failf("the account server was killed by signal {} before listening", WTERMSIG(status));
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    line.resize(line.find('\n'));

    const std::string scheme = options_.tls ? "https" : "http";
    const std::string prefix = fmt::format("listening on {}://{}:", scheme, options_.host);
    std::uint16_t listening_port = 0;
    if (line.starts_with(prefix) && line.ends_with('/')) {
        std::string_view digits = std::string_view(line).substr(prefix.size());
        digits.remove_suffix(1);
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), listening_port);
        // The digits must fill the whole rest of the line and fit in 16 bits. "43x" and "70000"
        // both end as 0, which is treated as an unexpected line.
        if (ec != std::errc() || ptr != digits.data() + digits.size()) listening_port = 0;
    }
    if (listening_port == 0) {
        (void)stop();
        return failf("unexpected first line from the account server: \"{}\"", line);
    }
    // Set before the health check, because exchange() takes the port or the base URL from here.
    port_ = listening_port;
    base_url_ = fmt::format("{}://{}:{}/", scheme, options_.host, port_);

    // The line is printed once the socket listens; the health check proves the server also answers.
    std::string last_error;
    const bool healthy = poll_until(
        [&] {
            // At least one millisecond is passed on, because libcurl reads a timeout of 0 as no
            // limit at all.
            auto reply =
                exchange("GET", "/health", {}, {}, std::chrono::milliseconds(std::max(1, remaining_ms(deadline))));
            if (reply && reply->status == 200) return true;
            last_error = reply ? fmt::format("status {}", reply->status) : fmt::format("{:#}", reply.error());
            return false;
        },
        std::chrono::milliseconds(std::max(1, remaining_ms(deadline))), std::chrono::milliseconds(10));
    if (healthy) return {};
    (void)stop();
    return failf("the account server on port {} did not answer its health path in time ({})", port_, last_error);
}

// Ends the child and reports whether it went cleanly: exit status 0 without having to be killed.
// With no child running it succeeds at once, so calling it twice does no harm.
Result<void> AccountServer::stop() {
    if (pid_ <= 0) return {};
    const pid_t pid = pid_;
    // Cleared before the wait, so the child counts as gone whatever the outcome, and the
    // destructor does not try to stop it again.
    pid_ = -1;
    const ChildEnd end = stop_child(pid, options_.stop_timeout);
    const int status = end.status;
    Result<void> result;
    if (end.killed) {
        result = failf("the account server did not exit within {} ms of SIGTERM and was killed",
                       options_.stop_timeout.count());
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result = WIFEXITED(status) ? failf("the account server exited with status {}", WEXITSTATUS(status))
                                   : failf("the account server was killed by signal {}", WTERMSIG(status));
    }
    // Closed only after stop_child() has returned, so the pipe still has a reader while the server
    // shuts down and may be printing.
    if (stdout_fd_ >= 0) {
        ::close(stdout_fd_);
        stdout_fd_ = -1;
    }
    return result;
}

// Reuses the port and data directory, so the address and stored data carry over. A server that did
// not stop cleanly is not launched again; that error is returned instead.
Result<void> AccountServer::restart() {
    if (auto stopped = stop(); !stopped) return stopped;
    if (auto launched = launch(port_); !launched) {
        return std::unexpected(launched.error().context("cannot restart the account server"));
    }
    return {};
}

Result<HttpReply> AccountServer::request(std::string_view method, std::string_view path, std::string_view body,
                                         const std::vector<std::pair<std::string, std::string>>& headers) const {
    // Generous: a request a test makes (an account made with its key derivation, a vault seeded) is not what it
    // measures, and on a loaded machine ten seconds were seen to pass while the server still did the work, which a
    // retry then found done ("username_taken").
    return exchange(method, path, body, headers, std::chrono::seconds(60));
}

Result<HttpReply> AccountServer::exchange(std::string_view method, std::string_view path, std::string_view body,
                                          const std::vector<std::pair<std::string, std::string>>& headers,
                                          std::chrono::milliseconds timeout) const {
    if (!options_.tls) return plain_http_request(port_, method, path, body, headers, timeout);
    return tls_http_request(fmt::format("{}{}", base_url_, path.starts_with('/') ? path.substr(1) : path),
                            options_.tls->ca_file, method, body, headers, timeout);
}

// Sends a JSON request and demands a 2xx status and a JSON reply. The body argument is ignored for
// GET and DELETE. An empty reply fails too, since it does not parse as JSON.
Result<nlohmann::json> AccountServer::test_hook(std::string_view method, std::string_view path,
                                                const nlohmann::json& body) const {
    const bool has_body = method != "GET" && method != "DELETE";
    auto reply = request(method, path, has_body ? body.dump() : std::string());
    if (!reply) return std::unexpected(reply.error().context(fmt::format("{} {}", method, path)));
    if (reply->status < 200 || reply->status > 299) {
        return failf("{} {}: status {}: {}", method, path, reply->status, reply->body);
    }
    // With exceptions off, bad input yields a discarded value, which the next line turns into an
    // ordinary error.
    auto parsed = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return failf("{} {}: reply is not JSON: {}", method, path, reply->body);
    return parsed;
}

namespace {

// Reads bytes sent as a JSON array of numbers. Anything but an array gives an empty result, while
// an element that is not a number throws, which create_account() catches.
std::vector<std::uint8_t> byte_array(const nlohmann::json& value) {
    std::vector<std::uint8_t> bytes;
    if (!value.is_array()) return bytes;
    for (const auto& b : value) bytes.push_back(b.get<std::uint8_t>());
    return bytes;
}

}  // namespace

Result<TestAccount> AccountServer::create_account(const nlohmann::json& request) const {
    auto reply = test_hook("POST", "test/accounts", request);
    if (!reply) return std::unexpected(reply.error());
    const nlohmann::json& json = *reply;
    // at() throws on a missing key and get() on a wrong type; both become an error result here, so
    // nothing is thrown at the test. The private key is optional and is left unset when the reply
    // has none.
    try {
        TestAccount account;
        account.user_id = json.at("user_id").get<std::string>();
        account.username = json.at("username").get<std::string>();
        account.vault_id = json.at("vault_id").get<std::string>();
        account.device_id = json.at("device_id").get<std::string>();
        account.device_token = byte_array(json.at("device_token"));
        account.login_success = json.at("login_success");
        if (json.contains("private_key_pkcs8")) account.private_key_pkcs8 = byte_array(json.at("private_key_pkcs8"));
        return account;
    } catch (const nlohmann::json::exception& e) {
        return failf("unexpected reply of test/accounts: {}", e.what());
    }
}

// A destructor has no way to return the error, so a test that cares about a clean exit must call
// stop() itself, as TearDown() does.
AccountServer::~AccountServer() { (void)stop(); }

void AccountServerFixture::SetUp() {
    auto started = AccountServer::start(account_server_options());
    // A failed assertion returns from here with account_server_ still empty. GoogleTest calls
    // TearDown() even then, which is why that checks the pointer.
    ASSERT_TRUE(started.has_value()) << fmt::format("{:#}", started.error());
    account_server_ = std::move(*started);
}

void AccountServerFixture::TearDown() {
    if (account_server_) {
        auto stopped = account_server_->stop();
        // A server that crashed or had to be killed fails the test here, even if the test's own
        // checks passed.
        EXPECT_TRUE(stopped.has_value()) << fmt::format("{:#}", stopped.error());
        account_server_.reset();
    }
}

}  // namespace quorvane_testing
