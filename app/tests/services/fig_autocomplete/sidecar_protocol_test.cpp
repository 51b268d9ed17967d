// The sidecar's line protocol: lines read into records or refused with the reader's text, and the lines written.

#include "quorvane/services/fig_autocomplete/sidecar_protocol.hpp"

#include <gtest/gtest.h>

namespace quorvane::services::fig_autocomplete {
namespace {

using terminal_ui::view::TerminalAutocompleteSuggestionKind;

// Checks the sidecar's line protocol in both directions without starting a process. A line is
// first read into a record, which is then either used as a request to run a command or consumed by
// `into_terminal_response`, giving a routing number and an outcome. Failure therefore has three
// levels: a line that cannot be read, an answer that names no request, and a routed answer whose
// outcome is an error. Written lines are compared as text, which also pins member order and
// explicit nulls. `kRange` is a valid member for suggestions whose fault lies elsewhere.
constexpr const char* kRange = R"("replaceRange":{"start":4,"end":6})";

// Everything around the suggestion is valid, so a refusal can only come from the suggestion
// itself, which may be written as an object or as an array.
std::string answer_with(const std::string& suggestion) {
    return std::string(R"({"id":3,"result":{"requestId":3,"suggestions":[)") + suggestion + "]}}";
}

TEST(SidecarProtocolTest, UnreadableLinesFailWithTheReadersText) {
    struct Case {
        const char* name;
        std::string line;
        const char* failure;  // a part of the failure text
    };
    // A null is refused for `argLabels` and `isDangerous`, although leaving them out is fine. In
    // the array form, three elements stop short of the replace range in fourth place, and eleven
    // are one more than the ten fields. The last number, 18446744073709551616, is 2 to the power
    // of 64, one above the largest unsigned 64-bit value.
    const Case cases[] = {
        {"suggestion without replaceRange", answer_with(R"({"name":"a","value":"a"})"), "missing field `replaceRange`"},
        {"suggestion without name", answer_with(std::string(R"({"value":"a",)") + kRange + "}"),
         "missing field `name`"},
        {"suggestion without value", answer_with(std::string(R"({"name":"a",)") + kRange + "}"),
         "missing field `value`"},
        {"argLabels null", answer_with(std::string(R"({"name":"a","value":"a","argLabels":null,)") + kRange + "}"),
         "invalid type"},
        {"isDangerous null", answer_with(std::string(R"({"name":"a","value":"a","isDangerous":null,)") + kRange + "}"),
         "invalid type"},
        {"error holding an object", R"({"id":1,"error":{"message":"x"}})", "invalid type"},
        {"negative id", R"({"id":-1,"error":"x"})", "invalid value"},
        {"fractional id", R"({"id":1.5,"error":"x"})", "invalid type"},
        {"id in quotes", R"({"id":"7","error":"x"})", "invalid type"},
        {"member given twice", R"({"id":1,"id":2,"error":"x"})", "duplicate field `id`"},
        {"two objects on one line", R"({"id":1}{"id":2})", ""},
        {"blank line", "", ""},
        {"exec without command", R"({"id":9,"method":"exec","params":{"parentId":3,"request":{"args":[]}}})",
         "missing field `command`"},
        {"exec args null", R"({"id":9,"method":"exec","params":{"parentId":3,"request":{"command":"ls","args":null}}})",
         "invalid type"},
        {"short array form", answer_with(R"([null,"a","a"])"),
         "invalid length 3, expected struct SidecarSuggestion with 10 elements"},
        {"long array form", answer_with(R"([null,"a","a",{"start":0,"end":1},null,null,null,[],false,false,1])"),
         "invalid length"},
        {"replace range past a machine word",
         answer_with(R"({"name":"a","value":"a","replaceRange":{"start":0,"end":18446744073709551616}})"), ""},
    };
    for (const auto& c : cases) {
        const auto read = read_sidecar_line(c.line);
        // Has to stop here when a line is accepted, because there is then no error to read a
        // message from.
        ASSERT_FALSE(read) << c.name;
        EXPECT_NE(read.error().message().find(c.failure), std::string::npos)
            << c.name << ": " << read.error().message();
    }
}

TEST(SidecarProtocolTest, ReadsAnswersWithDefaultsAndUnknownMembers) {
    // Spaces around the object and the unknown members `protocolVersion` and `extra` have to be
    // tolerated. The first suggestion fills every field, the next two leave most out, and the last
    // uses the array form.
    const std::string line =
        std::string(R"( {"protocolVersion":2,"id":3,"result":{"requestId":3,"extra":[1,{}],"suggestions":[)") +
        R"({"name":"checkout","value":"checkout ","replaceRange":{"start":4,"end":6},"type":"subcommand",)" +
        R"("key":"k","description":"d","icon":"i","argLabels":["branch"],"isDangerous":true,"verbatim":true},)" +
        R"({"name":"x","value":"x","replaceRange":{"start":0,"end":1},"type":"Command","icon":null},)" +
        R"({"name":"y","value":"y","replaceRange":{"start":0,"end":1},"type":"flag"},)" +
        R"([null,"z","z",{"start":1,"end":2},null,null,"file"])" + "]},\"error\":null} ";
    auto read = read_sidecar_line(line);
    ASSERT_TRUE(read) << read.error().message();
    // The call consumes the record, so `read` must not be used after it.
    auto routed = std::move(*read).into_terminal_response();
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->routing_id, 3u);
    ASSERT_TRUE(routed->outcome);
    const auto& s = routed->outcome->suggestions;
    // Fatal, because the checks below index up to element 3.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].name, "checkout");
    EXPECT_EQ(s[0].value, "checkout ");
    EXPECT_EQ(s[0].key, "k");
    EXPECT_EQ(s[0].description, "d");
    EXPECT_EQ(s[0].icon, "i");
    // Only a suggestion marked verbatim is typed as it is; without the mark it is escaped.
    EXPECT_TRUE(s[0].verbatim);
    EXPECT_FALSE(s[1].verbatim);
    EXPECT_EQ(s[0].arg_labels, std::vector<std::string>{"branch"});
    EXPECT_TRUE(s[0].is_dangerous);
    EXPECT_EQ(s[0].replace_range, (terminal_ui::view::ReplaceRange{4, 6}));
    EXPECT_EQ(s[0].kind, TerminalAutocompleteSuggestionKind::Subcommand);
    // Kinds by exact text; absent members keep their defaults.
    EXPECT_EQ(s[1].kind, TerminalAutocompleteSuggestionKind::Other);
    // The icon was given as null, which for this member means the same as leaving it out.
    EXPECT_FALSE(s[1].icon);
    EXPECT_TRUE(s[1].arg_labels.empty());
    EXPECT_FALSE(s[1].is_dangerous);
    EXPECT_EQ(s[2].kind, TerminalAutocompleteSuggestionKind::Other);
    // The array gave seven of its ten elements. The seventh is the kind, and the three left off
    // the end take their defaults.
    EXPECT_EQ(s[3].kind, TerminalAutocompleteSuggestionKind::File);
    EXPECT_EQ(s[3].replace_range, (terminal_ui::view::ReplaceRange{1, 2}));
}

TEST(SidecarProtocolTest, RoutingAndOutcomes) {
    struct Case {
        const char* line;
        std::optional<std::uint64_t> routing;  // none: the line routes nowhere
        std::optional<std::string> failure;    // the outcome's failure, if any
        // Compared only when the outcome is a success, so rows that expect a failure leave it at
        // 0.
        std::uint64_t request_id = 0;
    };
    // The outer `id` wins over the result's `requestId`, as the first row routes to 5 although the
    // result says 6. Without an `id`, the `requestId` routes the answer, as in the second row. An
    // error wins over a result given beside it, and a null error or result counts as absent.
    const Case cases[] = {
        {R"({"id":5,"result":{"requestId":6,"suggestions":[]}})", 5, std::nullopt, 6},
        {R"({"result":{"requestId":6,"suggestions":[]}})", 6, std::nullopt, 6},
        {R"({"id":5,"error":"boom","result":{"requestId":5,"suggestions":[]}})", 5, "boom"},
        {R"({"id":5})", 5, "sidecar returned no result"},
        {R"({"id":5,"error":null,"result":null})", 5, "sidecar returned no result"},
        {R"({"id":null,"error":"x"})", std::nullopt, std::nullopt},
        {R"({"method":"EXEC","id":4,"result":{"requestId":4,"suggestions":[]}})", 4, std::nullopt, 4},
    };
    for (const auto& c : cases) {
        auto read = read_sidecar_line(c.line);
        ASSERT_TRUE(read) << c.line << ": " << read.error().message();
        // The last row spells the method `EXEC`. Only the exact lower-case text makes a command
        // request, so that line is still read as an answer.
        EXPECT_FALSE(read->is_exec_request()) << c.line;
        auto routed = std::move(*read).into_terminal_response();
        if (!c.routing) {
            ASSERT_FALSE(routed) << c.line;
            // This failure belongs to the routing itself: with no number there is no request to
            // hand the error to.
            EXPECT_EQ(routed.error().message(), "sidecar response did not include an id");
            continue;
        }
        ASSERT_TRUE(routed) << c.line;
        EXPECT_EQ(routed->routing_id, *c.routing) << c.line;
        if (c.failure) {
            // The line routes although the sidecar reported an error, so the failure can reach the
            // request that is waiting for it.
            ASSERT_FALSE(routed->outcome) << c.line;
            EXPECT_EQ(routed->outcome.error().message(), *c.failure);
        } else {
            ASSERT_TRUE(routed->outcome) << c.line;
            EXPECT_EQ(routed->outcome->request_id, c.request_id);
        }
    }
}

TEST(SidecarProtocolTest, ReadsExecRequests) {
    auto read = read_sidecar_line(
        R"({"id":9,"method":"exec","params":{"parentId":3,"request":{"command":"git","env":{"GONE":null,"SET":"1"},"timeout":2000}}})");
    ASSERT_TRUE(read) << read.error().message();
    // `params` is dereferenced below, so the record has to be known as a command request first.
    ASSERT_TRUE(read->is_exec_request());
    const auto request = read->params->request.to_exec_request();
    EXPECT_EQ(read->params->parent_id, 3u);
    EXPECT_EQ(request.command, "git");
    // Arguments may be left out and then read as an empty list, whereas a null in their place is
    // refused, as the table of unreadable lines shows.
    EXPECT_TRUE(request.args.empty());
    EXPECT_FALSE(request.cwd);
    ASSERT_TRUE(request.env);
    // The null is not dropped: the name stays in the map without a value, which differs both from
    // a string and from a name that was never given. `at` would throw if it were gone.
    EXPECT_EQ(request.env->at("GONE"), std::nullopt);
    EXPECT_EQ(request.env->at("SET"), "1");
    EXPECT_EQ(request.timeout, 2000u);
}

TEST(SidecarProtocolTest, WritesRequestsAndReplies) {
    SidecarRequest request;
    request.id = 4;
    request.request_id = 4;
    request.payload = "eyJ9";
    request.context.kind = terminal_ui::runtime::AutocompleteBackendKind::Ssh;
    request.context.current_working_directory = "/home/\xC3\xBC";
    request.context.generators_supported = true;
    request.specs_dir = "/specs";
    request.host_exec = true;
    // Optional members without a value are written as null and empty maps as {}, so no member
    // disappears. The expected text is split because \x escapes are not interpreted inside a raw
    // string.
    EXPECT_EQ(write_sidecar_request(request).value(),
              R"({"id":4,"method":"complete","params":{"requestId":4,"payload":"eyJ9","context":{"kind":"ssh",)"
              R"("currentWorkingDirectory":"/home/)"
              "\xC3\xBC"
              R"(","currentProcess":null,"environmentVariables":{},)"
              R"("generatorsSupported":true,"availableCommands":null,"acceptedSuggestions":{}},"specsDir":"/specs",)"
              R"("hostExec":true}})");
    request.context.kind = terminal_ui::runtime::AutocompleteBackendKind::Local;
    // An empty list has to stay distinct from no list at all, which was written as null above.
    request.context.available_commands = std::vector<std::string>{};
    request.context.accepted_suggestions = {{"k", 7}};
    // The quote and the newline both need escaping. A raw newline would break the request into two
    // lines of the protocol.
    request.context.environment_variables = {{"A", "q\"\n"}};
    const auto local = write_sidecar_request(request).value();
    EXPECT_NE(local.find(R"("kind":"local")"), std::string::npos);
    EXPECT_NE(local.find(R"("availableCommands":[])"), std::string::npos);
    EXPECT_NE(local.find(R"("acceptedSuggestions":{"k":7})"), std::string::npos);
    EXPECT_NE(local.find(R"("environmentVariables":{"A":"q\"\n"})"), std::string::npos);
    // The byte FF never occurs in UTF-8, so the writer has to refuse the request instead of
    // sending a line that is not valid text.
    request.context.current_working_directory = "/bad\xFF";
    EXPECT_FALSE(write_sidecar_request(request));

    // A negative status passes through as it is, and the newline in the output is escaped so that
    // the reply stays on one line.
    EXPECT_EQ(write_exec_reply(9, {"out\n", "", -2}).value(),
              R"({"id":9,"result":{"stdout":"out\n","stderr":"","status":-2}})");
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete
