// Interactive sessions against a real sshd: login, shell relay, window changes, remote commands and the ways a
// session ends.

#include <signal.h>

#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

class SessionTest : public SshdSuite {};

TEST_F(SessionTest, PasswordLoginOpensShellWithTermAndLocale) {
    if (!sshd().has_password_login()) GTEST_SKIP() << "password logins need root to create the test account";
    Session session = Session::connect_with_hook(trusted_config(password_credentials()), nullptr);
    EventReader reader(session);
    for (std::uint8_t stage = 0; stage <= 5; ++stage) {
        ASSERT_TRUE(reader.until_status(stage)) << "stage " << int(stage) << " errors: " << ::testing::PrintToString(reader.errors());
    }
    session.send(data_command("echo \"term=$TERM lang=$LANG ctype=$LC_CTYPE\"\n"));
    EXPECT_TRUE(reader.until_output("term=xterm-256color lang=C.UTF-8 ctype=C.UTF-8")) << reader.output();
    session.send(Command{Command::Close{}});
    auto reason = reader.until_closed();
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, DisconnectReason::closed_by_client());
}

}  // namespace
}  // namespace quorvane_core::ssh::testing
