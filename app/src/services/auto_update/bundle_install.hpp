#pragma once
// Installing a downloaded release archive over the running bundle, all or nothing.
//
// The archive is unpacked into a private "quorvane-bundle" directory; the bundle in it (the top directory
// "quorvane") is verified against the publisher's signed file list and its program assessed; it is then copied
// into a private directory beside the installed bundle (same file system), verified again there, and exchanged
// with the installed bundle in one step (`renameat2` with `RENAME_EXCHANGE`). Until that exchange succeeds the
// installed bundle is untouched, so any failure leaves the program as it was; afterwards the old tree, now under
// the staging name, is removed. The unpacking directory is removed whatever the outcome.

#include <filesystem>
#include <string_view>

#include "quorvane/services/auto_update/bundle_verification.hpp"
#include "quorvane_core/lib/error.hpp"

namespace quorvane::services::auto_update {

// The top directory of a release archive.
inline constexpr std::string_view kArchiveBundleDirectory = "quorvane";

// Installs `archive` (of release `version`) over `running_bundle`. When `development_build` is set and
// QUORVANE_MOCK_INSTALL is set (to any UTF-8 value, empty included), logs "MOCK install — skipping real install"
// and succeeds without touching anything. Errors, in the order they can occur: "failed to create temp dir",
// "failed to extract update archive", "invalid running app path {path}", "extracted app bundle not found at {path}",
// those of `verify_bundle` and `assess_bundle_executable`, "failed to stage update bundle in {dir}", "failed to swap
// update bundle into {path}". Blocking.
quorvane_core::Result<void> install_on_current_platform(const std::filesystem::path& archive,
                                                        const std::filesystem::path& running_bundle,
                                                        const PublisherTrust& trust, std::string_view version,
                                                        bool development_build);

// Copies the verified bundle `source` beside `installed`, verifies the copy and exchanges the two; see above.
quorvane_core::Result<void> swap_in_bundle(const std::filesystem::path& source, const std::filesystem::path& installed,
                                           const PublisherTrust& trust, std::string_view version);

}  // namespace quorvane::services::auto_update
