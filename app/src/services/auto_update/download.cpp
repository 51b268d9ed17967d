/*
 * Reads HTTP bodies chunk by chunk until an empty chunk ends them, checking the running size
 * against a cap before keeping the bytes. A release asset passes through a memory buffer into a
 * sink that hashes and writes on the background executor. Each of those jobs is awaited before the
 * next starts, so the digest and the file offset need no lock. On success the file and its new
 * directory are left to the caller, who can hand the path to cleanup_downloaded_asset.
 */
#include "quorvane/services/auto_update/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "quorvane/services/auto_update/private_dir.hpp"
#include "quorvane/services/auto_update/unique_fd.hpp"
#include "quorvane/services/http/api_client.hpp"
#include "quorvane_core/crypto/sha256.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/app.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
namespace http_client = quorvane::shared::http_client;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using Bytes = std::vector<std::uint8_t>;

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

Error os_error(int code) { return Error(std::strerror(code)); }

// The file being written and the digest of what went into it; used by one background job at a time.
class DownloadSink {
public:
    explicit DownloadSink(UniqueFd file) : file_(std::move(file)) {}

    static Result<std::shared_ptr<DownloadSink>> create(const fs::path& path) {
        // O_EXCL makes an existing name, even a symbolic link, an error, so the digest covers the
        // whole file and not just bytes added to an older one.
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid()) return fail(os_error(errno).context("failed to create downloaded file"));
        return std::make_shared<DownloadSink>(std::move(file));
    }

    // Hashes and writes all of `bytes`; a write that accepts nothing is an error too.
    Result<void> consume(const Bytes& bytes) {
        // The digest takes the whole buffer before any of it is written, so after a failed write
        // it is ahead of the file and the sink must not be used again; download_into returns at
        // once in that case.
        digest_.update(bytes);
        std::size_t written = 0;
        while (written < bytes.size()) {
            // A write may accept less than asked: if 1,000,000 of 1,048,576 bytes go out, the next
            // pass starts at that offset and asks for the remaining 48,576.
            const ssize_t n = ::write(file_.get(), bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                return fail((n < 0 ? os_error(errno) : Error("write accepted no bytes"))
                                .context("failed to write downloaded file"));
            }
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

    // Closes the file; the lower-case hex digest of everything consumed.
    Result<std::string> finish() {
        // The descriptor leaves its wrapper first, so it is closed just once, here, where a write
        // error reported as late as close still fails the download. Call this once, after the last
        // consume.
        if (::close(file_.release()) != 0) return fail(os_error(errno).context("failed to write downloaded file"));
        return digest_.finish_hex();
    }

private:
    UniqueFd file_;
    quorvane_core::crypto::Sha256 digest_;
};

std::string normalised_digest(std::string_view text) {
    return quorvane_core::to_ascii_lower(quorvane_core::trim(text));
}

// Background jobs of the download. Made outside the coroutine: GCC 12 mishandles lambdas with captures built
// inside a co_await expression.
ui::Future<Result<void>> write_in_background(ui::App& app, std::shared_ptr<DownloadSink> sink, Bytes bytes) {
    // The job owns its bytes and a share of the sink, so neither depends on the awaiting
    // coroutine's frame while the job runs.
    return app.background_executor().spawn(
        [sink = std::move(sink), bytes = std::move(bytes)]() -> Result<void> { return sink->consume(bytes); });
}

ui::Future<Result<std::string>> finish_in_background(ui::App& app, std::shared_ptr<DownloadSink> sink) {
    return app.background_executor().spawn([sink = std::move(sink)] { return sink->finish(); });
}

ui::Task<Result<fs::path>> download_into(ui::App& app, std::shared_ptr<http_client::HttpClient> client, std::string url,
                                         std::string expected_sha256, std::string platform,
                                         std::optional<std::uint64_t> stated_size, fs::path directory) {
    const fs::path target = directory / asset_file_name(url, platform);
    QLOG_INFO("quorvane::services::auto_update", "downloading {} from {}", platform, url);
    auto response = co_await client->get(url, http_client::EmptyBody{}, true);
    if (!response) co_return std::unexpected(std::move(response.error()));
    if (!is_success(response->status)) co_return failf("download returned {} for {}", response->status, url);

    auto sink = DownloadSink::create(target);
    if (!sink) co_return std::unexpected(std::move(sink.error()));
    // A stated size is only an upper bound here; a body that ends early passes the loop and is
    // caught by the digest comparison.
    const std::uint64_t limit = stated_size.value_or(kDownloadLimit);
    std::uint64_t total = 0;
    Bytes buffer;
    buffer.reserve(kDownloadBuffer);
    for (;;) {
        auto chunk = co_await response->body.read_chunk();
        if (!chunk) co_return std::unexpected(std::move(chunk.error()));
        if (chunk->empty()) break;
        total += chunk->size();
        // Tested before the chunk is buffered, so no byte beyond the limit reaches the file. With
        // 10 bytes stated and chunks of 6 and 5, the total of 11 stops the download while 6 are
        // held.
        if (total > limit) {
            if (stated_size) {
                co_return failf("download of {} exceeds the {} bytes the manifest states", platform, limit);
            }
            co_return failf("download of {} exceeds {} bytes", platform, limit);
        }
        buffer.insert(buffer.end(), chunk->begin(), chunk->end());
        if (buffer.size() >= kDownloadBuffer) {
            // The piece is the buffer plus the whole last chunk, so it can exceed kDownloadBuffer:
            // 1,048,000 bytes held and 16,384 arriving give one write of 1,064,384. Reading
            // resumes only when that write is done, which bounds the memory used by a slow disk.
            Bytes full = std::exchange(buffer, {});
            buffer.reserve(kDownloadBuffer);
            if (auto written = co_await write_in_background(app, *sink, std::move(full)); !written)
                co_return std::unexpected(written.error());
        }
    }
    // What is left is shorter than kDownloadBuffer. An empty body skips this and leaves an empty
    // file, whose digest is still compared.
    if (!buffer.empty()) {
        if (auto written = co_await write_in_background(app, *sink, std::move(buffer)); !written)
            co_return std::unexpected(written.error());
    }
    auto actual = co_await finish_in_background(app, *sink);
    if (!actual) co_return std::unexpected(std::move(actual.error()));

    const std::string expected = normalised_digest(expected_sha256);
    // The computed side is already lower-case hex, so only the expected text needs normalising. An
    // empty expected digest can't match, as the computed one has 64 digits.
    if (expected != *actual) {
        co_return failf("checksum mismatch for '{}': expected {}, got {}", platform, expected, *actual);
    }
    QLOG_INFO("quorvane::services::auto_update", "checksum verified for {}", platform);
    QLOG_INFO("quorvane::services::auto_update", "downloaded {} successfully", platform);
    co_return target;
}

}  // namespace

std::string asset_file_name(std::string_view url, std::string_view platform) {
    const std::size_t slash = url.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
    // "a/b/app.tar.gz" gives "app.tar.gz" and "a/b/" gives the platform. A name cut after the last
    // slash holds no separator, and with "." and ".." excluded it stays directly inside the
    // download directory.
    if (name.empty() || name == "." || name == "..") return std::string(platform);
    return std::string(name);
}

ui::Task<Result<std::vector<std::uint8_t>>> fetch_bytes(std::shared_ptr<http_client::HttpClient> client,
                                                        std::string url, std::string label) {
    auto response = co_await client->get(url, http_client::EmptyBody{}, true);
    if (!response) co_return std::unexpected(std::move(response.error()));
    if (!is_success(response->status)) co_return failf("{} returned {} for {}", label, response->status, url);
    Bytes body;
    for (;;) {
        auto chunk = co_await response->body.read_chunk();
        if (!chunk) co_return std::unexpected(std::move(chunk.error()));
        if (chunk->empty()) co_return body;
        // Tested before appending, so the body never grows past the cap; exactly kDocumentLimit
        // bytes are still accepted.
        if (body.size() + chunk->size() > kDocumentLimit) {
            co_return failf("{} from {} is larger than {} bytes", label, url, kDocumentLimit);
        }
        body.insert(body.end(), chunk->begin(), chunk->end());
    }
}

ui::Task<Result<fs::path>> download_release_asset(ui::App& app, std::shared_ptr<http_client::HttpClient> client,
                                                  std::string url, std::string expected_sha256, std::string platform,
                                                  std::optional<std::uint64_t> stated_size) {
    auto directory = create_private_dir("quorvane-update");
    if (!directory) co_return fail(std::move(directory.error()).context("failed to create temp dir"));
    auto downloaded = co_await download_into(app, std::move(client), std::move(url), std::move(expected_sha256),
                                             std::move(platform), stated_size, *directory);
    // download_into got its own copy of the path, so it is still at hand here for every failure
    // inside, including a checksum mismatch on a complete file.
    if (!downloaded) remove_tree_quietly(*directory);
    co_return downloaded;
}

Result<fs::path> create_mock_release_asset() {
    auto directory = create_private_dir("quorvane-update-mock");
    if (!directory) return fail(std::move(directory.error()).context("failed to create temp dir"));
    const fs::path file = *directory / "quorvane-mock.tar.gz";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "mock-update";
    out.close();
    // One test covers opening, writing and the flush done by close, because a stream keeps its
    // failed state through later calls.
    if (!out) {
        remove_tree_quietly(*directory);
        return failf("failed to write {}", file.string());
    }
    return file;
}

void cleanup_downloaded_asset(const fs::path& file) noexcept {
    std::error_code ec;
    // The file goes first, since the plain remove of the directory succeeds only once nothing is
    // left in it.
    fs::remove(file, ec);
    if (file.has_parent_path()) fs::remove(file.parent_path(), ec);  // only removes an empty directory
}

}  // namespace quorvane::services::auto_update
