// A release served on loopback, found, downloaded, checked, unpacked, verified, assessed and exchanged for the
// installed bundle; and every way a release can be wrong, each leaving the installed bundle as it was.
#include <gtest/gtest.h>

#include "quorvane/services/auto_update/update_toasts.hpp"
#include "quorvane/services/http/auth_http_client.hpp"
#include "quorvane/services/session/device_signer.hpp"
#include "quorvane/services/session/session.hpp"
#include "updater_harness.hpp"

namespace quorvane::auto_update_testing {
namespace {

using services::auto_update::UpdateCandidate;

// Runs one updater through Check and Install and reads its shared state after both: status,
// candidate, toasts and log. The order matters, because Install works on the candidate that Check
// found, and the finished state is then used to show that neither action starts again. ASSERT
// lines stop the test where later lines depend on the result.
TEST_F(UpdaterTest, FindsDownloadsVerifiesAndSwapsInTheNewBundle) {
    LogCapture log;
    start();
    const TestBundle next = TestBundle::standard("0.2.0");
    // The same bytes are published here and measured below, so the expected digest and size come
    // from the archive itself and not from the manifest.
    const Bytes archive = release.archive_of(next);
    release.publish("0.2.0", archive, ManifestOptions().with_build_id("501-1"));

    run(AutoUpdateAction::Check);
    ASSERT_EQ(status(), AutoUpdateStatus::available("0.2.0")) << status().payload;
    const UpdateCandidate expected{"0.2.0",
                                   release.server.url(ReleaseFixture::archive_path("0.2.0")),
                                   "https://example.invalid/releases/v",
                                   sha256_hex(archive),
                                   archive.size(),
                                   "linux-x64",
                                   false};
    // Ends the test if nothing was found, since the next line dereferences the candidate.
    ASSERT_TRUE(updater().candidate);
    EXPECT_EQ(*updater().candidate, expected);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].id, "auto-update");
    EXPECT_EQ(toasts[0].title, "Update available");
    EXPECT_EQ(toasts[0].description, "Version 0.2.0 is ready in Settings or the title bar");
    EXPECT_TRUE(log.contains("checking " + release.server.base() + "/releases/latest"));
    EXPECT_TRUE(log.contains("update available: version 0.2.0 (current 0.1.1), build 485-1 -> 501-1"));

    // Taken between Check and Install, so a difference found later comes from the install. The map
    // goes from a path inside the bundle to "f:" and the content, or to "l:" and the link's
    // target.
    const auto before = snapshot(installed());
    run(AutoUpdateAction::Install);
    ASSERT_EQ(status(), AutoUpdateStatus::ready_to_restart("0.2.0")) << status().payload;
    // Success uses up the candidate. After a failure it stays, because Retry works from it.
    EXPECT_FALSE(updater().candidate);
    EXPECT_EQ(dismissed, std::vector<std::string>{"auto-update"});

    // The installed bundle is now exactly the new one (its file list included); the old-only file is gone.
    auto after = snapshot(installed());
    // Compared before the lookups below, because operator[] adds an empty entry for a missing path
    // and would by itself make the two maps differ. For the same reason a missing file shows up
    // below as a failed comparison with an empty string.
    EXPECT_NE(after, before);
    const std::string list = next.file_list(release.publisher_id);
    EXPECT_EQ(after["bin/quorvane"], "f:" + x86_64_program());
    EXPECT_EQ(after["resources/readme.txt"], "f:Quorvane 0.2.0\n");
    EXPECT_EQ(after["resources/current"], "l:icons");
    EXPECT_EQ(after["files.json"], "f:" + list);
    EXPECT_FALSE(after.contains("resources/old-only.txt"));
    // The snapshot text holds the content but no mode, so the execute bit needs a check of its
    // own. The mask leaves the other permission bits open.
    EXPECT_EQ(fs::status(installed() / "bin/quorvane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // Nothing of the staging is left beside it.
    std::vector<std::string> beside;
    // The order of a directory listing is unspecified, which does no harm while a single name is
    // expected; a leftover of any name makes the vectors differ.
    for (const auto& entry : fs::directory_iterator(installed().parent_path())) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"quorvane"});
    EXPECT_TRUE(left_in_temporary("quorvane-bundle").empty());

    ASSERT_EQ(toasts.size(), 2u);
    const auto& done = toasts[1];
    EXPECT_EQ(done.id, "auto-update");
    EXPECT_EQ(done.kind, services::toasts::ToastKind::Success);
    EXPECT_EQ(done.title, "Updated to version: 0.2.0");
    EXPECT_FALSE(done.description);
    EXPECT_TRUE(done.persistent);
    ASSERT_EQ(done.actions.size(), 2u);
    EXPECT_EQ(done.actions[0].label, "Restart");
    EXPECT_EQ(done.actions[0].variant, 0);
    EXPECT_EQ(done.actions[1].label, "View Notes");
    EXPECT_EQ(done.actions[1].variant, 2);
    EXPECT_TRUE(log.contains("checksum verified for linux-x64"));
    EXPECT_TRUE(log.contains("install complete"));

    // Ready to restart is final: neither a check nor an install starts.
    const auto requests = release.server.requests().size();
    run(AutoUpdateAction::Check);
    run(AutoUpdateAction::Install);
    EXPECT_EQ(status(), AutoUpdateStatus::ready_to_restart("0.2.0"));
    // The status alone would not reveal a check that ran and came back to the same state, so the
    // server's request count must stand still as well.
    EXPECT_EQ(release.server.requests().size(), requests);
}

// One way in which a found release fails to install: what the release holds, and the failure it must end in.
struct InstallFailure {
    const char* label;
    // The cases all publish version 0.2.0, so each release takes the place of the one before it.
    std::function<void(ReleaseFixture&)> publish;
    // Compared as a prefix when during_download is true; otherwise it may stand anywhere in the
    // message.
    std::string message;  // the start of the Failed message ({url} stands for the archive's address)
    // Chooses how the message is compared, which toast texts are expected and whether leftovers of
    // the download are looked for.
    bool during_download;
};

// Replaces the first "{url}", five characters long, and returns text without it unchanged.
// "download returned 500 for {url}" thus ends in the address that the loopback server has in this
// run.
std::string with_url(std::string text, const ReleaseFixture& release) {
    const std::string url = release.server.url(ReleaseFixture::archive_path("0.2.0"));
    if (const auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
    return text;
}

// All cases run through one updater and one installed bundle, so a case must leave both fit for
// the next. A case also has to pass the checks that come before the one it is about: a bad file
// list, for example, travels in an archive whose digest in the manifest is right.
TEST_F(UpdaterTest, EveryFaultyReleaseFailsAndLeavesTheInstalledBundleAlone) {
    // Builds a new bundle on every call, so what one case changes does not reach another.
    const auto standard = [] { return TestBundle::standard("0.2.0"); };
    const std::vector<InstallFailure> cases = {
        {"wrong digest",
         [&](ReleaseFixture& r) {
             // Sixty-four characters is the length of a SHA-256 digest in hex, so the value is
             // well formed and fails by comparison, not by its shape.
             r.publish("0.2.0", r.archive_of(standard()), ManifestOptions().with_sha256(std::string(64, 'a')));
         },
         "checksum mismatch for 'linux-x64': expected " + std::string(64, 'a') + ", got ", true},
        {"server error",
         [&](ReleaseFixture& r) {
             r.publish("0.2.0", r.archive_of(standard()));
             // Set after publish, so that this handler replaces the good archive; in the other
             // order publish would put the archive back.
             r.server.serve(ReleaseFixture::archive_path("0.2.0"), [](const PeerRequest&) {
                 return PeerAction{http_testing::plain_reply(500, "Internal Server Error", "boom"), {}};
             });
         },
         "download returned 500 for {url}", true},
        {"truncated body",
         [&](ReleaseFixture& r) {
             const Bytes archive = r.archive_of(standard());
             r.publish("0.2.0", archive);
             const std::string half = text_of(archive).substr(0, archive.size() / 2);
             // The header promises the full size but half of the body follows before the
             // connection closes. The text and the size are captured by value because the handler
             // runs after this lambda's locals are gone.
             r.server.serve(ReleaseFixture::archive_path("0.2.0"), [half, size = archive.size()](const PeerRequest&) {
                 return PeerAction{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                       "\r\nConnection: close\r\n\r\n" + half,
                                   {}};
             });
         },
         "transfer closed with", true},
        {"larger than the manifest states",
         [&](ReleaseFixture& r) { r.publish("0.2.0", r.archive_of(standard()), ManifestOptions().with_size(100)); },
         "download of linux-x64 exceeds the 100 bytes the manifest states", true},
        {"tampered file",
         [&](ReleaseFixture& r) {
             TestBundle tampered = standard();
             tampered.files["resources/readme.txt"].content = "Quorvane 0.2.0, but changed\n";
             const TestBundle listed = standard();
             // Packs the tampered files with the file list of the untouched bundle. The manifest's
             // digest covers this very archive, so the download passes and the signed file list
             // has to reveal the change.
             r.publish("0.2.0", r.archive_of(tampered, &listed));
         },
         "failed signature verification: file 'resources/readme.txt' does not match its digest", false},
        {"unlisted file",
         [&](ReleaseFixture& r) {
             TestBundle extra = standard();
             extra.files["resources/extra.txt"] = {"not in the list", 0644};
             const TestBundle listed = standard();
             r.publish("0.2.0", r.archive_of(extra, &listed));
         },
         "failed signature verification: file 'resources/extra.txt' is not listed", false},
        {"listed file missing",
         [&](ReleaseFixture& r) {
             TestBundle missing = standard();
             missing.files.erase("resources/readme.txt");
             const TestBundle listed = standard();
             r.publish("0.2.0", r.archive_of(missing, &listed));
         },
         "failed signature verification: file 'resources/readme.txt' is listed but missing", false},
        {"symbolic link out of the archive",
         [&](ReleaseFixture& r) {
             TestBundle bundle = standard();
             // From quorvane/resources the first ".." leads to quorvane, the second to the
             // extraction directory and the third above it, so unpacking already refuses the link.
             bundle.symlinks["resources/escape"] = "../../../etc/passwd";
             r.publish("0.2.0", r.archive_of(bundle));
         },
         "failed to extract update archive: archive entry 'quorvane/resources/escape' links outside the destination",
         false},
        {"symbolic link out of the bundle",
         [&](ReleaseFixture& r) {
             TestBundle bundle = standard();
             // One level less than the case before: this ends at the extraction directory, which
             // unpacking allows, but that is outside the bundle, so verification has to refuse it.
             bundle.symlinks["resources/up"] = "../..";
             r.publish("0.2.0", r.archive_of(bundle));
         },
         "failed signature verification: symbolic link 'resources/up' does not resolve inside the bundle", false},
        {"symbolic link out through another link",
         [&](ReleaseFixture& r) {
             // Each target looks harmless by itself: "here" is the directory it sits in, so "here/../.." climbs
             // one level higher than its text says.
             TestBundle bundle = standard();
             bundle.symlinks["resources/here"] = ".";
             // Read as text, "here/.." cancels out and the second ".." ends at the bundle's root.
             // Followed on disk, "here" is resources, the first ".." is the root and the second is
             // above it, so links must be resolved one by one.
             bundle.symlinks["resources/away"] = "here/../..";
             r.publish("0.2.0", r.archive_of(bundle));
         },
         "failed signature verification: symbolic link 'resources/away' does not resolve inside the bundle", false},
        {"set-user-id program",
         [&](ReleaseFixture& r) {
             TestBundle bundle = standard();
             // The leading 4 is the set-user-id bit on top of 0755. The content is unchanged, so
             // the mode itself has to be looked at.
             bundle.files["bin/quorvane"].mode = 04755;
             r.publish("0.2.0", r.archive_of(bundle));
         },
         "failed signature verification: 'bin/quorvane' has a set-user-id or set-group-id bit", false},
        {"file list signed by another key",
         [&](ReleaseFixture& r) {
             const TestBundle bundle = standard();
             const std::string list = bundle.file_list(r.publisher_id);
             // A newly made key. The list is correct and names the right publisher, which leaves
             // the signature as the single fault.
             const SigningKey stranger;
             r.publish("0.2.0", tar_gz(bundle.archive_entries(list, stranger.signature_file(bytes_of(list)))));
         },
         "failed signature verification: the file list's signature does not verify: signature does not match", false},
        {"another publisher",
         [&](ReleaseFixture& r) {
             const TestBundle bundle = standard();
             // The reverse of the case before: the right key signs a list with the wrong
             // publisher, so a matching signature is not enough.
             const std::string list = bundle.file_list("SOMEONE-ELSE");
             r.publish("0.2.0", tar_gz(bundle.archive_entries(list, r.publisher_key.signature_file(bytes_of(list)))));
         },
         "failed signature verification: the file list names publisher 'SOMEONE-ELSE', expected 'QRVN7PUB01'", false},
        {"file list of another version",
         [&](ReleaseFixture& r) { r.publish("0.2.0", r.archive_of(TestBundle::standard("0.1.9"))); },
         "failed signature verification: the file list is for version '0.1.9', expected '0.2.0'", false},
        {"program that is not a program",
         [&](ReleaseFixture& r) {
             TestBundle bundle = standard();
             // The file list is made from this bundle, so digests and signature agree and the
             // fault is left to the assessment after verification.
             bundle.files["bin/quorvane"] = {"#!/bin/sh\nexec true\n", 0755};
             r.publish("0.2.0", r.archive_of(bundle));
         },
         "executable assessment failed: bin/quorvane is not an ELF file", false},
        {"entry that climbs out",
         [&](ReleaseFixture& r) {
             const TestBundle bundle = standard();
             const std::string list = bundle.file_list(r.publisher_id);
             auto entries = bundle.archive_entries(list, r.publisher_key.signature_file(bytes_of(list)));
             // Added by hand behind the regular entries. The path goes from quorvane to the
             // extraction directory with the first ".." and above it with the second.
             entries.push_back({ArchiveEntry::Type::File, "quorvane/../../planted", "x", 0644, {}});
             r.publish("0.2.0", tar_gz(entries));
         },
         "failed to extract update archive: archive entry 'quorvane/../../planted' leaves the destination", false},
        {"no bundle directory",
         [&](ReleaseFixture& r) {
             // The directory is spelled with a capital Q, so the archive unpacks but the name
             // quorvane is not there. The expected message stops before the path, which changes
             // from run to run.
             r.publish("0.2.0",
                       tar_gz({{ArchiveEntry::Type::File, "Quorvane/bin/quorvane", x86_64_program(), 0755, {}}}));
         },
         "extracted app bundle not found at ", false},
    };
    start();
    // Taken once before the loop, so damage done by one case also shows in those after it.
    const auto before = snapshot(installed());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Makes toasts.back() below belong to this case and not to an earlier one.
        toasts.clear();
        c.publish(release);
        // Leave any earlier failure and find the release afresh.
        run(AutoUpdateAction::Check);
        // Check reads the manifest and not the archive, so even a faulty release is offered first
        // and fails on Install.
        ASSERT_EQ(status(), AutoUpdateStatus::available("0.2.0")) << status().payload;
        run(AutoUpdateAction::Install);
        ASSERT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
        const std::string expected = with_url(c.message, release);
        if (c.during_download) {
            EXPECT_TRUE(status().payload.starts_with(expected)) << status().payload;
        } else {
            EXPECT_NE(status().payload.find(expected), std::string::npos) << status().payload;
        }
        EXPECT_TRUE(updater().candidate) << "the candidate stays for a retry";
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back().title, c.during_download ? "Update download failed" : "Update install failed");
        EXPECT_EQ(toasts.back().description,
                  c.during_download ? "Could not download the update" : "Could not install the update");
        ASSERT_EQ(toasts.back().actions.size(), 1u);
        EXPECT_EQ(toasts.back().actions[0].label, "Retry");
        EXPECT_EQ(snapshot(installed()), before);
        EXPECT_TRUE(left_in_temporary("quorvane-bundle").empty()) << "the unpacked archive is removed";
        if (c.during_download) {
            EXPECT_TRUE(left_in_temporary("quorvane-update").empty()) << "a failed download leaves nothing";
        }
    }
}

// The fault lies in the bundle and not in the connection, so a second try downloads the same
// archive and fails again.
TEST_F(UpdaterTest, RetryAfterAFailedInstallDownloadsAgain) {
    start();
    TestBundle broken = TestBundle::standard("0.2.0");
    broken.files["bin/quorvane"] = {"not a program", 0755};
    release.publish("0.2.0", release.archive_of(broken));
    run(AutoUpdateAction::Check);
    run(AutoUpdateAction::Install);
    ASSERT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
    const std::string archive = ReleaseFixture::archive_path("0.2.0");
    EXPECT_EQ(release.server.count(archive), 1u);

    // Retry installs the kept candidate: a fresh download, no new check.
    run(AutoUpdateAction::Retry);
    EXPECT_EQ(release.server.count(archive), 2u);
    EXPECT_EQ(release.server.count("/releases/latest"), 1u);
    // A second failure shows that Retry went through the whole install again and did not stop
    // after the download.
    EXPECT_EQ(status().kind, AutoUpdateStatus::Kind::Failed);
}

TEST_F(UpdaterTest, RedirectToAnotherOriginCarriesNoCredentials) {
    // Signed in: the client adds the bearer token and the device signature to requests to the API origin.
    auto transport = shared::http_client::NetworkHttpClient::with_user_agent("quorvane/0.1.1", release.server.base());
    ASSERT_TRUE(transport);
    app().set_global(
        shared::http_client::HttpClientHandle{std::make_shared<services::http::AuthHttpClient>(*transport)});
    auto key = services::session::generate_p256_pkcs8();
    // Checked before the key is dereferenced on the next line.
    ASSERT_TRUE(key);
    services::session::DEVICE_SIGNER().store(*services::session::P256DeviceSigner::from_pkcs8(key->span()));
    services::session::DEVICE_TOKEN().store(std::make_shared<const services::session::DeviceToken>());

    // The archive lives on a download host; the API origin only redirects to it.
    ReleaseServer downloads;
    const Bytes archive = release.archive_of(TestBundle::standard("0.2.0"));
    downloads.serve_bytes("/files/archive.tar.gz", text_of(archive));
    release.publish("0.2.0", archive);
    // Replaces the archive published above, while the manifest keeps its digest and size. The
    // handler refers to downloads, which must therefore live as long as requests can arrive.
    release.server.serve(ReleaseFixture::archive_path("0.2.0"), [&](const PeerRequest&) {
        return PeerAction{
            http_testing::plain_reply(302, "Found", "", "Location: " + downloads.url("/files/archive.tar.gz") + "\r\n"),
            {}};
    });
    start();
    run(AutoUpdateAction::Check);
    run(AutoUpdateAction::Install);
    // Token and signer are process-wide. They are cleared before the ASSERT below, which returns
    // from the test on failure and would otherwise leave them set for later tests.
    services::session::DEVICE_TOKEN().clear();
    services::session::DEVICE_SIGNER().clear();
    ASSERT_EQ(status(), AutoUpdateStatus::ready_to_restart("0.2.0")) << status().payload;

    bool api_request_signed = false;
    for (const auto& request : release.server.requests()) {
        if (request.target() == ReleaseFixture::archive_path("0.2.0")) {
            // Assigned and not accumulated, so the last request for the archive decides; without
            // such a request the value stays false.
            api_request_signed =
                !request.headers("Authorization").empty() && !request.headers("X-Quorvane-Device-Signature").empty();
        }
    }
    EXPECT_TRUE(api_request_signed) << "the request to the API origin carries the credentials";
    ASSERT_EQ(downloads.requests().size(), 1u);
    // Copied, so the request does not depend on the list it was taken from.
    const PeerRequest followed = downloads.requests()[0];
    // The nonce, timestamp and body digest go with the device signature, so they must stay behind
    // along with it.
    for (const char* name : {"Authorization", "X-Quorvane-Device-Signature", "X-Quorvane-Device-Nonce",
                             "X-Quorvane-Device-Timestamp", "X-Quorvane-Body-Sha256"}) {
        EXPECT_TRUE(followed.headers(name).empty()) << name;
    }
}

}  // namespace
}  // namespace quorvane::auto_update_testing
