/*
 * Checks how the text printed by the companion's probe and installer is turned into results.
 * Tables of made-up output pin down the parsing rules and the exact error messages, and one test
 * runs the real installer and probe in a shell to show that what the scripts print is what the
 * parser accepts. Parsing a probe and judging whether it is current are separate calls, the second
 * working on the result of the first.
 */
#include "quorvane_core/companion/companion_reports.hpp"

#include <gtest/gtest.h>

#include "companion_test_support.hpp"
#include "quorvane_core/companion/companion_scripts.hpp"

namespace quorvane_core::companion {
namespace {

TEST(CompanionReportsTest, ProbeOutputDecidesWhetherTheCompanionIsCurrent) {
    struct Case {
        const char* label;
        std::string output;
        // What the parser should return. `current` is judged from that result afterwards, so a
        // companion can be installed and healthy and still not be current, as in the "protocol 2"
        // row.
        bool installed;
        std::optional<std::string> version;
        std::optional<std::uint32_t> protocol;
        bool healthy;
        bool current;
    };
    const std::string status = "QUORVANE_COMPANION_STATUS=installed\n";
    // Space around a line is dropped, but not around its equals sign. The protocol must fit 32
    // bits and may carry a plus: +1 reads as 1, while -1 and 4294967296 (2^32) read as none. A
    // later line replaces an earlier one even when it cannot be parsed, so "+" after 1 leaves no
    // protocol. Health needs an explicit ok. Versions 0.1.1, 0.1.2 and 0.2.0 count as current;
    // 0.1.1-beta, v0.1.1 and no version do not.
    const Case cases[] = {
        {"current",
         status + "QUORVANE_COMPANION_VERSION=0.1.2\nQUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_HEALTH=ok\n",
         true, "0.1.2", 1, true, true},
        {"crlf and spaces",
         " QUORVANE_COMPANION_STATUS=installed \r\nQUORVANE_COMPANION_VERSION=0.1.1\r\n"
         "QUORVANE_COMPANION_PROTOCOL=+1\r\nQUORVANE_COMPANION_HEALTH=ok",
         true, "0.1.1", 1, true, true},
        {"pre-release",
         status +
             "QUORVANE_COMPANION_VERSION=0.1.1-beta\nQUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_HEALTH=ok\n",
         true, "0.1.1-beta", 1, true, false},
        {"protocol 2",
         status + "QUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=2\nQUORVANE_COMPANION_HEALTH=ok\n",
         true, "0.1.1", 2, true, false},
        {"unhealthy",
         status + "QUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\n"
                  "QUORVANE_COMPANION_HEALTH_MISSING=hook\nQUORVANE_COMPANION_HEALTH=unhealthy\n",
         true, "0.1.1", 1, false, false},
        {"no version",
         status + "QUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_HEALTH=ok\n",
         true,
         {},
         1,
         true,
         false},
        {"no health line", status + "QUORVANE_COMPANION_VERSION=0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\n", true, "0.1.1",
         1, false, false},
        {"bad protocols",
         status + "QUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_PROTOCOL=+\n",
         true,
         {},
         {},
         false,
         false},
        {"protocol overflow", status + "QUORVANE_COMPANION_PROTOCOL=4294967296\n", true, {}, {}, false, false},
        {"protocol sign", status + "QUORVANE_COMPANION_PROTOCOL=-1\n", true, {}, {}, false, false},
        {"later line wins",
         status + "QUORVANE_COMPANION_VERSION=0.0.1\nQUORVANE_COMPANION_VERSION=0.2.0\n"
                  "QUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_HEALTH=ok\n",
         true, "0.2.0", 1, true, true},
        {"spaces around =", "QUORVANE_COMPANION_STATUS = installed\n", false, {}, {}, false, false},
        {"missing", "QUORVANE_COMPANION_STATUS=missing\n", false, {}, {}, false, false},
        {"empty", "", false, {}, {}, false, false},
        {"bad version",
         status + "QUORVANE_COMPANION_VERSION=v0.1.1\nQUORVANE_COMPANION_PROTOCOL=1\nQUORVANE_COMPANION_HEALTH=ok\n",
         true, "v0.1.1", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = parse_companion_probe_output(c.output);
        EXPECT_EQ(result.installed, c.installed);
        EXPECT_EQ(result.version, c.version);
        EXPECT_EQ(result.protocol, c.protocol);
        EXPECT_EQ(result.healthy, c.healthy);
        EXPECT_EQ(companion_is_current(result), c.current);
    }
}

// The real probe on a freshly installed home reads as current.
TEST(CompanionReportsTest, FreshInstallProbesAsCurrent) {
    const testing::TempHome home;
    // `sh -s` takes the script from standard input. The probe would prove nothing after a failed
    // install, so a failure ends the test here.
    ASSERT_EQ(home.run({"sh", "-s"}, install_script(CompanionShell::Bash)).status, 0);
    // A second shell, which shares only the home directory with the first: the probe sees what the
    // install left on disk, not its variables.
    const auto probe = home.run({"sh", "-c", companion_probe_command(CompanionShell::Bash)});
    EXPECT_TRUE(companion_is_current(parse_companion_probe_output(probe.out))) << probe.out;
}

TEST(CompanionReportsTest, InstallerResultTable) {
    struct Case {
        int status;
        std::string out, err;
        std::string error;  // empty: success
    };
    // With status 0 the first marker decides: installed before uninstalled is success, the reverse
    // is an error. Other lines around it are tolerated, unlike in
    // read_authorized_keys_install_result. With another status the message comes from the trimmed
    // error output, else from the trimmed standard output, else from the status number.
    const Case cases[] = {
        {0, "  __QUORVANE_COMPANION_INSTALLED__  \n", "", ""},
        {0, "noise\r\n__QUORVANE_COMPANION_INSTALLED__\r\n__QUORVANE_COMPANION_UNINSTALLED__\n", "", ""},
        {0, "__QUORVANE_COMPANION_UNINSTALLED__\n__QUORVANE_COMPANION_INSTALLED__\n", "",
         "Remote companion installer reported uninstall status"},
        {0, "", "", "The server did not report whether the shell companion was installed"},
        {2, "", "", "Could not install shell companion: remote command exited with status 2"},
        {1, " partial output \n", "", "Could not install shell companion: partial output"},
        {1, "out", "  mkdir: cannot create directory\n",
         "Could not install shell companion: mkdir: cannot create directory"},
        {1, "", "companion install timed out after 30000ms",
         "Could not install shell companion: companion install timed out after 30000ms"},
    };
    for (const auto& c : cases) {
        const auto result = read_companion_installer_result(c.status, c.out, c.err);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a result that holds a value.
            EXPECT_TRUE(result.has_value()) << c.out << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result.has_value()) << c.out;
            EXPECT_EQ(result.error().message(), c.error);
        }
    }
}

}  // namespace
}  // namespace quorvane_core::companion
