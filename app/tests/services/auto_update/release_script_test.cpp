// The release script's output is what the updater accepts: a release made by it, served on loopback, installs.
#include <gtest/gtest.h>

#include <fstream>

#include "quorvane_testing/files.hpp"
#include "quorvane_testing/process.hpp"
#include "updater_harness.hpp"

namespace quorvane::auto_update_testing {
namespace {

using quorvane_testing::run_process;

// Writes the fixture's two private keys to files, because the script takes paths. The updater
// under test trusts the same pair, so what the script signs can be installed directly.
class ReleaseScriptTest : public UpdaterTest {
protected:
    void SetUp() override {
        // Runs first, so that the base class has done its preparation before the key directory is
        // made.
        UpdaterTest::SetUp();
        keys_ = root() / "keys";
        fs::create_directories(keys_);
        // The temporary stream closes at the end of the statement, so the key is completely
        // written before the script opens it.
        std::ofstream(keys_ / "update.pem") << release.update_key.private_pem();
        std::ofstream(keys_ / "publisher.pem") << release.publisher_key.private_pem();
    }

    // The version is fixed at 0.2.0, so the bundle passed in has to be of that version. The
    // download base must match the path under which the test later serves the files, here /rel.
    quorvane_testing::ProcessResult release_bundle(const fs::path& bundle, const fs::path& out) {
        return run_process({"bash",
                            QUORVANE_RELEASE_SCRIPT,
                            "--bundle",
                            bundle.string(),
                            "--version",
                            "0.2.0",
                            "--download-base",
                            release.server.url("/rel"),
                            "--update-key",
                            (keys_ / "update.pem").string(),
                            "--publisher-key",
                            (keys_ / "publisher.pem").string(),
                            "--publisher-id",
                            release.publisher_id,
                            "--out",
                            out.string(),
                            "--build-id",
                            "501-1",
                            "--release-url",
                            "https://example.invalid/v0.2.0"});
    }

    fs::path keys_;
};

TEST_F(ReleaseScriptTest, ItsReleaseInstalls) {
    const TestBundle next = TestBundle::standard("0.2.0");
    const fs::path built = root() / "built";
    // The bundle already holds a list and a signature that cannot verify. The script has to
    // replace both, or the install below fails.
    next.write_to(built, "stale list", "stale signature");
    const fs::path out = root() / "out";
    const auto made = release_bundle(built, out);
    ASSERT_EQ(made.status, 0) << made.err;

    // The archive and the signed manifest go under the download base, while release.json is served
    // at the address where the updater asks for the latest release.
    for (const char* name : {"quorvane-0.2.0-linux-x64.tar.gz", "update-manifest.json", "update-manifest.sig"}) {
        release.server.serve_bytes(std::string("/rel/") + name, quorvane_testing::read_file(out / name));
    }
    release.server.serve_bytes("/releases/latest", quorvane_testing::read_file(out / "release.json"));
    start();
    run(AutoUpdateAction::Check);
    ASSERT_EQ(status(), AutoUpdateStatus::available("0.2.0")) << status().payload;
    EXPECT_EQ(updater().candidate->release_url, "https://example.invalid/v0.2.0");
    EXPECT_EQ(updater().candidate->size, fs::file_size(out / "quorvane-0.2.0-linux-x64.tar.gz"));
    run(AutoUpdateAction::Install);
    ASSERT_EQ(status(), AutoUpdateStatus::ready_to_restart("0.2.0")) << status().payload;

    auto installed_tree = snapshot(installed());
    EXPECT_EQ(installed_tree["bin/quorvane"], "f:" + x86_64_program());
    EXPECT_EQ(installed_tree["resources/current"], "l:icons");
    EXPECT_NE(installed_tree["files.json"], "f:stale list");
}

TEST_F(ReleaseScriptTest, PrintsTheKeyAsTheBuildTakesIt) {
    // The printed form is a single line in which line breaks are written as escapes;
    // unescape_built_in_key turns such text back into a PEM key.
    const auto printed = run_process({"bash", QUORVANE_RELEASE_SCRIPT, "--print-key", (keys_ / "update.pem").string()});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, release.update_key.escaped_public_pem() + "\n");
}

// Spoils a fresh bundle in one way per case and expects the script to stop with the matching
// error, so that the fault is found before a release is signed.
TEST_F(ReleaseScriptTest, RefusesBundlesTheUpdaterWouldRefuse) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {"set-user-id file",
         [](const fs::path& b) { fs::permissions(b / "bin/quorvane", static_cast<fs::perms>(04755)); },
         "has a set-user-id or set-group-id bit"},
        {"absolute link", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "resources/passwd"); },
         "links to the absolute path /etc/passwd"},
        {"link out of the bundle", [](const fs::path& b) { fs::create_symlink("../../x", b / "resources/up"); },
         "does not resolve inside the bundle"},
        {"file name with a quote", [](const fs::path& b) { std::ofstream(b / "resources/a\"b") << "x"; },
         "only letters, digits"},
        {"program missing", [](const fs::path& b) { fs::remove(b / "bin/quorvane"); }, "is not an executable file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path built = root() / "spoiled";
        // Both directories are emptied, since a link or mode left by the last case, or an old
        // signature file in the output, would falsify this one.
        fs::remove_all(built);
        fs::remove_all(root() / "spoiled-out");
        TestBundle::standard("0.2.0").write_to(built, "", "");
        c.spoil(built);
        const auto made = release_bundle(built, root() / "spoiled-out");
        EXPECT_NE(made.status, 0);
        EXPECT_NE(made.err.find(c.error), std::string::npos) << made.err;
        // The exit status is not enough: a signature left behind would make a refused bundle look
        // like a finished release.
        EXPECT_FALSE(fs::exists(root() / "spoiled-out" / "update-manifest.sig"));
    }
}

}  // namespace
}  // namespace quorvane::auto_update_testing
