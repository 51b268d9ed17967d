/*
 * Decides whether a bundle directory is exactly what the publisher signed, and whether its program
 * can run here. `verify_bundle` starts from the built-in key, checks the signature over the raw
 * bytes of the file list, and only then parses them; `check_file_list` ties the list to this
 * program, publisher and release, and `check_tree` compares it with the disk in both directions.
 * `assess_bundle_executable` is independent of the list and reads only the start of the program.
 * Nothing is written, and no state is kept between calls.
 */
#include "quorvane/services/auto_update/bundle_verification.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "quorvane/services/auto_update/bundle_paths.hpp"
#include "quorvane/services/auto_update/signed_manifest.hpp"
#include "quorvane/services/auto_update/unique_fd.hpp"
#include "quorvane_core/crypto/ecdsa_p256.hpp"
#include "quorvane_core/crypto/sha256.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// The file list is small; a larger one is not ours.
constexpr std::size_t kMaxFileListBytes = 16u << 20;
// Links followed while resolving one link, as the kernel allows.
constexpr int kMaxLinkHops = 40;

// Reads a regular file that is not a link, at most `limit` bytes.
Result<std::vector<std::uint8_t>> read_small_file(const fs::path& path, std::size_t limit) {
    // `O_NOFOLLOW` covers only the last component of the path. Kind and size are then taken from
    // the open descriptor, so they describe the file that is really read.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return failf("{}: {}", path.filename().string(), std::strerror(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failf("{} is not a file", path.filename().string());
    if (static_cast<std::uint64_t>(st.st_size) > limit) return failf("{} is too large", path.filename().string());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file before the size seen by `fstat` means the file shrank meanwhile; it is an
        // error, not a shorter result.
        if (n <= 0) return failf("{}: {}", path.filename().string(), n < 0 ? std::strerror(errno) : "short read");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

Result<std::string> sha256_of_file(const fs::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return failf("cannot read '{}': {}", path.string(), std::strerror(errno));
    quorvane_core::crypto::Sha256 digest;
    // Files are hashed in pieces of at most 1 MiB, so memory use does not grow with the size of a
    // bundled file.
    std::vector<std::uint8_t> buffer(1u << 20);
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failf("cannot read '{}': {}", path.string(), std::strerror(errno));
        if (n == 0) return digest.finish_hex();
        digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// Copies the parts into strings of their own. `resolves_inside` needs that, as its queue outlives
// the link target from which the parts were cut.
std::vector<std::string> components_of(std::string_view path) {
    const auto parts = path_parts(path);
    return {parts.begin(), parts.end()};
}

// Whether the link at `link` (relative to `root`) resolves, following every link on the way as the system would,
// to something that exists inside `root`. A ".." above the top or an absolute target leaves it.
bool resolves_inside(const fs::path& root, const std::string& link) {
    // `resolved` holds the path walked so far and `pending` what is still to walk. For "lib/a"
    // with target "../b/c" they start as [lib] and [.., b, c]; ".." empties the first, "b" must be
    // a directory, and "c" must exist. With target "../../c" the second ".." finds `resolved`
    // empty, and the answer is no.
    std::vector<std::string> resolved = components_of(link);
    resolved.pop_back();  // the link's own directory is where its target is read from
    std::deque<std::string> pending;
    std::error_code ec;
    const std::string first_target = fs::read_symlink(root / link, ec).string();
    if (ec || first_target.empty() || first_target.front() == '/') return false;
    for (auto& part : components_of(first_target)) pending.push_back(std::move(part));
    // The link itself is the first hop. A link that points to itself therefore ends with false
    // when the count reaches 41, instead of looping.
    int hops = 1;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (resolved.empty()) return false;
            resolved.pop_back();
            continue;
        }
        fs::path here = root;
        for (const auto& c : resolved) here /= c;
        here /= part;
        // Status without following, because a followed link could lead outside before it was
        // noticed.
        const fs::file_status status = fs::symlink_status(here, ec);
        if (ec || !fs::exists(status)) return false;
        if (fs::is_symlink(status)) {
            if (++hops > kMaxLinkHops) return false;
            const std::string target = fs::read_symlink(here, ec).string();
            if (ec || target.empty() || target.front() == '/') return false;
            auto parts = components_of(target);
            // The target's parts take the place of the link's name, ahead of the rest. `resolved`
            // is left alone, as it still names the directory that holds the link, from which the
            // target is read.
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        // Anything left to walk requires a directory here. That includes the empty part after a
        // trailing slash: "x/" fails if "x" is a file, as it would for the system.
        if (!pending.empty() && !fs::is_directory(status)) return false;
        resolved.push_back(std::move(part));
    }
    return true;
}

bool has_set_id_bit(fs::perms perms) { return (perms & (fs::perms::set_uid | fs::perms::set_gid)) != fs::perms::none; }

// Every entry of the bundle against the list; the first fault found.
Result<void> check_tree(const fs::path& bundle, const BundleFileList& list) {
    std::set<std::string> seen;
    std::error_code ec;
    // Without the option to follow directory links, the walk does not descend into a linked
    // directory; the link is met as an entry and checked as a link.
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec);
    if (ec) return failf("cannot list the bundle: {}", ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return failf("cannot list the bundle: {}", ec.message());
        const std::string relative = it->path().lexically_relative(bundle).generic_string();
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return failf("cannot examine '{}': {}", relative, ec.message());
        // These two cannot be covered by the list they make up, so they are exempt, but only at
        // the top and only as regular files. The same names deeper down, or as links, need an
        // entry like everything else.
        if (it.depth() == 0 && (relative == kFileListName || relative == kFileListSignatureName) &&
            fs::is_regular_file(status)) {
            continue;
        }
        if (fs::is_symlink(status)) {
            const auto entry = list.symlinks.find(relative);
            if (entry == list.symlinks.end()) return failf("symbolic link '{}' is not listed", relative);
            // The text of the target must equal the signed one; another spelling of the same place
            // does not count.
            const std::string target = fs::read_symlink(it->path(), ec).string();
            if (ec || target != entry->second) return failf("symbolic link '{}' does not match its entry", relative);
            // Needed besides the comparison, as where a link leads also depends on the other links
            // and files on disk.
            if (!resolves_inside(bundle, relative)) {
                return failf("symbolic link '{}' does not resolve inside the bundle", relative);
            }
            seen.insert(relative);
            continue;
        }
        if (has_set_id_bit(status.permissions())) return failf("'{}' has a set-user-id or set-group-id bit", relative);
        // Directories have no entries of their own in the list; what they contain is visited in
        // turn.
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) return failf("'{}' is neither a file, a directory nor a link", relative);
        const auto entry = list.files.find(relative);
        if (entry == list.files.end()) return failf("file '{}' is not listed", relative);
        auto digest = sha256_of_file(it->path());
        if (!digest) return std::unexpected(digest.error());
        if (*digest != entry->second.sha256) return failf("file '{}' does not match its digest", relative);
        // The owner's execute bit alone stands for "executable"; the remaining permission bits are
        // not compared with the entry.
        const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (executable != entry->second.executable) {
            return failf("file '{}' {} executable, its entry says otherwise", relative, executable ? "is" : "is not");
        }
        seen.insert(relative);
    }
    // The walk finds what is on disk but not listed; these two loops find the reverse. A listed
    // file that is a directory on disk was never put into `seen`, so it is reported as missing
    // here.
    for (const auto& [path, file] : list.files) {
        if (!seen.contains(path)) return failf("file '{}' is listed but missing", path);
    }
    for (const auto& [path, target] : list.symlinks) {
        if (!seen.contains(path)) return failf("symbolic link '{}' is listed but missing", path);
    }
    return {};
}

Result<void> check_file_list(const fs::path& bundle, const BundleFileList& list, std::string_view expected_publisher,
                             std::string_view version) {
    // A valid signature shows only who signed. These comparisons stop a genuine list for another
    // program or another release from being accepted, and they come before the costly hashing of
    // the tree.
    if (list.identifier != kBundleIdentifier) {
        return failf("the file list names identifier '{}', expected '{}'", list.identifier, kBundleIdentifier);
    }
    if (list.publisher != expected_publisher) {
        return failf("the file list names publisher '{}', expected '{}'", list.publisher, expected_publisher);
    }
    if (list.version != version) {
        return failf("the file list is for version '{}', expected '{}'", list.version, version);
    }
    return check_tree(bundle, list);
}

}  // namespace

Result<void> verify_bundle(const fs::path& bundle, const PublisherTrust& trust, std::string_view version) {
    // A view into `trust`, compared later without surrounding white space; an identifier of blanks
    // alone counts as none.
    const std::string_view publisher = quorvane_core::trim(trust.publisher_id);
    // With no publisher or no key built in, verification fails; it is not skipped.
    if (publisher.empty()) return fail("this build does not embed QUORVANE_EXPECTED_PUBLISHER_ID");
    const std::string key_text = unescape_built_in_key(trust.public_key_pem);
    if (key_text.empty()) return fail("this build does not embed QUORVANE_PUBLISHER_PUBLIC_KEY_PEM");
    auto key = quorvane_core::crypto::P256VerifyingKey::from_pem(key_text);
    if (!key) return fail(std::move(key.error()).context("failed to parse embedded publisher public key"));

    // Read once into memory, so the bytes whose signature is checked are the very bytes parsed
    // afterwards, even if the file changes in between.
    auto list_bytes = read_small_file(bundle / kFileListName, kMaxFileListBytes);
    if (!list_bytes) {
        return fail(std::move(list_bytes.error()).context("failed to open extracted app for signature verification"));
    }
    auto signature_bytes = read_small_file(bundle / kFileListSignatureName, kMaxFileListBytes);
    if (!signature_bytes) {
        return fail(
            std::move(signature_bytes.error()).context("failed to open extracted app for signature verification"));
    }

    // Called on the spot, so that each failure from here on, from the signature's decoding to the
    // last file of the tree, gets the same outer context in one place.
    auto checked = [&]() -> Result<void> {
        auto signature = decode_signature_file(*signature_bytes, kFileListSignatureName);
        if (!signature) return std::unexpected(signature.error());
        if (auto verified = key->verify(*list_bytes, *signature); !verified) {
            return fail(std::move(verified.error()).context("the file list's signature does not verify"));
        }
        // Parsed only after the signature has verified, so the JSON reader does not see unsigned
        // text.
        auto list = quorvane_core::json::read<BundleFileList>(quorvane_core::as_text(*list_bytes));
        if (!list) return fail(std::move(list.error()).context("the file list is not valid"));
        return check_file_list(bundle, *list, publisher, version);
    }();
    if (!checked) return fail(std::move(checked.error()).context("extracted app bundle failed signature verification"));
    return {};
}

// Checks whether the program has the form this platform can start, which a correct digest does not
// show: a publisher can sign a file built for another machine.
Result<void> assess_bundle_executable(const fs::path& bundle) {
    auto refused = [](std::string_view reason) {
        return failf("executable assessment failed: {} {}", kBundleExecutable, reason);
    };
    const fs::path program = bundle / kBundleExecutable;
    UniqueFd file(::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return refused(fmt::format("cannot be opened: {}", std::strerror(errno)));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return refused("is not a file");
    if ((st.st_mode & S_IXUSR) == 0) return refused("is not executable");
    // Twenty bytes reach just past the last field needed: 16 of identification, then two each for
    // type and machine.
    std::array<std::uint8_t, 20> header{};
    std::size_t done = 0;
    while (done < header.size()) {
        const ssize_t n = ::read(file.get(), header.data() + done, header.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A file shorter than the header is treated as not being ELF, so the fields below are read
    // only from bytes that were filled.
    if (done < header.size() || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
        return refused("is not an ELF file");
    }
    constexpr std::uint8_t kClass64 = 2, kLittleEndian = 1, kCurrentVersion = 1;
    if (header[4] != kClass64 || header[5] != kLittleEndian || header[6] != kCurrentVersion) {
        return refused("is not a 64-bit little-endian ELF file");
    }
    // Joined low byte first, in the order just confirmed by the little-endian check: bytes 0x3e,
    // 0x00 at 18 and 19 give 62, which is x86-64.
    const unsigned type = header[16] | (header[17] << 8);
    const unsigned machine = header[18] | (header[19] << 8);
    constexpr unsigned kExecutable = 2, kSharedObject = 3, kX86_64 = 62;
    // Shared objects are allowed because position-independent executables carry that type.
    if (type != kExecutable && type != kSharedObject) return refused("is not an executable ELF file");
    if (machine != kX86_64) return refused("is not built for x86-64");
    return {};
}

}  // namespace quorvane::services::auto_update
