// Pure rules of the engine: known-host matching, credential resolution, generations, peer-closed errors and what the
// session keeps of its commands before the shell runs.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "quorvane_core/ssh/command_inbox.hpp"
#include "quorvane_core/ssh/session.hpp"

namespace quorvane_core::ssh {
namespace {

// Both are digests without the "SHA256:" prefix, and they differ in their first four characters
// alone.
constexpr const char* kDigest = "uE8tN8j8OQ2gN0rS0dB7ZcW1QmNn7GkQ2w6kZb6bq8M";
constexpr const char* kOther = "zzzzN8j8OQ2gN0rS0dB7ZcW1QmNn7GkQ2w6kZb6bq8M";

TEST(KnownHostTest, MatchingTable) {
    // The presented fingerprint carries the prefix while the stored digests below do not, so a
    // match shows that the prefix is left out of the comparison.
    PresentedHostKey presented{"example.org", "ssh-ed25519", std::string("SHA256:") + kDigest, std::nullopt, 22};
    struct Case {
        const char* name;
        std::vector<KnownHost> known;
        PresentedHostKey presented;
        HostKeyMatch expected;
    };
    auto rsa = [&](const char* type) {
        PresentedHostKey p = presented;
        p.key_type = type;
        return p;
    };
    // Host, port and key type decide whether a record speaks about this server at all; if one of
    // them differs the answer is Unknown. Only when all three agree and the digest differs is it
    // Changed. A matching record wins over a differing one that stands before it. The RSA names
    // stand for signature algorithms over the same kind of key, so they count as one type, both
    // for a match and for a change.
    const Case cases[] = {
        {"empty list", {}, presented, HostKeyMatch::Unknown},
        {"bare digest stored", {{"example.org", "ssh-ed25519", kDigest, 22}}, presented, HostKeyMatch::Trusted},
        {"other port", {{"example.org", "ssh-ed25519", kDigest, 2222}}, presented, HostKeyMatch::Unknown},
        {"host letter case", {{"Example.org", "ssh-ed25519", kDigest, 22}}, presented, HostKeyMatch::Unknown},
        {"other key type", {{"example.org", "ecdsa-sha2-nistp256", kDigest, 22}}, presented, HostKeyMatch::Unknown},
        {"other digest", {{"example.org", "ssh-ed25519", kOther, 22}}, presented, HostKeyMatch::Changed},
        {"digest case matters",
         {{"example.org", "ssh-ed25519", "UE8tN8j8OQ2gN0rS0dB7ZcW1QmNn7GkQ2w6kZb6bq8M", 22}},
         presented,
         HostKeyMatch::Changed},
        {"one of two matches",
         {{"example.org", "ssh-ed25519", kOther, 22}, {"example.org", "ssh-ed25519", kDigest, 22}},
         presented,
         HostKeyMatch::Trusted},
        {"rsa names are one type",
         {{"example.org", "ssh-rsa", kDigest, 22}},
         rsa("rsa-sha2-512"),
         HostKeyMatch::Trusted},
        {"rsa change across names",
         {{"example.org", "rsa-sha2-256", kOther, 22}},
         rsa("ssh-rsa"),
         HostKeyMatch::Changed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_known_host(c.known, c.presented), c.expected) << c.name;
    }
}

TEST(CredentialsTest, ResolutionTable) {
    std::vector<KeyRecord> keys = {{"k1", "KEY ONE", std::string("pp")}, {"k2", "KEY TWO", std::nullopt}};
    // The four shapes a profile can have: password and key, a password that is present but empty,
    // neither of them, and a key that is not among the records.
    std::vector<IdentityRecord> identities = {
        {"i-both", "alice", std::string("pw"), std::string("k2")},
        {"i-pass", "bob", std::string(""), std::nullopt},
        {"i-none", "carol", std::nullopt, std::nullopt},
        {"i-badkey", "dave", std::nullopt, std::string("k9")},
    };
    auto resolve = [&](HostAuthentication auth) { return resolve_credentials(auth, identities, keys); };

    auto inline_password = resolve({HostAuthentication::Password{"root", "secret"}});
    ASSERT_TRUE(inline_password);
    // std::get throws when the variant holds another alternative, so this also checks which kind
    // of login was chosen.
    auto& password = std::get<Credentials::Password>(inline_password->value);
    EXPECT_EQ(std::tie(password.user, password.password), std::tuple("root", "secret"));

    auto by_key = resolve({HostAuthentication::Key{"eve", "k1"}});
    ASSERT_TRUE(by_key);
    auto& key = std::get<Credentials::Key>(by_key->value);
    EXPECT_EQ(key.user, "eve");
    EXPECT_EQ(key.private_key, "KEY ONE");
    EXPECT_EQ(key.passphrase, "pp");
    // A passphrase from the key's own record goes into passphrase; the profile's field stays unset
    // because no profile took part.
    EXPECT_FALSE(key.profile_passphrase);

    auto both = resolve({HostAuthentication::Identity{"i-both"}});
    ASSERT_TRUE(both);
    // A profile on a key: its password field is the key's passphrase.
    auto& profile_key = std::get<Credentials::Key>(both->value);
    EXPECT_EQ(std::tie(profile_key.user, profile_key.private_key), std::tuple("alice", "KEY TWO"));
    // The two sources stay apart: k2 has no passphrase of its own, so that field remains unset,
    // and "pw" arrives in the profile's field.
    EXPECT_EQ(profile_key.profile_passphrase, "pw");
    EXPECT_FALSE(profile_key.passphrase);

    // An empty password is still a password. i-pass resolves with "", while i-none, where the
    // field is unset, fails below.
    auto empty_password = resolve({HostAuthentication::Identity{"i-pass"}});
    ASSERT_TRUE(empty_password);
    EXPECT_EQ(std::get<Credentials::Password>(empty_password->value).password, "");

    struct Failure {
        HostAuthentication auth;
        const char* text;
    };
    // The text names the reference that could not be followed. For i-badkey that is the key k9,
    // not the profile that points to it.
    const Failure failures[] = {
        {{HostAuthentication::Key{"eve", "k9"}}, "SSH key reference k9 was not found"},
        {{HostAuthentication::Identity{"i-missing"}}, "SSH identity reference i-missing was not found"},
        {{HostAuthentication::Identity{"i-none"}}, "SSH identity i-none has no password or key"},
        {{HostAuthentication::Identity{"i-badkey"}}, "SSH key reference k9 was not found"},
    };
    for (const auto& f : failures) {
        auto result = resolve(f.auth);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), f.text);
    }
}

TEST(GenerationsTest, NewerGenerationSilencesOlderAndNeverGoesDown) {
    // All senders here write to this one queue, so its content shows which of them got through.
    auto [sender, receiver] = make_queue<TaggedSessionEvent>();
    static int run = 0;  // a key of its own per run: the table is never pruned
    // Should the test run twice in one process, a reused key would still stand at generation 2 and
    // the very first send would be dropped.
    const std::string key = "gen-key-" + std::to_string(++run);
    EventSender first(key, sender, 1);
    EventSender second(key, sender, 2);
    generations::record(key, 1);
    first.send(SessionEvent{SessionEvent::Status{0}});
    generations::record(key, 2);
    generations::record(key, 1);  // an older restart does not lower it
    first.send(SessionEvent{SessionEvent::Status{1}});
    second.send(SessionEvent{SessionEvent::Status{2}});
    // A key without a recorded generation is silent even at generation 0: a missing entry is not
    // read as zero.
    EventSender unregistered("never-connected", sender, 0);
    unregistered.send(SessionEvent{SessionEvent::Status{3}});

    std::vector<std::pair<std::uint64_t, int>> delivered;
    while (auto event = receiver.try_recv()) {
        delivered.emplace_back(event->generation, std::get<SessionEvent::Status>(event->event.value).stage);
        EXPECT_EQ(event->session_key, key);
    }
    // Of the four events sent, stage 0 came from generation 1 while it was current and stage 2
    // from generation 2. Stage 1 came too late, and stage 3 had no record.
    EXPECT_EQ(delivered, (std::vector<std::pair<std::uint64_t, int>>{{1, 0}, {2, 2}}));
}

TEST(PeerClosedTest, RecognisesVanishedPeersAnywhereInTheChain) {
    // The outer text is "write failed"; the cause is one level down, so the whole chain has to be
    // searched and not just the top message.
    EXPECT_TRUE(is_peer_closed(Error(std::strerror(EPIPE)).context("write failed")));
    EXPECT_TRUE(is_peer_closed(Error(std::string(kConnectionClosedByPeer)).context("Socket error")));
    EXPECT_TRUE(is_peer_closed(Error(std::strerror(ECONNRESET))));
    EXPECT_FALSE(is_peer_closed(Error("Unknown server key")));
    // A refused connection never had a peer that could go away, so it stays an ordinary error.
    EXPECT_FALSE(is_peer_closed(Error(std::strerror(ECONNREFUSED))));
}

TEST(PeerClosedTest, FinalEventsFollowTheOutcome) {
    auto [sender, receiver] = make_queue<TaggedSessionEvent>();
    // Needed before anything is sent: events for a key without a recorded generation are dropped.
    generations::record("final-key", 0);
    EventSender events("final-key", sender, 0);
    // Empties the queue and returns the kind of each event as its position in the variant.
    // Reordering the alternatives of the event would change the numbers expected below.
    auto kinds = [&] {
        std::vector<std::size_t> seen;
        while (auto event = receiver.try_recv()) seen.push_back(event->event.value.index());
        return seen;
    };
    send_final_events(events, Result<DisconnectReason>(DisconnectReason::closed_by_client()));
    EXPECT_EQ(kinds(), std::vector<std::size_t>{5});
    // A peer that vanished in the middle of a write ends the session quietly: the same single
    // event as after a close by the client, and no error event.
    send_final_events(events, Result<DisconnectReason>(fail(Error(std::strerror(EPIPE)).context("send"))));
    EXPECT_EQ(kinds(), std::vector<std::size_t>{5});
    // Any other failure sends the error first and then the end. Both carry the outermost text,
    // "outer", and not the cause "boom".
    send_final_events(events, Result<DisconnectReason>(fail(Error("boom").context("outer"))));
    auto error = receiver.try_recv();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<SessionEvent::Error>(error->event.value).text, "outer");
    auto closed = receiver.try_recv();
    ASSERT_TRUE(closed);
    EXPECT_EQ(std::get<SessionEvent::Closed>(closed->event.value).reason, DisconnectReason::failed("outer"));
}

// The tests look at columns and rows alone, so the first two fields are left at zero.
Command resize(std::uint16_t cols, std::uint16_t rows) { return Command{Command::Resize{0, 0, cols, rows}}; }
Command data(std::string text) { return Command{Command::Data{Bytes(text.begin(), text.end())}}; }
// Turns whatever came out of the inbox into a string, so that a failed comparison shows whether
// there was nothing, other text or another kind of command.
std::string data_text(const std::optional<Command>& command) {
    if (!command) return "<none>";
    if (auto* d = std::get_if<Command::Data>(&command->value)) return std::string(d->bytes.begin(), d->bytes.end());
    return "<variant " + std::to_string(command->value.index()) + ">";
}

TEST(CommandInboxTest, BeforeTheShellResizesAreFoldedAndInputIsKeptInOrder) {
    auto [sender, receiver] = make_queue<Command>();
    CommandInbox inbox(receiver, Command::Resize{640, 384, 80, 24});
    sender.send(data("a"));
    sender.send(resize(100, 30));
    sender.send(Command{Command::HostKeyDecision{0}});  // no prompt open: dropped
    sender.send(data("b"));
    sender.send(resize(148, 44));
    // Takes in all that is waiting at once. The sizes 100x30 and 148x44 collapse into the last
    // one, while "a" and "b" are kept apart and in order.
    inbox.absorb();
    EXPECT_EQ(std::tuple(inbox.size().cols, inbox.size().rows), std::tuple(148, 44));
    EXPECT_FALSE(inbox.close_requested());
    EXPECT_EQ(data_text(inbox.next(false)), "a");
    EXPECT_EQ(data_text(inbox.next(false)), "b");
    // The third call finds nothing: neither the folded resizes nor the dropped decision come out
    // after the input.
    EXPECT_EQ(data_text(inbox.next(false)), "<none>");

    // Later resizes reach the loop as window changes and still move the size.
    sender.send(resize(90, 20));
    auto later = inbox.next(false);
    ASSERT_TRUE(later && std::holds_alternative<Command::Resize>(later->value));
    EXPECT_EQ(inbox.size().cols, 90);
}

TEST(CommandInboxTest, APromptDropsInputKeepsTheSizeAndEndsOnClose) {
    struct Case {
        const char* name;
        bool close_by_command;  // else every sender goes
    };
    // Both ways of ending must look the same to the code that waits for an answer.
    for (const Case c : {Case{"close command", true}, Case{"senders gone", false}}) {
        SCOPED_TRACE(c.name);
        auto [sender, receiver] = make_queue<Command>();
        CommandInbox inbox(receiver, Command::Resize{0, 0, 80, 24});
        sender.send(resize(132, 43));
        sender.send(data("typed at the prompt"));
        sender.send(Command{Command::Passphrase{0, "secret"}});
        // The keystrokes are the prompt's to drop; the resize before them is recorded, not handed to the prompt.
        auto typed = inbox.wait_for_answer();
        EXPECT_EQ(data_text(typed), "typed at the prompt");
        auto answer = inbox.wait_for_answer();
        ASSERT_TRUE(answer && std::holds_alternative<Command::Passphrase>(answer->value));
        EXPECT_EQ(inbox.size().cols, 132);

        if (c.close_by_command) {
            sender.send(Command{Command::Close{}});
        } else {
            // This is the only sender, so letting it go closes the queue, with no Close command
            // ever sent.
            sender.reset();
        }
        // An empty answer means that the session is to end, not that nothing has arrived yet;
        // close_requested confirms it in both cases.
        EXPECT_FALSE(inbox.wait_for_answer());
        EXPECT_TRUE(inbox.close_requested());
        // The dropped keystrokes never come out; the loop sees the end as Close.
        auto next = inbox.next(false);
        ASSERT_TRUE(next);
        EXPECT_TRUE(std::holds_alternative<Command::Close>(next->value)) << data_text(next);
    }
}

}  // namespace
}  // namespace quorvane_core::ssh
