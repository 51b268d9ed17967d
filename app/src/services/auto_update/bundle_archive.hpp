#pragma once
// Unpacking a release archive (a gzip-compressed tar file) into a directory of our own.
//
// libarchive decodes the archive; every file is written here, below an open descriptor of the destination, one
// path component at a time without following any symbolic link, so no entry can write outside the destination
// whatever came before it. Refused, before anything of that entry is written: absolute names and names with a ".."
// component, device files, FIFOs and sockets, symbolic links that are absolute or whose target climbs above the
// destination, hard links to anything but a file already unpacked, a name given twice, and archives of more than
// `kMaxArchiveEntries` entries or `kMaxArchiveBytes` bytes of contents. Modes are kept as the archive gives them
// (set-user-id and set-group-id bits included, for the verification to judge); owners are not.

#include <cstdint>
#include <filesystem>

#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::auto_update {

inline constexpr std::size_t kMaxArchiveEntries = 100000;
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{8} << 30;

// Unpacks `archive` into `destination`, an existing empty directory. The error names the entry that was refused
// ("archive entry '../x' leaves the destination") or the decoder's error. Blocking.
quorvane_core::Result<void> extract_bundle_archive(const std::filesystem::path& archive,
                                                   const std::filesystem::path& destination);

}  // namespace quorvane::services::auto_update
