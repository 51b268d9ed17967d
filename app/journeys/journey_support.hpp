#pragma once
// What the journeys of the real program share: a fresh home for the program (its XDG directories, a stub
// `xdg-open` that records what it is asked to open, no desktop session bus, the stand-in server as its API), a start
// that tries once more when a display number vanished, waiting on and reading the element tree, a desktop portal
// that reports a colour-scheme preference, and the scenes of a story told as steps on a pinned sshd. A journey takes
// all of it in with `using namespace quorvane_journeys;` (with `json`, `AutomatedProgram` and `check`, which every
// journey uses, and `XInput`, the real keyboard and mouse for a gesture that must come the way a user's does).

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/services/vault/state.hpp"
#include "quorvane/services/vault/types.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "quorvane_testing/account_server_fixture.hpp"
#include "quorvane_testing/private_bus.hpp"
#include "quorvane_testing/sshd_fixture.hpp"
#include "quorvane_testing/windows/automated_program.hpp"
#include "quorvane_testing/windows/program_environment.hpp"
#include "quorvane_testing/windows/x_input.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace quorvane_journeys {

using nlohmann::json;
using quorvane_testing::windows::AutomatedProgram;
using quorvane_testing::windows::check;
using quorvane_testing::windows::XInput;

using quorvane_testing::windows::program_environment;

// The user's shell for a home under `root` (made by `program_environment`, the program's HOME, which its shells
// take): bash, with start-up files in that home that give the fixed `prompt` and no history file. The shell reads
// ~/.bash_profile, which reads ~/.bashrc as a user's usually does. Returns the shell's path, for the program's SHELL.
std::filesystem::path bash_with_prompt(const std::filesystem::path& root, const std::string& prompt);

// Starts the program on an X server of its own; once more when the first try fails, since a display number freed
// by another process on a shared machine can vanish between Xvfb's report and the program's connection.
quorvane_core::Result<std::unique_ptr<AutomatedProgram>> start_program(
    const QString& program, const quorvane_testing::windows::ProgramOptions& options);

// The elements of the first window, from a fresh tree (empty when there is no window).
std::vector<json> elements(AutomatedProgram& program);
// The topmost of `all` whose own id (or whole global id) is `id`, or none.
std::optional<json> element_in(const std::vector<json>& all, const std::string& id);
// The text drawn under the element `id`, or none when it is not drawn.
std::optional<std::string> text_of(AutomatedProgram& program, const std::string& id);
// Asks `ready` every 50 ms until it holds, up to `timeout`: for what the program's idleness cannot tell (a server's
// copy, a file another process writes, the X clipboard). False (and a failed check naming `what`, followed by what
// `seen` says of the last look when given) when it never did.
bool poll_until(const std::string& what, const std::function<bool()>& ready,
                std::chrono::seconds timeout = std::chrono::seconds(30), const std::function<std::string()>& seen = {});
// Polls until `ready` holds for the first window's elements, up to `timeout`; false (and a failed check naming
// `what`) when it never did.
bool wait_until(AutomatedProgram& program, const std::string& what,
                const std::function<bool(const std::vector<json>&)>& ready,
                std::chrono::seconds timeout = std::chrono::seconds(30));
// Waits until the element `id` is drawn.
bool wait_for(AutomatedProgram& program, const std::string& id,
              std::chrono::seconds timeout = std::chrono::seconds(30));
// Waits until the element `id` is drawn with `text` somewhere in its text.
bool wait_for_text(AutomatedProgram& program, const std::string& id, const std::string& text,
                   std::chrono::seconds timeout = std::chrono::seconds(30));
// Waits until some drawn element's text holds `piece` (a toast's message; a terminal's screen, whose text is one
// element).
bool wait_for_any_text(AutomatedProgram& program, const std::string& piece,
                       std::chrono::seconds timeout = std::chrono::seconds(30));
// Clicks the innermost element whose text is exactly `text` (a link, a button's label); false when none is drawn.
bool click_text(AutomatedProgram& program, const std::string& text);

// Waits until the program is idle (the automation socket's "idle": no animation runs, no frame is pending, no work is
// queued on its UI executor, no short timer is armed), up to `timeout`; false (and a failed check naming `what` and
// what kept the program busy) when it never was. Waits that end elsewhere (a server's reply, a shell's output) are
// not the program's: wait for what they show instead.
bool wait_idle(AutomatedProgram& program, const std::string& what = "the program settles",
               std::chrono::seconds timeout = std::chrono::seconds(30));

// Asks for the window's size `width` x `height` and waits until the tree is laid out at it; false (and a failed check)
// when it never is.
bool resize(AutomatedProgram& program, int width, int height);

// The layout check of the screen as shown now (layout_check.hpp: no sibling boxes overlapping, nothing outside its
// parent or the window, no text cut by its box) at the window's default size (800 x 630) and its smallest (550 x
// 350), each fault a failed check naming `screen` and `theme`. The window is then given back the size the tree showed
// before, so what a journey compares afterwards is laid out as it was.
void check_layout(AutomatedProgram& program, const std::string& theme, const std::string& screen);

// Clicks the innermost element whose text holds `piece` (a menu entry with its shortcut beside the label, an
// account row with its badge); false (and a failed check) when none is drawn.
bool click_containing(AutomatedProgram& program, const std::string& piece);

// Clicks the element `trigger` (a menu's button), waits for the menu to draw an entry holding `entry` and clicks
// it; false (and a failed check) when the entry never shows. A menu's popover is drawn apart from its trigger, so
// the entry is looked for among everything the window's context-menu popovers draw.
bool choose_from_menu(AutomatedProgram& program, const std::string& trigger, const std::string& entry);

// Clicks the `index`-th input (from 0, in drawing order) of the element `parent`: the inputs are the views drawn
// directly under it.
// The `index`-th input drawn directly inside the element `parent` names, among the automation tree's elements.
std::optional<json> input_in(const std::vector<json>& all, const std::string& parent, std::size_t index);
bool click_input(AutomatedProgram& program, const std::string& parent, std::size_t index);

// The last segment of an element's global id (segments are joined by " / ").
std::string own_id(const json& element);
// The own id of the toast drawn holding `text` (a toast's card and its buttons are drawn in the window's toast layer
// as "toast-shell/<n>", the card's text being its title and message together), or none.
std::optional<std::string> toast_holding(const std::vector<json>& all, const std::string& text);
// Waits until no element `id` is drawn.
bool wait_gone(AutomatedProgram& program, const std::string& id);
// Waits until nothing whose id ends with `id` is drawn (a dialog or overlay that closes with a fade; a menu panel,
// whose own id carries its focus handle before the name).
bool wait_gone_ending(AutomatedProgram& program, const std::string& id);
// Clicks the first drawn element whose own id ends with `suffix` and whose global id holds `within` (a card's
// action, drawn under the card's id); false (and a failed check) when none is drawn.
bool click_own_id_ending(AutomatedProgram& program, const std::string& within, const std::string& suffix);
// Hovers the card `card` (its actions show) and clicks its action `action`.
void card_action(AutomatedProgram& program, const std::string& card, const std::string& action);
// Empties the input holding the focus.
void clear_input(AutomatedProgram& program);

// The id of the vault card whose text starts with `name` (cards are drawn under their item's id), or "".
std::string card_id(AutomatedProgram& program, const std::string& name);
bool wait_for_card(AutomatedProgram& program, const std::string& name);

// Where an open dialog draws its form's inputs.
inline constexpr const char* kDialogBody = "dialog-scroll-content>overflow-y-scrollbar-root";
// The key dialog's own scrolling bodies, in its "Generate" and its "Import" tab.
inline constexpr const char* kKeyDialogBody = "key-dialog-scroll-generate>overflow-y-scrollbar-root";
inline constexpr const char* kKeyImportBody = "key-dialog-scroll-import>overflow-y-scrollbar-root";
// Fills the open dialog's text inputs in order, each emptied first; an empty value leaves its input alone.
void fill_dialog_inputs(AutomatedProgram& program, const std::vector<std::string>& values);

// Opens the select or combo box `id` and clicks the option drawn as `option` in its menu. A searchable list shows
// only part of its rows: an option out of sight is typed into its filter first, as a user would.
void choose(AutomatedProgram& program, const std::string& id, const std::string& option);

// How far a picture may stray from its reference: the rule every check of a running program's pictures shares.
using ui::PictureTolerance;

// Waits until the program is idle, takes one screenshot and compares it with `reference` within `tolerance`, or writes
// it there when QUORVANE_UPDATE_REFERENCES is set. A picture that does not match fails the check at once, and is
// kept beside the reference with a picture of the differing pixels (NAME.actual.png, NAME.diff.png); a match removes
// such leftovers. The elements holding a `masked` text are left out of the comparison (see
// `Journey::picture`): painted over in both pictures, each on its line up to the right edge of its parent or the next
// element to its right, so the box does not follow the text's width; with a `top` element (a dialog's panel over the
// page) those below it only outside its rounded outline. The picture written is never painted over.
void compare_screen(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& reference,
                    PictureTolerance tolerance, const std::vector<std::string>& masked = {},
                    const std::string& top = {});

// Typing, key chords ("ctrl-shift-t", "end backspace") and a click on the element `id`, as the automation socket
// takes them.
void type(AutomatedProgram& program, const std::string& text);
void keys(AutomatedProgram& program, const std::string& keys);
void click(AutomatedProgram& program, const std::string& id);
// Clicks the middle of a box as the element tree gives it ([x, y, width, height]: an element's "bounds" or "visible").
void click_middle(AutomatedProgram& program, const json& box);

// The middle of an element's box as the tree gives it.
std::pair<float, float> middle(const json& element);
// A left click in the middle of the element `id` as drawn now, through the X server (a real pointer's press and
// release); false (and a failed check) when it is not drawn.
bool real_click(AutomatedProgram& program, const XInput& input, const std::string& id);

// A double click on the element `id` (a card that opens its item).
void double_click(AutomatedProgram& program, const std::string& id);

// Cell geometry of the active terminal's drawn grid, from its bounds and the size its shell reports: `stty size` is
// typed into the terminal and run (the shell must be at its prompt).
struct GridCells {
    float left = 0, top = 0, width = 0, height = 0;
    // The middle of the cell in `column` and `row` (from 0) as drawn.
    std::pair<float, float> centre(int column, int row) const {
        return {left + width * (static_cast<float>(column) + 0.5f), top + height * (static_cast<float>(row) + 0.5f)};
    }
};
GridCells grid_cells(AutomatedProgram& program);

// Whether `text` is drawn and holds `piece`.
bool contains(const std::optional<std::string>& text, const std::string& piece);
// How often `piece` occurs in `text` (a log, a file, an element's text; 0 when it is not drawn), overlapping
// occurrences each counted.
std::size_t occurrences(const std::optional<std::string>& text, const std::string& piece);

// A public key line's type and key, without its comment: the same key as ssh-keygen and the program print it.
std::string key_without_comment(const std::string& line);

// The pictures show fixed data: the server picks an avatar colour from the account's random id, so the journeys
// set every remembered account's colour in the program's database under `data`.
void fix_avatar_colours(const std::filesystem::path& data);
// Likewise the accounts' creation dates (the server stamps the day of the run; the settings show it): every
// remembered account is dated 5 March 2026, its time of day kept.
void fix_account_dates(const std::filesystem::path& data);

// The vault items the program has stored under `data` (its one account's vault), not deleted, opened the way the
// program opens them: the account key from the file key chain, the vault key from the `vaults` table. For checks of
// what a screen wrote; the program may run meanwhile.
quorvane_core::Result<std::vector<quorvane::services::vault::DecryptedVaultItem>> stored_vault_items(
    const std::filesystem::path& data);

// Fills the sign-up screen (already shown) with `username`, "<username>@example.test" and `password` twice.
void fill_sign_up(AutomatedProgram& program, const std::string& username, const std::string& password);

// `fill_sign_up`, then submits and waits for the main shell.
bool submit_sign_up(AutomatedProgram& program, const std::string& username, const std::string& password);

// From the sign-in screen: "Create one", then `submit_sign_up`.
bool sign_up(AutomatedProgram& program, const std::string& username, const std::string& password);

// From the sign-in screen (its identifier input holding the focus): `identifier`, `password`, Enter; waits for the
// main shell.
bool sign_in(AutomatedProgram& program, const std::string& identifier, const std::string& password);

// Sets `server`'s key-stretching costs to the development build's floor (64 KiB, one pass, one lane). Every sign-up,
// sign-in, unlock and password change derives the account key, and at the production costs (64 MiB written three
// times) that was a tenth of a journey's processor time, spent on nothing the screens show; the costs themselves are
// the key-derivation and account tests' concern. The server `JourneyMain` starts has them already.
void cheap_key_stretching(quorvane_testing::AccountServer& server);

// An account made through the server's test hook that signs in with `password` and whose vault is sealed under
// `vault_key` (32 bytes the test chose, so that it can seal and open items as the program does): the vault key is
// wrapped under the password's account key at the server's current key-stretching costs, the vault is named
// "Personal", and the server registers the password for sign-in.
quorvane_core::Result<quorvane_testing::TestAccount> create_account_with_vault_key(
    const quorvane_testing::AccountServer& server, const std::string& username, const std::string& password,
    std::span<const std::uint8_t> vault_key);

// Every vault row the program has stored under `data` (deleted ones too), by its id as upper-case hex (`hex_of`): when
// it was last written, so that what one write changed can be told apart.
struct ItemRow {
    std::string updated_at;
    bool deleted = false;
};
std::map<std::string, ItemRow> vault_rows(const std::filesystem::path& data);
// A UUID's text as the database's hex(id) prints it ("" for a text that is no UUID).
std::string hex_of(const std::string& uuid);

// The server's copy of one vault item, opened under the vault key.
struct ServerVaultItem {
    std::int64_t version = 0;
    bool deleted = false;  // a deleted item keeps its last content
    quorvane::services::vault::types::VaultItemKind kind = quorvane::services::vault::types::VaultItemKind::SshHost;
    quorvane::services::vault::types::JsonValue content;
};
// None when the server holds no such item; an error when it does not open under `vault_key`.
quorvane_core::Result<std::optional<ServerVaultItem>> server_vault_item(const quorvane_testing::AccountServer& server,
                                                                        const std::string& vault_id,
                                                                        std::span<const std::uint8_t> vault_key,
                                                                        const quorvane_core::Uuid& item_id);

// The personal vault of an account the program signed up or in with, as another device of the account knows it: the
// ids and the vault key. The key is recovered the way the program itself unlocks: the account key derived from
// `password` with the account row's KDF parameters in the program's database under `data`, then the vault key opened
// from the `vaults` row sealed under it.
struct AccountVault {
    std::string account_id;
    std::string vault_id;
    quorvane_core::SecureBytes key;
};
quorvane_core::Result<AccountVault> account_vault(const std::filesystem::path& data, const std::string& username,
                                                  const std::string& password);

// A vault item as a second device writes it: its kind, id (a UUID; the user-preferences item has a fixed one) and
// content (e.g. `quorvane::services::vault::types::to_content_value(host)`).
struct SecondDeviceItem {
    quorvane::services::vault::types::VaultItemKind kind;
    std::string id;
    quorvane::services::vault::types::JsonValue content;
};

// A host item `id` on the sshd fixture `sshd`, named `name`, logging in as the fixture's account with its password (or
// `password` when given).
SecondDeviceItem host_item(const quorvane_testing::SshdFixture& sshd, const std::string& id, const std::string& name,
                           const std::string& password = {});

// Upserts `items` into `vault` as another device of its account, through the server's push hook: each sealed under
// the vault key and pushed over the version the server holds now, so it is never a conflict. The
// program hears of it through its event stream or next pull. The hook's reply, or its error.
quorvane_core::Result<json> push_items_as_second_device(quorvane_testing::AccountServer& server,
                                                        const AccountVault& vault,
                                                        const std::vector<SecondDeviceItem>& items);

// One home for the program across its restarts: the program, where it lives, its environment, the stand-in server,
// and where its pictures are compared.
struct Journey {
    QString program;
    std::string references;
    std::filesystem::path root;
    QProcessEnvironment environment;
    quorvane_testing::AccountServer* server = nullptr;
    std::string theme = "light";  // the desktop's preference, named in the pictures
    PictureTolerance tolerance;
    quorvane_testing::XvfbOptions screen;  // the X server's screen the program starts on
    // A command the program runs under (`NamespaceNetwork::run_on`: a machine of its own), none by default.
    std::vector<std::string> run_under;

    // The program's data directory (database, file key chain).
    std::filesystem::path data() const { return root / "data" / "com.brackmoor.quorvane"; }
    // Its log file.
    std::filesystem::path log() const { return root / "state" / "com.brackmoor.quorvane" / "logs" / "Quorvane.log"; }

    // The same journey in a fresh home under `new_root` (a second device, a desktop that prefers dark): the
    // environment is made anew for it, against the same server.
    Journey elsewhere(const std::filesystem::path& new_root) const;

    // Starts the program at 1280 x 800 and waits until it is idle there; none (and a failed check) when it does not
    // start.
    std::unique_ptr<AutomatedProgram> start();

    // Compares the window with `references`/`name`.png (`compare_screen`) once nothing holds the focus (no caret
    // blinks in the picture) and the pointer hovers nothing. With `press_background` false (a modal dialog, which a
    // press outside would close) the window is taken as it is: the caller leaves no caret in it. Otherwise, once the
    // program is idle (an input that takes the focus when first drawn has taken it), the press that takes the focus
    // away lands at `press`, a point where nothing takes the focus (the default is the background of most screens; a
    // terminal there would take it).
    // `masked`: what truly changes between runs (a key the program generates, a spinner), left out of the comparison:
    // painted over in one flat colour in the screenshot and in the reference alike before they are compared, while
    // the picture written is the screenshot as it is. It covers an element whose own id starts with an entry (a
    // spinner, say), and for texts (a generated key's fingerprint) each element drawn with one and holding no inner
    // element that also has it.
    void picture(AutomatedProgram& program, const std::string& name, bool press_background = true,
                 const std::vector<std::string>& masked = {}, std::pair<float, float> press = {1100.0f, 700.0f});
    // The same with the pointer on the element `hover` (a card showing its actions) once the focus is taken, and
    // `top` as for compare_screen.
    struct PictureOptions {
        bool press_background = true;
        std::vector<std::string> masked;
        std::string hover;
        std::string top;
        std::pair<float, float> press{1100.0f, 700.0f};
    };
    void picture(AutomatedProgram& program, const std::string& name, const PictureOptions& options);
};

// The journey that a journey executable's command line names (PATH/TO/quorvane, REFERENCE_DIR), in a fresh home under
// `root`, against `server`.
Journey make_journey(const char* program, const char* references, const std::filesystem::path& root,
                     quorvane_testing::AccountServer& server);

// Compares the open dialog drawn as `dialog` with `journey`'s picture `name`: a press inside it (near its corner, on
// no control) first takes the focus out of its inputs, so no caret blinks in the picture; a press outside would
// close it.
void dialog_picture(Journey& journey, AutomatedProgram& program, const std::string& dialog, const std::string& name);

// Starts the program in `journey`'s home, which remembers `username`, and unlocks it with `password`; waits for the
// Hosts page.
std::unique_ptr<AutomatedProgram> unlock(Journey& journey, const std::string& username, const std::string& password);
// Signs up `username` on a first start, then restarts with fixed avatar colours and unlocks: the pictures show the
// same title bar on every run.
std::unique_ptr<AutomatedProgram> signed_up_and_unlocked(Journey& journey, const std::string& username,
                                                         const std::string& password);
// One scene of a journey: a step of the user's story, named in a few words ("sign-up", "lock-all"). A journey lists
// its scenes in the order of the story; `JourneyMain::run` plays them.
struct Scene {
    std::string name;
    std::function<void()> play;
};

// What one scene hands the next: the running program (none between runs) and the name of the state the scene left
// things in ("unlocked", "locked, offline"). A scene begins by naming the state it starts from (`from`): run after the
// scene that leaves that state it goes on from there; run alone, or after a scene that ended elsewhere, it makes the
// state itself first, with the shared helpers (`signed_up_and_unlocked` and the like), in a fresh home.
class Stage {
public:
    // Whether the stage is in `state`, made by `make` when it is not (the program the last scene left is stopped
    // first). `make` returns false when it could not make it: a failed check says why, and the scene ends there.
    bool from(const std::string& state, const std::function<bool()>& make);
    // The scene ends with things in `state`.
    void leave(const std::string& state) { state_ = state; }
    // The running program, when a scene left one (the scene that needs it checks `from` first).
    AutomatedProgram& operator*() const { return *program; }
    AutomatedProgram* operator->() const { return program.get(); }

    std::unique_ptr<AutomatedProgram> program;

private:
    std::string state_;
};

// The start every journey executable shares, made first thing in its `main`: the Qt application (the fixtures run
// their processes through it), the command line checked, the stand-in server started, and a fresh home in a temporary
// directory with the journey made in it from the two arguments (`make_journey`). When one of these fails the reason
// is on stderr and `failed()` is the exit status: 2 for a wrong command line, 1 when the server does not start.
//
// A journey made of scenes takes two options besides its arguments: `--scene NAME` plays that scene alone (from the
// state it makes itself), `--list-scenes` prints the scenes' names and starts nothing (the journey is a temporary
// home only, with no server or program). Its `main` prepares the home at most, and does its work in the scenes:
//
//     int main(int argc, char** argv) {
//         quorvane_journeys::JourneyMain setup(argc, argv);
//         if (setup.failed()) return *setup.failed();
//         Journey& journey = setup.journey;
//         Stage stage;
//         return setup.run({{"sign-up", [&] { ... }}, {"lock-all", [&] { ... }}});
class JourneyMain {
public:
    // `arguments` names the `count` arguments in the usage line; the first is the program, the last the pictures'
    // folder.
    JourneyMain(int& argc, char** argv, const char* arguments = "PATH/TO/quorvane REFERENCE_DIR", int count = 2);

    std::optional<int> failed() const { return failed_; }
    quorvane_testing::AccountServer& server() { return *server_; }
    // The journey's own arguments, in order, without the scene options (which may stand anywhere among them).
    const std::vector<std::string>& arguments() const { return arguments_; }

    // Plays `scenes` as the command line asks: all in order, each going on from where the one before left things, or
    // the one `--scene` names alone; with `--list-scenes` prints their names, one a line. Each scene is announced
    // on stderr, and one whose checks failed names itself there, as does the summary at the end. Returns the exit
    // status: 0 when every check held, 1 when any failed, 2 for a scene name the journey does not have.
    int run(const std::vector<Scene>& scenes);

    Journey journey;  // its `program` and `references` are the command line's two arguments

private:
    QCoreApplication qt_;
    std::unique_ptr<quorvane_testing::AccountServer> server_;
    QTemporaryDir home_;
    std::optional<int> failed_;
    std::vector<std::string> arguments_;
    std::optional<std::string> scene_;  // --scene NAME
    bool list_scenes_ = false;
};

// The desktop portal's colour-scheme setting on the bus at `address` (1 prefers dark, 2 light), served from a thread
// of its own until destroyed.
class PortalThread {
public:
    PortalThread(const std::string& address, unsigned scheme);
    ~PortalThread();
    bool registered() const { return registered_; }

private:
    std::unique_ptr<QThread> thread_;
    QSemaphore ready_;
    bool registered_ = false;
};

// A desktop that prefers dark, for a journey's dark pictures: a private session bus whose desktop portal reports the
// dark colour scheme, for as long as this lives. Not `ready()` (and a failed check) when the bus or the portal does not
// start.
class DarkDesktop {
public:
    DarkDesktop();
    ~DarkDesktop();
    DarkDesktop(const DarkDesktop&) = delete;
    DarkDesktop& operator=(const DarkDesktop&) = delete;

    bool ready() const { return portal_ != nullptr; }
    const std::string& address() const;
    // `journey` on this desktop: its program on the private bus, its pictures named "dark".
    Journey apply(Journey journey) const;

private:
    std::unique_ptr<quorvane_testing::PrivateBus> bus_;
    std::unique_ptr<PortalThread> portal_;
};

// What a run of a story against a pinned sshd holds before its steps add what they made: its home, its account and
// its server.
struct SshdRun {
    Journey journey;  // its `theme` names the pictures
    std::string username;
    std::unique_ptr<quorvane_testing::SshdFixture> sshd;
};

// `run` made anew in the home `journey`: the pinned sshd started with `extra_config` (the run before gives up its port
// and account first), `username` signed up with `password` and unlocked on the Hosts page; false (and a failed check)
// when the sshd or the program does not start.
template <std::derived_from<SshdRun> Run>
bool begin_on_sshd(Run& run, std::unique_ptr<AutomatedProgram>& program, const Journey& journey,
                   const std::string& username, const std::string& password, const std::string& extra_config,
                   const quorvane_testing::SshdPinned& pinned) {
    program.reset();
    run.sshd.reset();
    run = Run{};
    run.journey = journey;
    run.username = username;
    auto sshd = quorvane_testing::SshdFixture::start("ed25519", extra_config, pinned);
    check(sshd.has_value(), "the test sshd starts" + (sshd ? std::string() : ": " + sshd.error().message()));
    if (!sshd) return false;
    run.sshd = std::move(*sshd);
    program = signed_up_and_unlocked(run.journey, username, password);
    return program != nullptr;
}

// A journey told as one story of steps, a scene each. `Run` is one theme's run of it: its `journey` (whose `theme`
// names the pictures) and what a step made that a later step goes on with. The light run plays the scenes; a scene
// that does not find the state it goes on from makes it by beginning a light run anew and playing the steps before
// its own. The dark scene plays the whole story again on a desktop that prefers dark.
template <typename Run>
class StepStory {
public:
    // A step of the story, going on with the run's `program` from where the step before left it; false when it could
    // not finish (a failed check says why).
    using Step = bool (*)(Run& run, std::unique_ptr<AutomatedProgram>& program);
    // A new run in the home `journey` for the account `username`, the program where the story's first step starts;
    // false (and a failed check) when it could not begin.
    using Begin = bool (*)(Run& run, std::unique_ptr<AutomatedProgram>& program, const Journey& journey,
                           const std::string& username);
    // Gives up what the light run holds that no other run can share with it (an sshd's pinned port and account).
    using Release = void (*)(Run& run);

    // The accounts are named after `users` ("hosts": "hosts_light", "hosts_dark").
    StepStory(Journey& journey, Begin begin, std::span<const Step> story, std::string users, Release release)
        : journey_(journey), begin_(begin), story_(story), users_(std::move(users)), release_(release) {}
    // The scenes go on with this story's stage and light run.
    StepStory(const StepStory&) = delete;
    StepStory& operator=(const StepStory&) = delete;

    // The story's first scene, playing `step` from a new home: the run begun, nothing played before.
    Scene first(const std::string& name, Step step, const std::string& leaves) {
        return Scene{name, [this, step, leaves] {
                         if (made_until(step) && step(light_, stage_.program)) stage_.leave(leaves);
                     }};
    }
    // The scene playing `step`, which goes on from `from` (the state the step before leaves) and leaves `leaves`.
    Scene scene(const std::string& name, Step step, const std::string& from, const std::string& leaves) {
        return Scene{name, [this, step, from, leaves] {
                         if (!stage_.from(from, [&] { return made_until(step); })) return;
                         if (step(light_, stage_.program)) stage_.leave(leaves);
                     }};
    }
    // "dark": the whole story again in a home of its own on a desktop that prefers dark, the light run's program
    // stopped and what it holds given up first: its pictures are the dark ones.
    Scene dark() {
        return Scene{
            "dark", [this] {
                stage_.program.reset();
                release_(light_);
                DarkDesktop desktop;
                if (!desktop.ready()) return;
                Run dark;
                std::unique_ptr<AutomatedProgram> program;
                if (begin_(dark, program, desktop.apply(journey_.elsewhere(journey_.root / "dark")), users_ + "_dark"))
                    play_until(dark, program, nullptr);
            }};
    }

private:
    // Plays the story's steps before `end` (all of them for none) on a run just begun; false as soon as one does not
    // finish.
    bool play_until(Run& run, std::unique_ptr<AutomatedProgram>& program, Step end) const {
        for (Step step : story_) {
            if (step == end) return true;
            if (!step(run, program)) return false;
        }
        return true;
    }

    // A light run begun and played up to the step `end`. The first take is in the journey's own home; another (a
    // scene's start made again after a scene that failed) in a home and an account of its own, since the server
    // still holds the first.
    bool made_until(Step end) {
        const std::string take = ++takes_ == 1 ? "" : "_" + std::to_string(takes_);
        const Journey home = takes_ == 1 ? journey_ : journey_.elsewhere(journey_.root / ("light" + take));
        return begin_(light_, stage_.program, home, users_ + "_light" + take) &&
               play_until(light_, stage_.program, end);
    }

    Journey& journey_;
    Begin begin_;
    std::span<const Step> story_;
    std::string users_;
    Release release_;
    Stage stage_;
    Run light_;
    int takes_ = 0;  // light runs begun
};

}  // namespace quorvane_journeys
