// The service, the provider and the per-request worker: one answer per request, an empty list on any failure, and
// no sidecar started while its files are missing.

#include "quorvane/services/fig_autocomplete/completion_provider.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quorvane_testing/poll.hpp"
#include "quorvane_testing/temp_dir.hpp"
#include "terminal_ui/runtime/autocomplete_payload.hpp"
#include "ui_framework/test_app.hpp"

namespace quorvane::services::fig_autocomplete {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TerminalAutocompleteRequest request_for(std::string_view line, std::uint64_t id) {
    TerminalAutocompleteRequest request;
    request.payload = terminal_ui::runtime::build_autocomplete_payload(line, line.size(), std::nullopt, std::nullopt);
    request.request_id = id;
    return request;
}

TEST(CompletionProviderTest, ProviderOnlyWithTheService) {
    ui::TestApp test;
    EXPECT_FALSE(provider(test.app()));
    install_fig_autocomplete_service(test.app());
    const auto client = test.app().global<FigAutocompleteService>().client;
    ASSERT_TRUE(client);
    EXPECT_FALSE(client->sidecar_pid());  // nothing is started at installation
    install_fig_autocomplete_service(test.app());
    EXPECT_EQ(test.app().global<FigAutocompleteService>().client, client);  // the first service stays
    EXPECT_TRUE(provider(test.app()));
}

TEST(CompletionProviderTest, MissingFilesGiveAnEmptyListWithoutStartingAnything) {
    auto made = quorvane_testing::TempDir::create();
    ASSERT_TRUE(made);
    const auto dir = made->path();
    fs::create_directories(dir / "specs");
    std::ofstream(dir / "sidecar.mjs") << "";
    struct Case {
        const char* name;
        FigAutocompletePaths paths;
    };
    const Case cases[] = {
        {"no script", {QUORVANE_TEST_NODE, dir / "missing.mjs", dir / "specs"}},
        {"no spec directory", {QUORVANE_TEST_NODE, dir / "sidecar.mjs", dir / "missing"}},
        {"no runtime at a path", {dir / "bin/node", dir / "sidecar.mjs", dir / "specs"}},
        // A plain name is looked up when the process starts; none is found, so the start fails.
        {"no runtime on the search path", {"no-such-runtime-xyz", dir / "sidecar.mjs", dir / "specs"}},
    };
    for (const auto& c : cases) {
        FigAutocompleteClient client(c.paths);
        const auto response = run_completion_request(client, request_for("git ch", 9));
        EXPECT_EQ(response.request_id, 9u) << c.name;
        EXPECT_TRUE(response.suggestions.empty()) << c.name;
        EXPECT_FALSE(client.sidecar_pid()) << c.name;
    }
}

TEST(CompletionProviderTest, TheProvidersReceiverGetsExactlyOneAnswer) {
    auto client = std::make_shared<FigAutocompleteClient>(FigAutocompletePaths{
        QUORVANE_TEST_NODE, fs::path(QUORVANE_TEST_SOURCE_DIR) / "fake_sidecar.mjs", QUORVANE_TEST_SOURCE_DIR});
    auto call = provider_for(client);
    auto receiver = (*call)(request_for("answer", 5));
    ASSERT_TRUE(receiver);
    // The worker ends after its one send, which closes the channel.
    quorvane_testing::poll_until([&] { return receiver->senders_gone(); }, 20s);
    auto answer = receiver->try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->request_id, 5u);
    ASSERT_EQ(answer->suggestions.size(), 1u);
    EXPECT_EQ(answer->suggestions[0].name, "ok#1");
    EXPECT_FALSE(receiver->try_recv());
}

}  // namespace
}  // namespace quorvane::services::fig_autocomplete
