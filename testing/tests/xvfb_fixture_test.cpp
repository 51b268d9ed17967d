#include "quorvane_testing/xvfb_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace quorvane_testing {
namespace {

// Opens a connection to local display `number` and sends the X11 connection setup (little-endian, protocol 11.0,
// no authorization). Gives the first byte of the server's answer (1: accepted, 0: refused, 2: authenticate), or -1
// when nothing listens or nothing answers.
int x_setup_status(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int status = -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        unsigned char answer = 0;
        if (::write(fd, setup, sizeof setup) == static_cast<ssize_t>(sizeof setup) && ::read(fd, &answer, 1) == 1) {
            status = answer;
        }
    }
    ::close(fd);
    return status;
}

TEST(XvfbFixtureTest, ServersSideBySideGetTheirOwnDisplaysAndAcceptClients) {
    auto first = XvfbFixture::start();
    ASSERT_TRUE(first) << first.error().message();
    auto second = XvfbFixture::start({.width = 640, .height = 480});
    ASSERT_TRUE(second) << second.error().message();

    EXPECT_NE((*first)->display_number(), (*second)->display_number());
    EXPECT_EQ((*first)->display(), ":" + std::to_string((*first)->display_number()));
    EXPECT_EQ(x_setup_status((*first)->display_number()), 1) << (*first)->log();
    EXPECT_EQ(x_setup_status((*second)->display_number()), 1) << (*second)->log();
}

// Other suites start servers of their own at the same time, so a freed display number may be taken again at once:
// what must be gone after a stop is our server process, not every listener on its number.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(XvfbFixtureTest, StoppingEndsTheServerProcess) {
    auto server = XvfbFixture::start();
    ASSERT_TRUE(server) << server.error().message();
    const int number = (*server)->display_number();
    const pid_t pid = (*server)->pid();
    ASSERT_EQ(x_setup_status(number), 1);

    auto stopped = (*server)->stop();
    EXPECT_TRUE(stopped) << stopped.error().message();
    EXPECT_FALSE((*server)->running());
    EXPECT_FALSE(process_exists(pid)) << "the server process is reaped";
    EXPECT_TRUE((*server)->stop()) << "stopping a stopped server does nothing";

    // The destructor stops a server that is still running.
    auto other = XvfbFixture::start();
    ASSERT_TRUE(other) << other.error().message();
    const int other_number = (*other)->display_number();
    const pid_t other_pid = (*other)->pid();
    ASSERT_EQ(x_setup_status(other_number), 1);
    other->reset();
    EXPECT_FALSE(process_exists(other_pid));
}

}  // namespace
}  // namespace quorvane_testing
