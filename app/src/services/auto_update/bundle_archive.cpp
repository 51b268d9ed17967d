#include "quorvane/services/auto_update/bundle_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/services/auto_update/bundle_paths.hpp"
#include "quorvane/services/auto_update/unique_fd.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

constexpr mode_t kModeBits = 07777;

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

using Components = std::vector<std::string>;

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
        if (part == "..") return failf("archive entry '{}' leaves the destination", name);
        if (!part.empty() && part != ".") out.emplace_back(part);
    }
    return out;
}

// Whether `target`, read from the directory that holds the link at `depth` components below the destination,
// stays inside the destination.
bool link_stays_inside(std::string_view target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    long level = static_cast<long>(depth);
    for (const std::string_view part : path_parts(target)) {
        if (part == "..") {
            if (--level < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++level;
        }
    }
    return true;
}

class Extraction {
public:
    Extraction(archive* reader, UniqueFd root) : reader_(reader), root_(std::move(root)) {}

    Result<void> entry(archive_entry* entry) {
        const char* raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr) return fail("archive entry has a name that cannot be read");
        const std::string name = raw_name;
        if (++entries_ > kMaxArchiveEntries) return failf("archive has more than {} entries", kMaxArchiveEntries);
        auto components = split_name(name);
        if (!components) return std::unexpected(components.error());
        if (components->empty()) return {};  // the destination itself ("./")

        if (const char* hardlink = archive_entry_hardlink(entry)) return hard_link(name, *components, hardlink);
        const mode_t mode = archive_entry_perm(entry) & kModeBits;
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                return directory(name, *components, mode);
            case AE_IFREG:
                return file(name, *components, mode, archive_entry_size(entry));
            case AE_IFLNK:
                return symlink(name, *components, archive_entry_symlink(entry));
            default:
                return failf("archive entry '{}' is a device or special file", name);
        }
    }

    // Directories get their modes last, so that a read-only one does not stop its own contents.
    Result<void> finish() {
        for (auto it = directory_modes_.rbegin(); it != directory_modes_.rend(); ++it) {
            auto dir = open_directory(it->first, it->first.size(), false, join(it->first));
            if (!dir) return std::unexpected(dir.error());
            if (::fchmod(dir->get(), it->second) != 0) return failed(join(it->first), "cannot set its mode");
        }
        return {};
    }

private:
    static std::unexpected<quorvane_core::Error> failed(std::string_view name, std::string_view what) {
        return failf("archive entry '{}' {}: {}", name, what, std::strerror(errno));
    }

    // The directory of the first `count` components, made (mode 0700) where missing; a link or a file on the way
    // is refused.
    Result<UniqueFd> open_directory(const Components& components, std::size_t count, bool create,
                                    const std::string& name) {
        UniqueFd current(::dup(root_.get()));
        if (!current.valid()) return failed(name, "cannot open the destination");
        for (std::size_t i = 0; i < count; ++i) {
            const char* part = components[i].c_str();
            int next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && create) {
                if (::mkdirat(current.get(), part, 0700) != 0 && errno != EEXIST) {
                    return failed(name, "cannot make its directory");
                }
                next = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                if (errno == ELOOP || errno == ENOTDIR) {
                    return failf("archive entry '{}' passes through a link or a file", name);
                }
                return failed(name, "cannot open its directory");
            }
            current = UniqueFd(next);
        }
        return current;
    }

    Result<void> directory(const std::string& name, const Components& components, mode_t mode) {
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::mkdirat(parent->get(), components.back().c_str(), 0700) != 0) {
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
            const int status = archive_read_data_block(reader_, &block, &length, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK) {
                return failf("archive entry '{}' cannot be read: {}", name, archive_error_string(reader_));
            }
            bytes_ += length;
            if (bytes_ > kMaxArchiveBytes) return failf("archive holds more than {} bytes", kMaxArchiveBytes);
            const auto* data = static_cast<const char*>(block);
            std::size_t written = 0;
            while (written < length) {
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
        if (::fchmod(out.get(), mode) != 0) return failed(name, "cannot set its mode");
        files_.insert(join(components));
        return {};
    }

    Result<void> symlink(const std::string& name, const Components& components, const char* target) {
        if (target == nullptr || !link_stays_inside(target, components.size() - 1)) {
            return failf("archive entry '{}' links outside the destination", name);
        }
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::symlinkat(target, parent->get(), components.back().c_str()) != 0) {
            if (errno == EEXIST) return failf("archive entry '{}' occurs twice", name);
            return failed(name, "cannot be created");
        }
        return {};
    }

    Result<void> hard_link(const std::string& name, const Components& components, const char* target_name) {
        auto target = split_name(target_name);
        if (!target || target->empty() || !files_.contains(join(*target))) {
            return failf("archive entry '{}' links to '{}', which is not a file of the archive", name, target_name);
        }
        auto from = open_directory(*target, target->size() - 1, false, name);
        if (!from) return std::unexpected(from.error());
        auto parent = open_directory(components, components.size() - 1, true, name);
        if (!parent) return std::unexpected(parent.error());
        if (::linkat(from->get(), target->back().c_str(), parent->get(), components.back().c_str(), 0) != 0) {
            if (errno == EEXIST) return failf("archive entry '{}' occurs twice", name);
            return failed(name, "cannot be created");
        }
        files_.insert(join(components));
        return {};
    }

    archive* reader_;
    UniqueFd root_;
    std::size_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::set<std::string> files_;
    std::vector<std::pair<Components, mode_t>> directory_modes_;
};

}  // namespace

Result<void> extract_bundle_archive(const fs::path& archive_path, const fs::path& destination) {
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    if (!reader) return fail("cannot start the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return failf("archive cannot be read: {}", archive_error_string(reader.get()));
    }
    UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return failf("cannot open {}: {}", destination.string(), std::strerror(errno));
    Extraction extraction(reader.get(), std::move(root));
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return failf("archive cannot be read: {}", archive_error_string(reader.get()));
        if (auto done = extraction.entry(entry); !done) return done;
    }
    return extraction.finish();
}

}  // namespace quorvane::services::auto_update
