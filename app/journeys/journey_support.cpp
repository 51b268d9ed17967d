/*
 * Plays scenes against a running desktop program and records what goes wrong as failed checks.
 * JourneyMain starts a test account server and fills a Journey with the program, the reference
 * pictures, a home and an environment; Journey::start then brings the program up, sized and
 * settled. The helpers share one rhythm: read the tree of drawn elements, find one by the segments
 * of its id or by its text, send a command, and poll the tree until the effect shows. Pictures are
 * compared with references after the same masks are painted on both. The vault helpers go round
 * the window: they read the program's database or ask the server, and unwrap the keys themselves.
 */
#include "journey_support.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "layout_check.hpp"
#include "quorvane/services/vault/payloads.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/shared/crypto.hpp"
#include "quorvane/shared/db/connection.hpp"
#include "quorvane/shared/kv/secure_store.hpp"
#include "quorvane_core/crypto/envelope.hpp"
#include "quorvane_core/crypto/kdf.hpp"
#include "quorvane_core/lib/encoding.hpp"
#include "quorvane_core/lib/uuid.hpp"
#include "ui_framework/platform/test_platform.hpp"

namespace quorvane_journeys {
namespace {

using quorvane_testing::windows::check;

// The corner radius of the application's dialog panels (0.75 rem), in pixels.
constexpr double kDialogPanelRadius = 12;

// Stands in for the desktop's settings portal on a bus. It answers one method, and gives the
// number it was built with whatever setting is asked for.
class FakePortal final : public QDBusVirtualObject {
public:
    explicit FakePortal(uint scheme) : scheme_(scheme) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // The arguments of the call are not looked at, so a Read of any namespace and key gets the
        // same answer. Returning false tells Qt that the message was not handled here.
        if (message.interface() != "org.freedesktop.portal.Settings" || message.member() != "Read") return false;
        // Wrapped twice in variants, as the real portal does.
        const QVariant value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_)));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }

private:
    // Unsigned, because the variant takes its D-Bus type from the C++ type: a plain int would go
    // out as a different type from the one a reader of this setting expects.
    uint scheme_;
};

}  // namespace

// Writes the start-up files that give bash a known prompt, and returns the shell to run. The
// directory `home` under `root` has to exist before the call, since an ofstream creates no
// directories.
std::filesystem::path bash_with_prompt(const std::filesystem::path& root, const std::string& prompt) {
    // The program gives its shells its own HOME, the journey's home: the start-up files there are the ones read.
    const std::filesystem::path home = root / "home";
    // The prompt lands between single quotes, so it must not hold one itself. Pointing the history
    // at /dev/null keeps the commands of one shell out of the next one's history.
    std::ofstream(home / ".bashrc") << "PS1='" << prompt << "'\nHISTFILE=/dev/null\n";
    // A login bash reads .bash_profile and not .bashrc by itself; this line makes both kinds of
    // shell end up with the same prompt.
    std::ofstream(home / ".bash_profile") << "[ -r ~/.bashrc ] && . ~/.bashrc\n";
    return "/bin/bash";
}

// Tries twice at most. The first error goes to stderr and is then dropped, so a caller that gets
// an error back sees the second one.
quorvane_core::Result<std::unique_ptr<AutomatedProgram>> start_program(
    const QString& program, const quorvane_testing::windows::ProgramOptions& options) {
    auto started = AutomatedProgram::start(program, options);
    if (started) return started;
    std::fprintf(stderr, "first start failed, trying once more: %s\n", started.error().message().c_str());
    return AutomatedProgram::start(program, options);
}

// Asks for a fresh tree on each call and returns the first window's elements by value. No window
// yet gives an empty list, which the waits below read as "not drawn so far" and simply poll again.
std::vector<json> elements(AutomatedProgram& program) {
    const json tree = program.ask({{"cmd", "tree"}});
    if (!tree.contains("windows") || tree["windows"].empty()) return {};
    return tree["windows"][0]["elements"].get<std::vector<json>>();
}

namespace {

// Its own id is the last segment of the global id (segments joined by " / "), or the whole global id.
bool has_own_id(const json& element, const std::string& id) {
    const std::string whole = element["id"].get<std::string>();
    if (whole == id) return true;
    // With the separator in front, "page / my-grid" is not taken for "grid", while "page / grid"
    // is. An `id` of several segments works too: "page / grid" matches "root / page / grid".
    const std::string suffix = " / " + id;
    // The size is compared first because the subtraction after it is unsigned and would wrap round
    // for an id shorter than the suffix.
    return whole.size() > suffix.size() && whole.compare(whole.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps two cases apart: nullopt when no element has the id, and an empty string when it is drawn
// without text. wait_for depends on that, as it is content with the mere presence of an element.
std::optional<std::string> text_in(const std::vector<json>& all, const std::string& id) {
    const std::optional<json> element = element_in(all, id);
    return element ? std::optional((*element)["text"].get<std::string>()) : std::nullopt;
}

}  // namespace

// Searches from the back, so of several elements with the same own id the one listed last wins.
// The result is a copy and outlives the list it came from.
std::optional<json> element_in(const std::vector<json>& all, const std::string& id) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (has_own_id(*it, id)) return *it;
    }
    return std::nullopt;
}

std::optional<std::string> text_of(AutomatedProgram& program, const std::string& id) {
    return text_in(elements(program), id);
}

// Calls `ready` about every 50 ms until it holds or the time is up. The deadline is looked at
// between calls, so a slow `ready` can run past it, and a timeout of zero never calls it at all.
// Running out of time records a failed check here; callers need not add one of their own. `seen`
// may be empty and is called on failure alone.
bool poll_until(const std::string& what, const std::function<bool()>& ready, std::chrono::seconds timeout,
                const std::function<std::string()>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    check(false, what + (seen ? seen() : std::string()));
    return false;
}

// poll_until over the element tree. On failure the message lists the id and text of what was
// drawn, one element a line.
bool wait_until(AutomatedProgram& program, const std::string& what,
                const std::function<bool(const std::vector<json>&)>& ready, std::chrono::seconds timeout) {
    std::vector<json> last;
    return poll_until(
        what,
        [&] {
            // Kept outside the lambda so that the failure message describes the very list `ready`
            // last refused, and not a later one that may already have changed.
            last = elements(program);
            return ready(last);
        },
        timeout,
        [&] {
            std::string drawn = "; drawn:";
            for (const json& e : last)
                drawn += "\n  " + e["id"].get<std::string>() + ": " + e["text"].get<std::string>();
            return drawn;
        });
}

// Waits for presence and not for content: an element drawn with an empty text ends the wait.
bool wait_for(AutomatedProgram& program, const std::string& id, std::chrono::seconds timeout) {
    return wait_until(
        program, "\"" + id + "\" is drawn", [&](const std::vector<json>& all) { return text_in(all, id).has_value(); },
        timeout);
}

// The text has to contain `text`, not equal it. "Welcome" is found in "Welcome back, ann", so pass
// enough of the text to tell the awaited state from the one before it.
bool wait_for_text(AutomatedProgram& program, const std::string& id, const std::string& text,
                   std::chrono::seconds timeout) {
    return wait_until(
        program, "\"" + id + "\" shows \"" + text + "\"",
        [&](const std::vector<json>& all) {
            auto found = text_in(all, id);
            return found && found->find(text) != std::string::npos;
        },
        timeout);
}

// For text whose element has no id worth naming. A container whose text holds the piece satisfies
// it as well as the innermost element does.
bool wait_for_any_text(AutomatedProgram& program, const std::string& piece, std::chrono::seconds timeout) {
    return wait_until(
        program, "\"" + piece + "\" is drawn",
        [&](const std::vector<json>& all) {
            return std::any_of(all.begin(), all.end(), [&](const json& e) {
                return e["text"].get<std::string>().find(piece) != std::string::npos;
            });
        },
        timeout);
}

// The text has to match as a whole, where click_containing takes a piece of it.
bool click_text(AutomatedProgram& program, const std::string& text) {
    const bool clicked = program.click_picked([&](const std::vector<json>& all) -> std::optional<json> {
        // The last entry drawn with exactly this text is the innermost one.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if ((*it)["text"] == text) return *it;
        }
        return std::nullopt;
    });
    check(clicked, "\"" + text + "\" is drawn to be clicked");
    return clicked;
}

// A failed wait is recorded as a check and also returned. Many callers ignore the result and go
// on, so that one slow screen is reported together with what follows from it.
bool wait_idle(AutomatedProgram& program, const std::string& what, std::chrono::seconds timeout) {
    const auto idle = program.wait_idle(timeout);
    check(idle.has_value(), what + ": " + (idle ? std::string() : idle.error().message()));
    return idle.has_value();
}

// Returns once the new size is laid out, not when it has merely been asked for: bounds read
// earlier would belong to the old layout. The first element listed is taken for the whole window.
bool resize(AutomatedProgram& program, int width, int height) {
    program.ask({{"cmd", "resize"}, {"width", width}, {"height", height}});
    return wait_until(program, "the window is laid out at " + std::to_string(width) + " x " + std::to_string(height),
                      [&](const std::vector<json>& all) {
                          // Bounds are x, y, width, height. JSON numbers compare by value, so a
                          // width drawn as 800.0 equals the int 800; a fractional width would
                          // never match and would end in the timeout.
                          return !all.empty() && all[0]["bounds"][2] == width && all[0]["bounds"][3] == height;
                      });
}

// Lays the current screen out at two smaller sizes and turns each fault found into a failed check
// that names screen, theme and size. The size found at the start is put back at the end, so that
// steps after it can rely on their coordinates.
void check_layout(AutomatedProgram& program, const std::string& theme, const std::string& screen) {
    const std::vector<json> before = elements(program);
    if (before.empty()) {
        check(false, screen + " (" + theme + "): the window is drawn for its layout check");
        return;
    }
    const int width = static_cast<int>(std::lround(before[0]["bounds"][2].get<double>()));
    const int height = static_cast<int>(std::lround(before[0]["bounds"][3].get<double>()));
    for (const auto& [w, h] : {std::pair{800, 630}, std::pair{550, 350}}) {
        // resize has already recorded the failure. Checking the layout at a size the window did
        // not take would only add misleading faults.
        if (!resize(program, w, h)) continue;
        wait_idle(program, "the screen settles after the resize");
        const std::string where = screen + " (" + theme + ", " + std::to_string(w) + " x " + std::to_string(h) + "): ";
        // The whole tree is fetched rather than elements(), because the check needs the window's
        // "texts" beside its "elements", and both have to come from the same frame.
        const json tree = program.ask({{"cmd", "tree"}});
        const bool drawn = tree.contains("windows") && !tree["windows"].empty();
        // An empty object and not a null: `value` below throws on a null but gives its default, an
        // empty array, on an object without the key.
        const json window = drawn ? tree["windows"][0] : json::object();
        for (const std::string& fault : layout_faults(window.value("elements", json::array()).get<std::vector<json>>(),
                                                      window.value("texts", json::array()).get<std::vector<json>>(),
                                                      static_cast<float>(w), static_cast<float>(h))) {
            check(false, where + fault);
        }
    }
    resize(program, width, height);
    wait_idle(program, "the screen settles back at its size");
}

// Takes the last listed element whose text holds the piece and clicks the middle of the bounds
// just read. It looks once and does not wait, so the screen should have settled before the call.
bool click_containing(AutomatedProgram& program, const std::string& piece) {
    const std::vector<json> all = elements(program);
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)["text"].get<std::string>().find(piece) != std::string::npos) {
            const auto& b = (*it)["bounds"];
            click_middle(program, b);
            return true;
        }
    }
    check(false, "an element holding \"" + piece + "\" is drawn to be clicked");
    return false;
}

// Opens the menu with a click on `trigger`, repeats the click if nothing has opened within five
// seconds, waits for the entry, lets the opening settle and then clicks it. Each step that fails
// is recorded as a check, and the result is false.
bool choose_from_menu(AutomatedProgram& program, const std::string& trigger, const std::string& entry) {
    click(program, trigger);
    // Only what the menu's popover draws counts: other text in the window may hold the entry's words too.
    const auto in_menu = [&](const json& e) {
        return e["id"].get<std::string>().find("context-menu") != std::string::npos &&
               e["text"].get<std::string>().find(entry) != std::string::npos;
    };
    const auto pick = [&](const std::vector<json>& all) -> std::optional<json> {
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (in_menu(*it)) return *it;
        }
        return std::nullopt;
    };
    // A click that lands while the window is re-rendered under it (once seen as an update finished installing) can
    // leave the menu shut. It is clicked once more then, and said so, but never while the menu is open: a second
    // click would shut it.
    const auto menu_open = [](const std::vector<json>& all) {
        return std::ranges::any_of(all, [](const json& e) {
            return e["id"].get<std::string>().find("context-menu-panel") != std::string::npos;
        });
    };
    const auto first_wait = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool opened = false;
    while (!opened && std::chrono::steady_clock::now() < first_wait) {
        const std::vector<json> all = elements(program);
        // An open menu without the entry counts as opened too. The entry is then awaited below,
        // where a second click here would shut the menu before it could come.
        opened = pick(all).has_value() || menu_open(all);
        if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!opened) {
        std::printf("-- the menu of \"%s\" did not open on a click: clicked once more\n", trigger.c_str());
        std::fflush(stdout);
        click(program, trigger);
    }
    if (!wait_until(program, "the menu of \"" + trigger + "\" offers \"" + entry + "\"",
                    [&](const std::vector<json>& all) { return pick(all).has_value(); }))
        return false;
    // The popover moves while it opens: the entry is clicked where the opened menu shows it.
    wait_idle(program, "the menu of \"" + trigger + "\" opens");
    // `pick` is handed over as a function instead of the element found earlier, whose bounds may
    // date from before the menu stopped moving.
    const bool clicked = program.click_picked(pick);
    check(clicked, "the menu of \"" + trigger + "\" still offers \"" + entry + "\"");
    return clicked;
}

// Finds inputs that have no id of their own by their place under `parent`, counted from 0 in the
// order of the list. The prefix begins with a separator, so `parent` must itself stand under
// another segment.
std::optional<json> input_in(const std::vector<json>& all, const std::string& parent, std::size_t index) {
    const std::string prefix = " / " + parent + " / entity#";
    std::size_t seen = 0;
    for (const json& e : all) {
        const std::string whole = e["id"];
        const auto at = whole.rfind(prefix);
        // Direct children count and their insides do not: for the parent "form", "root / form /
        // entity#7" is an input, while "root / form / entity#7 / caret" has a further separator
        // after the prefix and is skipped. Without that test one input would be counted several
        // times and shift the indexes after it.
        if (at == std::string::npos || whole.find(" / ", at + prefix.size()) != std::string::npos) continue;
        if (seen++ == index) return e;
    }
    return std::nullopt;
}

// `index` starts at 0, so 1 is the second input under `parent`. A click is also how the helpers
// give an input the focus before typing.
bool click_input(AutomatedProgram& program, const std::string& parent, std::size_t index) {
    const bool clicked = program.click_picked(
        [&](const std::vector<json>& all) -> std::optional<json> { return input_in(all, parent, index); });
    check(clicked, "input " + std::to_string(index) + " of \"" + parent + "\" is drawn");
    return clicked;
}

// "root / page / grid" gives "grid", the 3 being the length of the separator. An id without a
// separator is returned whole.
std::string own_id(const json& element) {
    const std::string whole = element["id"];
    const auto at = whole.rfind(" / ");
    return at == std::string::npos ? whole : whole.substr(at + 3);
}

// Returns the toast's own id and not the element, so that it can be given to wait_gone afterwards;
// the text alone could not tell two toasts with the same words apart.
std::optional<std::string> toast_holding(const std::vector<json>& all, const std::string& text) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const std::string own = own_id(*it);
        // The slash in this prefix has no spaces around it, so own_id does not split there and the
        // prefix is still in place.
        if (own.starts_with("toast-shell/") && (*it)["text"].get<std::string>().find(text) != std::string::npos)
            return own;
    }
    return std::nullopt;
}

// Compares own ids, so `id` must be a single segment such as own_id returns. A list with no
// elements ends the wait at once.
bool wait_gone(AutomatedProgram& program, const std::string& id) {
    return wait_until(program, "\"" + id + "\" goes away", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            if (own_id(e) == id) return false;
        }
        return true;
    });
}

// Like wait_gone, but compares the end of the global id. `id` may therefore span several segments,
// or be just the tail of one.
bool wait_gone_ending(AutomatedProgram& program, const std::string& id) {
    return wait_until(program, "\"" + id + "\" goes away", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["id"].get<std::string>().ends_with(id)) return false;
        }
        return true;
    });
}

// `within` may stand anywhere in the global id, while `suffix` has to end the own id. Unlike the
// searches that run from the back, this one takes the first match in the list.
bool click_own_id_ending(AutomatedProgram& program, const std::string& within, const std::string& suffix) {
    for (const json& e : elements(program)) {
        const std::string whole = e["id"];
        if (whole.find(within) == std::string::npos || !own_id(e).ends_with(suffix)) continue;
        const auto& b = e["bounds"];
        click_middle(program, b);
        return true;
    }
    check(false, "an element \"" + suffix + "\" is drawn within \"" + within + "\"");
    return false;
}

// Moves the pointer onto the card before looking for the action, so the action is searched for and
// clicked with the card hovered.
void card_action(AutomatedProgram& program, const std::string& card, const std::string& action) {
    program.ask({{"cmd", "move"}, {"id", card}});
    click_own_id_ending(program, card, action);
}

// Works on whatever has the focus: click the input first, or the keys go to another element.
void clear_input(AutomatedProgram& program) { keys(program, "ctrl-a backspace"); }

namespace {

bool is_uuid(const std::string& text) { return quorvane_core::Uuid::parse(text).has_value(); }

// A card is recognised by an own id that parses as a UUID. Its text only has to begin with the
// name, so "web" also matches a card named "web-2"; names used together in a scene should not
// begin alike.
bool is_card_named(const json& element, const std::string& name) {
    return is_uuid(own_id(element)) && element["text"].get<std::string>().starts_with(name);
}

}  // namespace

// Reads the tree once and gives the first matching card, or an empty string without recording a
// check. Call wait_for_card first when the card may still be on its way.
std::string card_id(AutomatedProgram& program, const std::string& name) {
    for (const json& e : elements(program)) {
        if (is_card_named(e, name)) return own_id(e);
    }
    return "";
}

// Uses the same test as card_id, so once this returns true a card_id for the same name finds the
// card as long as it stays drawn.
bool wait_for_card(AutomatedProgram& program, const std::string& name) {
    return wait_until(program, "a card \"" + name + "\" is drawn", [&](const std::vector<json>& all) {
        return std::any_of(all.begin(), all.end(), [&](const json& e) { return is_card_named(e, name); });
    });
}

// Values go to the dialog's inputs by position: {"a", "", "c"} fills inputs 0 and 2.
void fill_dialog_inputs(AutomatedProgram& program, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An empty value means "leave this input as it is", not "empty it". The index still moves
        // on, which keeps the later values on their inputs.
        if (values[i].empty()) continue;
        click_input(program, kDialogBody, i);
        clear_input(program);
        type(program, values[i]);
    }
}

namespace {

// The option drawn as `option` in the open menu of `id` where a click reaches it: a row scrolled out of its list
// (or one of the empty, unseen copies other menus keep of their options) shows nothing of itself.
std::optional<json> shown_option(const std::vector<json>& all, const std::string& id, const std::string& option) {
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const std::string whole = (*it)["id"];
        const json& v = (*it)["visible"];
        // The separators on both sides of `id` limit the search to what lies inside that select.
        // `visible` has the shape of `bounds`, so entries 2 and 3 are the width and height of the
        // part that shows.
        if ((*it)["text"] == option && whole.find(" / " + id + " / ") != std::string::npos && v[2].get<float>() > 0 &&
            v[3].get<float>() > 0)
            return *it;
    }
    return std::nullopt;
}

}  // namespace

// Goes through the select's whole cycle: open, wait for the option, bring it into view if needed,
// click, wait for the menu to close. It returns nothing; a step that fails is recorded as a check.
void choose(AutomatedProgram& program, const std::string& id, const std::string& option) {
    click(program, id);
    std::optional<json> found;
    // This wait asks for a laid-out width and not for a visible one, so an option further down a
    // long list passes as well. Getting it into view is the next step's business.
    wait_until(program, "the menu of \"" + id + "\" lists \"" + option + "\"", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            const std::string whole = e["id"];
            if (e["text"] == option && whole.find(" / " + id + " / ") != std::string::npos &&
                e["bounds"][2].get<float>() > 0)
                return true;
        }
        return false;
    });
    wait_idle(program, "the menu of \"" + id + "\" opens");
    // Typed only when the option is listed but not shown. The wait after it tells whether the
    // typing brought the row into view.
    if (!shown_option(elements(program), id, option)) type(program, option);
    wait_until(program, "the option \"" + option + "\" of \"" + id + "\" is shown", [&](const std::vector<json>& all) {
        found = shown_option(all, id, option);
        return found.has_value();
    });
    // The wait above has already recorded the failure.
    if (!found) return;
    wait_idle(program, "the list of \"" + id + "\" settles");
    const bool clicked = program.click_picked([&](const std::vector<json>& all) -> std::optional<json> {
        std::optional<json> shown = shown_option(all, id, option);
        // Aimed at the part of the row that shows, as a user's pointer would be.
        if (shown) (*shown)["bounds"] = (*shown)["visible"];
        return shown;
    });
    check(clicked, "the option \"" + option + "\" of \"" + id + "\" is still shown");
    // The menu's popover lies over what is below the select until it has closed: a click meant for the next field
    // would land on it.
    wait_until(program, "the menu of \"" + id + "\" closes", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            const std::string whole = e["id"];
            // The select keeps drawing elements under its id after the menu has closed, so the
            // popover's own segment is asked for too. Entries with no width are ignored, as they
            // cover nothing.
            if (whole.find(" / " + id + " / ") != std::string::npos && whole.find(">popover / ") != std::string::npos &&
                e["bounds"][2].get<float>() > 0)
                return false;
        }
        return true;
    });
}

namespace {

// Paints over what `masked` names in `image` (see compare_screen), after the elements `all` of the frame it shows.
void paint_masks(QImage& image, const std::vector<json>& all, const std::vector<std::string>& masked,
                 const std::string& top) {
    if (masked.empty() || image.isNull()) return;
    // A deep copy taken before anything is painted. The second pass restores the top element from
    // it.
    const QImage unmasked = image.copy();
    const auto bounds_of = [](const json& e) {
        const auto& b = e["bounds"];
        return QRectF(b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>());
    };
    std::optional<QRectF> top_bounds;
    // True for the top element and for what lies inside it. With the top "dlg", both "root / dlg"
    // and "root / dlg / title" match, and "root / dlg-2" does not. An empty `top` puts every
    // element outside.
    const auto in_top = [&](const json& e) {
        if (top.empty()) return false;
        const std::string whole = e["id"];
        return whole == top || whole.ends_with(" / " + top) || whole.find(" / " + top + " / ") != std::string::npos;
    };
    for (const json& e : all) {
        const std::string whole = e["id"];
        if (!top.empty() && (whole == top || whole.ends_with(" / " + top))) top_bounds = bounds_of(e);
    }
    // A masked text changes between runs and so does its width: a box that followed it would end at a
    // different place each run, and the background it leaves bare would fail the picture. The box is the
    // text's line instead, run on to the right edge of the element it sits in (its parent by id), or up to
    // the next element drawn to its right on that line, so it ends where the layout ends it, whatever the text.
    const auto steady_mask = [&](const json& e) {
        QRectF box = bounds_of(e);
        const std::string whole = e["id"];
        const auto last = whole.rfind(" / ");
        if (last == std::string::npos) return box;
        const std::string parent = whole.substr(0, last);
        // Example: a text from x 100 to 160 in a parent that ends at 400, with a sibling starting
        // at 300 on the same line. The parent raises `right` to 400, the sibling lowers it to 300,
        // and the mask runs from 99 to 300 whether the text is 60 or 90 pixels wide.
        double right = box.right();
        for (const json& other : all) {
            const std::string id = other["id"];
            const QRectF b = bounds_of(other);
            // This depends on the parent being listed before its children. After them, its right
            // edge would override the limit a sibling had already set.
            if (id == parent) {
                right = std::max(right, b.right());
            } else if (id != whole && id.starts_with(parent + " / ") &&
                       id.find(" / ", parent.size() + 3) == std::string::npos && b.left() >= box.right() &&
                       b.top() < box.bottom() && b.bottom() > box.top()) {
                // Reached for direct children of the same parent that start at or after the text's
                // right edge and overlap its line vertically. What lies above, below or to the
                // left does not limit the box.
                right = std::min(right, b.left());
            }
        }
        box.setRight(std::max(right, box.right()));
        // Whole pixels, rounded: layout edges sit a float error away from whole numbers, which rounding absorbs
        // where flooring or ceiling would flip between runs; one more pixel on the left covers the antialiased
        // edge of the first glyph.
        return QRectF(QPointF(std::round(box.left()) - 1, std::round(box.top())),
                      QPointF(std::round(box.right()), std::round(box.bottom())));
    };
    QPainter painter(&image);
    // Below the top element first, then its bounds drawn back as they were, then what is inside it. The top
    // element is a dialog's panel: only its rounded outline is drawn back, since in the corners outside its
    // curve the page below shows through, masks and all.
    for (const bool inside : {false, true}) {
        // Without a top element nothing counts as inside, so the second pass neither restores nor
        // paints anything.
        if (inside && top_bounds) {
            QPainterPath outline;
            outline.addRoundedRect(*top_bounds, kDialogPanelRadius, kDialogPanelRadius);
            painter.save();
            painter.setClipPath(outline);
            painter.drawImage(*top_bounds, unmasked, *top_bounds);
            painter.restore();
        }
        for (const json& e : all) {
            // The first pass paints what lies outside the top element, the second what lies
            // inside. In a single pass, a mask for text under the dialog could cover the dialog,
            // and the restoring would wipe out the dialog's own masks.
            if (in_top(e) != inside) continue;
            const std::string text = e["text"];
            const std::string inner_prefix = e["id"].get<std::string>() + " / ";
            const std::string whole = e["id"];
            const auto last = whole.rfind(" / ");
            const std::string own = last == std::string::npos ? whole : whole.substr(last + 3);
            for (const std::string& piece : masked) {
                // A name in `masked` works in two ways: as the beginning of an element's own id,
                // tried here, or as a piece of its text, tried below.
                if (own.starts_with(piece)) {
                    painter.fillRect(steady_mask(e), QColor(128, 128, 128));
                    continue;
                }
                if (text.find(piece) == std::string::npos) continue;
                // A container's text can hold the text of what is in it. Painting just the
                // innermost holder keeps the mask to one line, where painting the container would
                // hide a whole panel from the comparison.
                const bool inner_has_it = std::any_of(all.begin(), all.end(), [&](const json& other) {
                    return other["id"].get<std::string>().starts_with(inner_prefix) &&
                           other["text"].get<std::string>().find(piece) != std::string::npos;
                });
                if (inner_has_it) continue;
                painter.fillRect(steady_mask(e), QColor(128, 128, 128));
            }
        }
    }
}

}  // namespace

// Takes a screenshot into `scratch` under the reference's file name and compares it with the
// reference, within `tolerance`. `masked` lists what varies between runs, and `top` names the
// dialog that lies over the page, if there is one.
void compare_screen(AutomatedProgram& program, const std::filesystem::path& scratch, const std::string& reference,
                    PictureTolerance tolerance, const std::vector<std::string>& masked, const std::string& top) {
    wait_idle(program, "the picture " + std::filesystem::path(reference).filename().string() + " settles");
    // Read after the window has settled and just before the screenshot, so that the bounds fit the
    // picture. With nothing to mask the list is not used, and the round trip is saved.
    const std::vector<json> all = masked.empty() ? std::vector<json>{} : elements(program);
    const std::string path = (scratch / std::filesystem::path(reference).filename()).string();
    program.ask({{"cmd", "screenshot"}, {"path", path}});
    const QImage got(QString::fromStdString(path));
    // Having the variable set is enough, whatever its value. The screenshot then becomes the
    // reference, unmasked, and nothing is compared; a picture kept from an earlier failure goes,
    // as it no longer applies.
    if (!got.isNull() && std::getenv("QUORVANE_UPDATE_REFERENCES")) {
        ui::remove_failed_picture(reference);
        const auto saved = ui::save_png(got, reference);
        check(saved.has_value(), "picture " + reference + ": " + (saved ? std::string() : saved.error().message()));
        return;
    }
    check(!got.isNull(), "the screenshot was written: " + path);
    if (got.isNull()) return;
    QImage want(QString::fromStdString(reference), "PNG");
    if (want.isNull()) {
        check(false, "no reference picture at \"" + reference + "\" (QUORVANE_UPDATE_REFERENCES=1 writes it)");
        return;
    }
    // What changes from run to run is left out of the comparison: painted over in the screenshot and in the
    // reference alike. The picture kept is the screenshot as it is.
    QImage shown = got.copy();
    paint_masks(shown, all, masked, top);
    // The reference gets the masks of this run's layout, not of the run that made it. Both
    // pictures are thus grey in the same places, and an element that has moved still shows as a
    // difference around them.
    paint_masks(want, all, masked, top);
    const auto diff = ui::diff_pictures(shown, want, tolerance.channel);
    // A comparison that could not be made becomes the same kind of result as one out of tolerance,
    // so a single check below reports both.
    const auto judged =
        diff ? ui::within_tolerance(*diff, tolerance) : quorvane_core::Result<void>(std::unexpected(diff.error()));
    if (judged) {
        ui::remove_failed_picture(reference);
        return;
    }
    // The text returned by keep_failed_picture is added to the message. There is no difference to
    // hand over when the comparison itself failed, hence the null.
    check(false, "picture " + reference + ": " + judged.error().message() +
                     ui::keep_failed_picture(got, diff ? &*diff : nullptr, reference));
}

// Runs the fake portal on a thread of its own and returns once its registration has been tried.
// `address` and `scheme` are captured by value, since the thread outlives the constructor's
// arguments. The connection name is shared by the whole process, so one PortalThread should exist
// at a time.
PortalThread::PortalThread(const std::string& address, unsigned scheme) {
    thread_.reset(QThread::create([this, address, scheme] {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "fake-portal");
        FakePortal portal(scheme);
        // The object goes up before the service name: a client that sees the name can call the
        // object at once. If the object cannot be registered, the name is not asked for.
        registered_ = bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) &&
                      bus.registerService("org.freedesktop.portal.Desktop");
        // Released whether or not the registration worked, or the constructor would wait for ever.
        // `registered_` is written before the release, so it can be read as soon as the
        // constructor has acquired.
        ready_.release();
        QEventLoop loop;  // QThread::quit ends it
        loop.exec();
        // `portal` is a local of this lambda and is about to be destroyed, so it is taken off the
        // connection first.
        bus.unregisterObject("/org/freedesktop/portal/desktop");
    }));
    thread_->start();
    ready_.acquire();
}

// Builds up in steps and stops at the first that fails, with a failed check. `bus_` or `portal_`
// then stays empty, and apply copes with a missing bus.
DarkDesktop::DarkDesktop() {
    auto bus = quorvane_testing::PrivateBus::start();
    check(bus.has_value(), "the private bus starts" + (bus ? std::string() : ": " + bus.error().message()));
    if (!bus) return;
    bus_ = std::move(*bus);
    // The portal connects to the private bus and not to the user's session, so the real desktop's
    // setting plays no part. 1 is the portal's value for preferring dark.
    auto portal = std::make_unique<PortalThread>(bus_->address(), 1);
    check(portal->registered(), "the desktop portal is on the private bus");
    if (portal->registered()) portal_ = std::move(portal);
}

DarkDesktop::~DarkDesktop() = default;

// Needs a bus that has started: `bus_` is dereferenced without the test that apply makes.
const std::string& DarkDesktop::address() const { return bus_->address(); }

// Works on a copy and returns it, leaving the caller's journey as it was. The theme becomes "dark"
// even when there is no bus to point the program at.
Journey DarkDesktop::apply(Journey journey) const {
    // D-Bus clients look up the session bus in this variable, so the program started with this
    // environment asks the fake portal.
    if (bus_) journey.environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus_->address()));
    journey.theme = "dark";
    return journey;
}

// The order matters: quit ends the loop, wait lets the thread take its object off the bus, and
// only then is the connection dropped, by the name it was opened under.
PortalThread::~PortalThread() {
    thread_->quit();
    thread_->wait();
    QDBusConnection::disconnectFromBus("fake-portal");
}

// Goes to whatever has the focus. Here, as in `keys` and `click`, the reply is dropped, so the
// effect has to be awaited by the step that needs it.
void type(AutomatedProgram& program, const std::string& text) { program.ask({{"cmd", "type"}, {"text", text}}); }
void keys(AutomatedProgram& program, const std::string& keys) { program.ask({{"cmd", "keys"}, {"keys", keys}}); }
void click(AutomatedProgram& program, const std::string& id) { program.ask({{"cmd", "click"}, {"id", id}}); }

// `box` holds x, y, width, height: [100, 40, 60, 20] is clicked at 130, 50.
void click_middle(AutomatedProgram& program, const json& box) {
    program.ask({{"cmd", "click"},
                 {"x", box[0].get<float>() + box[2].get<float>() / 2},
                 {"y", box[1].get<float>() + box[3].get<float>() / 2}});
}

// The same sum as in click_middle, given back as a point for clicks that do not go through the
// program's commands.
std::pair<float, float> middle(const json& element) {
    const json& b = element["bounds"];
    return {b[0].get<float>() + b[2].get<float>() / 2, b[1].get<float>() + b[3].get<float>() / 2};
}

// Sends the click through `input` instead of asking the program to click itself. An element that
// is not drawn fails the check and nothing is sent.
bool real_click(AutomatedProgram& program, const XInput& input, const std::string& id) {
    const auto element = program.element(id);
    check(element.has_value(), id + " is drawn for a click");
    if (!element) return false;
    const auto [x, y] = middle(*element);
    return input.click(x, y);
}

// One command with a count of 2 rather than two commands, so no round trip comes between the
// clicks.
void double_click(AutomatedProgram& program, const std::string& id) {
    program.ask({{"cmd", "click"}, {"id", id}, {"count", 2}});
}

// Works out the terminal's cell size by asking the shell for its rows and columns and dividing the
// grid's bounds by them. The terminal must have the focus and its shell must be at a prompt. On
// failure a zeroed-out default comes back, after a failed check.
GridCells grid_cells(AutomatedProgram& program) {
    type(program, "stty size");
    keys(program, "enter");
    wait_until(program, "the shell reports the grid's size", [](const std::vector<json>& all) {
        const auto text = element_in(all, "terminal-grid");
        if (!text) return false;
        const std::string lines = (*text)["text"];
        // The last occurrence is taken, since an earlier call may have left its own output in the
        // grid. The 10 added below is the length of "stty size" and its newline.
        const auto at = lines.rfind("stty size\n");
        // A digit right after the command line shows that the answer has been printed, and not
        // just the typed command echoed.
        return at != std::string::npos && at + 10 < lines.size() && std::isdigit(lines[at + 10]);
    });
    // Fetched anew, so that the text and the bounds used below belong to the same element.
    const auto element = program.element("terminal-grid");
    if (!element) return {};
    const std::string text = (*element)["text"];
    const auto line = text.rfind("stty size\n");
    int rows = 0, columns = 0;
    // stty prints rows first, then columns. Both must be above zero, as they are divided by below.
    if (line == std::string::npos || std::sscanf(text.c_str() + line + 10, "%d %d", &rows, &columns) != 2 ||
        rows <= 0 || columns <= 0) {
        check(false, "the grid's size is printed: " + text);
        return {};
    }
    const json& b = (*element)["bounds"];
    // In the order x, y, cell width, cell height. A grid 800 wide and 480 high that reports "24
    // 80" has cells of 10 by 20.
    return {b[0].get<float>(), b[1].get<float>(), b[2].get<float>() / static_cast<float>(columns),
            b[3].get<float>() / static_cast<float>(rows)};
}

// A text that is not there contains nothing, so the result of text_of can be passed on without a
// test.
bool contains(const std::optional<std::string>& text, const std::string& piece) {
    return text && text->find(piece) != std::string::npos;
}

// Overlapping hits count, because the search goes on one character after the last hit: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::optional<std::string>& text, const std::string& piece) {
    if (!text) return 0;
    std::size_t count = 0;
    for (auto at = text->find(piece); at != std::string::npos; at = text->find(piece, at + 1)) ++count;
    return count;
}

// Keeps the first two words of a public key line: "ssh-ed25519 AAAA me@box" becomes "ssh-ed25519
// AAAA". Two lines that differ just in their comment then compare equal.
std::string key_without_comment(const std::string& line) {
    std::istringstream words(line);
    std::string type;
    std::string key;
    words >> type >> key;
    return type + " " + key;
}

// Gives all accounts the same colour, directly in the database, so that pictures showing an avatar
// do not differ between runs. signed_up_and_unlocked calls it between two runs of the program.
void fix_avatar_colours(const std::filesystem::path& data) {
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    check(connection && connection->execute("UPDATE accounts SET avatar_color = '#0090FF'").has_value(),
          "the avatar colours are set");
}

void fix_account_dates(const std::filesystem::path& data) {
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    // substr counts from 1, so position 11 is the first character after the ten of the date.
    // "2025-01-02T03:04:05" becomes "2026-03-05T03:04:05": the day is fixed and the time stays.
    check(
        connection &&
            connection->execute("UPDATE accounts SET created_at = '2026-03-05' || substr(created_at, 11)").has_value(),
        "the creation dates are set");
}

// Reads the items as the program has stored them, without its window. The keys are unwrapped in a
// chain: the account key from the file key store opens the vault key, and that opens the items.
// The first failure ends it with an error, and no partial list is returned.
quorvane_core::Result<std::vector<quorvane::services::vault::DecryptedVaultItem>> stored_vault_items(
    const std::filesystem::path& data) {
    namespace db = quorvane::shared::db;
    using quorvane_core::fail;
    using quorvane_core::Uuid;
    auto connection = db::Connection::open(data / "app.sqlite");
    if (!connection) return fail(connection.error());
    struct VaultRow {
        Uuid id;
        Uuid account;
        std::vector<std::uint8_t> key;
    };
    auto vaults = connection->query_rows("SELECT id, account_id, key FROM vaults",
                                         [](const db::Statement& row) -> quorvane_core::Result<VaultRow> {
                                             auto id = row.column_uuid(0);
                                             auto account = row.column_uuid(1);
                                             auto key = row.column_blob(2);
                                             if (!id || !account || !key) return fail("unreadable vault row");
                                             return VaultRow{*id, *account, std::move(*key)};
                                         });
    if (!vaults) return fail(vaults.error());
    // Just one vault is accepted, so there is no question of whose items are returned.
    if (vaults->size() != 1) return fail("expected one vault, found " + std::to_string(vaults->size()));
    const VaultRow& vault = vaults->front();
    auto store = quorvane::shared::kv::open_file_secure_store(data / quorvane::shared::kv::kSecureStoreFileName);
    auto entry = store->get_password(quorvane::shared::kv::account_enc_key_entry(vault.account));
    // Two cases in one message: the store could not be read, or it holds no entry for this
    // account.
    if (!entry || !*entry) return fail("the account key is not in the file key chain");
    // The entry is a JSON string of hex digits. Parsing with exceptions off gives a discarded
    // value for malformed text, which the is_string test below turns into an error.
    const auto hex = nlohmann::json::parse(**entry, nullptr, false);
    if (!hex.is_string()) return fail("the account key entry is not a JSON text");
    auto account_key = quorvane_core::hex_decode(hex.get<std::string>());
    if (!account_key) return fail(account_key.error());
    // The label is made from the account's id, so it has to be the id of the account that owns
    // this vault row.
    auto vault_key = quorvane::shared::crypto::decrypt_crypto_key(
        *account_key, quorvane::shared::crypto::local_vault_key_label(vault.account), vault.key);
    if (!vault_key) return fail(vault_key.error());
    std::vector<quorvane::services::vault::DecryptedVaultItem> items;
    // Run for its side effect: the rows go into `items` and the returned 0 is a filler. Deleted
    // items are left out, and the order by rowid keeps the list steady from call to call.
    auto rows = connection->query_rows(
        "SELECT id, blob FROM vault_items WHERE vault_id = ?1 AND is_deleted = FALSE ORDER BY rowid",
        [&](const db::Statement& row) -> quorvane_core::Result<int> {
            auto id = row.column_uuid(0);
            auto blob = row.column_blob(1);
            if (!id || !blob) return fail("unreadable item row");
            auto item = quorvane::services::vault::decrypt_raw_vault_item(vault_key->span(), vault.id, *id, *blob);
            if (!item) return fail(item.error());
            items.push_back(std::move(*item));
            return 0;
        },
        vault.id);
    if (!rows) return fail(rows.error());
    return items;
}

// Maps each item's id to its time of change and its deleted flag, deleted rows included, so that
// two calls can be compared to see what was touched. Nothing is decrypted. A failure records a
// check and gives an empty map.
std::map<std::string, ItemRow> vault_rows(const std::filesystem::path& data) {
    std::map<std::string, ItemRow> rows;
    auto connection = quorvane::shared::db::Connection::open(data / "app.sqlite");
    check(connection.has_value(), "the database opens");
    if (!connection) return rows;
    // SQLite's hex() writes upper-case digits without dashes, and that is the form of the map's
    // keys. hex_of turns a UUID's text into the same form.
    auto read = connection->query_rows(
        "SELECT hex(id), updated_at, is_deleted FROM vault_items",
        [](const quorvane::shared::db::Statement& row) -> quorvane_core::Result<std::pair<std::string, ItemRow>> {
            auto id = row.column_text(0);
            auto at = row.column_text(1);
            if (!id || !at) return quorvane_core::fail("unreadable vault row");
            return std::pair{*id, ItemRow{*at, row.column_int64(2) != 0}};
        });
    check(read.has_value(), "the vault rows read");
    if (read) {
        for (auto& [id, row] : *read) rows[id] = row;
    }
    return rows;
}

// Gives the key under which vault_rows lists an item, or an empty string if the text is not a
// UUID. The digits are upper case because the map compares them exactly.
std::string hex_of(const std::string& uuid) {
    auto parsed = quorvane_core::Uuid::parse(uuid);
    if (!parsed) return "";
    std::string out;
    static const char* digits = "0123456789ABCDEF";
    for (const std::uint8_t byte : parsed->bytes()) {
        // High half first: the byte 0x1F gives 1 from the shift and F from the mask.
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Fills the four inputs by position: name, mail address, password and its repetition. The screen
// has to be drawn already.
void fill_sign_up(AutomatedProgram& program, const std::string& username, const std::string& password) {
    const std::string values[] = {username, username + "@example.test", password, password};
    for (std::size_t field = 0; field < 4; ++field) {
        click_input(program, "signup-screen", field);
        type(program, values[field]);
    }
}

// Enter is pressed with the focus still in the last input filled. The wait for the main shell is
// what tells whether the sign-up went through.
bool submit_sign_up(AutomatedProgram& program, const std::string& username, const std::string& password) {
    fill_sign_up(program, username, password);
    keys(program, "enter");
    return wait_for(program, "main-shell", std::chrono::seconds(90));
}

// Starts from the sign-in screen. The chain stops at the first step that fails, so one cause is
// not reported several times over.
bool sign_up(AutomatedProgram& program, const std::string& username, const std::string& password) {
    return click_text(program, "Create one") && wait_for(program, "signup-screen") &&
           submit_sign_up(program, username, password);
}

// Opens an account's vault key from the password and the stored key-stretching values. Unlike
// stored_vault_items it needs nothing from the key store, and it picks the account by its name.
quorvane_core::Result<AccountVault> account_vault(const std::filesystem::path& data, const std::string& username,
                                                  const std::string& password) {
    namespace db = quorvane::shared::db;
    auto connection = db::Connection::open(data / "app.sqlite");
    if (!connection) return quorvane_core::fail(connection.error());
    struct Row {
        quorvane_core::Uuid account;
        quorvane_core::Uuid vault;
        quorvane_core::crypto::KdfParams kdf;
        std::vector<std::uint8_t> sealed;
    };
    // Takes all that is needed in one row: the ids, the salt and costs for the password, and the
    // sealed vault key.
    auto row = connection->query_row(
        "SELECT a.id, v.id, a.kdf_salt, a.kdf_memory, a.kdf_iterations, a.kdf_parallelism, v.key "
        "FROM accounts a JOIN vaults v ON v.account_id = a.id WHERE a.username = ?1",
        [](const db::Statement& r) -> quorvane_core::Result<Row> {
            auto account = r.column_blob(0);
            auto vault = r.column_blob(1);
            auto salt = r.column_blob(2);
            auto memory = r.column_int64(3);
            auto iterations = r.column_int64(4);
            auto parallelism = r.column_int64(5);
            auto sealed = r.column_blob(6);
            if (!account || !vault || !salt || !memory || !iterations || !parallelism || !sealed)
                return quorvane_core::fail("unreadable account or vault row");
            // Read as raw bytes above, so the conversion can still refuse an id of the wrong
            // shape.
            auto account_id = quorvane_core::Uuid::from_bytes(*account);
            auto vault_id = quorvane_core::Uuid::from_bytes(*vault);
            if (!account_id || !vault_id) return quorvane_core::fail("an id is not a UUID");
            return Row{*account_id, *vault_id,
                       quorvane_core::crypto::KdfParams{*salt, static_cast<std::uint32_t>(*memory),
                                                        static_cast<std::uint32_t>(*iterations),
                                                        static_cast<std::uint32_t>(*parallelism)},
                       *sealed};
        },
        username);
    if (!row) return quorvane_core::fail(row.error());
    // The salt and costs must be the ones stored with the account. Other values give another key
    // from the same password, and the vault key would not open.
    auto account_key = quorvane_core::crypto::derive_enc_key(quorvane_core::as_bytes(password), row->kdf);
    if (!account_key) return quorvane_core::fail(account_key.error());
    auto key = quorvane::shared::crypto::decrypt_crypto_key(
        account_key->span(), quorvane::shared::crypto::local_vault_key_label(row->account), row->sealed);
    if (!key) return quorvane_core::fail(key.error());
    // The ids go out as text, the form in which push_items_as_second_device puts them into
    // requests and into the encryption.
    return AccountVault{row->account.to_string(), row->vault.to_string(), std::move(*key)};
}

// Describes an SSH host that points at the test server. An empty `password` means the fixture's
// own; pass another to get a host whose login is refused.
SecondDeviceItem host_item(const quorvane_testing::SshdFixture& sshd, const std::string& id, const std::string& name,
                           const std::string& password) {
    namespace types = quorvane::services::vault::types;
    types::SshHost host;
    host.name = name;
    host.hostname = sshd.host();
    host.port = sshd.port();
    host.auth.value = types::SshHostAuth::Password{sshd.user(), password.empty() ? sshd.password() : password};
    return {types::VaultItemKind::SshHost, id, types::to_content_value(host)};
}

// Plays another device of the same account: encrypts the items under the vault's key and pushes
// them to the server in one request. An item that fails to encode or encrypt ends the call before
// anything is sent.
quorvane_core::Result<json> push_items_as_second_device(quorvane_testing::AccountServer& server,
                                                        const AccountVault& vault,
                                                        const std::vector<SecondDeviceItem>& items) {
    auto held = server.test_hook("GET", "test/vaults/" + vault.vault_id);
    if (!held) return quorvane_core::fail(held.error());
    json ops = json::array();
    for (const SecondDeviceItem& item : items) {
        std::int64_t base_version = -1;  // the server's mark of a new item
        // An item the server already holds is pushed on top of its current version: one stored at
        // version 3 goes out with base_version 3. One that is not found keeps the -1.
        for (const json& stored : (*held)["items"]) {
            if (stored["id"] == item.id) base_version = stored["version"].get<std::int64_t>();
        }
        auto payload = quorvane::services::vault::write_encrypted_vault_item_payload(item.kind, item.content);
        if (!payload) return quorvane_core::fail(payload.error());
        // The vault's and the item's ids go into the encryption, so a blob belongs to this item in
        // this vault and cannot be reused for another.
        auto blob = quorvane_core::crypto::encrypt_vault_item_bytes(vault.key.span(), vault.vault_id, item.id,
                                                                    quorvane_core::as_bytes(*payload));
        if (!blob) return quorvane_core::fail(blob.error());
        // Each operation gets a new id of its own. It is separate from the item's id, which stays
        // the same however often the item is pushed.
        ops.push_back({{"Upsert",
                        {{"id", quorvane_core::Uuid::new_v7().to_string()},
                         {"item_id", item.id},
                         {"base_version", base_version},
                         {"payload", {{"blob", *blob}}}}}});
    }
    return server.test_hook("POST", "test/vaults/" + vault.vault_id + "/push", json{{"ops", ops}});
}

// The identifier is typed without a click, so the first input must already have the focus. Input 1
// is the password's.
bool sign_in(AutomatedProgram& program, const std::string& identifier, const std::string& password) {
    type(program, identifier);
    click_input(program, "signin-screen", 1);
    type(program, password);
    keys(program, "enter");
    return wait_for(program, "main-shell", std::chrono::seconds(90));
}

namespace {

// The server's JSON holds binary data as an array of numbers, one for each byte.
std::vector<std::uint8_t> bytes_of(const json& array) { return array.get<std::vector<std::uint8_t>>(); }

// The server's items of a vault as its test hook lists them.
quorvane_core::Result<json> server_items(const quorvane_testing::AccountServer& server, const std::string& vault_id) {
    auto vault = server.test_hook("GET", "test/vaults/" + vault_id);
    if (!vault) return std::unexpected(vault.error());
    return (*vault)["items"];
}

}  // namespace

// Lowers the costs the server hands out, so that deriving keys does not slow the scenes. It has to
// run before an account is made, because the costs are taken from the server at that moment.
void cheap_key_stretching(quorvane_testing::AccountServer& server) {
    check(server.test_hook("POST", "test/config", {{"kdf", {{"memory", 64}, {"iterations", 1}, {"parallelism", 1}}}})
              .has_value(),
          "cheap key stretching");
}

// Registers an account without the program, with a vault key the caller chose. The caller can then
// open with server_vault_item what the program stores on the server.
quorvane_core::Result<quorvane_testing::TestAccount> create_account_with_vault_key(
    const quorvane_testing::AccountServer& server, const std::string& username, const std::string& password,
    std::span<const std::uint8_t> vault_key) {
    namespace crypto = quorvane_core::crypto;
    auto reply = server.request("GET", "auth/params");
    if (!reply) return std::unexpected(reply.error());
    const json costs = json::parse(reply->body, nullptr, false);
    // Parsing with exceptions off makes a malformed body a discarded value, which is no object and
    // so is reported here with the reply's text.
    if (reply->status != 200 || !costs.is_object()) return quorvane_core::failf("auth/params: {}", reply->body);
    std::vector<std::uint8_t> salt(crypto::kKeyLength);
    quorvane_core::fill_secure_random(salt);
    auto enc_key =
        crypto::derive_enc_key(quorvane_core::as_bytes(password),
                               {salt, costs["memory"].get<std::uint32_t>(), costs["iterations"].get<std::uint32_t>(),
                                costs["parallelism"].get<std::uint32_t>()});
    if (!enc_key) return std::unexpected(enc_key.error());
    // Two layers: the key derived from the password wraps the vault key, and the vault key itself
    // encrypts the vault's name below.
    auto wrapped =
        crypto::encrypt_protected_bytes(enc_key->span(), quorvane::shared::crypto::kAccountVaultKeyLabel, vault_key);
    if (!wrapped) return std::unexpected(wrapped.error());
    auto name = crypto::encrypt_protected_bytes(vault_key, quorvane::shared::crypto::kVaultNameLabel,
                                                quorvane_core::as_bytes(std::string_view("Personal")));
    if (!name) return std::unexpected(name.error());
    // The salt goes along, since a later sign-in has to derive the same key from the password. The
    // vault key itself is sent in wrapped form.
    return server.create_account({{"username", username},
                                  {"password", password},
                                  {"kdf_salt", salt},
                                  {"wrapped_vault_key", *wrapped},
                                  {"vault_name", *name}});
}

// Has three outcomes: an error when the server cannot be asked or the blob does not open, nullopt
// when the vault has no such item, and the item otherwise. Deleted items are returned too, with
// their flag set.
quorvane_core::Result<std::optional<ServerVaultItem>> server_vault_item(const quorvane_testing::AccountServer& server,
                                                                        const std::string& vault_id,
                                                                        std::span<const std::uint8_t> vault_key,
                                                                        const quorvane_core::Uuid& item_id) {
    auto items = server_items(server, vault_id);
    if (!items) return std::unexpected(items.error());
    auto vault = quorvane_core::Uuid::parse(vault_id);
    if (!vault) return quorvane_core::failf("not a vault id: {}", vault_id);
    for (const json& item : *items) {
        if (item["id"] != item_id.to_string()) continue;
        auto opened =
            quorvane::services::vault::decrypt_raw_vault_item(vault_key, *vault, item_id, bytes_of(item["blob"]));
        if (!opened) return std::unexpected(opened.error());
        return ServerVaultItem{item["version"].get<std::int64_t>(), item["is_deleted"].get<bool>(), opened->kind,
                               std::move(opened->content)};
    }
    return std::nullopt;
}

namespace {

// The server's origin as the program takes it: no trailing "/".
std::string api_of(const quorvane_testing::AccountServer& server) {
    std::string api = server.base_url();
    if (!api.empty() && api.back() == '/') api.pop_back();
    return api;
}

}  // namespace

// Puts together what a scene needs to start the program. The journey keeps a plain pointer to
// `server` and does not own it, so the server has to outlive the journey and its copies.
Journey make_journey(const char* program, const char* references, const std::filesystem::path& root,
                     quorvane_testing::AccountServer& server) {
    Journey journey;
    journey.program = QString::fromLocal8Bit(program);
    journey.references = references;
    journey.root = root;
    journey.environment = program_environment(root, api_of(server));
    journey.server = &server;
    return journey;
}

// Reads the command line and starts the server. A constructor has no result to return, so a
// failure is left in `failed_`: 2 for wrong arguments, 1 for a server that did not start. `count`
// must be at least 1, as the first and last arguments are used below.
JourneyMain::JourneyMain(int& argc, char** argv, const char* arguments, int count) : qt_(argc, argv) {
    // The scene options may stand anywhere; what is left are the journey's own arguments.
    std::vector<std::string> rest;
    bool wrong = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--list-scenes") {
            list_scenes_ = true;
        } else if (argument == "--scene") {
            if (i + 1 < argc) {
                // Steps over the name as well, so that it is not counted among the journey's own
                // arguments.
                scene_ = argv[++i];
            } else {
                wrong = true;
            }
        } else {
            rest.push_back(argument);
        }
    }
    if (list_scenes_) {
        // Nothing is started to name the scenes; what a journey's `main` writes into its home before `run` goes to
        // the temporary directory all the same.
        journey.root = home_.path().toStdString();
        return;
    }
    // Compares a size_t with an int by value; a plain != would convert the int to unsigned first.
    if (wrong || std::cmp_not_equal(rest.size(), count)) {
        std::fprintf(stderr, "usage: %s %s [--scene NAME | --list-scenes]\n",
                     std::filesystem::path(argc > 0 ? argv[0] : "journey").filename().c_str(), arguments);
        failed_ = 2;
        return;
    }
    auto server = quorvane_testing::AccountServer::start();
    if (!server) {
        std::fprintf(stderr, "the stand-in server: %s\n", server.error().message().c_str());
        failed_ = 1;
        return;
    }
    server_ = std::move(*server);
    cheap_key_stretching(*server_);
    // The first argument is the program and the last the directory of reference pictures. Anything
    // between them is the journey's own and is kept in `arguments_`.
    journey = make_journey(rest.front().c_str(), rest.back().c_str(), home_.path().toStdString(), *server_);
    arguments_ = std::move(rest);
}

// Plays all scenes, or the one named by --scene, in the order given, and goes on after one that
// fails. Listing returns 0 and an unknown name 2; otherwise the checks decide.
int JourneyMain::run(const std::vector<Scene>& scenes) {
    if (list_scenes_) {
        for (const Scene& scene : scenes) std::printf("%s\n", scene.name.c_str());
        return 0;
    }
    std::vector<const Scene*> chosen;
    for (const Scene& scene : scenes) {
        if (!scene_ || scene.name == *scene_) chosen.push_back(&scene);
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "no scene \"%s\" in this journey (--list-scenes names them)\n",
                     scene_.value_or("").c_str());
        return 2;
    }
    std::vector<std::string> failed;
    for (const Scene* scene : chosen) {
        std::fprintf(stderr, "-- scene %s\n", scene->name.c_str());
        // The count of failed checks runs on through the whole process, so a scene's share is the
        // difference: 2 before and 5 after means that 3 failed in it.
        const int before = quorvane_testing::windows::failed_checks();
        scene->play();
        const int now = quorvane_testing::windows::failed_checks();
        if (now > before) {
            std::fprintf(stderr, "-- scene %s FAILED (%d failed checks)\n", scene->name.c_str(), now - before);
            failed.push_back(scene->name);
        }
    }
    if (!failed.empty()) {
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "-- failed scenes: %s\n", names.c_str());
    }
    return quorvane_testing::windows::exit_status();
}

// Called at the beginning of a scene to get to `state`. If the scene before left exactly that
// state, its program is taken over as it is; if not, the program is dropped and `make` builds the
// state from scratch.
bool Stage::from(const std::string& state, const std::function<bool()>& make) {
    // The state is the scene's now: one that ends early (without `leave`) hands the next scene nothing to go on from.
    const bool left_so = state_ == state;
    state_.clear();
    if (left_so) return true;
    // The old program is let go before `make` starts another, so the two do not run side by side.
    program.reset();
    if (make()) return true;
    check(false, "the scene's start (" + state + ") is made");
    return false;
}

// Gives the same journey another root against the same server, as for a second device. `server`
// must be set.
Journey Journey::elsewhere(const std::filesystem::path& new_root) const {
    Journey copy = *this;
    copy.root = new_root;
    // The environment is built anew, so variables added to this journey's environment, such as the
    // bus address from DarkDesktop::apply, are not in the copy. Use apply after elsewhere, not
    // before.
    copy.environment = program_environment(new_root, api_of(*server));
    return copy;
}

// Starts the program and returns it ready for the first step: sized to 1280 x 800, laid out and
// settled. A start that fails is recorded as a check and gives null, which the caller has to test
// for.
std::unique_ptr<AutomatedProgram> Journey::start() {
    QString command = program;
    QStringList arguments;
    // With `run_under` set, the program becomes the last argument of another command: {"wrap",
    // "-x"} runs as wrap -x program.
    if (!run_under.empty()) {
        command = QString::fromStdString(run_under.front());
        for (std::size_t i = 1; i < run_under.size(); ++i) arguments << QString::fromStdString(run_under[i]);
        arguments << program;
    }
    auto started = start_program(command, {arguments, environment, QString::fromStdString(root.string()), screen});
    if (!started) {
        check(false, "the program starts: " + started.error().message());
        return nullptr;
    }
    (*started)->ask({{"cmd", "resize"}, {"width", 1280}, {"height", 800}});
    // Bounds read before the new size is laid out would send the first click astray.
    wait_until(**started, "the window is laid out at 1280 x 800", [](const std::vector<json>& all) {
        return !all.empty() && all[0]["bounds"][2] == 1280 && all[0]["bounds"][3] == 800;
    });
    // The first screen fades in: a press before it has settled could land on a screen not yet taking input.
    wait_idle(**started, "the first screen settles");
    return std::move(*started);
}

// Shorthand for pictures without a hovered element and without a dialog on top.
void Journey::picture(AutomatedProgram& program, const std::string& name, bool press_background,
                      const std::vector<std::string>& masked, std::pair<float, float> press) {
    picture(
        program, name,
        PictureOptions{.press_background = press_background, .masked = masked, .hover = {}, .top = {}, .press = press});
}

// Brings focus and pointer to a known state, then compares the window with the reference called
// `name`. The press comes before the move, as it would otherwise take the pointer away from the
// element to be hovered.
void Journey::picture(AutomatedProgram& program, const std::string& name, const PictureOptions& options) {
    if (options.press_background) {
        // A press on the empty background takes the focus out of the inputs, so no caret blinks in the picture and
        // the pointer hovers nothing. An input that takes the focus when first drawn has taken it once the program
        // is idle: the press comes after that.
        wait_idle(program, "the screen of " + name + " settles");
        // The point must lie on empty background in the screen at hand, or the press sets
        // something off.
        program.ask({{"cmd", "click"}, {"x", options.press.first}, {"y", options.press.second}});
        wait_until(program, "the press on the background takes the focus away", [](const std::vector<json>& all) {
            for (const json& e : all) {
                if (e["focused"] == true) return false;
            }
            return true;
        });
    }
    // The press left the pointer on the background; a picture taken as it is moves it away from what it hovers.
    if (!options.hover.empty()) {
        program.ask({{"cmd", "move"}, {"id", options.hover}});
    } else if (!options.press_background) {
        // Ten pixels inside the bottom right corner of the 1280 x 800 that `start` sets, out of
        // the way of most content.
        program.ask({{"cmd", "move"}, {"x", 1270}, {"y", 790}});
    }
    // `root` serves as the scratch directory for the screenshot, while the reference is looked up
    // under `references`.
    compare_screen(program, root, references + "/" + name + ".png", tolerance, options.masked, options.top);
}

// Takes the picture of an open dialog. The focus is moved out of the inputs by a press on the
// dialog itself and not on the page behind it.
void dialog_picture(Journey& journey, AutomatedProgram& program, const std::string& dialog, const std::string& name) {
    const auto drawn = program.element(dialog);
    check(drawn.has_value(), "\"" + dialog + "\" is drawn for its picture");
    if (!drawn) return;
    // Four pixels in from the top left corner, where the dialog's padding is. With a corner radius
    // of 12 the point is about 11.3 from the centre of the curve, so it is still on the panel.
    program.ask({{"cmd", "click"},
                 {"x", (*drawn)["bounds"][0].get<float>() + 4},
                 {"y", (*drawn)["bounds"][1].get<float>() + 4}});
    // The dialog itself keeps the focus: it draws no caret.
    wait_until(program, "the press takes the focus out of the dialog's inputs", [&](const std::vector<json>& all) {
        for (const json& e : all) {
            if (e["focused"] == true && !e["id"].get<std::string>().ends_with(dialog)) return false;
        }
        return true;
    });
    // No background press this time: it would fall outside the dialog. The pointer is still moved
    // off to the corner of the window.
    journey.picture(program, name, false);
}

// Needs an account already present in the journey's home, since the unlock screen must greet it by
// name. Returns null if a step fails; the step has recorded why.
std::unique_ptr<AutomatedProgram> unlock(Journey& journey, const std::string& username, const std::string& password) {
    auto program = journey.start();
    if (!program || !wait_for_text(*program, "unlock-screen", "Welcome back, " + username)) return nullptr;
    type(*program, password);
    keys(*program, "enter");
    if (!wait_for(*program, "main-shell", std::chrono::seconds(60))) return nullptr;
    // The shell can be there before its page is, so both are awaited before a scene gets the
    // program.
    if (!wait_for(*program, "hosts-page")) return nullptr;
    return program;
}

// Runs the program twice in the same home: once to sign up, then again to unlock, so that the
// scene starts from stored data with the avatar's colour fixed.
std::unique_ptr<AutomatedProgram> signed_up_and_unlocked(Journey& journey, const std::string& username,
                                                         const std::string& password) {
    {
        // Lives in a block of its own so that the first program is gone before its database is
        // changed and the second one starts.
        auto program = journey.start();
        if (!program || !wait_for(*program, "signin-screen")) return nullptr;
        if (!sign_up(*program, username, password)) return nullptr;
    }
    fix_avatar_colours(journey.data());
    return unlock(journey, username, password);
}

}  // namespace quorvane_journeys
