/*
 * Works out the per-user data and state directories from environment variables and tightens the
 * permissions of what is stored there. The two resolvers only compute paths, so a directory must
 * go through `ensure_private_directory` before `ensure_private_file` can create anything in it, as
 * the latter makes no parents. Failed system calls come back as errors naming the path and the
 * system's reason.
 */
#include "quorvane/shared/app_data_dir.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quorvane::shared {

using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// An empty path means "not usable" and sends the callers to their next choice. A relative value
// counts as unusable, since it would change meaning with the working directory.
std::filesystem::path absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

Result<std::filesystem::path> app_data_dir() {
    if (auto xdg = absolute_from_env("XDG_DATA_HOME"); !xdg.empty()) {
        return xdg / kAppDirectoryName;
    }
    if (auto home = absolute_from_env("HOME"); !home.empty()) {
        return home / ".local" / "share" / kAppDirectoryName;
    }
    return fail("could not resolve application data directory (missing APPDATA / HOME)");
}

Result<std::filesystem::path> app_state_dir() {
    if (auto xdg = absolute_from_env("XDG_STATE_HOME"); !xdg.empty()) {
        return xdg / kAppDirectoryName;
    }
    if (auto home = absolute_from_env("HOME"); !home.empty()) {
        return home / ".local" / "state" / kAppDirectoryName;
    }
    return fail("could not resolve home directory");
}

Result<void> ensure_private_directory(const std::filesystem::path& directory) {
    std::error_code error;
    // An error left by this test does no harm: `create_directories` clears it on success.
    if (!std::filesystem::is_directory(directory, error)) {
        std::filesystem::create_directories(directory, error);
        if (error) {
            return fail(fmt::format("create directory {}: {}", directory.string(), error.message()));
        }
    }
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        return failf("inspect {}: {}", directory.string(), std::strerror(errno));
    }
    // Compares all nine permission bits, so 0755 is narrowed, but 0500 also gains the owner's
    // write bit.
    if ((status.st_mode & 0777) != 0700 && ::chmod(directory.c_str(), 0700) != 0) {
        return failf("set permissions of {}: {}", directory.string(), std::strerror(errno));
    }
    return {};
}

Result<void> restrict_private_file(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return failf("inspect {}: {}", file.string(), std::strerror(errno));
    }
    // Keeps only the owner's existing bits and adds none: 0644 becomes 0600, while 0400 is left
    // alone.
    if ((status.st_mode & 077) != 0 && ::chmod(file.c_str(), status.st_mode & 0700) != 0) {
        return failf("set permissions of {}: {}", file.string(), std::strerror(errno));
    }
    return {};
}

Result<void> ensure_private_file(const std::filesystem::path& file) {
    // `O_EXCL` makes the existence check and the creation one step, so an existing file is never
    // opened here but reported as `EEXIST`.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno != EEXIST) {
        return failf("create {}: {}", file.string(), std::strerror(errno));
    }
    // Whatever is there already (a file of an earlier run, or something that is no file at all and fails later when
    // it is opened) keeps its place; a file is narrowed.
    return restrict_private_file(file);
}

}  // namespace quorvane::shared
