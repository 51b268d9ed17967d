/*
 * Checks how the text under the pointer in a terminal line becomes a link, and how file paths are
 * written as file URLs. Web addresses come from a table passed straight to find_link_in_line. Path
 * cases share a fixture that builds a temporary tree, puts its resolved path into line templates
 * and turns the hovered text into a column before calling the same function. The suffix,
 * path-shape, URL-escaping and cache helpers are also called directly. Tests that change HOME or
 * the current directory of the process put it back before they compare results.
 */
#include "terminal_ui/links/find_link.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/links/file_url.hpp"

namespace terminal_ui::links {
namespace {

namespace fs = std::filesystem;

// One cell per byte; the lines built from temporary paths are ASCII.
std::u32string cells(std::string_view text) {
    std::u32string out;
    // The step through unsigned char keeps a byte such as 0xE9 at U+00E9; where char is signed, it
    // would otherwise widen to a huge code point.
    for (const char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

struct WebCase {
    const char* name;
    std::u32string line;
    // Zero-based cell under the pointer. It may lie past the end of the line, which must give no
    // link.
    std::size_t column;
    std::optional<LinkInLine> expected;
};

LinkInLine link(std::string url, std::size_t start, std::size_t end) { return LinkInLine{std::move(url), start, end}; }

const WebCase kWebCases[] = {
    {"written-out URL", U"see https://example.com/a now", 10, link("https://example.com/a", 4, 24)},
    {"parentheses and full stop are trimmed, hovered on the scheme", U"(https://example.com/a?b=1).", 2,
     link("https://example.com/a?b=1", 1, 25)},
    {"hovered on the closing parenthesis", U"(https://example.com/a?b=1).", 26,
     link("https://example.com/a?b=1", 1, 25)},
    {"hovered at the end of the URL", U"(https://example.com/a?b=1).", 25, link("https://example.com/a?b=1", 1, 25)},
    {"scheme in upper case", U"HTTP://Example.com", 0, link("HTTP://Example.com", 0, 17)},
    {"trailing colons leave the URL", U"at http://example.com/x:: ok", 3, link("http://example.com/x", 3, 24)},
    {"www prefix", U"www.example.com", 3, link("https://www.example.com", 0, 14)},
    {"www prefix in any case", U"[WWW.Example.com]", 1, link("https://WWW.Example.com", 1, 15)},
    {"bare host name", U"example.com", 0, std::nullopt},
    {"host with a path", U"go to example.com/docs/x", 8, link("http://example.com/docs/x", 6, 23)},
    {"host with a port", U"host.example:8443", 0, link("http://host.example:8443", 0, 16)},
    {"host with a port and path", U"host.example:80/x", 0, link("http://host.example:80/x", 0, 16)},
    {"host with a port out of range", U"host.example:65536", 0, std::nullopt},
    {"host with a port out of range and a path", U"host.example:99999/x", 0, std::nullopt},
    {"localhost with a port", U"localhost:8080", 4, link("http://localhost:8080", 0, 13)},
    {"localhost in upper case with a path", U"LOCALHOST/x", 0, link("http://LOCALHOST/x", 0, 10)},
    {"bare localhost", U"localhost", 0, std::nullopt},
    {"dotted numeric address with a port", U"127.0.0.1:8080", 0, std::nullopt},
    {"empty part between dots", U"a..example.com/x", 0, std::nullopt},
    {"part starting with a hyphen", U"-a.example.com/x", 0, std::nullopt},
    {"part ending with a hyphen", U"a-.example.com/x", 0, std::nullopt},
    {"underscore in a host part", U"my_host.example.com/x", 0, std::nullopt},
    {"other scheme", U"ftp://example.com/a", 0, std::nullopt},
    {"file name with an extension", U"notes.txt", 2, std::nullopt},
    {"column on a space", U"a https://x.y", 1, std::nullopt},
    {"column on a no-break space", U"https://x.y\u00a0z", 11, std::nullopt},
    {"no-break space ends the token", U"https://x.y\u00a0z", 0, link("https://x.y", 0, 10)},
    {"column past the end", U"https://x.y", 11, std::nullopt},
    {"only punctuation", U"(((...)))", 4, std::nullopt},
    {"only colons", U":::", 1, std::nullopt},
    {"non-ASCII path is kept", U"https://example.com/\u00e9t\u00e9", 0,
     link("https://example.com/\xc3\xa9t\xc3\xa9", 0, 22)},
    {"file URL of another host", U"file://server/etc/hosts", 0, std::nullopt},
    {"file URL without a path", U"file://", 0, std::nullopt},
    {"file URL with a host and no slash", U"file://localhost", 0, std::nullopt},
    {"empty line", U"", 0, std::nullopt},
};

TEST(FindLinkTest, WebAddresses) {
    for (const auto& c : kWebCases) {
        EXPECT_EQ(find_link_in_line(c.line, c.column), c.expected) << c.name;
    }
}

// At most two numeric groups come off the end, so "main.cpp:1:2:3" keeps ":1". A colon without
// digits after it stays, as does a number without a colon before it, and ":12" shrinks to an empty
// string that callers must cope with.
TEST(FindLinkTest, LineAndColumnSuffix) {
    const struct {
        std::string_view text;
        std::string_view stripped;
    } cases[] = {
        {"main.cpp:12:5", "main.cpp"},
        {"main.cpp:12", "main.cpp"},
        {"main.cpp:1:2:3", "main.cpp:1"},
        {"main.cpp:", "main.cpp:"},
        {"main.cpp:x", "main.cpp:x"},
        {"main.cpp", "main.cpp"},
        {":12", ""},
        {"a::12", "a:"},
        {"12", "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_line_col_suffix(c.text), c.stripped) << c.text;
}

// A slash or backslash is enough. Otherwise the text needs an extension of ASCII letters or
// digits, and the boundary lies between ten characters (accepted) and eleven (rejected). "v1.2"
// passes too, so a true result does not mean that a file exists.
TEST(FindLinkTest, PathLikeStructure) {
    const struct {
        std::string_view text;
        bool expected;
    } cases[] = {
        {"a/b", true},          {"a\\b", true},           {"notes.txt", true}, {"archive.tar.gz", true},
        {"x.abcdefghij", true}, {"x.abcdefghijk", false}, {"name.", false},    {"noext", false},
        {"x.t-t", false},       {"v1.2", true},           {"x.\u00e9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_path_like_structure(c.text), c.expected) << c.text;
}

// A temporary tree with a file, a directory reached through a symbolic link and names that need escaping in a URL.
class LinkFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = quorvane_testing::TempDir::create("quorvane-links-");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on dir_
        // and real_ being set.
        ASSERT_TRUE(dir.has_value()) << fmt::format("{:#}", dir.error());
        dir_.emplace(std::move(*dir));
        // Links carry resolved paths. If the temporary directory itself were reached through a
        // symbolic link, expectations built from the unresolved path would not match.
        real_ = fs::canonical(dir_->path()).string();
        fs::create_directory(real_ + "/target dir");
        fs::create_directory_symlink(real_ + "/target dir", real_ + "/linked");
        for (const char* name : {"notes.txt", "target dir/inner.md", "50%.txt"})
            std::ofstream(real_ + "/" + name) << "x";
    }

    LinkContext in_directory() const { return LinkContext{.working_directory = real_}; }

    // "{dir}" in a template stands for the temporary directory.
    std::string fill(std::string_view text) const {
        std::string out(text);
        // The search resumes behind the inserted path, so the replacement text is not scanned
        // again and the loop ends even if that path contained "{dir}".
        for (auto at = out.find("{dir}"); at != std::string::npos; at = out.find("{dir}", at + real_.size())) {
            out.replace(at, 5, real_);
        }
        return out;
    }

    std::optional<std::string> url_at(std::string_view line_template, std::string_view hovered,
                                      const LinkContext& context) const {
        const std::string line = fill(line_template);
        // The first occurrence decides the column. Since cells() makes one cell per byte, the byte
        // offset found here is also the cell index.
        const auto column = line.find(fill(hovered));
        // A hovered text that is missing from its line is a mistake in the test table; without
        // this check it could pass as an expected "no link".
        EXPECT_NE(column, std::string::npos) << line;
        const auto found = find_link_in_line(cells(line), column, context);
        if (!found) return std::nullopt;
        return found->url;
    }

    // Optional because the directory is first made in SetUp, where creation can fail.
    std::optional<quorvane_testing::TempDir> dir_;
    std::string real_;
};

// A plain path is taken literally and then escaped, so "50%.txt" becomes "50%25.txt", while a file
// URL is decoded first and "%20" comes back as "%20" rather than "%2520". In the NUL case
// notes.txt does exist: a path cut at the decoded NUL would wrongly link to it. The last case has
// an existing file as well, which shows that a bare name is refused for its form.
TEST_F(LinkFilesTest, PathsBecomeFileUrlsOfTheResolvedPath) {
    const struct {
        const char* name;
        const char* line;
        const char* hovered;
        std::optional<std::string> expected;  // with {dir}
    } cases[] = {
        {"relative path with line and column", "at ./notes.txt:12:5 here", "notes", "file://{dir}/notes.txt"},
        {"relative path in parentheses", "(./notes.txt).", "./notes", "file://{dir}/notes.txt"},
        {"missing relative file", "./missing.txt:3", "./missing", std::nullopt},
        {"absolute path", "{dir}/notes.txt:7", "{dir}", "file://{dir}/notes.txt"},
        {"absolute directory through a link", "{dir}/linked", "{dir}", "file://{dir}/target%20dir"},
        {"relative path through a link", "./linked/inner.md", "./linked", "file://{dir}/target%20dir/inner.md"},
        {"percent in a name is escaped", "./50%.txt", "./50", "file://{dir}/50%25.txt"},
        {"file URL", "file://{dir}/notes.txt", "file", "file://{dir}/notes.txt"},
        {"file URL of localhost in any case", "file://LocalHost{dir}/linked", "file", "file://{dir}/target%20dir"},
        {"file URL of another host", "file://example{dir}/notes.txt", "file", std::nullopt},
        {"file URL is percent-decoded", "file://{dir}/target%20dir/inner.md:4", "file",
         "file://{dir}/target%20dir/inner.md"},
        {"decoded NUL does not cut the path short", "file://{dir}/notes.txt%00.png", "file", std::nullopt},
        {"file name alone is no link", "notes.txt", "notes", std::nullopt},
    };
    for (const auto& c : cases) {
        // The working directory differs from run to run, so the expected URL is filled in here and
        // not in the table.
        const auto expected = c.expected ? std::optional(fill(*c.expected)) : std::nullopt;
        EXPECT_EQ(url_at(c.line, c.hovered, in_directory()), expected) << c.name;
    }
}

TEST_F(LinkFilesTest, ParentDirectoryResolvesFromTheWorkingDirectory) {
    const auto name = fs::path(real_).filename().string();
    const LinkContext in_target{.working_directory = real_ + "/target dir"};
    EXPECT_EQ(url_at("../notes.txt", "..", in_target), fill("file://{dir}/notes.txt"));
    // Two steps up leave the temporary directory, and its own name leads back in, so the path
    // resolves to the same file.
    EXPECT_EQ(url_at("../../" + name + "/notes.txt", "..", in_target), fill("file://{dir}/notes.txt"));
}

TEST_F(LinkFilesTest, LinkSpansTheTrimmedToken) {
    const std::string line = fill("open (./notes.txt:3), then");
    const auto found = find_link_in_line(cells(line), 8, in_directory());
    ASSERT_TRUE(found.has_value());
    // The token starts at column 6, behind the parenthesis. "./notes.txt" takes 11 cells up to 16
    // and ":3" adds two, so the span ends at 18: the line number is missing from the URL but
    // belongs to the link.
    EXPECT_EQ(*found, (LinkInLine{fill("file://{dir}/notes.txt"), 6, 18}));
}

TEST_F(LinkFilesTest, RelativePathsNeedAReportedWorkingDirectory) {
    // The application's own working directory says nothing about where the shell printed the path.
    const auto previous = fs::current_path();
    // With the process inside the tree, "./notes.txt" would resolve if the lookup fell back to the
    // current directory, so the missing link below is a real result.
    fs::current_path(real_);
    const auto without = url_at("./notes.txt", ".", LinkContext{});
    const auto not_a_path = url_at("./notes.txt", ".", LinkContext{.working_directory = "file://host"});
    // Put back before the comparisons, so that the process no longer stands in the temporary
    // directory when the fixture goes away.
    fs::current_path(previous);
    EXPECT_EQ(without, std::nullopt);
    EXPECT_EQ(not_a_path, std::nullopt);
    EXPECT_EQ(url_at("{dir}/notes.txt", "{dir}", LinkContext{}), fill("file://{dir}/notes.txt"));
}

// With local_paths off, the file forms give nothing even though the file exists on this machine,
// file URLs included. Web addresses do not depend on the flag.
TEST_F(LinkFilesTest, RemoteTerminalsLinkNoLocalPaths) {
    const LinkContext remote{.working_directory = real_, .local_paths = false};
    EXPECT_EQ(url_at("{dir}/notes.txt", "{dir}", remote), std::nullopt);
    EXPECT_EQ(url_at("./notes.txt", ".", remote), std::nullopt);
    EXPECT_EQ(url_at("~/notes.txt", "~", remote), std::nullopt);
    EXPECT_EQ(url_at("file://{dir}/notes.txt", "file", remote), std::nullopt);
    EXPECT_EQ(url_at("see https://example.com/x", "https", remote), "https://example.com/x");
    EXPECT_EQ(url_at("example.com/x", "example", remote), "http://example.com/x");
}

TEST_F(LinkFilesTest, HomeRelativePaths) {
    const char* saved = std::getenv("HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // optional keeps an unset HOME apart from an empty one.
    const std::optional<std::string> saved_home = saved ? std::optional<std::string>(saved) : std::nullopt;
    ASSERT_EQ(setenv("HOME", real_.c_str(), 1), 0);
    // A name of its own, since answers are remembered by the text as written.
    const std::string name = "home-" + fs::path(real_).filename().string() + ".txt";
    std::ofstream(real_ + "/" + name) << "x";
    const auto url = url_at("~/" + name + ":9", "~", LinkContext{});
    // HOME is restored before the result is compared, and is unset again if it was unset at the
    // start.
    if (saved_home) {
        setenv("HOME", saved_home->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_EQ(url, fill("file://{dir}/") + name);
}

TEST_F(LinkFilesTest, FailuresAreRememberedUntilEvicted) {
    const std::string path = real_ + "/later.txt";
    // The failure is stored without the ":1" suffix, which is why the next lookup, made without a
    // suffix, still meets it after the file has been created.
    EXPECT_EQ(canonicalize_path_to_file_url(path + ":1"), std::nullopt);
    std::ofstream(path) << "x";
    EXPECT_EQ(canonicalize_path_to_file_url(path), std::nullopt) << "a remembered failure is not looked up again";
    // The same file under another spelling has no remembered answer, so it is looked up on disk
    // and found.
    EXPECT_EQ(canonicalize_path_to_file_url(real_ + "/./later.txt"), fill("file://{dir}/later.txt"));
    EXPECT_EQ(canonicalize_path_to_file_url(""), std::nullopt);
    // Stripping the suffix leaves an empty path, which must fail like the empty string above.
    EXPECT_EQ(canonicalize_path_to_file_url(":12"), std::nullopt);
}

// "?", "#" and "%" must be escaped, since a reader of the URL would take them for a query, a
// fragment or an escape. Valid UTF-8 stays as it is, but a byte that forms no complete character,
// such as a lone E9 or a cut C3, is written as %E9 or %C3. A doubled leading slash shrinks to one.
TEST(FileUrlTest, AbsolutePathsToUrls) {
    const struct {
        std::string_view path;
        std::string_view url;
    } cases[] = {
        {"/", "file:///"},
        {"/tmp/x", "file:///tmp/x"},
        {"//tmp/x", "file:///tmp/x"},
        {"/tmp/a b", "file:///tmp/a%20b"},
        {"/tmp/q?x#y%z", "file:///tmp/q%3Fx%23y%25z"},
        {"/tmp/back\\slash", "file:///tmp/back%5Cslash"},
        {"/tmp/keep-._~!$&'()*+,;=:@", "file:///tmp/keep-._~!$&'()*+,;=:@"},
        {"/tmp/\xc3\xa9t\xc3\xa9", "file:///tmp/\xc3\xa9t\xc3\xa9"},
        {"/tmp/latin1-\xe9", "file:///tmp/latin1-%E9"},
        {"/tmp/cut-\xc3", "file:///tmp/cut-%C3"},
        {"/tmp/tab\there", "file:///tmp/tab%09here"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_url_from_absolute_path(c.path), c.url) << c.path;
}

// A lookup result has two levels: the outer optional says whether the path is remembered, the
// inner one holds its URL or is empty for a remembered failure. From oldest to newest, the entries
// go from a, b, c to b, c, a after the lookup and c, a, b after the touch, so storing d evicts c.
TEST(FileUrlTest, CacheDropsTheLeastRecentlyUsed) {
    FileUrlLruCache cache(3);
    cache.store("a", "file:///a");
    cache.store("b", std::nullopt);
    cache.store("c", "file:///c");
    EXPECT_EQ(cache.lookup("a"), std::optional<std::optional<std::string>>("file:///a"));  // a is now newest
    cache.touch("b");                                                                      // then b
    cache.store("d", "file:///d");                                                         // c goes
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.lookup("c"), std::nullopt);
    // make_optional wraps the empty inner value in a filled outer one. Comparing with plain
    // nullopt would test for "not remembered" instead.
    EXPECT_EQ(cache.lookup("b"), std::make_optional(std::optional<std::string>{})) << "failures are kept";

    cache.store("a", "file:///a2");  // replaces and makes a newest; d is now the oldest
    cache.store("e", "file:///e");
    EXPECT_EQ(cache.lookup("d"), std::nullopt);
    EXPECT_EQ(cache.lookup("a"), std::optional<std::optional<std::string>>("file:///a2"));
    // Touching an unknown key must not add an entry.
    cache.touch("missing");
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace terminal_ui::links
