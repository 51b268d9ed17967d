#pragma once
// A release server on loopback and the means to make releases for it: signing keys, bundles, their archives with
// signed file lists, and signed manifests. Everything can be made wrong on purpose (a tampered file, an unlisted
// one, a link that leaves the bundle, a bad digest or signature) to show that the updater refuses it.

#include <openssl/evp.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvane/services/auto_update/auto_updater.hpp"
#include "scripted_peer.hpp"

namespace quorvane::auto_update_testing {

using Bytes = std::vector<std::uint8_t>;
using http_testing::PeerAction;
using http_testing::PeerRequest;

Bytes bytes_of(std::string_view text);
std::string text_of(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// A P-256 key pair made for one test.
class SigningKey {
public:
    SigningKey();
    // The key of a PEM "PRIVATE KEY" text (a key made when the build was configured, for a program that embeds its
    // public half).
    static SigningKey from_private_pem(const std::string& pem);
    std::string public_pem() const;
    // The public PEM with its line breaks written as \n, as a build embeds it.
    std::string escaped_public_pem() const;
    std::string private_pem() const;
    // A DER ECDSA signature over SHA-256 of `message`.
    Bytes sign(std::span<const std::uint8_t> message) const;
    // A signature file: base64 of `sign(message)` and a line feed.
    std::string signature_file(std::span<const std::uint8_t> message) const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// One entry of a tar archive as written, names and all, without any checking.
struct ArchiveEntry {
    enum class Type { File, Directory, Symlink, Hardlink, CharacterDevice, Fifo };
    Type type = Type::File;
    std::string path;
    std::string content;  // File
    unsigned mode = 0644;
    std::string target;  // Symlink, Hardlink
};

// A gzip-compressed tar archive (pax format) of the entries, in order.
Bytes tar_gz(const std::vector<ArchiveEntry>& entries);

// The bytes of a real x86-64 program (the system's `true`).
const std::string& x86_64_program();

// The contents of a bundle.
struct TestBundle {
    std::string version;
    struct File {
        std::string content;
        unsigned mode = 0644;
    };
    std::map<std::string, File> files;
    std::map<std::string, std::string> symlinks;  // path to target

    // bin/quorvane (the x86-64 program, 0755), resources/readme.txt, resources/icons/app.svg and the link
    // resources/current -> icons.
    static TestBundle standard(std::string version);

    // files.json listing every file and link of this bundle.
    std::string file_list(std::string_view publisher, std::string_view identifier = "com.brackmoor.quorvane") const;
    // The archive entries: "quorvane/", its directories, files and links, and files.json with files.sig.
    std::vector<ArchiveEntry> archive_entries(const std::string& files_json, const std::string& files_sig) const;
    // Writes the bundle (with the given file list and signature) under `directory`.
    void write_to(const std::filesystem::path& directory, const std::string& files_json,
                  const std::string& files_sig) const;
};

// What a manifest says; everything may be set wrong.
struct ManifestOptions {
    std::optional<std::string> sha256;  // default: the archive's digest
    std::optional<std::uint64_t> size;  // default: the archive's size
    bool state_size = true;
    std::string build_id;
    std::string release_url = "https://example.invalid/releases/v";
    std::string platform = "linux-x64";
    std::optional<std::string> archive_url;  // default: served by the release server

    ManifestOptions& with_sha256(std::string value) {
        sha256 = std::move(value);
        return *this;
    }
    ManifestOptions& with_size(std::uint64_t value) {
        size = value;
        return *this;
    }
    ManifestOptions& without_size() {
        state_size = false;
        return *this;
    }
    ManifestOptions& with_build_id(std::string value) {
        build_id = std::move(value);
        return *this;
    }
    ManifestOptions& with_release_url(std::string value) {
        release_url = std::move(value);
        return *this;
    }
    ManifestOptions& with_platform(std::string value) {
        platform = std::move(value);
        return *this;
    }
};

// A release server on 127.0.0.1: answers each path it was given and 404 for the rest; records every request.
class ReleaseServer {
public:
    using Handler = std::function<PeerAction(const PeerRequest&)>;

    ReleaseServer();
    // "http://127.0.0.1:port" (no trailing slash): the API base of the updater's client.
    std::string base() const { return peer_.url(""); }
    std::string url(std::string_view path) const { return peer_.url(path); }
    void serve(const std::string& path, Handler handler);
    // A 200 reply with `body`.
    void serve_bytes(const std::string& path, std::string body);
    std::vector<PeerRequest> requests() const { return peer_.requests(); }
    // How many requests asked for `path`.
    std::size_t count(std::string_view path) const;

private:
    PeerAction answer(const PeerRequest& request);

    mutable std::mutex mutex_;  // guards routes_
    std::map<std::string, Handler> routes_;
    http_testing::ScriptedPeer peer_;
};

// The keys and the server of one test, and releases made with them.
class ReleaseFixture {
public:
    SigningKey update_key;
    SigningKey publisher_key;
    std::string publisher_id = "QRVN7PUB01";
    ReleaseServer server;

    // The updater's settings for these keys: running 0.1.1, build "485-1", linux-x64, a development build.
    services::auto_update::UpdaterSettings settings() const;

    // The archive of `bundle` with a file list of `listed` (the bundle itself when absent) signed by the publisher.
    Bytes archive_of(const TestBundle& bundle, const TestBundle* listed = nullptr) const;

    // "/downloads/quorvane-{version}-linux-x64.tar.gz"
    static std::string archive_path(std::string_view version);

    // The manifest of `version` for `archive`.
    std::string manifest(std::string_view version, const Bytes& archive, const ManifestOptions& options = {}) const;

    // Serves `archive` as the latest release `version`: the archive, the manifest and its signature (by the update
    // key unless `manifest_signature` is given), and the release description naming both.
    void publish(std::string_view version, const Bytes& archive, const ManifestOptions& options = {},
                 std::optional<std::string> manifest_signature = std::nullopt);
};

}  // namespace quorvane::auto_update_testing
