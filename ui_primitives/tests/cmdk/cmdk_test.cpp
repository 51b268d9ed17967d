// The command palette end to end in a headless window on the manual clock: the toggle action, typing through the
// real ranking, the selection keys, activation (actions, secondary actions, pages), Escape, the leave callbacks,
// the focus moved in and given back, and where the dialog host places the panel.

#include "ui_primitives/cmdk/cmdk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/cmdk/matching.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"

namespace ui_primitives::cmdk {
namespace {

using namespace std::chrono_literals;
using Log = std::shared_ptr<std::vector<std::string>>;

// A callback that only appends `entry`. It holds the log by shared pointer, so it stays valid
// wherever the palette keeps or copies it.
WindowCallback logging(Log log, std::string entry) {
    return std::make_shared<const std::function<void(ui::Window&, ui::App&)>>(
        [log, entry](ui::Window&, ui::App&) { log->push_back(entry); });
}

// An entry of the application's own kind: matched on its label, with an action and no secondary action.
class Snippets : public CommandItem {
public:
    // Shares the fixture's log, so this entry's callbacks are recorded in order with those of the
    // plain commands.
    explicit Snippets(Log log) : log_(std::move(log)) {}
    std::optional<QueryMatch> match_query(std::string_view query) const override {
        auto found = match_and_score("snippets", query);
        if (!found) return std::nullopt;
        // The first list holds the matched positions in the label; the second stays empty because
        // there is no other text to match.
        return QueryMatch{{found->positions, {}}, found->score};
    }
    WindowCallback action() const override { return logging(log_, "snippets"); }
    WindowCallback on_select() const override { return logging(log_, "select:snippets"); }
    ui::AnyElement render(bool, const CommandHighlights&, ui::Window&, ui::App&) const override {
        // Ignores the selected flag and the highlights: the tests read the selection from the
        // dialog's state, not from the drawing.
        return ui::AnyElement(ui::text("Snippets"));
    }

private:
    Log log_;
};

// A page with a fixed set of commands that records its life in the log: "provider:name:query" when
// its nodes are asked for, "run:label" when a command runs and "leave:name" when the page is left.
cmd::CmdkPage page_of(Log log, std::string name, std::vector<std::string> labels,
                      std::optional<std::string> placeholder) {
    cmd::CmdkPage page = cmd::CmdkPage::from_provider([log, name, labels](const std::string& query, ui::App&) {
        // Logs the query exactly as received. The nodes are returned unfiltered, so any narrowing
        // of the rows in a test is the palette's doing.
        log->push_back("provider:" + name + ":" + query);
        std::vector<CommandNode> nodes;
        for (const std::string& label : labels) {
            cmd::Command c = cmd::Command::labelled(label);
            c.action = logging(log, "run:" + label);
            nodes.emplace_back(std::move(c));
        }
        return nodes;
    });
    // Without a placeholder the page's own setting is left untouched, which the tests use to see
    // what the field then shows.
    if (placeholder) page.placeholder = *placeholder;
    page.on_leave = std::make_shared<const std::function<void(ui::App&)>>(
        [log, name](ui::App&) { log->push_back("leave:" + name); });
    return page;
}

// The panel's expected horizontal centre is computed from this width.
constexpr ui::Size<float> kWindow{600, 700};

// Hosts a palette and a focusable opener in one window. The constructor sets up bindings, rows and
// focus; tests then send keys or text through the helpers, which run frames afterwards, and read
// the dialog's model and the log.
class CmdkTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    CmdkTest() {
        ui::install_windows(app(), platform_);
        // Has to come before the bindings below, which it would otherwise remove.
        ui::clear_key_bindings(app());
        EXPECT_TRUE(tab_focus::init_tab_focus(app()));
        input::bind_default_single_line_input_keys(app());
        std::vector<ui::KeyBinding> toggle;
        // Dereferenced without a check because the keystroke is a fixed, valid one; moved because
        // the binding owns its action.
        toggle.push_back(std::move(*ui::KeyBinding::parse("ctrl-shift-p", std::make_unique<ToggleCmdk>())));
        ui::bind_keys(app(), std::move(toggle));
        CmdkBinding::bind_cmdk(app());
        // Stands for whatever had the focus before the palette opened, and must get it back on
        // closing.
        opener_.tab_stop(true);

        std::vector<CommandNode> root;
        cmd::Command connect = cmd::Command::labelled("Connect to host");
        connect.action =
            std::make_shared<const std::function<void(ui::Window&, ui::App&)>>([this](ui::Window&, ui::App&) {
                // The action runs while the palette is still shown, before it starts closing.
                log_->push_back(std::string("connect, open=") + (palette().dialog.is_open() ? "yes" : "no") +
                                ", closing=" + (dialog_closing() ? "yes" : "no"));
            });
        connect.on_select = logging(log_, "select:connect");
        cmd::Command copy = cmd::Command::labelled("Copy selection");
        copy.action = logging(log_, "copy");
        copy.secondary_action = logging(log_, "copy-secondary");
        copy.on_select = logging(log_, "select:copy");
        cmd::Command hosts = cmd::Command::labelled("Hosts");
        hosts.page = page_of(log_, "hosts", {"alpha", "beta", "Alpine"}, "Search hosts");
        hosts.on_select = logging(log_, "select:hosts");
        Cmdk owner = cmdk().child(std::make_shared<Snippets>(log_));
        // `child` has already put the custom entry into `root`; the list is built from it before
        // the assignment replaces it, which moves the entry to the end. The rows are then 0
        // Connect, 1 Copy, 2 separator, 3 Hosts and 4 Snippets, the indices the tests rely on.
        owner.root = {CommandNode(connect), CommandNode(copy), CommandNode(Separator{}), CommandNode(hosts),
                      owner.root.front()};
        palette_ = app().make_entity<Cmdk>(std::move(owner));
        // The toggle action and `open_cmdk_page` reach the palette through this global; removing
        // it is how a test takes the palette away.
        app().set_global(CmdkGlobal{*palette_});

        ui::WindowOptions options;
        options.bounds.size = kWindow;
        options.client_side_decorations = false;
        window_ptr_ = ui::open_window(app(), options, [this](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div()
                                      .id("owner")
                                      .size_full()
                                      .on_action<tab_focus::TabNext>(tab_focus::on_tab_next)
                                      .on_action<tab_focus::TabPrev>(tab_focus::on_tab_prev)
                                      .child(ui::div().id("opener").track_focus(opener_).w(ui::px(40)).h(ui::px(20)))
                                      .child(ui::view(*palette_)));
        });
        // The opener must hold the focus before any palette opens, because closing is checked to
        // return it there.
        window_ptr_->focus(opener_);
        frames();
    }

    ui::Window& win() { return *window_ptr_; }
    // The platform side of the same window, where input goes in, while `win` is the framework
    // side. It takes the last window opened, so the fixture depends on having just one.
    ui::TestWindow& surface() { return *platform_.last_window(); }
    // Runs several rounds because the work of one frame, such as moving the focus or a task it
    // wakes, may show only in the next. The refresh makes the window draw even if nothing marked
    // it dirty.
    void frames(int n = 3) {
        for (int i = 0; i < n; ++i) {
            test_.run_until_parked();
            surface().run_frame_request();
            win().refresh();
            win().draw_if_dirty(app());
            test_.run_until_parked();
        }
    }
    void keys(std::string_view k) {
        // A string of several keystrokes is sent whole before any frame is run by this helper.
        surface().simulate_keystrokes(k);
        frames();
    }
    void type(std::string_view text) {
        surface().simulate_typed_text(text);
        frames();
    }
    void open_palette() {
        keys("ctrl-shift-p");
        ASSERT_TRUE(palette().dialog.is_open());
        // Leaves an empty log, so a test sees only what happens after the opening.
        log_->clear();
    }
    void settle() {
        // Long enough for the fade-out to end: the manual clock moves only when told to, so
        // without this a closed palette would stay in its closing state.
        test_.advance_clock(200ms);
        frames();
    }

    const Cmdk& palette() { return palette_->read(); }
    // Usable only once the dialog has been built, since it takes the value out of an optional.
    const CmdkDialog& dlg() { return palette().open_dialog.borrow()->value().read(); }
    // True only while the palette fades out. It is false both when fully open and when fully
    // closed, so tests pair it with `is_open` to tell those two apart.
    bool dialog_closing() {
        auto inner = palette().dialog.cell().borrow();
        if (!inner->state) return false;
        // Copied out of the cell, so the borrow is not held while the view is read.
        auto view = *inner->state->view.borrow();
        return view && view->read().dismissing;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        // Walks the rows as currently filtered, with separators included, so positions here match
        // `selected`.
        for (const VisibleCommand& row : dlg().items) {
            if (const cmd::Command* c = row.node.command())
                out.push_back(c->label.value_or("?"));
            else if (row.node.custom())
                out.push_back("[snippets]");
            else
                out.push_back("---");
        }
        return out;
    }
    std::string query_text() { return dlg().input->read().core.content.str(); }
    std::string placeholder() { return dlg().input->read().core.placeholder.str(); }
    // Compares handles, so it holds only when the focus is on the dialog's query field itself.
    bool query_focused() { return win().focused() == dlg().focus_handle(app()); }

    Log log_ = std::make_shared<std::vector<std::string>>();
    std::optional<ui::Entity<Cmdk>> palette_;
    std::shared_ptr<ui::Window> window_ptr_;
    // Kept in the fixture so that the same handle is tracked on each render.
    ui::FocusHandle opener_;
};

TEST_F(CmdkTest, TheToggleOpensWithTheFirstRowSelectedAndClosesGivingTheFocusBack) {
    keys("ctrl-shift-p");
    ASSERT_TRUE(palette().dialog.is_open());
    EXPECT_TRUE(query_focused()) << "opening moves the focus into the query field";
    EXPECT_EQ(labels(), (std::vector<std::string>{"Connect to host", "Copy selection", "---", "Hosts", "[snippets]"}));
    EXPECT_EQ(dlg().selected, 0u);
    EXPECT_TRUE(log_->empty()) << "opening does not run the first row's on_select";

    keys("ctrl-shift-p");
    // Checked before the clock moves: the palette is closing but not yet closed.
    EXPECT_TRUE(dialog_closing());
    keys("ctrl-shift-p");
    EXPECT_TRUE(dialog_closing()) << "a toggle while fading out hides again, it does not reopen";
    // Ends the fade-out; only then is the dialog reported as closed.
    settle();
    EXPECT_FALSE(palette().dialog.is_open());
    EXPECT_EQ(win().focused(), opener_) << "closing gives the focus back";
    EXPECT_TRUE(log_->empty()) << "no page was active, no leave callback";

    keys("ctrl-shift-p");
    EXPECT_TRUE(palette().dialog.is_open()) << "opens again after the fade-out";
}

TEST_F(CmdkTest, ThePanelHangsFromTheTopAt400PxWide) {
    open_palette();
    settle();
    auto panel = win().bounds_for_id(ui::ElementId("dialog-panel"));
    ASSERT_TRUE(panel);
    // With a 600 px window and a 400 px panel, being centred puts the left edge at x 100.
    EXPECT_EQ(panel->size.width, 400);
    EXPECT_EQ(panel->origin.y, 16 + 64) << "the container's padding and the palette's top margin";
    EXPECT_FLOAT_EQ(panel->origin.x + panel->size.width / 2, kWindow.width / 2) << "centred across";

    // The style is changed with the palette closed, then it is opened again to be measured afresh.
    keys("escape");
    settle();
    palette_->update(app(), [](Cmdk& p, ui::Context<Cmdk>& cx) {
        // Sets nothing but the width, so the unchanged top position below shows that the hook
        // refines the palette's style instead of replacing it.
        std::move(p).panel_style([](ui::StyleRefinement s, ui::App&) {
            return ui::StyleRefinement(ui::style_refinement(std::move(s)).w(ui::px(320)));
        });
        // The entity was changed directly, so its observers have to be told.
        cx.notify();
    });
    frames();
    open_palette();
    settle();
    panel = win().bounds_for_id(ui::ElementId("dialog-panel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size.width, 320) << "the application's hook runs after the palette's own";
    EXPECT_EQ(panel->origin.y, 16 + 64) << "and keeps what it does not set";
}

TEST_F(CmdkTest, TypingRanksThroughTheModelAndEnterRunsTheChosenCommandBeforeClosing) {
    open_palette();
    type("ho");
    EXPECT_EQ(query_text(), "ho");
    // "ho" starts "Hosts" at position 0 but appears in "Connect to host" only at position 11, so
    // the order of the root list is turned round.
    EXPECT_EQ(labels(), (std::vector<std::string>{"Hosts", "Connect to host"}))
        << "a match at the start ranks above a later one; what does not match and the separator go";
    EXPECT_EQ(dlg().selected, 0u);
    EXPECT_EQ(log_->back(), "select:hosts") << "each edit runs the new first row's on_select";

    // The second row is now Connect to host. Its on_select entry is cleared away, so the log holds
    // just what Enter does.
    keys("down");
    EXPECT_EQ(dlg().selected, 1u);
    log_->clear();
    keys("enter");
    EXPECT_EQ(*log_, (std::vector<std::string>{"connect, open=yes, closing=no"}));
    EXPECT_TRUE(dialog_closing()) << "the palette closes after the action";
    settle();
    EXPECT_FALSE(palette().dialog.is_open());
    EXPECT_EQ(win().focused(), opener_);
}

TEST_F(CmdkTest, NothingMatchingShowsNoResultsAndTheKeysChangeNothing) {
    open_palette();
    type("zzz");
    EXPECT_TRUE(dlg().items.empty());
    // No rows means no selection at all, rather than index 0.
    EXPECT_EQ(dlg().selected, std::nullopt);
    keys("down");
    EXPECT_EQ(dlg().selected, std::nullopt);
    EXPECT_EQ(query_text(), "zzz") << "the key was taken by the palette even with no rows";
    keys("enter");
    EXPECT_TRUE(palette().dialog.is_open());
    EXPECT_FALSE(dialog_closing()) << "Enter with no rows does nothing";
}

// Keystrokes sent to a freshly opened palette, and the row index expected afterwards, with the
// separator counted.
struct MoveCase {
    const char* keys;
    std::optional<std::size_t> selected;
};

TEST_F(CmdkTest, SelectionKeysWrapAndSkipTheSeparator) {
    const MoveCase cases[] = {
        {"up", 4},  // from the first row to the last
        {"down", 1},
        {"down down", 3},  // over the separator at 2
        {"down down down down", 0},
        {"shift-down", 4},
        {"tab tab", 3},
        {"shift-tab", 4},
        {"down up", 0},
    };
    for (const MoveCase& c : cases) {
        // Every case starts again from row 0.
        open_palette();
        keys(c.keys);
        EXPECT_EQ(dlg().selected, c.selected) << c.keys;
        EXPECT_EQ(query_text(), "") << c.keys << ": the field does not see the keys";
        keys("escape");
        // The fade-out has to be over before the next case, as a toggle during it would not open
        // the palette.
        settle();
    }
}

TEST_F(CmdkTest, AMoveRunsOnSelectAndHeldKeysGoToTheField) {
    open_palette();
    keys("down");
    EXPECT_EQ(*log_, (std::vector<std::string>{"select:copy"}));
    // Built by hand, since the held flag that marks an auto-repeat cannot be given in a keystroke
    // string.
    ui::KeyDownEvent held;
    held.key = "down";
    held.is_held = true;
    surface().simulate_input(held);
    frames();
    EXPECT_EQ(dlg().selected, 1u) << "an auto-repeat does not move the selection";

    type("co");
    ASSERT_EQ(labels(), (std::vector<std::string>{"Connect to host", "Copy selection"}));
    log_->clear();
    // With two rows, moving down twice goes 0, 1 and back to 0.
    keys("down down");
    EXPECT_EQ(dlg().selected, 0u);
    // Appended to "co", making the query "copy".
    type("py");
    ASSERT_EQ(labels(), (std::vector<std::string>{"Copy selection"}));
    log_->clear();
    keys("down");
    EXPECT_EQ(dlg().selected, 0u) << "one selectable row stays selected";
    EXPECT_EQ(*log_, (std::vector<std::string>{"select:copy"})) << "and its on_select runs again";
}

TEST_F(CmdkTest, ShiftEnterRunsTheSecondaryActionOrNothing) {
    open_palette();
    // From row 0, up wraps to row 4.
    keys("up");  // the application's entry, which has no secondary action
    log_->clear();
    keys("shift-enter");
    EXPECT_TRUE(log_->empty());
    EXPECT_FALSE(dialog_closing()) << "the palette stays open";

    // From row 4 this goes to 0 and then 1.
    keys("down down");  // Copy selection
    log_->clear();
    keys("shift-enter");
    EXPECT_EQ(*log_, (std::vector<std::string>{"copy-secondary"}));
    EXPECT_TRUE(dialog_closing());
}

TEST_F(CmdkTest, APageOpensInPlaceGetsTheQueryAsTypedAndEscapeLeavesIt) {
    open_palette();
    keys("down down");  // Hosts
    log_->clear();
    keys("enter");
    EXPECT_FALSE(dialog_closing()) << "opening a page keeps the palette open";
    // The page's rows take the place of the root list within the same dialog.
    EXPECT_EQ(labels(), (std::vector<std::string>{"alpha", "beta", "Alpine"}));
    EXPECT_EQ(placeholder(), "Search hosts");
    // The provider is first asked with an empty query, before anything is typed on the page.
    EXPECT_EQ(log_->front(), "provider:hosts:");
    EXPECT_TRUE(query_focused());

    log_->clear();
    // Each typed letter is an edit of its own, so the provider is asked for "A" and then "Al". The
    // ranking ignores case, as "alpha" matches as well.
    type("Al");
    EXPECT_EQ(log_->front(), "provider:hosts:A") << "the provider sees the letter case as typed";
    EXPECT_EQ(log_->back(), "provider:hosts:Al");
    EXPECT_EQ(labels(), (std::vector<std::string>{"alpha", "Alpine"}));

    log_->clear();
    // One Escape closes the whole palette; it does not go back to the root list.
    keys("escape");
    EXPECT_EQ(*log_, (std::vector<std::string>{"leave:hosts"}));
    settle();
    EXPECT_FALSE(palette().dialog.is_open());
    EXPECT_EQ(win().focused(), opener_);
}

TEST_F(CmdkTest, AnActionRunFromAPageSkipsItsLeaveCallback) {
    open_palette();
    // The last keystroke opens the Hosts page at row 3.
    keys("down down enter");
    type("bet");
    log_->clear();
    keys("enter");
    // Compares the whole log, so a "leave:hosts" at this point would fail the test; the check
    // after settling covers the end of the fade-out too.
    EXPECT_EQ(*log_, (std::vector<std::string>{"run:beta"}));
    settle();
    EXPECT_FALSE(palette().dialog.is_open());
    EXPECT_EQ(*log_, (std::vector<std::string>{"run:beta"})) << "closing after an action runs no leave callback";
}

TEST_F(CmdkTest, OpeningAPageFromTheApplication) {
    // Calls from inside an update, where the palette must not open yet; the request takes effect
    // in the frames that follow.
    app().update([&](ui::App& a) {
        CmdkBinding::open_cmdk_page(a, page_of(log_, "themes", {"Dark", "Light"}, "Pick a theme"));
        EXPECT_FALSE(palette().dialog.is_open()) << "nothing changes inside the caller's update";
    });
    frames();
    ASSERT_TRUE(palette().dialog.is_open());
    EXPECT_EQ(labels(), (std::vector<std::string>{"Dark", "Light"}));
    EXPECT_EQ(placeholder(), "Pick a theme");
    EXPECT_TRUE(query_focused());

    // Puts text in the field so that there is a query to be emptied when the second page replaces
    // the first.
    type("x");
    log_->clear();
    CmdkBinding::open_cmdk_page(app(), page_of(log_, "hosts", {"alpha"}, std::nullopt));
    frames();
    // Being first in the log, the leave callback runs before the new page's provider is asked.
    EXPECT_EQ(log_->front(), "leave:themes") << "the page that was open is left";
    EXPECT_EQ(labels(), (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(query_text(), "") << "the query is emptied";
    EXPECT_EQ(placeholder(), "Pick a theme") << "a page without a placeholder keeps the field's";
    EXPECT_FALSE(dialog_closing());

    log_->clear();
    // No settling here: the page is left as soon as the closing starts, not when the fade ends.
    keys("ctrl-shift-p");
    EXPECT_EQ(*log_, (std::vector<std::string>{"leave:hosts"})) << "the toggle closes and leaves the page";
}

// A page asked for just after the palette was closed, while it still fades out, opens it again on that page.
TEST_F(CmdkTest, APageAskedForWhileThePaletteFadesOutOpensItAgain) {
    open_palette();
    keys("escape");
    ASSERT_TRUE(dialog_closing());
    CmdkBinding::open_cmdk_page(app(), page_of(log_, "themes", {"Dark", "Light"}, "Pick a theme"));
    frames();
    // Moves the clock beyond the point where the interrupted fade-out would have ended, so a
    // leftover end of that fade would show up as a closed palette.
    settle();
    ASSERT_TRUE(palette().dialog.is_open());
    EXPECT_FALSE(dialog_closing());
    EXPECT_EQ(labels(), (std::vector<std::string>{"Dark", "Light"}));
    EXPECT_EQ(placeholder(), "Pick a theme");
}

TEST_F(CmdkTest, APageFooterTakesThePlaceOfThePalettes) {
    palette_->update(app(), [](Cmdk& p, ui::Context<Cmdk>& cx) {
        std::move(p).footer([](ui::Window&, ui::App&) { return ui::div().id("palette-footer").h(ui::px(10)); });
        cx.notify();
    });
    frames();
    open_palette();
    // Makes sure that the palette's own footer is drawn first; its absence later then means that
    // it was replaced.
    EXPECT_TRUE(win().bounds_for_id(ui::ElementId("palette-footer")));

    cmd::CmdkPage themes = page_of(log_, "themes", {"Dark"}, std::nullopt);
    std::move(themes).with_footer([](ui::Window&, ui::App&) { return ui::div().id("themes-footer").h(ui::px(10)); });
    app().update([&](ui::App& a) { CmdkBinding::open_cmdk_page(a, std::move(themes)); });
    frames();
    EXPECT_TRUE(win().bounds_for_id(ui::ElementId("themes-footer")));
    EXPECT_FALSE(win().bounds_for_id(ui::ElementId("palette-footer")));
}

TEST_F(CmdkTest, WithoutAPaletteOrAWindowTheActionDoesNothing) {
    app().remove_global<CmdkGlobal>();
    // The key binding still exists and the palette entity is still drawn; only the global that
    // leads to it is gone.
    keys("ctrl-shift-p");
    EXPECT_FALSE(palette().dialog.is_open());
    CmdkBinding::open_cmdk_page(app(), page_of(log_, "hosts", {"alpha"}, std::nullopt));
    frames();
    EXPECT_FALSE(palette().dialog.is_open());
    EXPECT_FALSE(palette().pending_page.borrow()->has_value()) << "the page is dropped, not kept for later";
}

TEST_F(CmdkTest, HoverSelectsWithoutScrollingAndAClickActivates) {
    open_palette();
    settle();
    // Index 3 is Hosts. The list state reports bounds for rows that have been laid out, hence the
    // wait for the opening to finish first.
    auto hosts_row = dlg().list_state.bounds_for_item(3);
    ASSERT_TRUE(hosts_row);
    const ui::Bounds panel = *win().bounds_for_id(ui::ElementId("dialog-panel"));
    EXPECT_TRUE(panel.contains(hosts_row->origin) && panel.contains(hosts_row->center()))
        << "the rows are drawn inside the panel";
    surface().simulate_mouse_move(hosts_row->center());
    frames();
    EXPECT_EQ(dlg().selected, 3u);
    EXPECT_EQ(*log_, (std::vector<std::string>{"select:hosts"}));
    // Well outside the panel, which starts at x 100 and y 80.
    surface().simulate_mouse_move({5, 5});
    frames();
    EXPECT_EQ(dlg().selected, 3u) << "leaving the row keeps it selected";
    log_->clear();

    auto copy_row = dlg().list_state.bounds_for_item(1);
    ASSERT_TRUE(copy_row);
    surface().simulate_click(copy_row->center());
    frames();
    EXPECT_EQ(dlg().selected, 1u);
    // Looks at the last entry only, since selecting the row may log its on_select before the
    // action.
    EXPECT_EQ(log_->back(), "copy");
    EXPECT_TRUE(dialog_closing());

    log_->clear();
    // Uses the bounds taken before the closing, so the click lands where the row was while the
    // panel is still fading.
    surface().simulate_click(copy_row->center());
    frames();
    EXPECT_TRUE(log_->empty()) << "a click while the palette fades out only swallows the press";
}

}  // namespace
}  // namespace ui_primitives::cmdk
