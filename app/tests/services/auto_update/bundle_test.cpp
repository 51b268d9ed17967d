// Unpacking hostile archives, the exchange of bundles and what is left when it cannot happen, and the relaunch
// helper.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quorvane/services/auto_update/bundle_archive.hpp"
#include "quorvane/services/auto_update/bundle_install.hpp"
#include "quorvane/services/auto_update/relaunch.hpp"
#include "updater_harness.hpp"

namespace quorvane::auto_update_testing {
namespace {

using services::auto_update::extract_bundle_archive;
using Type = ArchiveEntry::Type;

// Each test gets its own temporary directory holding the archive, the destination "out" and the
// spot "planted" beside it. An escaping entry would therefore land where the test can look for it,
// still inside the temporary directory.
class BundleArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-archive-test-");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        fs::create_directories(destination());
    }
    fs::path destination() const { return dir_->path() / "out"; }
    // A sibling of the destination, so the entry quorvane/../../planted resolves exactly here: the
    // first step up leads to out, the second to the temporary directory.
    fs::path outside() const { return dir_->path() / "planted"; }

    quorvane_core::Result<void> extract(const std::vector<ArchiveEntry>& entries) {
        const fs::path archive = dir_->path() / "archive.tar.gz";
        const Bytes bytes = tar_gz(entries);
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the extraction below reads a complete file.
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return extract_bundle_archive(archive, destination());
    }

private:
    // Optional because creating the directory can fail; SetUp fills it before a test body calls
    // the path helpers, which dereference it unchecked.
    std::optional<quorvane_testing::TempDir> dir_;
};

TEST_F(BundleArchiveTest, UnpacksFilesDirectoriesAndLinksWithTheirModes) {
    // The order matters. The read-only directory comes before the file inside it, so its mode 0555
    // must not get in the way of writing that file. The hard link follows the file it names, and
    // both spell that name with a leading ./ that has to be dropped for the two to match.
    auto done = extract({
        {Type::Directory, "quorvane/", {}, 0755, {}},
        {Type::Directory, "quorvane/locked/", {}, 0555, {}},
        {Type::File, "quorvane/locked/inside.txt", "in a read-only directory", 0444, {}},
        {Type::File, "./quorvane/bin/quorvane", "#!", 0755, {}},
        {Type::File, "quorvane/empty", "", 0600, {}},
        {Type::Symlink, "quorvane/lib/current", {}, 0777, "../bin"},
        {Type::Hardlink, "quorvane/bin/again", {}, 0755, "./quorvane/bin/quorvane"},
        {Type::File, "quorvane/bin/setuid", "s", 04755, {}},
    });
    ASSERT_TRUE(done) << done.error().chain_text();
    const fs::path q = destination() / "quorvane";
    // symlink_status does not follow links, so the mode belongs to the path itself and not to a
    // link's target.
    auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::symlink_status(p).permissions()); };
    EXPECT_EQ(snapshot(q)["locked/inside.txt"], "f:in a read-only directory");
    EXPECT_EQ(mode(q / "locked"), 0555u);
    EXPECT_EQ(mode(q / "locked/inside.txt"), 0444u);
    EXPECT_EQ(mode(q / "bin/quorvane"), 0755u);
    EXPECT_EQ(mode(q / "bin/setuid"), 04755u) << "kept for the verification to refuse";
    EXPECT_EQ(fs::file_size(q / "empty"), 0u);
    EXPECT_EQ(fs::read_symlink(q / "lib/current"), "../bin");
    EXPECT_TRUE(fs::equivalent(q / "bin/again", q / "bin/quorvane"));
    fs::permissions(q / "locked", fs::perms::owner_all);  // so that the test directory can be removed
}

TEST_F(BundleArchiveTest, RefusesEntriesThatCouldReachOutside) {
    struct Case {
        const char* label;
        std::vector<ArchiveEntry> entries;
        std::string error;
    };
    // Links are judged by where they lead from their own directory: ../.. in quorvane climbs above
    // out and is refused, while ../bin in quorvane/lib, used in the test above, stays inside. The
    // link quorvane/sub to "." also stays inside, so it is accepted and the error names the file
    // written through it. Hard links need a regular file unpacked earlier from the same archive; a
    // directory or a missing name does not count.
    const Case cases[] = {
        {"parent directory",
         {{Type::File, "quorvane/../../planted", "x", 0644, {}}},
         "archive entry 'quorvane/../../planted' leaves the destination"},
        {"absolute name",
         {{Type::File, outside().string(), "x", 0644, {}}},
         "archive entry '" + outside().string() + "' has an absolute name"},
        {"absolute link",
         {{Type::Symlink, "quorvane/etc", {}, 0777, "/etc"}},
         "archive entry 'quorvane/etc' links outside the destination"},
        {"link climbing out",
         {{Type::Symlink, "quorvane/up", {}, 0777, "../.."}},
         "archive entry 'quorvane/up' links outside the destination"},
        {"write through an earlier link",
         {{Type::Symlink, "quorvane/sub", {}, 0777, "."}, {Type::File, "quorvane/sub/x", "x", 0644, {}}},
         "archive entry 'quorvane/sub/x' passes through a link or a file"},
        {"write through a file",
         {{Type::File, "quorvane/a", "x", 0644, {}}, {Type::File, "quorvane/a/b", "x", 0644, {}}},
         "archive entry 'quorvane/a/b' passes through a link or a file"},
        {"hard link to a file outside",
         {{Type::Hardlink, "quorvane/passwd", {}, 0644, "/etc/passwd"}},
         "archive entry 'quorvane/passwd' links to '/etc/passwd', which is not a file of the archive"},
        {"hard link to something not unpacked",
         {{Type::Hardlink, "quorvane/x", {}, 0644, "quorvane/nothing"}},
         "archive entry 'quorvane/x' links to 'quorvane/nothing', which is not a file of the archive"},
        {"hard link to a directory",
         {{Type::Directory, "quorvane/d/", {}, 0755, {}}, {Type::Hardlink, "quorvane/x", {}, 0644, "quorvane/d"}},
         "archive entry 'quorvane/x' links to 'quorvane/d', which is not a file of the archive"},
        {"device file",
         {{Type::CharacterDevice, "quorvane/null", {}, 0666, {}}},
         "archive entry 'quorvane/null' is a device or special file"},
        {"FIFO",
         {{Type::Fifo, "quorvane/pipe", {}, 0666, {}}},
         "archive entry 'quorvane/pipe' is a device or special file"},
        {"the same file twice",
         {{Type::File, "quorvane/a", "x", 0644, {}}, {Type::File, "quorvane/a", "y", 0644, {}}},
         "archive entry 'quorvane/a' occurs twice"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty destination, since a file left by an earlier case could
        // change which error the next one meets.
        fs::remove_all(destination());
        fs::create_directories(destination());
        auto done = extract(c.entries);
        ASSERT_FALSE(done) << c.label;
        EXPECT_EQ(done.error().message(), c.error) << c.label;
        // symlink_status also reports a dangling link, which a plain exists on the path would take
        // for nothing there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside()))) << c.label;
    }
}

TEST_F(BundleArchiveTest, RefusesWhatIsNotAGzipTarArchive) {
    const fs::path archive = destination().parent_path() / "plain.txt";
    std::ofstream(archive) << "mock-update";
    auto done = extract_bundle_archive(archive, destination());
    ASSERT_FALSE(done);
    // The part after the colon is libarchive's own message, passed on behind the prefix.
    EXPECT_EQ(done.error().message(), "archive cannot be read: Unrecognized archive format");
}

// The exchange itself: a failure before it leaves everything as it was, staging included.
TEST_F(UpdaterTest, AFailedExchangeLeavesNothingBehind) {
    const TestBundle next = TestBundle::standard("0.2.0");
    const std::string list = next.file_list(release.publisher_id);
    const fs::path source = root() / "source";
    // The signature covers the same bytes of the file list that are written, so the source bundle
    // verifies and the failures below come from the target path or the expected version alone.
    next.write_to(source, list, release.publisher_key.signature_file(bytes_of(list)));
    const auto trust = release.settings().publisher;

    // Nothing installed at that path: renameat2 cannot exchange it, and the staged copy goes.
    const fs::path missing = root() / "apps" / "absent";
    // The one source serves all three attempts, so an attempt must work on a copy and leave the
    // source as it was.
    auto swapped = services::auto_update::swap_in_bundle(source, missing, trust, "0.2.0");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().chain_text(),
              "failed to swap update bundle into " + missing.string() + ": No such file or directory");
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root() / "apps")) beside.push_back(entry.path().filename());
    // Only the bundle that was there before may remain in apps: no staging directory, and no
    // absent that the failed exchange created.
    EXPECT_EQ(beside, std::vector<std::string>{"quorvane"});

    // A copy that does not verify is never exchanged.
    const auto before = snapshot(installed());
    // The source is correctly signed but is version 0.2.0. Expecting 0.3.0 makes the staging step
    // fail, before the installed bundle is touched.
    auto wrong_version = services::auto_update::swap_in_bundle(source, installed(), trust, "0.3.0");
    ASSERT_FALSE(wrong_version);
    EXPECT_TRUE(wrong_version.error().message().starts_with("failed to stage update bundle in "));
    EXPECT_EQ(snapshot(installed()), before);

    // A trailing separator names the same bundle; the exchange then goes through.
    ASSERT_TRUE(services::auto_update::swap_in_bundle(source, installed().string() + "/", trust, "0.2.0"));
    // The source is still in place to compare with, because the exchange trades the installed
    // bundle for the staged copy and not for the source itself.
    EXPECT_EQ(snapshot(installed()), snapshot(source));
}

TEST(RelaunchTest, ATestProgramDoesNotRunFromABundle) {
    auto bundle = services::auto_update::locate_running_bundle();
    ASSERT_FALSE(bundle);
    EXPECT_TRUE(bundle.error().message().ends_with("does not run from an installed bundle"))
        << bundle.error().message();
}

TEST(RelaunchTest, StartsTheProgramOnlyAfterTheProcessHasEnded) {
    auto dir = quorvane_testing::TempDir::create("quorvane-relaunch-test-");
    ASSERT_TRUE(dir);
    // A path that a script pasting it would run as commands.
    const fs::path bundle = dir->path() / "it's $(touch pwned); `touch pwned2` \"q\"";
    fs::create_directories(bundle / "bin");
    const fs::path program = bundle / "bin/quorvane";
    const fs::path marker = dir->path() / "started";
    // The program records how many arguments it got. The marker lies outside the oddly named
    // directory, so single quotes are enough for its path here.
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    // The child stands in for the running application: it sleeps until a signal ends it, which
    // lets the test decide when the helper may go on.
    const pid_t waited_for = ::fork();
    ASSERT_GE(waited_for, 0);
    if (waited_for == 0) {
        ::pause();
        ::_exit(0);
    }
    auto helper = services::auto_update::spawn_relauncher(waited_for, program);
    ASSERT_TRUE(helper) << helper.error().message();
    int status = 0;
    // With WNOHANG, waitpid returns 0 for a child that exists and has not ended; the helper's pid
    // would mean that it had already finished.
    EXPECT_EQ(::waitpid(*helper, &status, WNOHANG), 0) << "the helper waits while the process lives";
    EXPECT_FALSE(fs::exists(marker));

    ::kill(waited_for, SIGTERM);
    // The ended child is reaped before the test blocks on the helper. Until then it is a zombie
    // that still holds its pid, and a helper watching that pid could wait for ever.
    ASSERT_EQ(::waitpid(waited_for, &status, 0), waited_for);
    // This works only because the helper is a direct child of the test process. The marker is read
    // after the helper has ended, so the program must have written it by then.
    ASSERT_EQ(::waitpid(*helper, &status, 0), *helper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream started(marker);
    std::string arguments;
    std::getline(started, arguments);
    EXPECT_EQ(arguments, "0") << "started without arguments";
    EXPECT_FALSE(fs::exists(dir->path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir->path() / "pwned2"));
    // The relative path looks in the working directory of the test, where an injected touch would
    // have left its file if the helper inherited that directory.
    EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace quorvane::auto_update_testing
