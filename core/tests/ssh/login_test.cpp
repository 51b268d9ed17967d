// Host-key verification and logins against a real sshd, for interactive sessions and one-shot commands.

#include <signal.h>

#include <thread>

#include "quorvane_core/ssh/execute.hpp"
#include "quorvane_testing/poll.hpp"
#include "ssh_test_support.hpp"

namespace quorvane_core::ssh::testing {
namespace {

// Tests build a SessionConfig from key_credentials() and key(), start a session or a one-shot
// execute() with it, then read events and answer them with commands. A known-hosts entry for the
// server comes with trusted_config(); config_with() takes the list as given, so an empty one leads
// to the host key prompt. The server and the keys are shared by the whole suite, so a test must
// not leave either changed.
class LoginTest : public SshdSuite {
protected:
    static void SetUpTestSuite() {
        // This function hides the one in SshdSuite and GoogleTest calls just this one, so the base
        // version has to be called here to start the server.
        SshdSuite::SetUpTestSuite();
        made_keys().clear();  // keys of an earlier server are not authorized here
    }
    static std::map<std::string, std::string>& made_keys() {
        // A function-local static outlives the suite, so keys would survive into a repeated run
        // with a new server if SetUpTestSuite() did not clear them.
        static std::map<std::string, std::string> made;
        return made;
    }
    static Credentials key_credentials(const std::string& key, std::optional<std::string> passphrase,
                                       std::optional<std::string> profile_passphrase = std::nullopt) {
        // Without either passphrase an encrypted key makes an interactive session ask for one,
        // while a one-shot execute() fails to decode it. The profile's passphrase is a second
        // candidate and is left out by most callers.
        return Credentials{Credentials::Key{sshd().user(), key, std::move(passphrase), std::move(profile_passphrase)}};
    }
    // The key material of one suite run: made once, shared by the tests.
    static const std::string& key(const std::string& type, const std::string& passphrase) {
        auto& made = made_keys();
        // The passphrase is part of the cache name, so "ed25519/" and "ed25519/open sesame" are
        // two different keys. The returned reference stays valid when later keys are added,
        // because std::map does not move its elements.
        auto name = type + "/" + passphrase;
        if (!made.count(name)) {
            auto text = sshd().make_client_key(type, passphrase);
            EXPECT_TRUE(text) << text.error().message();
            made[name] = text ? *text : "";
        }
        return made[name];
    }
};

// One key to make and log in with. The same passphrase encrypts the key and is then stored in the
// credentials.
struct KeyCase {
    const char* type;
    const char* passphrase;
};

TEST_F(LoginTest, KeyLoginsOfEveryTypeWithAndWithoutPassphrase) {
    const KeyCase cases[] = {{"ed25519", ""}, {"ed25519", "open sesame"}, {"ecdsa", ""}, {"ecdsa", "p4ss"},
                             {"rsa", ""},     {"rsa", "rsa pass"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " passphrase '" + c.passphrase + "'");
        std::optional<std::string> passphrase;
        // A passphrase without characters is passed on as no passphrase at all, so the unencrypted
        // keys are tested with an empty optional.
        if (*c.passphrase) passphrase = c.passphrase;
        Session session =
            Session::connect_with_hook(trusted_config(key_credentials(key(c.type, c.passphrase), passphrase)), nullptr);
        EventReader reader(session);
        ASSERT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
        // The remote shell computes the sum, so the terminal's echo of the typed line holds
        // "$((20+1))" and just the command's real output holds "key_login_21".
        session.send(data_command("echo key_login_$((20+1))\n"));
        EXPECT_TRUE(reader.until_output("key_login_21"));
        session.send(Command{Command::Close{}});
        EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
        EXPECT_EQ(reader.passphrase_requests(), 0);
    }
}

TEST_F(LoginTest, EncryptedKeyWithoutPassphraseAsksAndAcceptsTheAnswer) {
    Session session = Session::connect_with_hook(
        trusted_config(key_credentials(key("ed25519", "open sesame"), std::nullopt)), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(1));
    auto event = reader.next();
    ASSERT_TRUE(event);
    // The request must be the very next event after status 1, and it names the user whose key is
    // to be opened.
    auto* request = std::get_if<SessionEvent::PassphraseRequired>(&event->value);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->user, sshd().user());
    // Anything but an answer asks again.
    session.send(data_command("typed"));
    event = reader.next();
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<SessionEvent::PassphraseRequired>(event->value));
    // The first field tells an answer from a refusal: 0 comes with a passphrase to try, 1
    // declines, as the next test does.
    session.send(Command{Command::Passphrase{0, "open sesame"}});
    EXPECT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(LoginTest, DeclinedPassphraseAndWrongStoredPassphraseFail) {
    {
        // Declining ends the session with its own reason, and the count of one shows that the
        // question is not repeated after a refusal.
        Session session =
            Session::connect_with_hook(trusted_config(key_credentials(key("ecdsa", "p4ss"), std::nullopt)), nullptr);
        EventReader reader(session);
        ASSERT_TRUE(reader.until_status(1));
        session.send(Command{Command::Passphrase{1, ""}});
        EXPECT_EQ(reader.until_closed(), DisconnectReason::failed(std::string(kPassphraseNotProvided)));
        EXPECT_EQ(reader.passphrase_requests(), 1);
    }
    {
        // A stored passphrase that does not fit is a decoding failure, not a reason to ask: the
        // session closes with no request made. The prefix alone is compared, since the decoder's
        // own detail follows it.
        Session session = Session::connect_with_hook(
            trusted_config(key_credentials(key("ecdsa", "p4ss"), std::string("wrong"))), nullptr);
        EventReader reader(session);
        auto reason = reader.until_closed();
        ASSERT_TRUE(reason);
        EXPECT_TRUE(reason->error.starts_with("failed to decode SSH key: ")) << reason->error;
        EXPECT_EQ(reader.passphrase_requests(), 0);
    }
}

// A profile's passphrase opens the key whichever of the two passphrases is the right one; both wrong fail to decode.
TEST_F(LoginTest, TheProfilesPassphraseOpensTheKeyBesideTheKeysOwn) {
    // The two stored passphrases and whether one of them opens the key. An empty optional means
    // that the passphrase is not stored.
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> profile;
        bool opens;
    };
    const Case cases[] = {
        {"the profile's alone", std::nullopt, "open sesame", true},
        {"the profile's right, the key's wrong", "wrong", "open sesame", true},
        {"the profile's wrong, the key's right", "open sesame", "wrong", true},
        {"both wrong", "wrong", "also wrong", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = Session::connect_with_hook(
            trusted_config(key_credentials(key("ed25519", "open sesame"), c.stored, c.profile)), nullptr);
        EventReader reader(session);
        if (c.opens) {
            EXPECT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
            session.send(Command{Command::Close{}});
            EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
        } else {
            auto reason = reader.until_closed();
            ASSERT_TRUE(reason);
            EXPECT_TRUE(reason->error.starts_with("failed to decode SSH key: ")) << reason->error;
        }
        // Holds for the failing case too: with passphrases stored, the session closes rather than
        // asking the user for another.
        EXPECT_EQ(reader.passphrase_requests(), 0);
    }
}

// A refused key ends the login: a profile's passphrase is never sent as a password, not even when it is the account's
// real password. The server's log shows the key offered and no password attempt.
TEST_F(LoginTest, RefusedKeyNeverSendsAPassphraseAsAPassword) {
    if (!sshd().has_password_login()) GTEST_SKIP() << "password logins need root to create the test account";
    // The last argument keeps the key from being authorized on the server. These keys bypass
    // key(), whose cached ones are authorized and would log in.
    auto unauthorized = sshd().make_client_key("ed25519", "", false);
    ASSERT_TRUE(unauthorized);
    auto encrypted = sshd().make_client_key("ecdsa", "key phrase", false);
    ASSERT_TRUE(encrypted);
    struct Case {
        const char* name;
        // Points into the two results above, which have to outlive the cases.
        const std::string* key;
        std::optional<std::string> stored;
        std::optional<std::string> profile;
    };
    // The account's real password takes the place of a passphrase in each case: unneeded beside a
    // plain key, unneeded beside the right passphrase, and tried on the key without opening it. If
    // the login fell back to passwords, each case would have the right one at hand.
    const Case cases[] = {
        {"a plain key, the password as the profile's passphrase", &*unauthorized, std::nullopt, sshd().password()},
        {"an encrypted key, the password as the key's passphrase", &*encrypted, "key phrase", sshd().password()},
        {"an encrypted key opened by the profile", &*encrypted, sshd().password(), "key phrase"},
    };
    const std::string failed_password = "password for " + sshd().user();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over the whole suite, so each case looks only at what follows this offset.
        // Otherwise the first case's "Failed publickey" line would satisfy the later cases as
        // well.
        const std::size_t before = sshd().log().size();
        Session session =
            Session::connect_with_hook(trusted_config(key_credentials(*c.key, c.stored, c.profile)), nullptr);
        EventReader reader(session);
        EXPECT_EQ(reader.until_closed(30s),
                  DisconnectReason::failed("authentication failed for " + sshd().user() + "@127.0.0.1"));
        // The server has logged the connection's end by the time the client sees it closed.
        ASSERT_TRUE(quorvane_testing::poll_until([&] {
            return sshd().log().find("Connection closed by authenticating user", before) != std::string::npos;
        }));
        // Taken once the closing line has appeared, so the absence of a password line is judged on
        // a log that already covers this login attempt.
        const std::string log = sshd().log().substr(before);
        EXPECT_NE(log.find("Failed publickey for " + sshd().user()), std::string::npos) << log;
        EXPECT_EQ(log.find(failed_password), std::string::npos) << log;
    }
}

// A raw decision byte and whether the session must go on after it. The type is a plain byte so
// that values without a meaning of their own can be sent too.
struct DecisionCase {
    std::uint8_t decision;
    bool accepted;
};

TEST_F(LoginTest, UnknownHostKeyPromptsAndOnlyAcceptValuesAccept) {
    // 0 and 1 accept. 2 refuses, and so do 3 and 255, so an unexpected value can never let an
    // unknown server through.
    const DecisionCase cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("decision " + std::to_string(c.decision));
        // The list of known hosts is empty, so the prompt has no stored fingerprint to show.
        Session session = Session::connect_with_hook(config_with(key_credentials(key("ed25519", ""), {}), {}), nullptr);
        EventReader reader(session);
        ASSERT_TRUE(reader.until_status(0));
        auto event = reader.next();
        ASSERT_TRUE(event);
        auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event->value);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->host, sshd().host());
        EXPECT_EQ(prompt->port, sshd().port());
        EXPECT_EQ(prompt->key_type, sshd().host_key_type());
        EXPECT_EQ(prompt->fingerprint, sshd().host_key_fingerprint());
        EXPECT_FALSE(prompt->stored_fingerprint);
        // Sent ahead of the decision, so it is handled while the prompt is still open and must be
        // dropped rather than kept for the shell.
        session.send(data_command("lost keystrokes"));
        session.send(Command{Command::HostKeyDecision{c.decision}});
        if (c.accepted) {
            EXPECT_TRUE(reader.until_status(5));
            // Keystrokes typed while the prompt was open never reach the shell.
            session.send(data_command("echo after_prompt_$((1+1))\n"));
            EXPECT_TRUE(reader.until_output("after_prompt_2"));
            // Checked after the marker has arrived: text sent before the marker's command would
            // have shown up in the output by then.
            EXPECT_EQ(reader.output().find("lost keystrokes"), std::string::npos) << reader.output();
            session.send(Command{Command::Close{}});
            EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
        } else {
            EXPECT_EQ(reader.until_closed(), DisconnectReason::failed(std::string(kUnknownServerKey)));
            EXPECT_EQ(reader.errors(), std::vector<std::string>{std::string(kUnknownServerKey)});
        }
    }
}

struct PromptCase {
    const char* name;
    bool host_key;  // a host-key prompt, else a passphrase request
};

TEST_F(LoginTest, TheLastResizeMadeWhileAPromptIsOpenSizesTheShell) {
    for (const PromptCase c : {PromptCase{"host-key prompt", true}, PromptCase{"passphrase request", false}}) {
        SCOPED_TRACE(c.name);
        SessionConfig config = c.host_key ? config_with(key_credentials(key("ed25519", ""), {}), {})
                                          : trusted_config(key_credentials(key("ed25519", "tiny"), std::nullopt));
        Session session = Session::connect_with_hook(std::move(config), nullptr);
        EventReader reader(session);
        bool prompted = false;
        // The two cases stop at different events, so the loop looks for either. A Closed event or
        // the lack of a further event ends it too and leaves prompted false, which makes an early
        // failure show up at once instead of as a missing shell.
        while (auto event = reader.next()) {
            reader.remember(*event);
            if (std::holds_alternative<SessionEvent::HostKeyPrompt>(event->value) ||
                std::holds_alternative<SessionEvent::PassphraseRequired>(event->value) ||
                std::holds_alternative<SessionEvent::Closed>(event->value)) {
                prompted = !std::holds_alternative<SessionEvent::Closed>(event->value);
                break;
            }
        }
        ASSERT_TRUE(prompted) << ::testing::PrintToString(reader.errors());
        session.send(Command{Command::Resize{1056, 688, 132, 43}});
        // The last two numbers are columns and rows, the first two the size in pixels: 1184 / 148
        // = 8 and 704 / 44 = 16 for one cell. stty prints rows first, "44 148", which sed turns
        // into "size=44x148". The earlier resize would give "size=43x132".
        session.send(Command{Command::Resize{1184, 704, 148, 44}});
        // The answer follows both resizes, so the shell is opened after they were made and must
        // start with the later one.
        session.send(c.host_key ? Command{Command::HostKeyDecision{kHostKeyAcceptOnce}}
                                : Command{Command::Passphrase{0, "tiny"}});
        ASSERT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
        // Printed in a form that the typed line does not contain, so only the command's output matches.
        session.send(data_command("stty size | sed 's/ /x/; s/^/size=/'\n"));
        EXPECT_TRUE(reader.until_output("size=44x148")) << reader.output();
        session.send(Command{Command::Close{}});
        EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    }
}

TEST_F(LoginTest, ChangedHostKeyShowsTheStoredFingerprintAndCloseRefuses) {
    // Stored without the "SHA256:" prefix, to check that the prompt shows the stored text exactly
    // as it was saved.
    std::string stored = "AAAAtheoldkeydigestAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    Session session = Session::connect_with_hook(
        config_with(key_credentials(key("ed25519", ""), {}),
                    {KnownHost{sshd().host(), sshd().host_key_type(), stored, sshd().port()}}),
        nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(0));
    auto event = reader.next();
    ASSERT_TRUE(event);
    auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event->value);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->stored_fingerprint, stored);
    session.send(Command{Command::Close{}});
    // Closing at the prompt counts as refusing the key, so the reason is the unknown-key failure
    // and not closed_by_client().
    EXPECT_EQ(reader.until_closed(), DisconnectReason::failed(std::string(kUnknownServerKey)));
}

TEST_F(LoginTest, TrustedKeyStoredAsBareDigestConnectsWithoutPrompt) {
    // Cuts the seven characters of "SHA256:", so "SHA256:abc" becomes "abc". An entry in this form
    // must match the same key.
    std::string bare = sshd().host_key_fingerprint().substr(7);
    Session session =
        Session::connect_with_hook(config_with(key_credentials(key("ed25519", ""), {}),
                                               {KnownHost{sshd().host(), sshd().host_key_type(), bare, sshd().port()}}),
                                   nullptr);
    EventReader reader(session);
    EXPECT_TRUE(reader.until_status(5));
    EXPECT_TRUE(reader.prompts().empty());
    session.send(Command{Command::Close{}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(LoginTest, OneShotExecRunsWithStdinAndRefusesUntrustedHosts) {
    auto credentials = key_credentials(key("ed25519", ""), {});
    // Counts the goodbye lines in the whole server log. Other sessions write such lines too, so
    // the test compares counts before and after instead of looking for one line.
    auto disconnects = [] {
        std::string log = sshd().log();
        std::size_t count = 0;
        for (auto at = log.find("Received disconnect"); at != std::string::npos;
             at = log.find("Received disconnect", at + 1)) {
            ++count;
        }
        return count;
    };
    // Sessions of earlier tests may still be saying goodbye: count from when their server processes are gone.
    ASSERT_TRUE(quorvane_testing::poll_until([] { return sshd().connection_processes().empty(); }, kEventWait));
    auto before = disconnects();
    // The three input bytes come back in upper case and the exit status is 4, which shows that
    // stdin, stdout and the status each make the trip.
    auto ran = execute(trusted_config(credentials), RemoteExecRequest{"tr a-z A-Z; exit 4", Bytes{'a', 'b', 'c'}});
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(text_of(ran->stdout_bytes), "ABC");
    EXPECT_EQ(ran->exit_status, 4u);
    // The server is told goodbye (logged with the reason code: 11, by application).
    quorvane_testing::poll_until([&] { return disconnects() != before; }, kEventWait);
    EXPECT_EQ(disconnects(), before + 1);

    // Trusted only under another port, or not at all: refused without any prompt.
    KnownHost other_port = trusted_host();
    // An entry for the next port names a different server, so it must count as no entry, just like
    // the empty list tried beside it.
    other_port.port = static_cast<std::uint16_t>(sshd().port() + 1);
    for (auto known : {std::vector<KnownHost>{}, std::vector<KnownHost>{other_port}}) {
        SessionConfig config = config_with(credentials, known);
        auto refused = execute(config, RemoteExecRequest{"true", {}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), kUnknownServerKey);
    }
}

TEST_F(LoginTest, OneShotExecFailsOnKeyBeforeConnectingAndOnWrongPassword) {
    // The key is encrypted and no passphrase is stored. An interactive session would ask, but a
    // one-shot command has nobody to ask and must fail.
    SessionConfig config = trusted_config(key_credentials(key("ed25519", "open sesame"), std::nullopt));
    config.port = 1;  // nothing listens here: the failure must come before any connection
    auto undecodable = execute(config, RemoteExecRequest{"true", {}});
    ASSERT_FALSE(undecodable);
    // A decoding message shows that the key was tried first: an attempt to connect to this port
    // would have failed with another error.
    EXPECT_TRUE(undecodable.error().message().starts_with("failed to decode SSH key: "))
        << undecodable.error().message();

    if (!sshd().has_password_login()) GTEST_SKIP() << "password logins need root to create the test account";
    auto wrong = execute(trusted_config(Credentials{Credentials::Password{sshd().user(), "nope"}}),
                         RemoteExecRequest{"true", {}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "authentication failed for " + sshd().user() + "@127.0.0.1");
}

// Waits until the session thread has ended (its command queue is gone).
void wait_until_ended(const Session& session) {
    // The request serves as a probe, and the poll ends when the session no longer takes it.
    // Running out of time is not reported here, so callers check the outcome themselves.
    quorvane_testing::poll_until([&] { return !session.request_exec("true"); }, kEventWait);
}

TEST_F(LoginTest, NewerGenerationUnderTheSameKeySilencesTheOlderSession) {
    // Left without known hosts so that it stops at the prompt. It then still has events to produce
    // when the newer session takes over its key.
    SessionConfig older = config_with(key_credentials(key("ed25519", ""), {}), {});
    older.generation = 1;
    const std::string key_text = older.session_key;
    Session first = Session::connect_with_hook(older, nullptr);
    EventReader first_reader(first);
    ASSERT_TRUE(first_reader.until_status(0));
    auto prompt = first_reader.next();
    ASSERT_TRUE(prompt && std::holds_alternative<SessionEvent::HostKeyPrompt>(prompt->value));

    SessionConfig newer = trusted_config(key_credentials(key("ed25519", ""), {}));
    // The newer configuration comes from a separate call, so the older one's key is copied into
    // it. Generations are compared within one session key, and under different keys neither
    // session would silence the other.
    newer.session_key = key_text;
    newer.generation = 2;
    Session second = Session::connect_with_hook(newer, nullptr);
    EventReader second_reader(second);
    EXPECT_TRUE(second_reader.until_status(5));

    // The first session goes on (accepted, logged in, shell, closed) but nothing of it arrives any more.
    first.send(Command{Command::HostKeyDecision{1}});
    first.send(Command{Command::Close{}});
    // Waiting for the session's end first means that all its events have been produced, so the
    // empty read below is not merely an early one.
    wait_until_ended(first);
    EXPECT_FALSE(first_reader.next(100ms));

    // A restart with a lower generation is silent from its first event and leaves the stored value alone.
    SessionConfig lower = newer;
    lower.generation = 0;
    // Names under .invalid never resolve, so this session ends by itself. Its failure would
    // normally be reported, and silence here shows that generation 0 is held back behind 2.
    lower.host = "host.invalid";
    Session third = Session::connect_with_hook(lower, nullptr);
    wait_until_ended(third);
    EXPECT_FALSE(EventReader(third).next(100ms));
    EXPECT_TRUE(generations::is_current(key_text, 2));

    // The current session must still deliver its events after both others have ended.
    second.send(Command{Command::Close{}});
    EXPECT_EQ(second_reader.until_closed(), DisconnectReason::closed_by_client());
}

TEST_F(LoginTest, OneShotExecGivesUpAtItsDeadlineOnAFrozenServer) {
    // A stopped listener still completes TCP handshakes (the kernel queues them) but never answers.
    ::kill(sshd().pid(), SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    // The deadline is a point in time and not a duration, so it covers the whole call, from
    // connecting to the command's end.
    auto frozen = execute(trusted_config(key_credentials(key("ed25519", ""), {})), RemoteExecRequest{"true", {}},
                          std::chrono::steady_clock::now() + 300ms);
    auto took = std::chrono::steady_clock::now() - start;
    ::kill(sshd().pid(), SIGCONT);
    // The checks wait until the server runs again: a failed ASSERT leaves the test at once and
    // would otherwise leave the shared server stopped.
    ASSERT_FALSE(frozen);
    EXPECT_TRUE(is_timed_out(frozen.error())) << frozen.error().message();
    // Far above the 300 ms deadline to allow for a slow machine, yet low enough to show that the
    // call did not wait for the server.
    EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace quorvane_core::ssh::testing

namespace quorvane_core::ssh::testing {
namespace {

// A server whose only host key is RSA: the known-host entry may carry any of the RSA algorithm names.
class RsaHostKeyTest : public ::testing::Test {
protected:
    // Starts a server of its own, apart from the one behind SshdSuite. The client key is ed25519,
    // so RSA matters for the host key alone.
    static void SetUpTestSuite() {
        auto started = quorvane_testing::SshdFixture::start("rsa");
        ASSERT_TRUE(started) << started.error().chain_text();
        sshd_ = std::move(*started);
        auto key = sshd_->make_client_key("ed25519", "");
        ASSERT_TRUE(key);
        key_ = *key;
    }
    static void TearDownTestSuite() { sshd_.reset(); }

    static SessionConfig config(std::vector<KnownHost> known_hosts) {
        SessionConfig config;
        // A fresh key for each configuration ("rsa-host-1", "rsa-host-2") keeps sessions from
        // sharing a generation and silencing one another.
        config.session_key = "rsa-host-" + std::to_string(++counter_);
        config.host = sshd_->host();
        config.port = sshd_->port();
        config.term = "xterm-256color";
        config.known_hosts = std::move(known_hosts);
        config.credentials = Credentials{Credentials::Key{sshd_->user(), key_, std::nullopt, std::nullopt}};
        return config;
    }

    // Static because GoogleTest makes a new fixture object for each test, while the server and its
    // key last for the whole suite.
    inline static std::unique_ptr<quorvane_testing::SshdFixture> sshd_;
    inline static std::string key_;
    inline static int counter_ = 0;
};

TEST_F(RsaHostKeyTest, StoredUnderAnyRsaNameIsTrusted) {
    // One RSA key goes by three names: ssh-rsa is the key type, the other two are signature
    // algorithms used with it. The fingerprint is the same under each, so none of them may cause a
    // prompt.
    for (const char* stored_type : {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"}) {
        SCOPED_TRACE(stored_type);
        Session session = Session::connect_with_hook(
            config({KnownHost{sshd_->host(), stored_type, sshd_->host_key_fingerprint(), sshd_->port()}}), nullptr);
        EventReader reader(session);
        EXPECT_TRUE(reader.until_status(5)) << ::testing::PrintToString(reader.errors());
        EXPECT_TRUE(reader.prompts().empty());
        session.send(Command{Command::Close{}});
        EXPECT_EQ(reader.until_closed(), DisconnectReason::closed_by_client());
    }
}

TEST_F(RsaHostKeyTest, ChangedRsaKeyPromptsWithTheStoredText) {
    Session session = Session::connect_with_hook(
        config({KnownHost{sshd_->host(), "rsa-sha2-512", "SHA256:previous", sshd_->port()}}), nullptr);
    EventReader reader(session);
    ASSERT_TRUE(reader.until_status(0));
    auto event = reader.next();
    ASSERT_TRUE(event);
    auto* prompt = std::get_if<SessionEvent::HostKeyPrompt>(&event->value);
    ASSERT_NE(prompt, nullptr);
    // The entry was stored as "rsa-sha2-512", but the prompt names the type of the key itself. The
    // entry must still be found across the two names, or there would be no stored fingerprint to
    // show.
    EXPECT_EQ(prompt->key_type, "ssh-rsa");
    EXPECT_EQ(prompt->fingerprint, sshd_->host_key_fingerprint());
    EXPECT_EQ(prompt->stored_fingerprint, "SHA256:previous");
    session.send(Command{Command::HostKeyDecision{kHostKeyReject}});
    EXPECT_EQ(reader.until_closed(), DisconnectReason::failed(std::string(kUnknownServerKey)));
}

}  // namespace
}  // namespace quorvane_core::ssh::testing
