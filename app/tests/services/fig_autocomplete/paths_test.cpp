// Where the sidecar's runtime, script and specs are found, and which spec names a directory offers.

#include "quorvane/services/fig_autocomplete/paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "quorvane_testing/temp_dir.hpp"

namespace quorvane::services::fig_autocomplete {
namespace {

namespace fs = std::filesystem;

// Checks how the autocomplete helper's runtime, script and spec directory are found, by building
// small directory trees and asking the lookup functions about executables that are never created.
// Each test gets its own temporary tree, held in `dir`, and later steps in a test often add to
// what earlier steps left there, so the order of steps matters. The three environment variables
// that override the lookup belong to the whole process, so they are cleared on both sides of every
// test. The first tests cover the directory lookup itself, the later ones the full resolution, the
// search path and the listing of specs.
struct PathsFixture : ::testing::Test {
    void SetUp() override {
        // A value inherited from the shell that started the tests would take the place of the
        // paths built here.
        for (const char* name : {"QUORVANE_FIG_BUN", "QUORVANE_FIG_SIDECAR", "QUORVANE_FIG_SPECS"}) ::unsetenv(name);
        auto made = quorvane_testing::TempDir::create();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences an
        // empty `dir`.
        ASSERT_TRUE(made);
        dir.emplace(std::move(*made));
    }
    void TearDown() override {
        // Needed again because the override test leaves its values set when it ends.
        for (const char* name : {"QUORVANE_FIG_BUN", "QUORVANE_FIG_SIDECAR", "QUORVANE_FIG_SPECS"}) ::unsetenv(name);
    }
    // Parents are created as well, and a directory that already exists is no error, so calls may
    // overlap.
    fs::path make_dir(const fs::path& relative) {
        fs::create_directories(dir->path() / relative);
        return dir->path() / relative;
    }
    // The parent must have been made first, since opening a stream creates no directories. The
    // file gets no execute permission, which the search path test relies on.
    void touch(const fs::path& relative) { std::ofstream(dir->path() / relative) << ""; }
    // Optional because the directory is made in SetUp, where creation can fail and be reported.
    std::optional<quorvane_testing::TempDir> dir;
};

TEST_F(PathsFixture, ResourceDirectoryBesideTheExecutable) {
    // Inside an application bundle, its Resources directory.
    make_dir("X/Contents/MacOS");
    const auto bundled = make_dir("X/Contents/Resources/autocomplete");
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "X/Contents/MacOS/quorvane", "autocomplete"), bundled);
    // Outside one: resources/<name>, unless <name> sits right beside the executable.
    const auto nested = make_dir("bin/resources/autocomplete");
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "bin/quorvane", "autocomplete"), nested);
    const auto beside = make_dir("bin/autocomplete");
    // `bin/resources/autocomplete` still exists from the step above, so this settles which of the
    // two wins.
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "bin/quorvane", "autocomplete"), beside);
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "bin/quorvane", "runtime"), std::nullopt);
    EXPECT_EQ(bundled_resources_dir_for("quorvane", "autocomplete"), std::nullopt);
}

// The installed bundle (as the release script packs it and the updater installs it): bin/quorvane with resources/
// at the bundle's top.
TEST_F(PathsFixture, AnInstalledBundleFindsItsResourcesBesideBin) {
    make_dir("quorvane/bin");
    const auto resources = make_dir("quorvane/resources/autocomplete");
    touch("quorvane/resources/autocomplete/sidecar.mjs");
    const auto executable = dir->path() / "quorvane/bin/quorvane";
    EXPECT_EQ(bundled_resources_dir_for(executable, "autocomplete"), resources);
    // `checkout` is never created, so both answers have to come from the bundle's own resources.
    const auto paths = resolve_fig_autocomplete_paths_for(executable, dir->path() / "checkout");
    EXPECT_EQ(paths.sidecar, resources / "sidecar.mjs");
    EXPECT_EQ(paths.spec_directory, resources);
    // Only a bin/ directory looks at its parent's resources.
    make_dir("other/libexec");
    make_dir("other/resources/autocomplete");
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "other/libexec/quorvane", "autocomplete"), std::nullopt);
}

// A system install (the Debian package): /usr/bin/quorvane with its resources in /usr/share/quorvane.
TEST_F(PathsFixture, ASystemInstallFindsItsResourcesInShare) {
    make_dir("usr/bin");
    const auto resources = make_dir("usr/share/quorvane/autocomplete");
    touch("usr/share/quorvane/autocomplete/sidecar.mjs");
    const auto paths = resolve_fig_autocomplete_paths_for(dir->path() / "usr/bin/quorvane", dir->path() / "checkout");
    EXPECT_EQ(paths.sidecar, resources / "sidecar.mjs");
    EXPECT_EQ(paths.spec_directory, resources);
    EXPECT_EQ(paths.runtime, "node") << "no runtime of its own: the node on the search path";
    // A bundle's resources/ beside bin/ comes first; share/ is looked at only from a bin/ directory.
    const auto bundled = make_dir("usr/resources/autocomplete");
    // The directory under `usr/share` is still there, so this checks precedence and not just that
    // the bundle's directory can be found.
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "usr/bin/quorvane", "autocomplete"), bundled);
    make_dir("opt/libexec");
    make_dir("opt/share/quorvane/autocomplete");
    EXPECT_EQ(bundled_resources_dir_for(dir->path() / "opt/libexec/quorvane", "autocomplete"), std::nullopt);
}

TEST_F(PathsFixture, ProgramsOnTheSearchPath) {
    make_dir("a");
    make_dir("b");
    touch("a/node");  // not executable
    touch("b/node");
    fs::permissions(dir->path() / "b/node", fs::perms::owner_all);
    make_dir("c/node");  // a directory
    const std::string a = (dir->path() / "a").string(), b = (dir->path() / "b").string(),
                      c = (dir->path() / "c").string();
    // The walk goes a, c, b. `a/node` lacks execute permission and `c/node` is a directory, so
    // neither ends the search, and `b/node` is the answer.
    EXPECT_EQ(find_on_search_path("node", a + ":" + c + ":" + b), dir->path() / "b/node");
    EXPECT_EQ(find_on_search_path("node", a + ":" + c), std::nullopt);
    EXPECT_EQ(find_on_search_path("node", ""), std::nullopt);
    // A program given with its directory is checked where it is, without walking the search path.
    EXPECT_EQ(find_on_search_path(dir->path() / "b/node", ""), dir->path() / "b/node");
    // `b` does hold a usable `node`, but it does not stand in for an explicit path that fails the
    // check.
    EXPECT_EQ(find_on_search_path(dir->path() / "a/node", b), std::nullopt);

    const auto specs = make_dir("specs");
    touch("sidecar.mjs");
    const FigAutocompletePaths ready{"node", dir->path() / "sidecar.mjs", specs};
    EXPECT_EQ(autocomplete_unavailable_reason(ready, b), std::nullopt);
    // Searching only `a` meets the `node` that cannot be executed, which counts as having no
    // runtime.
    const auto missing = autocomplete_unavailable_reason(ready, a);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("Install Node.js"), std::string::npos) << *missing;
    // Runtime and script are in order here, so the reason can only be the absent spec directory.
    const FigAutocompletePaths no_specs{"node", dir->path() / "sidecar.mjs", dir->path() / "nowhere"};
    ASSERT_TRUE(autocomplete_unavailable_reason(no_specs, b));
    EXPECT_NE(autocomplete_unavailable_reason(no_specs, b)->find("files are missing"), std::string::npos);
}

TEST_F(PathsFixture, ResourcesThenTheCheckoutThenFallbacks) {
    const auto root = make_dir("checkout");
    // Nothing anywhere: the fallbacks, untested.
    auto paths = resolve_fig_autocomplete_paths_for(dir->path() / "bin/quorvane", root);
    EXPECT_EQ(paths.runtime, "node");
    EXPECT_EQ(paths.sidecar, root / "sidecar/sidecar.mjs");
    EXPECT_EQ(paths.spec_directory, root / "sidecar/node_modules/@withfig/autocomplete/build");
    // The checkout's script once it is a file.
    make_dir("checkout/sidecar");
    touch("checkout/sidecar/sidecar.mjs");
    // Without an executable path there are no resources to look for, and the checkout decides
    // alone.
    EXPECT_EQ(resolve_fig_autocomplete_paths_for(std::nullopt, root).sidecar, root / "sidecar/sidecar.mjs");
    // Resources win, whether or not the script file is there.
    const auto resources = make_dir("bin/resources/autocomplete");
    const auto runtime = make_dir("bin/resources/runtime");
    // The checkout's script still exists and neither `node` nor `sidecar.mjs` was put into the
    // resources, so the directories alone decide.
    paths = resolve_fig_autocomplete_paths_for(dir->path() / "bin/quorvane", root);
    EXPECT_EQ(paths.runtime, runtime / "node");
    EXPECT_EQ(paths.sidecar, resources / "sidecar.mjs");
    EXPECT_EQ(paths.spec_directory, resources);
}

TEST_F(PathsFixture, EnvironmentOverridesWhenNotEmpty) {
    const auto resources = make_dir("bin/resources/autocomplete");
    ::setenv("QUORVANE_FIG_SPECS", "", 1);
    ::setenv("QUORVANE_FIG_SIDECAR", "/does/not/exist.mjs", 1);
    ::setenv("QUORVANE_FIG_BUN", "/opt/node/bin/node", 1);
    // An empty override counts as unset, so the specs still come from the resources. The other two
    // come back unchanged, with no fallback for a script that is not there.
    const auto paths = resolve_fig_autocomplete_paths_for(dir->path() / "bin/quorvane", dir->path());
    EXPECT_EQ(paths.spec_directory, resources);
    EXPECT_EQ(paths.sidecar, "/does/not/exist.mjs");
    EXPECT_EQ(paths.runtime, "/opt/node/bin/node");
}

TEST_F(PathsFixture, SpecNamesAreRegularScriptFiles) {
    const auto specs = make_dir("specs");
    for (const char* name : {"git.js", "npm.mjs", "sidecar.mjs", "sidecar.js", "README.md", "zz.js", "aa.mjs"}) {
        touch(fs::path("specs") / name);
    }
    make_dir("specs/x.js");
    fs::create_symlink(specs / "git.js", specs / "ls.js");
    // `README.md` has the wrong extension, both sidecar scripts are left out by name, and `x.js`
    // and `ls.js` are a directory and a symbolic link. The other four lose their extension and
    // come back sorted, whatever order the directory lists them in.
    EXPECT_EQ(list_spec_names(specs), (std::vector<std::string>{"aa", "git", "npm", "zz"}));
    EXPECT_TRUE(list_spec_names(dir->path() / "missing").empty());
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete
