/*
 * Builds signed releases in memory and serves them to the updater over loopback. A bundle's file
 * list is signed with the publisher key and packed with the bundle's files into a gzip tar. The
 * digest of that archive then goes into a manifest, which is signed with the update key and put on
 * the server's routes. Each signature covers the exact bytes that are packed or served, so a text
 * has to be final before it is signed. Failures in the key and archive helpers are recorded with
 * ADD_FAILURE, which lets the helper go on and return a value.
 */
#include "release_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "quorvane_core/crypto/sha256.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_testing/files.hpp"

namespace quorvane::auto_update_testing {

namespace fs = std::filesystem;
namespace auto_update = services::auto_update;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The length is passed explicitly, so zero bytes inside an archive survive the conversion.
std::string text_of(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    quorvane_core::crypto::Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

// ---- keys ----------------------------------------------------------------------------------------------------------

SigningKey::SigningKey() : key_(EVP_EC_gen("P-256"), &EVP_PKEY_free) {
    // The ASSERT_ macros contain a return statement that a constructor cannot use, so the failure
    // is recorded and construction goes on with a null key.
    if (!key_) ADD_FAILURE() << "cannot make a P-256 key";
}

SigningKey SigningKey::from_private_pem(const std::string& pem) {
    // Starts as a freshly generated pair. If the PEM cannot be parsed, that unrelated pair is what
    // the caller gets, along with a recorded test failure.
    SigningKey key;
    // The BIO reads straight from the memory of `pem` without copying it, so it is freed before
    // this function returns.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* read = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (read == nullptr) {
        ADD_FAILURE() << "cannot read a private key PEM";
        return key;
    }
    // Takes ownership of the parsed key and drops the generated one. The deleter has to be named
    // again, because reset does not keep the earlier one. Copies of a SigningKey share the same
    // key by reference count.
    key.key_.reset(read, &EVP_PKEY_free);
    return key;
}

namespace {

std::string bio_text(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (write(bio) != 1) ADD_FAILURE() << "cannot write a PEM text";
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied out before BIO_free.
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

}  // namespace

std::string SigningKey::public_pem() const {
    return bio_text([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_.get()); });
}

std::string SigningKey::escaped_public_pem() const {
    std::string out;
    // One line feed becomes two characters, a backslash and an n, so a text of three characters
    // with a line feed in the middle comes out as four.
    for (char c : public_pem()) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::string SigningKey::private_pem() const {
    // With no cipher and no passphrase the key is written unencrypted, so from_private_pem can
    // read it back without a prompt.
    return bio_text(
        [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

Bytes SigningKey::sign(std::span<const std::uint8_t> message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    Bytes signature;
    // The call with a null signature only asks for the largest possible length. A DER signature
    // varies in size: for P-256 the limit is 72 bytes and the real one is often 70 or 71, so the
    // buffer is sized to the limit first and cut to the written length afterwards.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
        EVP_DigestSign(context, nullptr, &length, message.data(), message.size()) == 1) {
        signature.resize(length);
        // A failure here sets the length to 0, which empties the buffer and leads to the same
        // report as a failed initialisation.
        if (EVP_DigestSign(context, signature.data(), &length, message.data(), message.size()) != 1) length = 0;
        signature.resize(length);
    }
    EVP_MD_CTX_free(context);
    if (signature.empty()) ADD_FAILURE() << "signing failed";
    return signature;
}

std::string SigningKey::signature_file(std::span<const std::uint8_t> message) const {
    return quorvane_core::base64_encode(sign(message)) + "\n";
}

// ---- archives ------------------------------------------------------------------------------------------------------

Bytes tar_gz(const std::vector<ArchiveEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    std::size_t used = 0;
    // A fixed capacity of 64 * 1,048,576 = 67,108,864 bytes for the compressed output, which the
    // archive has to fit.
    Bytes buffer(64u << 20);
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        ADD_FAILURE() << archive_error_string(writer);
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        // A constant time keeps the entry headers from changing between runs.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.type) {
            case ArchiveEntry::Type::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The tar header comes before the data and states its size, so this must be set
                // before archive_write_header and match the bytes written later.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
                break;
            case ArchiveEntry::Type::Directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case ArchiveEntry::Type::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.target.c_str());
                break;
            case ArchiveEntry::Type::Hardlink:
                // A hard link is a regular entry that names another path. It carries no body, so
                // no size is set. The target is stored as given, whether or not such an entry
                // exists.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.target.c_str());
                break;
            case ArchiveEntry::Type::CharacterDevice:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
            case ArchiveEntry::Type::Fifo:
                archive_entry_set_filetype(entry, AE_IFIFO);
                break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) ADD_FAILURE() << archive_error_string(writer);
        // `content` is ignored for the other types, and an empty file is complete with its header
        // alone.
        if (e.type == ArchiveEntry::Type::File && !e.content.empty()) {
            archive_write_data(writer, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the end of the archive, so `used` is final only
    // after this and the buffer is trimmed last.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

const std::string& x86_64_program() {
    // Read once, on first use. The returned reference stays valid until the program ends.
    static const std::string program = quorvane_testing::read_file("/bin/true");
    return program;
}

// ---- bundles -------------------------------------------------------------------------------------------------------

TestBundle TestBundle::standard(std::string version) {
    TestBundle bundle;
    bundle.version = std::move(version);
    bundle.files["bin/quorvane"] = {x86_64_program(), 0755};
    // The version in the text gives this file a different digest in each version, so an update
    // between two standard bundles changes real content.
    bundle.files["resources/readme.txt"] = {"Quorvane " + bundle.version + "\n", 0644};
    bundle.files["resources/icons/app.svg"] = {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 0644};
    // The target is relative to the link's own directory, so it resolves to resources/icons.
    bundle.symlinks["resources/current"] = "icons";
    return bundle;
}

std::string TestBundle::file_list(std::string_view publisher, std::string_view identifier) const {
    nlohmann::ordered_json list;
    list["identifier"] = identifier;
    list["publisher"] = publisher;
    list["version"] = version;
    // Set explicitly so that a bundle without files still lists an empty object.
    list["files"] = nlohmann::ordered_json::object();
    for (const auto& [path, file] : files) {
        nlohmann::ordered_json entry;
        entry["sha256"] = sha256_hex(bytes_of(file.content));
        // Tests the owner's execute bit: 0755 & 0100 is nonzero and 0644 & 0100 is 0. For a plain
        // file the key is left out, not written as false.
        if ((file.mode & 0100) != 0) entry["executable"] = true;
        list["files"][path] = entry;
    }
    list["symlinks"] = nlohmann::ordered_json::object();
    for (const auto& [path, target] : symlinks) list["symlinks"][path] = target;
    return list.dump(2) + "\n";
}

namespace {

// Every directory above the bundle's paths, parents first.
std::set<std::string> directories_of(const TestBundle& bundle) {
    std::set<std::string> out;
    auto add = [&](const std::string& path) {
        // Cuts the path at each slash: resources/icons/app.svg yields "resources" and then
        // "resources/icons". A path without a slash adds nothing. The set removes duplicates and
        // sorts a parent before its children, since a prefix compares as smaller.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            out.insert(path.substr(0, slash));
        }
    };
    for (const auto& [path, file] : bundle.files) add(path);
    for (const auto& [path, target] : bundle.symlinks) add(path);
    return out;
}

}  // namespace

std::vector<ArchiveEntry> TestBundle::archive_entries(const std::string& files_json,
                                                      const std::string& files_sig) const {
    std::vector<ArchiveEntry> entries;
    // Directories go in before their contents, so an extractor working in order finds each parent
    // already made.
    entries.push_back({ArchiveEntry::Type::Directory, "quorvane/", {}, 0755, {}});
    for (const auto& dir : directories_of(*this)) {
        entries.push_back({ArchiveEntry::Type::Directory, "quorvane/" + dir + "/", {}, 0755, {}});
    }
    for (const auto& [path, file] : files) {
        entries.push_back({ArchiveEntry::Type::File, "quorvane/" + path, file.content, file.mode, {}});
    }
    for (const auto& [path, target] : symlinks) {
        entries.push_back({ArchiveEntry::Type::Symlink, "quorvane/" + path, {}, 0777, target});
    }
    entries.push_back({ArchiveEntry::Type::File, "quorvane/files.json", files_json, 0644, {}});
    entries.push_back({ArchiveEntry::Type::File, "quorvane/files.sig", files_sig, 0644, {}});
    return entries;
}

void TestBundle::write_to(const fs::path& directory, const std::string& files_json,
                          const std::string& files_sig) const {
    fs::create_directories(directory);
    for (const auto& dir : directories_of(*this)) fs::create_directories(directory / dir);
    auto write = [&](const std::string& path, const std::string& content, unsigned mode) {
        // The temporary stream is flushed and closed at the end of this statement, before the mode
        // is applied, so even a read-only mode does not hinder the write.
        std::ofstream(directory / path, std::ios::binary) << content;
        fs::permissions(directory / path, static_cast<fs::perms>(mode));
    };
    for (const auto& [path, file] : files) write(path, file.content, file.mode);
    // The target need not exist, so dangling links can be made too, but a path already present at
    // the link's place makes this throw.
    for (const auto& [path, target] : symlinks) fs::create_symlink(target, directory / path);
    write("files.json", files_json, 0644);
    write("files.sig", files_sig, 0644);
}

// ---- server --------------------------------------------------------------------------------------------------------

ReleaseServer::ReleaseServer() : peer_([this](const PeerRequest& request) { return answer(request); }) {}

void ReleaseServer::serve(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Serving a path again replaces its earlier handler.
    routes_[path] = std::move(handler);
}

void ReleaseServer::serve_bytes(const std::string& path, std::string body) {
    serve(path, [body = std::move(body)](const PeerRequest&) {
        return PeerAction{http_testing::plain_reply(200, "OK", body), {}};
    });
}

std::size_t ReleaseServer::count(std::string_view path) const {
    std::size_t n = 0;
    // Compares the whole target, not a prefix, and does not look at the routes, so requests
    // answered with 404 count too.
    for (const auto& request : requests()) n += request.target() == path ? 1 : 0;
    return n;
}

PeerAction ReleaseServer::answer(const PeerRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find(request.target());
        // The handler is copied under the lock and called after it is released. A handler can
        // therefore call serve() without deadlocking on the mutex, and it stays valid if its route
        // is replaced meanwhile.
        if (it != routes_.end()) handler = it->second;
    }
    if (!handler) return PeerAction{http_testing::plain_reply(404, "Not Found", "not found"), {}};
    return handler(request);
}

// ---- releases ------------------------------------------------------------------------------------------------------

auto_update::UpdaterSettings ReleaseFixture::settings() const {
    auto_update::UpdaterSettings settings;
    settings.update_public_key_pem = update_key.escaped_public_pem();
    settings.publisher = {publisher_key.escaped_public_pem(), publisher_id};
    settings.running_version = "0.1.1";
    settings.running_build_id = "485-1";
    settings.platform_key = "linux-x64";
    settings.development_build = true;
    return settings;
}

Bytes ReleaseFixture::archive_of(const TestBundle& bundle, const TestBundle* listed) const {
    // When `listed` differs from `bundle`, the signature is still valid for the list, but the list
    // does not describe the packed files. Changing one file's content in `bundle` and passing the
    // original as `listed` gives a digest mismatch under a good signature.
    const std::string list = (listed != nullptr ? *listed : bundle).file_list(publisher_id);
    return tar_gz(bundle.archive_entries(list, publisher_key.signature_file(bytes_of(list))));
}

std::string ReleaseFixture::archive_path(std::string_view version) {
    return "/downloads/quorvane-" + std::string(version) + "-linux-x64.tar.gz";
}

std::string ReleaseFixture::manifest(std::string_view version, const Bytes& archive,
                                     const ManifestOptions& options) const {
    nlohmann::ordered_json asset;
    asset["url"] = options.archive_url.value_or(server.url(archive_path(version)));
    asset["sha256"] = options.sha256.value_or(sha256_hex(archive));
    // Without `state_size` the key is absent altogether, even if `size` was set.
    if (options.state_size) asset["size"] = options.size.value_or(archive.size());
    nlohmann::ordered_json manifest;
    manifest["version"] = version;
    manifest["release_url"] = options.release_url;
    manifest["build_id"] = options.build_id;
    manifest["platforms"][options.platform] = asset;
    return manifest.dump(2) + "\n";
}

void ReleaseFixture::publish(std::string_view version, const Bytes& archive, const ManifestOptions& options,
                             std::optional<std::string> manifest_signature) {
    // Built once, so the text served and the text signed are the same bytes. Overrides in
    // `options` change only what the manifest claims: the archive is still served unaltered at its
    // usual path.
    const std::string manifest_text = manifest(version, archive, options);
    server.serve_bytes(archive_path(version), text_of(archive));
    server.serve_bytes("/assets/update-manifest.json", manifest_text);
    server.serve_bytes("/assets/update-manifest.sig",
                       manifest_signature.value_or(update_key.signature_file(bytes_of(manifest_text))));
    nlohmann::ordered_json release;
    // The tag carries a "v" that the manifest's version does not: "v0.2.0" against "0.2.0".
    release["tag_name"] = "v" + std::string(version);
    release["assets"] = nlohmann::ordered_json::array(
        {{{"name", "update-manifest.json"}, {"browser_download_url", server.url("/assets/update-manifest.json")}},
         {{"name", "update-manifest.sig"}, {"browser_download_url", server.url("/assets/update-manifest.sig")}}});
    // Registered last, so by the time a first release is announced, the files it leads to are
    // already served. A later publish replaces this route and the manifest's, while archives of
    // other versions stay at their own paths.
    server.serve_bytes("/releases/latest", release.dump());
}

}  // namespace quorvane::auto_update_testing
