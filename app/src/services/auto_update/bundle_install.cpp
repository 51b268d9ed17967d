/*
 * Turns an archive into the running bundle through two private directories, one for unpacking and
 * one beside the installed bundle. `install_on_current_platform` owns the first and removes it on
 * every path after creating it; `install_extracted` checks the paths and the unpacked bundle;
 * `swap_in_bundle` owns the second and makes the exchange. Each stage starts only if the one
 * before succeeded, and the installed path is not written to before the `renameat2` call.
 */
#include "quorvane/services/auto_update/bundle_install.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>
#include <cstring>

#include "quorvane/services/auto_update/bundle_archive.hpp"
#include "quorvane/services/auto_update/development_switches.hpp"
#include "quorvane/services/auto_update/private_dir.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::auto_update {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::failf;
using quorvane_core::Result;

namespace {

// `path` without trailing separators ("/opt/quorvane/" names the same bundle as "/opt/quorvane").
fs::path without_trailing_separator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    // "/" has no relative part, so the loop stops there instead of repeating for ever; its empty
    // file name is then refused by `install_extracted`.
    return path;
}

Result<void> install_extracted(const fs::path& extraction, const fs::path& running_bundle, const PublisherTrust& trust,
                               std::string_view version) {
    const fs::path installed = without_trailing_separator(running_bundle);
    const fs::path name = installed.filename();
    // The exchange needs a real name inside a parent directory, which "/", "." and ".." do not
    // supply.
    if (name.empty() || name == "." || name == "..")
        return failf("invalid running app path {}", running_bundle.string());

    const fs::path bundle = extraction / kArchiveBundleDirectory;
    std::error_code ec;
    // The link's own status is asked, so a symbolic link called "quorvane" is refused even if it
    // leads to a directory. A missing path also ends here, without an exception.
    if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
        return failf("extracted app bundle not found at {}", bundle.string());
    }
    if (auto verified = verify_bundle(bundle, trust, version); !verified) return verified;
    if (auto assessed = assess_bundle_executable(bundle); !assessed) return assessed;
    return swap_in_bundle(bundle, installed, trust, version);
}

}  // namespace

Result<void> swap_in_bundle(const fs::path& source, const fs::path& installed_path, const PublisherTrust& trust,
                            std::string_view version) {
    const fs::path installed = without_trailing_separator(installed_path);
    // A bare relative name such as "quorvane" has an empty parent path; "." keeps the staging
    // directory beside it.
    const fs::path parent = installed.parent_path().empty() ? fs::path(".") : installed.parent_path();
    auto staged = create_private_dir(".quorvane-staged-", parent);
    if (!staged)
        return fail(
            std::move(staged.error()).context(fmt::format("failed to stage update bundle in {}", parent.string())));

    auto staging_failed = [&](Error error) {
        remove_tree_quietly(*staged);
        return fail(std::move(error).context(fmt::format("failed to stage update bundle in {}", parent.string())));
    };
    std::error_code ec;
    // The staging directory exists already, so the contents of `source` land directly in it.
    // `copy_symlinks` keeps links as links; otherwise the copy would hold their targets' contents
    // and fail against the signed list.
    fs::copy(source, *staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return staging_failed(Error(ec.message()));
    // The copy does not touch the mode of the existing top directory, so it is carried over here;
    // otherwise the installed bundle would keep the private mode of the staging directory.
    fs::permissions(*staged, fs::status(source, ec).permissions(), ec);
    if (ec) return staging_failed(Error(ec.message()));
    // What is swapped in is what was verified, byte for byte.
    if (auto verified = verify_bundle(*staged, trust, version); !verified) return staging_failed(verified.error());

    // Both names must exist for an exchange, so this fails if nothing is installed at that path.
    if (::renameat2(AT_FDCWD, staged->c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) != 0) {
        // Saved first, as the removal that follows may change `errno`.
        const int code = errno;
        remove_tree_quietly(*staged);
        return fail(Error(std::strerror(code))
                        .context(fmt::format("failed to swap update bundle into {}", installed.string())));
    }
    // The staging name now holds the previous bundle.
    fs::remove_all(*staged, ec);
    // Only logged: the new bundle is already in place, and an error here would report a finished
    // installation as failed.
    if (ec) {
        QLOG_WARN("quorvane::services::auto_update", "failed to remove the previous bundle at {} (non-fatal): {}",
                  staged->string(), ec.message());
    }
    return {};
}

Result<void> install_on_current_platform(const fs::path& archive, const fs::path& running_bundle,
                                         const PublisherTrust& trust, std::string_view version,
                                         bool development_build) {
    // Tested before any directory is made, so a mock install leaves nothing to remove.
    if (development_switch(kMockInstallVariable, development_build)) {
        QLOG_INFO("quorvane::services::auto_update", "MOCK install — skipping real install");
        return {};
    }
    auto extraction = create_private_dir("quorvane-bundle");
    if (!extraction) return fail(std::move(extraction.error()).context("failed to create temp dir"));
    // The outcome is kept rather than returned, so success and both kinds of failure pass through
    // the one removal below.
    Result<void> outcome = extract_bundle_archive(archive, *extraction);
    if (!outcome) {
        outcome = fail(std::move(outcome.error()).context("failed to extract update archive"));
    } else {
        outcome = install_extracted(*extraction, running_bundle, trust, version);
    }
    remove_tree_quietly(*extraction);
    return outcome;
}

}  // namespace quorvane::services::auto_update
