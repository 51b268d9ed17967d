// The server-event stream: the field rules of the parser, the events' effects, and the stream's life against the
// real server (events start passes and update the profile; a dropped stream reconnects after 5 s on the manual
// clock; a rejected one is given up).

#include "quorvane/services/vault/sync/profile.hpp"
#include "sync_fixture.hpp"

namespace quorvane::services::events {
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// SseEvent and not with the tests. A failed comparison of event lists then prints names and data.
void PrintTo(const SseEvent& event, std::ostream* out) { *out << "{" << event.name << ": " << event.data << "}"; }
}  // namespace quorvane::services::events

namespace quorvane::sync_testing {
namespace {

// One parser takes all the lines, so a name or data left over from one line still counts at the
// next. Lines come without their line ends, and an event whose empty line is missing does not show
// up in the result.
std::vector<events::SseEvent> parse_lines(const std::vector<std::string>& lines) {
    events::SseParser parser;
    std::vector<events::SseEvent> out;
    for (const auto& line : lines) {
        if (auto event = parser.feed_line(line)) out.push_back(*event);
    }
    return out;
}

TEST(SseParserTest, FieldRules) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<events::SseEvent> expected;
    };
    // The order of lines within a case matters, because the empty line is what dispatches. In the
    // dispatch-only case, "event: a" and an empty line give {a, ""}; the later "data: d" then
    // falls back to the name "message", which shows that the name was reset.
    const std::vector<Case> cases = {
        {"data lines without a name make a message", {"data: a", "data: b", ""}, {{"message", "a\nb"}}},
        {"a name without data still dispatches", {"event: vault_changed", ""}, {{"vault_changed", ""}}},
        {"one optional space after the colon",
         {"data:x", "", "data: x", "", "data:  x", ""},
         {{"message", "x"}, {"message", "x"}, {"message", " x"}}},
        {"white space around a line is trimmed", {"  event: profile  ", "data: {}", ""}, {{"profile", "{}"}}},
        {"a line of spaces ends an event", {"data: z", "    "}, {{"message", "z"}}},
        {"comments, ids and unknown fields are ignored", {": keep-alive", "id: 7", "retry: 10", "foo: bar", ""}, {}},
        {"an empty line without data does nothing", {"", ""}, {}},
        {"an event without its empty line is never dispatched", {"event: profile", "data: {}"}, {}},
        {"the name is taken by one dispatch only", {"event: a", "", "data: d", ""}, {{"a", ""}, {"message", "d"}}},
        {"an empty name stays empty", {"event:", "data: d", ""}, {{"", "d"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_lines(c.lines), c.expected) << c.name;
    }
}

// The stream reader over chunk boundaries and at its caps: a line or an event at the cap passes, one byte more ends
// the stream, and an unfinished line is refused as soon as it is over the cap.
TEST(SseStreamReaderTest, SplitsChunksWithinTheCaps) {
    const std::size_t cap = events::kMaxSseLineBytes;
    // Both caps are pinned to 1048576 because the error texts below spell that number out and the
    // event cases are built from the line cap alone. A change of either constant has to be carried
    // into the cases.
    ASSERT_EQ(cap, std::size_t{1} << 20);
    ASSERT_EQ(events::kMaxSseEventBytes, cap);
    // Data of `total` bytes in lines of at most 1000, the joining line feeds counted.
    auto event_of = [](std::size_t total) {
        std::string text;
        std::size_t data = 0;
        while (data < total) {
            // The subtracted 1 leaves room for the line feed that joins this line to the data
            // before it. With a total of 2001, the first line takes 1000, the second takes
            // min(1000, 2001 - 1000 - 1) = 1000, and data becomes 1000 + 1001 = 2001. Since data
            // is below total here, the unsigned subtraction cannot wrap.
            const std::size_t take = std::min<std::size_t>(1000, total - data - (data > 0 ? 1 : 0));
            text += "data:" + std::string(take, 'd') + "\n";
            data += take + (data > 0 ? 1 : 0);
        }
        // The extra line feed makes the empty line that dispatches the event; without it the case
        // at the cap would yield no event.
        return text + "\n";
    };
    struct Case {
        std::string name;
        std::vector<std::string> chunks;
        std::size_t events;
        std::optional<std::string> error;
    };
    // The length of a line is counted without its line feed: cap - 1 colons and a carriage return
    // make exactly the cap and pass, while cap colons and an x are one byte over. In the CRLF case
    // the cuts fall between a carriage return and its line feed, and the additional empty line
    // between the two events adds none, so the count stays 2.
    const std::vector<Case> cases = {
        {"CRLF events cut anywhere", {"event: a\r", "\ndata: x\r\n\r", "\n\ndata: y\n", "\n"}, 2, std::nullopt},
        {"a line at the cap", {std::string(cap - 1, ':') + "\r\n"}, 0, std::nullopt},
        {"a line over the cap", {std::string(cap, ':') + "x\n"}, 0, "line is longer than 1048576 bytes"},
        {"an unfinished line over the cap", {std::string(cap, ':'), "x"}, 0, "line is longer than 1048576 bytes"},
        {"an event at the cap", {event_of(cap)}, 1, std::nullopt},
        {"an event over the cap", {event_of(cap + 1)}, 0, "event is larger than 1048576 bytes"},
        {"invalid UTF-8", {"data: \xff\n"}, 0, "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        events::SseStreamReader reader;
        std::size_t got = 0;
        std::optional<std::string> error;
        // The reader is kept across the chunks of a case, and feeding stops at the first error, so
        // the count below holds the events returned before it.
        for (const auto& chunk : c.chunks) {
            auto events = reader.feed(chunk);
            if (!events) {
                error = events.error().message();
                break;
            }
            got += events->size();
            // Checked after each accepted chunk, so memory stays bounded between reads too. The
            // unfinished line is the tightest case: its first chunk is a full cap of bytes with no
            // line feed and must still be accepted.
            EXPECT_LE(reader.buffered_bytes(), cap) << c.name;
        }
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(got, c.events) << c.name;
    }
}

class ServerEventsTest : public SyncFixture {
protected:
    // Asks the server and not the client, so a test sees whether a connection is really open at
    // the other end. When the hook gives no reply the result is -1, which cannot be mistaken for
    // the 0 or 1 that the tests expect.
    std::int64_t open_streams() {
        auto reply = server_->test_hook("GET", "test/accounts/" + account_.user_id);
        return reply ? (*reply)["event_streams"].get<std::int64_t>() : -1;
    }
    // Recognises the reconnection timer by its description among the pending tasks. The 5000 is
    // matched as text, so it has to follow any change of the reconnection delay; the 2 s and 4 s
    // sync retries do not match.
    bool waiting_to_reconnect() {
        for (const auto& line : test_app_->pending_tasks()) {
            if (line.find("a timer of 5000 ms") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(ServerEventsTest, VaultChangedEventAppliesByVersion) {
    bind();
    settle();
    // Read after the first pass has settled, because the versions in the cases are relative to
    // this checkpoint.
    const std::int64_t at = checkpoint();
    struct Case {
        std::string name;
        Json data;
        bool starts_pass;
    };
    // The array form gives the same three fields by position: vault, version, device. It uses at +
    // 1 again and still expects a pass, so the version announced by the first case must not have
    // moved the checkpoint by itself.
    const std::vector<Case> cases = {
        {"newer version",
         {{"vault_id", vault_id_.to_string()}, {"latest_version", at + 1}, {"origin_device_id", account_.device_id}},
         true},
        {"same version",
         {{"vault_id", vault_id_.to_string()}, {"latest_version", at}, {"origin_device_id", account_.device_id}},
         false},
        {"other vault",
         {{"vault_id", Uuid::new_v7().to_string()},
          {"latest_version", at + 9},
          {"origin_device_id", account_.device_id}},
         false},
        {"array form", Json::array({vault_id_.to_string(), at + 1, account_.device_id}), true},
    };
    for (const auto& c : cases) {
        // A pass left over from the case before would make the flag below meaningless, so each
        // case begins idle and ends with settle().
        ASSERT_FALSE(sync::FLUSHING.load()) << c.name;
        auto applied = events::apply_event(app(), {"vault_changed", c.data.dump()});
        ASSERT_TRUE(applied) << c.name << ": " << applied.error().chain_text();
        // Read before the loop is turned again: applying the event has to mark the pass as started
        // before it returns.
        EXPECT_EQ(sync::FLUSHING.load(), c.starts_pass) << c.name;
        settle();
    }
    // Without a checkpoint row any version from 0 on is newer.
    ASSERT_TRUE(db::db_conn(app())->execute("DELETE FROM sync_checkpoints WHERE vault_id = ?1", vault_id_));
    ASSERT_TRUE(events::apply_event(app(), {"vault_changed", Json{{"vault_id", vault_id_.to_string()},
                                                                  {"latest_version", 0},
                                                                  {"origin_device_id", account_.device_id}}
                                                                 .dump()}));
    EXPECT_TRUE(sync::FLUSHING.load());
    settle();

    // Three kinds of bad data: none at all, a vault id that is no UUID, and valid fields without
    // origin_device_id. Each is an error, while the unknown event name after the loop counts as
    // success.
    for (const auto& bad : {std::string(), std::string(R"({"vault_id":"x"})"),
                            Json{{"vault_id", vault_id_.to_string()}, {"latest_version", 1}}.dump()}) {
        EXPECT_FALSE(events::apply_event(app(), {"vault_changed", bad})) << bad;
    }
    EXPECT_TRUE(events::apply_event(app(), {"something_else", "{}"}));
}

TEST_F(ServerEventsTest, ProfileEventUpdatesAccountAndAvatarCache) {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> avatar_calls;
    app().set_global(sync::AvatarCacheHook{
        [&](ui::App&, const auto& previous, const auto& next) { avatar_calls.emplace_back(previous, next); }});
    bind();
    settle();
    // Reads the row anew on each call, so the stored profile can be compared with the one in
    // memory after every event.
    auto stored = [&] {
        return db::db_conn(app())->query_row(
            "SELECT username, avatar_color, avatar_url FROM accounts WHERE id = ?1",
            [](const db::Statement& row) -> Result<std::tuple<std::string, std::string, std::optional<std::string>>> {
                return std::tuple{*row.column_text(0), *row.column_text(1), *row.column_optional_text(2)};
            },
            account_id_);
    };
    // Binding and the first pass may already have reported an avatar; only the calls caused by the
    // events below are to be counted.
    avatar_calls.clear();

    ASSERT_TRUE(
        events::apply_event(app(), {"profile", R"({"username":"bea","avatar_color":"red","avatar_url":"a.png"})"}));
    // One event has to reach three places: the current account, the account's entry among the
    // unlocked sessions, and its database row.
    EXPECT_EQ(session::account(app()).username, "bea");
    EXPECT_EQ(session::account(app()).avatar_url, "a.png");
    EXPECT_EQ(app().global<session::UnlockedSessions>().sessions.at(account_id_).account.username, "bea");
    EXPECT_EQ(*stored(), std::make_tuple(std::string("bea"), std::string("red"), std::optional<std::string>("a.png")));

    // The same URL again leaves the avatar cache alone; an absent URL clears it.
    ASSERT_TRUE(events::apply_event(app(), {"profile", R"(["bea","green","a.png"])"}));
    ASSERT_TRUE(events::apply_event(app(), {"profile", R"({"username":"bea","avatar_color":"green"})"}));
    EXPECT_EQ(session::account(app()).avatar_url, std::nullopt);
    EXPECT_EQ(std::get<2>(*stored()), std::nullopt);
    using Call = std::pair<std::optional<std::string>, std::optional<std::string>>;
    // Three events give two calls: none to a.png, nothing for the repeated a.png, then a.png to
    // none.
    EXPECT_EQ(avatar_calls, (std::vector<Call>{{std::nullopt, "a.png"}, {"a.png", std::nullopt}}));

    // A repeated key is refused instead of letting the last value win, and the account keeps its
    // earlier name.
    EXPECT_FALSE(events::apply_event(app(), {"profile", R"({"username":"x","username":"y","avatar_color":"c"})"}));
    EXPECT_EQ(session::account(app()).username, "bea");
}

TEST_F(ServerEventsTest, RemoteChangeStartsPassThroughStream) {
    bind(/*with_events=*/true);
    // The stream must be open before the remote change is made, so that the change can be
    // announced over it.
    ASSERT_TRUE(run_until([&] { return open_streams() == 1; }));
    const Uuid id = Uuid::new_v7();
    ASSERT_TRUE(remote_upsert(id, -1, "from elsewhere", "arrives by event"));
    EXPECT_TRUE(run_until([&] { return snippet_text(id) == "arrives by event"; }));

    ASSERT_TRUE(
        server_->test_hook("POST", "test/accounts/" + account_.user_id + "/profile", Json{{"username", "cleo"}}));
    EXPECT_TRUE(run_until([&] { return session::account(app()).username == "cleo"; }));
}

TEST_F(ServerEventsTest, DroppedStreamReconnectsAfterFiveSeconds) {
    bind(/*with_events=*/true);
    ASSERT_TRUE(run_until([&] { return open_streams() == 1; }));
    ASSERT_TRUE(server_->test_hook("POST", "test/events/end", Json::object()));
    // The timer has to be armed before the clock is moved; time advanced earlier would not count
    // towards its 5 s.
    ASSERT_TRUE(run_until([&] { return waiting_to_reconnect(); }));
    EXPECT_EQ(open_streams(), 0);

    // 4900 ms stops 100 ms short of the delay, and the next step lands on 5000 ms exactly, so both
    // an early and a late reconnection fail the test.
    test_app_->advance_clock(std::chrono::milliseconds(4900));
    EXPECT_EQ(open_streams(), 0);
    test_app_->advance_clock(std::chrono::milliseconds(100));
    EXPECT_TRUE(run_until([&] { return open_streams() == 1; }));
}

TEST_F(ServerEventsTest, AReconnectedStreamSendsWhatWasQueuedWhileTheServerWasAway) {
    bind(/*with_events=*/true);
    ASSERT_TRUE(run_until([&] { return open_streams() == 1; }));
    ASSERT_TRUE(server_->stop());
    const Uuid id = add_snippet("offline", "queued");
    settle();
    ASSERT_TRUE(run_until([&] { return waiting_to_reconnect(); }));
    ASSERT_EQ(outbox_count(), 1);
    // The first retry (2 s) fails too and waits 4 s more: the stream's reconnection at 5 s comes first.
    test_app_->advance_clock(sync::kFirstRetryDelay);
    // The doubled delay puts the next sync retry at 2 + 4 = 6 s, one second after the stream's
    // reconnection.
    ASSERT_EQ(app().global<sync::SyncRetry>().armed_delay, sync::kFirstRetryDelay * 2);

    ASSERT_TRUE(server_->restart());
    // Moves the clock by 5 - 2 = 3 s, to the 5 s mark. The retry at 6 s is not yet due, so an
    // emptied outbox can only come from the reconnected stream.
    test_app_->advance_clock(events::kReconnectDelay - sync::kFirstRetryDelay);
    EXPECT_TRUE(run_until([&] { return outbox_count() == 0; }));
    EXPECT_TRUE(server_item(id));
    EXPECT_EQ(open_streams(), 1);
    // The successful pass also has to drop the armed retry, or it would fire later with nothing to
    // send.
    EXPECT_FALSE(app().has_global<sync::SyncRetry>());
}

TEST_F(ServerEventsTest, RejectedStreamIsGivenUp) {
    bind(/*with_events=*/true);
    ASSERT_TRUE(run_until([&] { return open_streams() == 1; }));
    ASSERT_TRUE(server_->test_hook("POST", "test/devices/" + account_.device_id + "/revoke"));
    // Revoking the device first looks like any dropped stream, so the client waits once more; the
    // rejection comes with the connection attempt after that delay.
    ASSERT_TRUE(run_until([&] { return waiting_to_reconnect(); }));
    test_app_->advance_clock(events::kReconnectDelay);
    ASSERT_TRUE(run_until([&] { return app().global<events::SseSubscription>().task.is_ready(); }));
    // Twelve reconnection delays pass, enough for a wrongly armed timer to show itself as a
    // pending task or an open stream.
    test_app_->advance_clock(std::chrono::seconds(60));
    EXPECT_FALSE(waiting_to_reconnect());
    EXPECT_EQ(open_streams(), 0);
}

TEST_F(ServerEventsTest, UnsubscribeClosesTheConnection) {
    bind(/*with_events=*/true);
    ASSERT_TRUE(run_until([&] { return open_streams() == 1; }));
    events::unsubscribe(app());
    // The subscription is gone at once, but the server notices the closed connection in its own
    // time, hence the polling below.
    EXPECT_FALSE(app().has_global<events::SseSubscription>());
    EXPECT_TRUE(run_until([&] { return open_streams() == 0; }));
}

}  // namespace
}  // namespace quorvane::sync_testing
