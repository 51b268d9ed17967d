/*
 * Walks a tar stream entry by entry and recreates it below one open directory descriptor.
 * `extract_bundle_archive` binds libarchive on first use, opens the archive and the destination,
 * then hands each header to `Extraction::entry`, which cleans the name and dispatches on the kind
 * of entry. The kinds share `open_directory` for reaching a parent and `files_` for deciding what
 * a hard link may name. Directory modes are only recorded on the way, so `finish` has to run once
 * after the last entry. The first error ends the walk and leaves the partial tree to the caller.
 */
#include "quorvane/services/auto_update/bundle_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/services/auto_update/bundle_paths.hpp"
#include "quorvane/services/auto_update/unique_fd.hpp"
#include "quorvane_core/lib/dynamic_library.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// Permission bits plus set-user-id, set-group-id and sticky; file type bits are cut off, so
// 0100755 becomes 0755.
constexpr mode_t kModeBits = 07777;

// libarchive's entry points. The library is opened when an update is first unpacked, not by the dynamic loader at
// launch: the decoders it pulls in have no part in the program's start.
struct Libarchive {
    // `decltype` takes each type from libarchive's own headers without evaluating the name, so a
    // pointer matches its function's signature and yet adds no link-time reference to the library.
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_read_support_filter_gzip) read_support_filter_gzip = nullptr;
    decltype(&::archive_read_support_format_tar) read_support_format_tar = nullptr;
    decltype(&::archive_read_open_filename) read_open_filename = nullptr;
    decltype(&::archive_read_next_header) read_next_header = nullptr;
    decltype(&::archive_read_data_block) read_data_block = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_entry_hardlink) entry_hardlink = nullptr;
    decltype(&::archive_entry_symlink) entry_symlink = nullptr;
    decltype(&::archive_entry_perm) entry_perm = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_size) entry_size = nullptr;
};

// Binds every pointer first and asks `bound()` once at the end, so a `Libarchive` is handed out
// only when that check passes. A function added to the struct needs its `bind` line here, or its
// pointer stays null.
std::expected<Libarchive, std::string> open_libarchive() {
    auto opened = quorvane_core::DynamicLibrary::open("libarchive.so.13");
    if (!opened) return std::unexpected(opened.error());
    Libarchive library;
    opened->bind(library.read_new, "archive_read_new");
    opened->bind(library.read_free, "archive_read_free");
    opened->bind(library.read_support_filter_gzip, "archive_read_support_filter_gzip");
    opened->bind(library.read_support_format_tar, "archive_read_support_format_tar");
    opened->bind(library.read_open_filename, "archive_read_open_filename");
    opened->bind(library.read_next_header, "archive_read_next_header");
    opened->bind(library.read_data_block, "archive_read_data_block");
    opened->bind(library.error_string, "archive_error_string");
    opened->bind(library.entry_pathname, "archive_entry_pathname");
    opened->bind(library.entry_hardlink, "archive_entry_hardlink");
    opened->bind(library.entry_symlink, "archive_entry_symlink");
    opened->bind(library.entry_perm, "archive_entry_perm");
    opened->bind(library.entry_filetype, "archive_entry_filetype");
    opened->bind(library.entry_size, "archive_entry_size");
    if (auto bound = opened->bound(); !bound) return std::unexpected(bound.error());
    return library;
}

// Opened once per process, on first use, and never closed.
const std::expected<Libarchive, std::string>& LIBARCHIVE() {
    // The failure is cached as well as the success: if the library cannot be opened, every later
    // call in this process gets the same error without a new attempt.
    static const std::expected<Libarchive, std::string> library = open_libarchive();
    return library;
}

// The opened library, where the caller checked that it opened.
const Libarchive& libarchive() { return *LIBARCHIVE(); }

// Runs only for a reader that `read_new` returned, hence after the check that makes `libarchive()`
// valid to dereference.
struct ArchiveFree {
    void operator()(archive* a) const { libarchive().read_free(a); }
};

using Components = std::vector<std::string>;

// Gives the one spelling under which a path is remembered. Entries named "./a//b" and "a/b" both
// split to the same components and join to "a/b", so lookups in `files_` do not depend on how the
// archive wrote the name.
std::string join(const Components& components) {
    std::string out;
    for (const auto& c : components) {
        if (!out.empty()) out += '/';
        out += c;
    }
    return out;
}

// The components of an entry name; refuses absolute names and "..". "." and empty components are dropped.
Result<Components> split_name(std::string_view name) {
    if (name.empty()) return fail("archive entry has an empty name");
    if (name.front() == '/') return failf("archive entry '{}' has an absolute name", name);
    Components out;
    for (const std::string_view part : path_parts(name)) {
        // Refused wherever it stands, even in "a/../b", which would end inside: later code can
        // then treat each component as one step down.
        if (part == "..") return failf("archive entry '{}' leaves the destination", name);
        // "./lib//x" yields "lib", "x". A name such as "./" yields no components at all, which
        // callers must handle before using `back()` or `size() - 1`.
        if (!part.empty() && part != ".") out.emplace_back(part);
    }
    return out;
}

// Whether `target`, read from the directory that holds the link at `depth` components below the destination,
// stays inside the destination.
bool link_stays_inside(std::string_view target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    // Signed, so that a step above the top shows as a negative number; an unsigned count would
    // wrap to a huge one.
    long level = static_cast<long>(depth);
    for (const std::string_view part : path_parts(target)) {
        // For a link at "quorvane/lib/a" the depth is 2. Target "../../b" goes 1, 0, 1 and is
        // accepted; "../../../b" reaches -1 and is refused at once, even if later parts would
        // climb down again. The count works on the text alone and looks at nothing on disk.
        if (part == "..") {
            if (--level < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++level;
        }
    }
    return true;
}

// State of one unpacking. Call `entry` for each header in archive order, while the reader still
// stands at that entry, because `file` pulls the contents from the same stream; then call
// `finish`. An object whose `entry` failed is not meant to be continued.
class Extraction {
public:
    Extraction(archive* reader, UniqueFd root) : reader_(reader), root_(std::move(root)) {}

    Result<void> entry(archive_entry* entry) {
        const char* raw_name = libarchive().entry_pathname(entry);
        if (raw_name == nullptr) return fail("archive entry has a name that cannot be read");
        const std::string name = raw_name;
        // Counted before the name is examined, so entries for the destination itself count towards
        // the limit too.
        if (++entries_ > kMaxArchiveEntries) return failf("archive has more than {} entries", kMaxArchiveEntries);
        auto components = split_name(name);
        if (!components) return std::unexpected(components.error());
        if (components->empty()) return {};  // the destination itself ("./")

        // Asked before the file type, since tar does not record a type for a hard link: the switch
        // below could refuse it or take it for a regular file. The entry's mode is not used, as
        // the link shares the mode of the file it names.
        if (const char* hardlink = libarchive().entry_hardlink(entry)) return hard_link(name, *components, hardlink);
        const mode_t mode = libarchive().entry_perm(entry) & kModeBits;
        switch (libarchive().entry_filetype(entry)) {
            case AE_IFDIR:
                return directory(name, *components, mode);
            case AE_IFREG:
                return file(name, *components, mode, libarchive().entry_size(entry));
            case AE_IFLNK:
                return symlink(name, *components, libarchive().entry_symlink(entry));
            default:
                return failf("archive entry '{}' is a device or special file", name);
        }
    }

    // Directories get their modes last, so that a read-only one does not stop its own contents.
    Result<void> finish() {
        // Backwards, so that with "a" listed before "a/b" the inner mode is set first. If "a" lost
        // its search permission first, an ordinary user could no longer open "a/b". Directories
        // made only as parents, without an entry of their own, are not in this list and keep the
        // mode they were made with.
        for (auto it = directory_modes_.rbegin(); it != directory_modes_.rend(); ++it) {
            // Walks down again from the root with `create` off. Only names were kept, so no
            // descriptor stays open for each directory of the archive.
            auto dir = open_directory(it->first, it->first.size(), false, join(it->first));
            if (!dir) return std::unexpected(dir.error());
            if (::fchmod(dir->get(), it->second) != 0) return failed(join(it->first), "cannot set its mode");
        }
        return {};
    }

private:
    static std::unexpected<quorvane_core::Error> failed(std::string_view name, std::string_view what) {
        // Reads `errno` itself, so call it before anything that could change the value left by the
        // failed call.
        return failf("archive entry '{}' {}: {}", name, what, std::strerror(errno));
    }

    // The directory of the first `count` components, made (mode 0700) where missing; a link or a file on the way
    // is refused.
    Result<UniqueFd> open_directory(const Components& components, std::size_t count, bool create,
                                    const std::string& name) {
        // A duplicate, because `current` is replaced at each step while `root_` must stay open for
        // the next entry. With `count` 0, as for a top-level name, this duplicate is the result.
        UniqueFd current(::dup(root_.get()));
        if (!current.valid()) return failed(name, "cannot open the destination");
        for (std::size_t i = 0; i < count; ++i) {
            const char* part = components[i].c_str();
            // Each component is opened relative to the descriptor of the one before, so the kernel
            // never resolves a multi-part path, in which it would follow links in the middle.
            int next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && create) {
                // EEXIST is no failure here: the second `openat` decides whether what now has that
                // name is a real directory.
                if (::mkdirat(current.get(), part, 0700) != 0 && errno != EEXIST) {
                    return failed(name, "cannot make its directory");
                }
                next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                // Which of the two codes a link produces depends on how the system combines
                // `O_NOFOLLOW` with `O_DIRECTORY`, so both lead to the same message.
                if (errno == ELOOP || errno == ENOTDIR) {
                    return failf("archive entry '{}' passes through a link or a file", name);
                }
                return failed(name, "cannot open its directory");
            }
            current = UniqueFd(next);
        }
        return current;
    }

    // `components` is never empty here, as `entry` returns early for the destination itself; the
    // same holds for the other kinds.
    Result<void> directory(const std::string& name, const Components& components, mode_t mode) {
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::mkdirat(parent->get(), components.back().c_str(), 0700) != 0) {
            // A directory that already exists is accepted, since an earlier entry below it may
            // have caused `open_directory` to make it. The status is taken without following
            // links, so a link to a directory does not pass.
            struct stat existing {};
            if (errno != EEXIST ||
                ::fstatat(parent->get(), components.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(existing.st_mode)) {
                return failf("archive entry '{}' occurs twice or cannot be made", name);
            }
        }
        directory_modes_.emplace_back(components, mode);
        return {};
    }

    Result<void> file(const std::string& name, const Components& components, mode_t mode, la_int64_t size) {
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        // `O_EXCL` makes a second entry of the same name fail instead of overwriting the first,
        // and also fails if the name is a symbolic link. Mode 0600 holds until the contents are
        // complete.
        UniqueFd out(::openat(parent->get(), components.back().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            if (errno == EEXIST) return failf("archive entry '{}' occurs twice", name);
            return failed(name, "cannot be created");
        }
        for (;;) {
            const void* block = nullptr;
            std::size_t length = 0;
            la_int64_t offset = 0;
            const int status = libarchive().read_data_block(reader_, &block, &length, &offset);
            if (status == ARCHIVE_EOF) break;
            // Warnings count as failures too: only a plain OK lets the block be used.
            if (status != ARCHIVE_OK) {
                return failf("archive entry '{}' cannot be read: {}", name, libarchive().error_string(reader_));
            }
            // Summed over all files of the archive and tested before the block is written.
            bytes_ += length;
            if (bytes_ > kMaxArchiveBytes) return failf("archive holds more than {} bytes", kMaxArchiveBytes);
            const auto* data = static_cast<const char*>(block);
            std::size_t written = 0;
            while (written < length) {
                // Blocks carry their own offset, as sparse files skip ranges, and a write may be
                // partial. With offset 4096 and length 1000, a first write of 600 bytes leaves 400
                // to go at offset 4696.
                const ssize_t n = ::pwrite(out.get(), data + written, length - written,
                                           static_cast<off_t>(offset) + static_cast<off_t>(written));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return failed(name, "cannot be written");
                written += static_cast<std::size_t>(n);
            }
        }
        // Sparse entries end in a hole; the size is what the archive says.
        if (size < 0 || static_cast<std::uint64_t>(size) > kMaxArchiveBytes ||
            ::ftruncate(out.get(), static_cast<off_t>(size)) != 0) {
            return failed(name, "cannot be written");
        }
        // After the last write, because the kernel may clear set-user-id and set-group-id bits
        // when a file is written to. `fchmod` is also not narrowed by the umask, unlike the mode
        // given at creation.
        if (::fchmod(out.get(), mode) != 0) return failed(name, "cannot set its mode");
        // Entered only once complete, so a hard link can never name a half-written file.
        files_.insert(join(components));
        return {};
    }

    Result<void> symlink(const std::string& name, const Components& components, const char* target) {
        // The depth is that of the directory holding the link, hence one less than its components:
        // a link at the top has depth 0 and may not use ".." first.
        if (target == nullptr || !link_stays_inside(target, components.size() - 1)) {
            return failf("archive entry '{}' links outside the destination", name);
        }
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::symlinkat(target, parent->get(), components.back().c_str()) != 0) {
            if (errno == EEXIST) return failf("archive entry '{}' occurs twice", name);
            return failed(name, "cannot be created");
        }
        // Not added to `files_`, so a later hard link cannot name a symbolic link.
        return {};
    }

    Result<void> hard_link(const std::string& name, const Components& components, const char* target_name) {
        // Read from the top of the destination, as tar does for hard links, and not from the
        // link's directory as a symbolic link's target is. It passes the same name rules as an
        // entry.
        auto target = split_name(target_name);
        if (!target || target->empty() || !files_.contains(join(*target))) {
            return failf("archive entry '{}' links to '{}', which is not a file of the archive", name, target_name);
        }
        // Nothing is created on this side: the target is in `files_`, so its directory was made
        // earlier.
        auto from = open_directory(*target, target->size() - 1, false, name);
        if (!from) return std::unexpected(from.error());
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::linkat(from->get(), target->back().c_str(), parent->get(), components.back().c_str(), 0) != 0) {
            if (errno == EEXIST) return failf("archive entry '{}' occurs twice", name);
            return failed(name, "cannot be created");
        }
        // The new name is as good a target as the old one, so a further hard link may refer to it.
        files_.insert(join(components));
        return {};
    }

    // Borrowed: `extract_bundle_archive` owns the reader and declares it before this object, so it
    // outlives it.
    archive* reader_;
    UniqueFd root_;
    std::size_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    // Joined names of regular files and hard links unpacked so far.
    std::set<std::string> files_;
    std::vector<std::pair<Components, mode_t>> directory_modes_;
};

}  // namespace

Result<void> extract_bundle_archive(const fs::path& archive_path, const fs::path& destination) {
    if (!LIBARCHIVE()) return fail(LIBARCHIVE().error());
    std::unique_ptr<archive, ArchiveFree> reader(libarchive().read_new());
    if (!reader) return fail("cannot start the archive reader");
    // Only gzip and tar are switched on; the library's other decoders are not offered the input.
    libarchive().read_support_filter_gzip(reader.get());
    libarchive().read_support_format_tar(reader.get());
    if (libarchive().read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return failf("archive cannot be read: {}", libarchive().error_string(reader.get()));
    }
    // `O_NOFOLLOW` refuses a destination that is itself a symbolic link. From here on the
    // directory is reached through this descriptor and not by its path.
    UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return failf("cannot open {}: {}", destination.string(), std::strerror(errno));
    Extraction extraction(reader.get(), std::move(root));
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = libarchive().read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return failf("archive cannot be read: {}", libarchive().error_string(reader.get()));
        // Returns without undoing earlier entries; `install_on_current_platform` removes the whole
        // unpacking directory on failure.
        if (auto done = extraction.entry(entry); !done) return done;
    }
    return extraction.finish();
}

}  // namespace quorvane::services::auto_update
