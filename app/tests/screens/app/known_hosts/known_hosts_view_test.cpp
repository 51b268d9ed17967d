// The Known hosts page in a headless window over a real vault database, with HOME pointed at a temporary folder
// holding the known-hosts file: what "Import Local" says or offers, what the review dialog writes (all of it in one
// vault write, or nothing), the search over host names and the delete after a confirmation.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "../hosts/hosts_harness.hpp"
#include "quorvane/screens/app/known_hosts/view.hpp"
#include "quorvane/services/known_hosts/known_hosts.hpp"
#include "quorvane_testing/log_capture.hpp"
#include "ui_framework/elements/view.hpp"

namespace quorvane::screens::app::known_hosts {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace types = services::vault::types;
using services::toasts::ToastKind;
using types::SshKnownHost;

// Two real public keys and their fingerprints as `ssh-keygen -l -E sha256` prints them.
constexpr std::string_view kKeyA = "AAAAC3NzaC1lZDI1NTE5AAAAIC7xLBttMc3wZnd5rbtzF4ZuGYCVBEGeM0m3VAHbCvWs";
// Key and fingerprint belong together. Tests store a host under the fingerprint and write the key
// into the file, so an entry counts as held only if the import derives this same fingerprint from
// the key.
constexpr std::string_view kFingerprintA = "SHA256:MpHC4To9mg1D3+ekSFYLzCjYE0nDH2UvY/kiEmmtYCk";
constexpr std::string_view kKeyB = "AAAAC3NzaC1lZDI1NTE5AAAAIGjcGZA65eOU7Hu6ghQOHNivxeRd0lChsPLD1LWba/X3";
constexpr std::string_view kFingerprintB = "SHA256:j+NBm9N36YbrHJsyvxwOlgjf06fQ53ZNLgW2snPBv24";

// Each test gets a database from the base harness and a home folder of its own. Hosts reach the
// vault either directly through store() or through the page's import, and known_hosts() reads back
// what was saved. The page and its window are created at the first show_page() call, so a test can
// prepare the vault and the files beforehand.
class KnownHostsViewTest : public hosts::testing::HostsHarness {
protected:
    void SetUp() override {
        HostsHarness::SetUp();
        // Copied into a string at once, because the setenv call below may invalidate the pointer
        // getenv returned.
        if (const char* home = std::getenv("HOME")) saved_home_ = home;
        // The process id keeps test processes that run side by side out of each other's folders. A
        // folder left behind by an earlier process with the same id is removed first, so
        // known_hosts does not exist until a test writes it.
        home_ = fs::temp_directory_path() / ("quorvane-known-hosts-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / ".ssh");
        ::setenv("HOME", home_.c_str(), 1);
    }
    // The page handle is dropped before the base fixture tears down. HOME is put back before the
    // folder it pointed to is deleted.
    void TearDown() override {
        page_.reset();
        HostsHarness::TearDown();
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        fs::remove_all(home_);
    }

    fs::path file() const { return home_ / ".ssh" / "known_hosts"; }
    // Replaces the whole file. Binary mode keeps line ends such as "\r\n" as given, and the
    // temporary stream closes at the end of the statement, so the text is on disk before the next
    // step reads it.
    void write_file(std::string_view text) { std::ofstream(file(), std::ios::binary | std::ios::trunc) << text; }
    void store(const SshKnownHost& host) { put(types::VaultItemKind::SshKnownHost, types::to_content_value(host)); }

    // Creates the page and its window on the first call only; later calls return the current state
    // of the same entity. The helpers below go through it, so they also work as the first step of
    // a test.
    KnownHostsView& show_page() {
        if (!page_) {
            page_ = KnownHostsView::create(app());
            // The closure holds its own copy of the entity handle, so page_ has to be set before
            // the window opens.
            open_window([page = *page_](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(::ui::div().size_full().child(::ui::AnyElement(::ui::view(page))));
            });
        }
        return const_cast<KnownHostsView&>(page_->read(app()));
    }
    void import_local() {
        show_page();
        // Drops toasts of earlier imports, so a later size of 1 means that this import said
        // exactly one thing.
        toasts_->clear();
        click(::ui::ElementId(kImportButtonId));
    }
    bool dialog_open() { return show_page().import_dialog().is_open(); }
    // The rows the open dialog draws.
    std::size_t listed() {
        // Counts ids upwards from 0 and stops at the first one not drawn. The result is the number
        // of rows only while the list stands at its top: with row 0 scrolled out of the tree it
        // would be 0.
        std::size_t n = 0;
        while (drawn(::ui::ElementId("import-entry", n))) ++n;
        return n;
    }
    // Puts the text straight into the input entity instead of sending key events. The notify
    // announces the change, and settling lets the page redraw with the filtered cards before a
    // test looks at them.
    void type_search(std::string_view text) {
        show_page().search_input().update(app(), [&](ui_primitives::input::SingleLineInput& input,
                                                     ::ui::Context<ui_primitives::input::SingleLineInput>& cx) {
            input.set_content_silent(std::string(text), cx);
            cx.notify();
        });
        settle();
    }
    // Flattens the vault's entries to "host:port fingerprint" and keeps their order, so comparing
    // with a list also checks the order in which they were saved.
    std::vector<std::string> known_hosts() {
        std::vector<std::string> out;
        for (const auto& item : items().ssh_known_hosts) {
            out.push_back(item.content.hostname + ":" + std::to_string(item.content.port) + " " +
                          item.content.fingerprint);
        }
        return out;
    }

    fs::path home_;
    // Empty when HOME was not set at the start; TearDown then has no value to put back.
    std::optional<std::string> saved_home_;
    std::optional<::ui::Entity<KnownHostsView>> page_;
};

TEST_F(KnownHostsViewTest, TheReviewListsWhatTheVaultLacksAndConfirmingSavesItAll) {
    // Same host, port and fingerprint as the file's first entry, so that line has to be recognised
    // as held.
    store({"old.example", 22, "ssh-ed25519", std::string(kFingerprintA)});
    // Traced: "old.example" is held, also where it appears again in the comma list;
    // "[localhost]:2222" from that list is new; the hashed line is new; "revoked.example" uses the
    // key that the last line revokes for every host. Two entries remain. The revoking line comes
    // after the one it affects, so the whole file must be read before deciding, and the "\r\n"
    // ends must not become part of a key.
    write_file(
        fmt::format("# a comment\r\n"
                    "old.example {0} {1}\r\n"
                    "old.example,[localhost]:2222 ssh-ed25519 {1}\r\n"
                    "|1|c2FsdA==|aGFzaA== ssh-ed25519 {1}\r\n"
                    "revoked.example ssh-ed25519 {2}\r\n"
                    "@revoked * ssh-ed25519 {2}\r\n",
                    "ssh-ed25519", kKeyA, kKeyB));
    import_local();
    EXPECT_TRUE(toasts_->empty()) << "a review says nothing until it is answered";
    ASSERT_TRUE(dialog_open());
    EXPECT_EQ(listed(), 2u) << "the stored entry and the revoked key are not offered; the hashed line is";
    EXPECT_TRUE(drawn(::ui::ElementId("import-revoked")));
    EXPECT_TRUE(drawn(::ui::ElementId("import-hashed")));

    click(::ui::ElementId(kImportConfirmId));
    ASSERT_EQ(toasts_->size(), 1u);
    EXPECT_EQ(toasts_->back().kind, ToastKind::Success);
    EXPECT_EQ(toasts_->back().title, "Known hosts imported");
    EXPECT_EQ(toasts_->back().description, "Imported 2 known hosts.");
    // The clock is manual, so the dialog gets its time to close only from this call.
    advance(300ms);
    EXPECT_FALSE(dialog_open());
    // The stored entry comes first, then the imported ones in file order. "[localhost]:2222" is
    // split into name and port, while the hashed name is kept as written with port 0.
    EXPECT_EQ(known_hosts(), (std::vector<std::string>{fmt::format("old.example:22 {}", kFingerprintA),
                                                       fmt::format("localhost:2222 {}", kFingerprintA),
                                                       fmt::format("|1|c2FsdA==|aGFzaA==:0 {}", kFingerprintA)}));
    EXPECT_TRUE(drawn(::ui::ElementId(items().ssh_known_hosts.back().id.to_string()))) << "the new card is shown";
}

// A file of 10,000 new entries: the review lists them in a virtual list, so a frame builds the rows in view and not
// one element per entry (the list once built all of them at every render). Scrolling shows later rows.
TEST_F(KnownHostsViewTest, TheReviewOfTenThousandEntriesBuildsOnlyTheRowsInView) {
    std::string text;
    // Each host name is different, so no entry is a duplicate of another, and the vault is empty,
    // so all 10,000 are new.
    for (int i = 0; i < 10000; ++i) {
        text += fmt::format("host{}.example ssh-ed25519 {}\n", i, i % 2 == 0 ? kKeyA : kKeyB);
    }
    write_file(text);
    import_local();
    ASSERT_TRUE(dialog_open());
    EXPECT_TRUE(drawn(::ui::ElementId(kImportConfirmId)));
    // The list has not been scrolled, so counting from row 0 gives the number of rows built for
    // this frame.
    const std::size_t rows = listed();
    EXPECT_GE(rows, kImportVisibleRows);
    EXPECT_LE(rows, kImportVisibleRows + 4) << "rows in view and the list's overdraw only";
    // The count above stops at the first gap; this rules out that the far end is built as well.
    EXPECT_FALSE(drawn(::ui::ElementId("import-entry", 9999)));
}

// "Import SSH config": the aliases the vault lacks are chosen at first, one it holds is not; a switch changes the
// choice; confirming writes the chosen hosts with their jump host, and a file with no host says so.
TEST_F(KnownHostsViewTest, TheSshConfigReviewImportsTheChosenAliases) {
    // Has the same alias as the "old" block of the file below, but with a password login, so an
    // overwrite by the import would show in the comparison at the end.
    types::SshHost held;
    held.name = "old";
    held.hostname = "old.example";
    held.port = 22;
    held.auth.value = types::SshHostAuth::Password{"root", ""};
    put(types::VaultItemKind::SshHost, types::to_content_value(held));
    std::ofstream(home_ / ".ssh" / "config") << "Host bastion\n  HostName bastion.example\n  User ops\n"
                                                "Host db\n  HostName 10.0.0.5\n  ProxyJump bastion\n"
                                                "Host old\n  HostName old.example\n"
                                                "Host scratch\n  HostName scratch.example\n"
                                                "Host *\n  Compression yes\n";
    show_page();
    toasts_->clear();
    click(::ui::ElementId(kImportConfigButtonId));
    ASSERT_TRUE(show_page().config_import_dialog().is_open());
    EXPECT_TRUE(drawn(::ui::ElementId("config-import-notes"))) << "the wildcard block and the line are listed";
    // Rows follow the order in the file: bastion 0, db 1, old 2, scratch 3. The wildcard block
    // gets no row.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(drawn(::ui::ElementId("config-host", i))) << i;
    click(::ui::ElementId("config-host", 3));  // "scratch" left out
    // "old" started unchosen and "scratch" was just switched off, which leaves bastion and db: the
    // 2 hosts of the message.
    click(::ui::ElementId(kConfigConfirmId));
    ASSERT_FALSE(toasts_->empty());
    EXPECT_EQ(toasts_->back().title, std::string(kConfigImportedTitle));
    EXPECT_EQ(toasts_->back().description, "Imported 2 hosts.");
    advance(300ms);
    EXPECT_FALSE(show_page().config_import_dialog().is_open());
    // One map finds a host by its alias, the other turns an id back into an alias. The second is
    // needed because a jump host is stored as an id that is only known after the import.
    std::map<std::string, types::SshHost> hosts;
    std::map<std::string, std::string> ids;
    for (const auto& item : items().ssh_hosts) {
        hosts[item.content.name] = item.content;
        ids[item.id.to_string()] = item.content.name;
    }
    ASSERT_EQ(hosts.size(), 3u);
    // "ProxyJump bastion" must have become the id of the bastion host saved in the same import. An
    // id that no host has would look up as an empty name and fail here.
    EXPECT_EQ(ids[hosts["db"].jump_host_id->to_string()], "bastion");
    // "User ops" without a key file in the block gives agent authentication for that user.
    EXPECT_EQ(hosts["bastion"].auth, (types::SshHostAuth{types::SshHostAuth::Agent{"ops"}}));
    EXPECT_EQ(hosts["old"], held) << "the host the vault held is left as it was";

    // Only a wildcard block is left, which names no host to connect to, so the click ends in a
    // notice.
    std::ofstream(home_ / ".ssh" / "config", std::ios::trunc) << "Host *\n  User nobody\n";
    toasts_->clear();
    click(::ui::ElementId(kImportConfigButtonId));
    ASSERT_EQ(toasts_->size(), 1u);
    EXPECT_EQ(toasts_->back().description, std::string(kNoConfigHostsText));
}

TEST_F(KnownHostsViewTest, AFailedWriteSavesNoneOfTheEntriesAndKeepsTheDialogOpen) {
    // Three names on one line make three entries, enough for a write to fail after its first row.
    write_file(fmt::format("a.example,b.example,c.example ssh-ed25519 {}\n", kKeyA));
    // The second row of the batch is refused: a batch written piecemeal would leave the first one behind.
    ASSERT_TRUE(
        exec("CREATE TRIGGER refuse_second BEFORE INSERT ON vault_items WHEN (SELECT count(*) FROM "
             "vault_items) >= 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Capturing starts before the import, so the message logged by the failing confirmation is
    // caught.
    quorvane_testing::LogCapture log;
    import_local();
    ASSERT_TRUE(dialog_open());
    ASSERT_EQ(listed(), 3u);
    // The trigger counts rows before each insert: the first sees 0 and passes, the second sees 1
    // and is refused. ABORT undoes only the refused statement, so an empty vault afterwards shows
    // that the whole write was rolled back.
    click(::ui::ElementId(kImportConfirmId));
    ASSERT_EQ(toasts_->size(), 1u);
    EXPECT_EQ(toasts_->back().kind, ToastKind::Error);
    EXPECT_EQ(toasts_->back().title, "Known hosts import failed");
    EXPECT_FALSE(toasts_->back().description.value_or("").empty());
    EXPECT_TRUE(log.contains("failed to import known hosts: "));
    advance(300ms);
    ASSERT_TRUE(dialog_open()) << "the user can confirm again or cancel";
    EXPECT_TRUE(known_hosts().empty());

    ASSERT_TRUE(exec("DROP TRIGGER refuse_second"));
    // Confirms in the dialog that stayed open, without pressing Import again: the three entries
    // must have survived the failure.
    click(::ui::ElementId(kImportConfirmId));
    EXPECT_EQ(toasts_->back().description, "Imported 3 known hosts.");
    EXPECT_EQ(known_hosts().size(), 3u);
    advance(300ms);
    EXPECT_FALSE(dialog_open());
}

TEST_F(KnownHostsViewTest, ImportsThatEndInANoticeOpenNoDialog) {
    // The fingerprint of the second key, so the line written by the "everything held" case matches
    // this entry.
    store({"held.example", 22, "ssh-ed25519", std::string(kFingerprintB)});
    const std::string label = "~/.ssh/known_hosts";  // named from the home, whatever its full path
    // The cases run in this order on one page and one home folder, and each finds the file the
    // previous one left. "no file" has to come first, while nothing has been written yet.
    const struct {
        const char* name;
        std::function<void()> prepare;
        ToastKind kind;
        std::string title;
        std::string text;
    } cases[] = {
        {"no file", [] {}, ToastKind::Error, "Known hosts import failed", "Failed to read " + label},
        {"only skipped lines", [&] { write_file("# hi\nbad ssh-ed25519 AAA$\n"); }, ToastKind::Warning,
         "Nothing to import", "No parsable entries found in " + label + "."},
        {"everything held", [&] { write_file(fmt::format("held.example ssh-ed25519 {}\n", kKeyB)); }, ToastKind::Info,
         "Nothing new to import", "All local known hosts already exist in your vault."},
        {"a FIFO",
         [&] {
             // mkfifo fails if the path exists, and the previous case left a regular file there.
             fs::remove(file());
             ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
         },
         ToastKind::Error, "Known hosts import failed", "Failed to read " + label},
        {"over the size cap",
         [&] {
             // The FIFO must go before writing: opening it for writing would block, as nobody
             // reads from it.
             fs::remove(file());
             write_file(fmt::format("big.example ssh-ed25519 {}\n", kKeyA));
             // Grows the file with zero bytes to one byte over the limit. The valid line at its
             // start shows that the size alone causes the refusal.
             fs::resize_file(file(), ::quorvane::services::known_hosts::kMaxKnownHostsFileSize + 1);
         },
         ToastKind::Error, "Known hosts import failed", "Failed to read " + label},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        import_local();
        ASSERT_EQ(toasts_->size(), 1u);
        EXPECT_EQ(toasts_->back().kind, c.kind);
        EXPECT_EQ(toasts_->back().title, c.title);
        EXPECT_EQ(toasts_->back().description, c.text);
        EXPECT_FALSE(dialog_open());
    }
}

TEST_F(KnownHostsViewTest, SearchFindsHostNamesOnlyAndTheEmptyStatesTellWhy) {
    show_page();
    EXPECT_TRUE(drawn(::ui::ElementId(shared::kCollectionEmptyId))) << "an empty vault shows the empty state";
    // Two entries share a host name on different ports, and two share a key type across different
    // names, so a search by name and one by key type would pick different cards.
    store({"localhost", 2222, "ssh-rsa", "SHA256:one"});
    store({"localhost", 2200, "ssh-ed25519", "SHA256:two"});
    store({"build.example", 22, "ssh-rsa", "SHA256:three"});
    settle();
    const auto id_of = [&](std::size_t i) { return ::ui::ElementId(items().ssh_known_hosts[i].id.to_string()); };
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(drawn(id_of(i)));

    // Capitals against a lower-case name: the search ignores case.
    type_search("LOCAL");
    EXPECT_TRUE(drawn(id_of(0)));
    EXPECT_TRUE(drawn(id_of(1)));
    EXPECT_FALSE(drawn(id_of(2)));
    type_search("ssh-rsa");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(drawn(id_of(i))) << "key types are not searched";
    EXPECT_TRUE(drawn(::ui::ElementId(shared::kCollectionEmptyId)));
}

TEST_F(KnownHostsViewTest, ADeleteAsksFirstAndOnlyTheHoveredCardOffersIt) {
    store({"keep.example", 22, "ssh-ed25519", "SHA256:k"});
    store({"drop.example", 2222, "ssh-ed25519", "SHA256:d"});
    show_page();
    // Ids are taken before anything is deleted, because positions in the list shift afterwards.
    const std::string drop = items().ssh_known_hosts[1].id.to_string();
    const std::string keep = items().ssh_known_hosts[0].id.to_string();
    EXPECT_FALSE(drawn(::ui::ElementId::child(::ui::ElementId(drop), "delete")));

    // The pointer goes to the middle of the card, as the delete button is drawn only while its
    // card is hovered.
    platform_->last_window()->simulate_mouse_move(window().bounds_for_id(::ui::ElementId(drop))->center());
    settle();
    EXPECT_TRUE(drawn(::ui::ElementId::child(::ui::ElementId(drop), "delete")));
    EXPECT_FALSE(drawn(::ui::ElementId::child(::ui::ElementId(keep), "delete")));
    click(::ui::ElementId::child(::ui::ElementId(drop), "delete"));
    {
        // The borrow of the dialog's state ends with this block, before the click that makes the
        // dialog act on it.
        auto state = show_page().delete_confirm().state().borrow();
        EXPECT_EQ(state->title, "Delete known host?");
        EXPECT_EQ(state->message, "drop.example:2222 will be removed from your vault. This action cannot be undone.");
    }
    EXPECT_EQ(items().ssh_known_hosts.size(), 2u) << "nothing is deleted before the answer";
    click(::ui::ElementId("confirm-accept"));
    ASSERT_EQ(items().ssh_known_hosts.size(), 1u);
    EXPECT_EQ(items().ssh_known_hosts[0].content.hostname, "keep.example");
}

TEST_F(KnownHostsViewTest, ASyncThatOnlyChangesTheCountKeepsTheScrollAndASearchStartsOver) {
    // The two-digit numbers keep alphabetical order equal to the order of creation, and 60 cards
    // are more than the window shows, so there is something to scroll.
    for (int i = 0; i < 60; ++i) store({fmt::format("host{:02}.example", i), 22, "ssh-ed25519", "SHA256:x"});
    show_page();
    const auto& list = show_page().list().state();
    const ::ui::Bounds bounds = list.viewport_bounds();
    ASSERT_GT(bounds.size.height, 0);
    platform_->last_window()->simulate_scroll(bounds.center(), {0, -600});
    settle();
    // Copied, because the list's own value can change with the next sync.
    const ::ui::ListOffset scrolled = list.logical_scroll_top();
    ASSERT_GT(scrolled.item, 0u) << "the wheel moved the list";

    // Sorts behind every "host..." name, so the cards above the scroll position stay the same and
    // only the count grows.
    store({"zz-late.example", 22, "ssh-ed25519", "SHA256:y"});
    settle();
    EXPECT_EQ(show_page().list().state().logical_scroll_top().item, scrolled.item)
        << "a new card elsewhere does not move the list";

    // Matches 60 of the 61 entries, so the list still has plenty of rows: the offset of 0 comes
    // from the new query and not from a list too short to scroll.
    type_search("host");
    EXPECT_EQ(show_page().list().state().logical_scroll_top().item, 0u) << "a new query starts at the first row";
}

}  // namespace
}  // namespace quorvane::screens::app::known_hosts
