#pragma once
// What makes an unpacked bundle ours: the publisher's signed file list, and a program that can run here.
//
// A bundle is a directory with `bin/quorvane`, `resources/`, and at its top the file list "files.json" with its
// signature "files.sig" (standard base64 of a DER P-256 / SHA-256 signature over the exact bytes of files.json,
// made with the publisher's key; the same form as a release manifest's signature). The file list:
//
//     {"identifier": "com.brackmoor.quorvane", "publisher": "QRVN7PUB01", "version": "0.2.0",
//      "files": {"bin/quorvane": {"sha256": "…", "executable": true}, "resources/…": {"sha256": "…"}},
//      "symlinks": {"lib/libx.so": "libx.so.1"}}
//
// Paths are relative to the bundle's top, with "/" between components; files.json and files.sig are not listed.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/json.hpp"

namespace quorvane::services::auto_update {

inline constexpr std::string_view kBundleIdentifier = "com.brackmoor.quorvane";
inline constexpr std::string_view kBundleExecutable = "bin/quorvane";
inline constexpr std::string_view kFileListName = "files.json";
inline constexpr std::string_view kFileListSignatureName = "files.sig";

struct BundleFile {
    std::string sha256;       // 64 lower-case hex digits
    bool executable = false;  // the owner's execute bit
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record("BundleFile", json::field("sha256", &BundleFile::sha256),
                            json::defaulted("executable", &BundleFile::executable));
    }
};

struct BundleFileList {
    std::string identifier;
    std::string publisher;
    std::string version;
    std::map<std::string, BundleFile> files;
    std::map<std::string, std::string> symlinks;  // path to link target
    static constexpr auto json_record() {
        namespace json = quorvane_core::json;
        return json::record(
            "BundleFileList", json::field("identifier", &BundleFileList::identifier),
            json::field("publisher", &BundleFileList::publisher), json::field("version", &BundleFileList::version),
            json::field("files", &BundleFileList::files), json::defaulted("symlinks", &BundleFileList::symlinks));
    }
};

// The publisher this build trusts: its key ("PUBLIC KEY" PEM with line breaks escaped as built in) and the
// identifier its file lists carry.
struct PublisherTrust {
    std::string public_key_pem;
    std::string publisher_id;
};

// Checks the bundle at `bundle` against `trust`, in this order: "this build does not embed
// QUORVANE_EXPECTED_PUBLISHER_ID"; "this build does not embed QUORVANE_PUBLISHER_PUBLIC_KEY_PEM"; "failed to parse
// embedded publisher public key"; "failed to open extracted app for signature verification" (files.json or
// files.sig missing or unreadable); then "extracted app bundle failed signature verification" with the reason as
// its cause: a signature that is malformed or does not match, a file list that is not valid, another identifier,
// publisher or version than `version`, a file whose digest or execute bit differs from its entry, a listed file
// that is missing, a file or link that is not listed, a symbolic link that does not resolve inside the bundle, a
// set-user-id or set-group-id bit, or anything but files, directories and links. Blocking.
quorvane_core::Result<void> verify_bundle(const std::filesystem::path& bundle, const PublisherTrust& trust,
                                          std::string_view version);

// Whether the bundle's program can run here: `bin/quorvane` is a regular file with the owner's execute bit and an
// ELF executable (or position-independent executable) for 64-bit little-endian x86-64. The error is
// "executable assessment failed: {reason}". Blocking.
quorvane_core::Result<void> assess_bundle_executable(const std::filesystem::path& bundle);

}  // namespace quorvane::services::auto_update
