// The modal dialog host in a headless window on the manual clock: opening and the focus moving in, one close in
// its order, Escape, presses on the backdrop and the panel, replacing an open dialog, the close flags changed while
// open, Tab kept in the innermost dialog, the panel's look and its hooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/dialog/dialog_anchor.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/tab_focus/tab_focus.hpp"

namespace ui_primitives::dialog {
namespace {

using namespace std::chrono_literals;

// A dialog's content: a box with three tab stops; the box's own handle is where opening puts the focus. It may host
// a dialog over itself, as a dialog asking for a confirmation does.
struct Content {
    std::string name;
    ui::FocusHandle focus;
    // The builder makes these tab stops but not the box's own handle. Tab therefore goes from the
    // box to a field and then cycles among the fields without coming back to the box.
    std::vector<ui::FocusHandle> fields;
    float width = 120;
    std::optional<DialogHandle<Content>> nested;
    ContentBuilder<Content> nested_builder;

    ui::FocusHandle focus_handle(ui::App&) const { return focus; }
    ui::AnyElement render(ui::Window&, ui::Context<Content>&) {
        ui::Div box = ui::div().id(ui::ElementId(name)).track_focus(focus).flex_col().gap(ui::px(4)).w(ui::px(width));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            box.child(ui::div().id(ui::ElementId(name + "-field", i)).track_focus(fields[i]).h(ui::px(12)));
        }
        // The nested anchor is part of the content, so the inner handle is bound to an anchor once
        // the outer dialog has been drawn. Opening the inner dialog before that would do nothing,
        // as a handle without an anchor ignores the request.
        if (nested) {
            box.child(DialogAnchor<Content>().handle(*nested).content(nested_builder));
        }
        return ui::AnyElement(std::move(box));
    }
};

// Besides sizing the window, this is how fade() recognises the backdrop, as a quad covering
// exactly this area.
constexpr ui::Size<float> kWindow{400, 300};

class DialogTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    DialogTest() {
        EXPECT_TRUE(tab_focus::init_tab_focus(app()));
        opener_.tab_stop(true);
    }

    // The owner: a field that holds the focus before a dialog opens and the outer dialog's anchor; the outer dialog's
    // content hosts the inner one. Every press and key that reaches the owner is logged.
    void show() {
        open(
            [this](ui::Window&, ui::App&) {
                DialogAnchor<Content> outer = DialogAnchor<Content>().handle(outer_).content(builder("outer"));
                // The anchor is passed through each call and handed back, so the hooks are added
                // in the order of the vector. The order matters: a later hook overrides what an
                // earlier one set.
                for (const StyleHook& hook : panel_hooks_) {
                    outer = std::move(outer).panel_style(hook);
                }
                return ui::AnyElement(
                    ui::div()
                        .id("owner")
                        .size_full()
                        .on_action<tab_focus::TabNext>(tab_focus::on_tab_next)
                        .on_action<tab_focus::TabPrev>(tab_focus::on_tab_prev)
                        .on_any_mouse_down([this](const ui::MouseDownEvent& e, ui::Window&, ui::App&) {
                            log_.push_back("owner-press:" + std::to_string(static_cast<int>(e.button)));
                        })
                        .on_key_down([this](const ui::KeyDownEvent& e, ui::Window&, ui::App&) {
                            log_.push_back("owner-key:" + e.key);
                        })
                        .child(ui::div().id("opener").track_focus(opener_).w(ui::px(40)).h(ui::px(20)))
                        .child(std::move(outer)));
            },
            kWindow);
    }

    ContentBuilder<Content> builder(std::string kind) {
        return [this, kind](ui::Window&, ui::App& a) -> std::optional<ui::Entity<Content>> {
            // Declining comes before the counter is raised, so built_ counts contents that were
            // really made. One test relies on it staying 0.
            if (!build_content_) return std::nullopt;
            // Outer and inner contents share one counter, so no two contents of a test have the
            // same name. If an outer dialog opens first and an inner one over it, they are
            // "outer-1" and "inner-2".
            const std::string name = kind + "-" + std::to_string(++built_);
            auto content = a.make_entity<Content>([&](ui::Context<Content>&) {
                Content c{name, {}, {ui::FocusHandle(), ui::FocusHandle(), ui::FocusHandle()}, content_width_, {}, {}};
                for (ui::FocusHandle& f : c.fields) f.tab_stop(true);
                // Just the outer kind gets a nested dialog, so the recursive call to builder()
                // goes one level deep and ends. The content's copy of inner_ refers to the same
                // dialog as the fixture's, which is why tests can open it through the fixture.
                if (kind == "outer") {
                    c.nested = inner_;
                    c.nested_builder = builder("inner");
                }
                return c;
            });
            // The map keeps weak references so that it does not hold a content alive. alive() can
            // then show whether closing or replacing a dialog has released it.
            contents_[name] = content.downgrade();
            return content;
        };
    }

    // Draws what is due, twice over: the frame after opening and the one after it.
    void frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            test_.run_until_parked();
            window_->refresh();
            window_->draw_if_dirty(app());
            test_.run_until_parked();
        }
    }
    // The clock moves first and the frame follows, so a timer that falls due in this step has run
    // before the window is drawn and the expectations are checked.
    void advance(ui::Duration d) {
        test_.advance_clock(d);
        frames();
    }
    void focus_opener() {
        window_->focus(opener_);
        frames();
    }
    void open_outer() {
        // The last argument asks to replace a dialog that is already open. With false, an open
        // dialog would stay and nothing would be built.
        outer_.show_internal(*window_, app(), true);
        frames(3);
    }
    // The name of the element holding the focus: "opener", a content's name, "<content>-field<i>", or "none".
    std::string focused() {
        auto f = window_->focused();
        if (!f) return "none";
        if (*f == opener_) return "opener";
        // Released contents stay in the map but can no longer be upgraded, and they are passed
        // over. A focus handle that belongs to neither the opener nor a living content gives
        // "other".
        for (const auto& [name, weak] : contents_) {
            auto content = weak.upgrade();
            if (!content) continue;
            const Content& c = content->read();
            if (*f == c.focus) return name;
            for (std::size_t i = 0; i < c.fields.size(); ++i) {
                if (*f == c.fields[i]) return name + "-field" + std::to_string(i);
            }
        }
        return "other";
    }
    bool alive(const std::string& content) { return contents_.at(content).upgrade().has_value(); }
    ui::Bounds panel() {
        auto b = window_->bounds_for_id("dialog-panel");
        // A missing panel fails the test here, and the empty bounds returned instead let the
        // caller carry on without reading an empty optional.
        EXPECT_TRUE(b) << "a panel is drawn";
        return b.value_or(ui::Bounds{});
    }
    // Where a press lands: the window's corner, just left of the panel, or inside the panel near its bottom.
    enum class Where { corner, beside_panel, panel };
    // The points follow from the panel as it is drawn now, so a dialog must be on screen when this
    // is called. With the usual 122 px panel centred in 400 px, its left edge is at 139 and the
    // press beside it lands at x = 129.
    ui::Point<float> point(Where where) {
        const ui::Bounds p = panel();
        return where == Where::corner         ? ui::Point<float>{2, 2}
               : where == Where::beside_panel ? ui::Point<float>{p.origin.x - 10, p.center().y}
                                              : ui::Point<float>{p.center().x, p.bottom() - 3};
    }
    // The opacity the backdrop and the panel are drawn with in the last frame; none when no dialog is drawn.
    std::optional<float> fade() {
        std::optional<float> backdrop, panel_opacity;
        const auto panel_bounds = window_->bounds_for_id("dialog-panel");
        for (const ui::Primitive& primitive : window_->scene().primitives()) {
            const auto* quad = std::get_if<ui::Quad>(&primitive);
            if (!quad) continue;
            // The backdrop is told from other quads by covering the whole window with a colour of
            // alpha 0.125. That alpha belongs to the colour and stays constant; the fade is in the
            // quad's separate opacity, which is what gets returned. After a resize the bounds
            // would no longer match.
            if (quad->bounds == ui::Bounds{{0, 0}, kWindow} && quad->background.solid.a == 0.125f) {
                backdrop = quad->opacity;
            }
            if (panel_bounds && quad->bounds == *panel_bounds) panel_opacity = quad->opacity;
        }
        EXPECT_EQ(backdrop, panel_opacity) << "the backdrop and the panel fade together";
        return backdrop;
    }
    std::uint32_t pixel_at(float x, float y) {
        return ui::testing::pixel(surface().render(), static_cast<int>(x), static_cast<int>(y));
    }

    DialogHandle<Content> outer_;
    DialogHandle<Content> inner_;
    ui::FocusHandle opener_;
    std::vector<StyleHook> panel_hooks_;
    bool build_content_ = true;
    float content_width_ = 120;
    int built_ = 0;
    std::map<std::string, ui::WeakEntity<Content>> contents_;
    std::vector<std::string> log_;
};

TEST_F(DialogTest, OpeningDrawsTheDialogOverTheWindowAndMovesTheFocusIn) {
    show();
    focus_opener();
    outer_.show_internal(*window_, app(), true);
    EXPECT_TRUE(outer_.is_open()) << "open at once, before the next frame";
    frames();
    EXPECT_EQ(window_->bounds_for_id("dialog-root"), (ui::Bounds{{0, 0}, kWindow})) << "the whole window";
    EXPECT_EQ(focused(), "outer-1") << "the first render moves the focus into the content";
    const ui::Bounds p = panel();
    EXPECT_EQ(p.size.width, 122) << "the content's width and the panel's 1 px border";
    EXPECT_FLOAT_EQ(p.origin.x + p.size.width / 2, kWindow.width / 2) << "centred";
    // The corner at the lower left is used because the opener sits at the upper left and the panel
    // in the middle, so the backdrop is all that can tint this pixel. At the end of the fade,
    // white becomes 255 * 0.875 = 223, or 0xdf.
    EXPECT_EQ(pixel_at(5, kWindow.height - 5), 0xffffffffu) << "the first frame shows nothing of the backdrop";
    advance(180ms);
    EXPECT_TRUE(ui::testing::near_color(pixel_at(5, kWindow.height - 5), 0xdfdfdfff)) << "black at 12.5 % over white";
    EXPECT_EQ(pixel_at(p.origin.x + 5, p.origin.y + p.size.height - 3), 0xffffffffu) << "the white panel";
}

// 1 - (1 - t)^5 at t = elapsed / 180 ms.
float eased(float milliseconds) { return 1 - std::pow(1 - std::min(milliseconds / 180.0f, 1.0f), 5.0f); }

TEST_F(DialogTest, EachFadeRunsTheFullLengthFromTheValueShown) {
    show();
    outer_.show_internal(*window_, app(), true);
    frames();
    EXPECT_NEAR(fade().value_or(-1), 0, 1e-5) << "the first frame shows nothing yet";
    advance(90ms);
    EXPECT_NEAR(fade().value_or(-1), eased(90), 1e-4);
    advance(90ms);
    EXPECT_EQ(fade(), 1.0f) << "exactly 1 once 180 ms have passed";
    frames();
    EXPECT_EQ(fade(), 1.0f) << "drawing again does not start the fade over";
    outer_.hide(app());
    frames();
    EXPECT_NEAR(fade().value_or(-1), 1, 1e-5);
    advance(90ms);
    EXPECT_NEAR(fade().value_or(-1), 1 - eased(90), 1e-4);
    advance(90ms);
    EXPECT_EQ(fade(), std::nullopt);

    // Dismissed half-way in: the way out starts from the value shown and still takes 180 ms.
    outer_.show_internal(*window_, app(), true);
    frames();
    advance(30ms);
    const float shown = eased(30);
    EXPECT_NEAR(fade().value_or(-1), shown, 1e-4);
    outer_.hide(app());
    frames();
    EXPECT_NEAR(fade().value_or(-1), shown, 1e-4);
    advance(90ms);
    // The exit scales the value it began with: about 0.598 * 0.03125, or 0.019, after 90 ms. The
    // next two steps, 89 ms and 1 ms, show that it lasts the full 180 ms although it began
    // part-way.
    EXPECT_NEAR(fade().value_or(-1), shown * (1 - eased(90)), 1e-4);
    advance(89ms);
    EXPECT_TRUE(fade().has_value());
    advance(1ms);
    EXPECT_EQ(fade(), std::nullopt);

    // Dismissed before its first frame: never seen.
    outer_.show_internal(*window_, app(), true);
    outer_.hide(app());
    frames();
    EXPECT_NEAR(fade().value_or(-1), 0, 1e-5);
    advance(90ms);
    EXPECT_NEAR(fade().value_or(-1), 0, 1e-5);
    advance(90ms);
    EXPECT_EQ(fade(), std::nullopt);
}

TEST_F(DialogTest, TheTriggerSeesTheDialogOpenUntilItIsGoneAndOpensItThroughTheAnchorsHandle) {
    std::vector<bool> seen;
    open(
        [&](ui::Window&, ui::App&) {
            // No handle is given to this anchor, so it supplies its own and passes it to the
            // trigger. The click listener keeps a copy, and opening through that copy opens this
            // anchor's dialog.
            return ui::AnyElement(ui::div().size_full().flex_col().child(
                DialogAnchor<Content>().content(builder("triggered")).trigger([&](bool open, DialogHandle<Content> h) {
                    seen.push_back(open);
                    return ui::div()
                        .id("trigger")
                        .w(ui::px(30))
                        .h(ui::px(20))
                        .on_click(
                            [h](const ui::ClickEvent&, ui::Window& w, ui::App& a) { h.show_internal(w, a, true); });
                })));
        },
        kWindow);
    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_EQ(window_->bounds_for_id("trigger"), (ui::Bounds{{0, 0}, {30, 20}})) << "in the anchor's own place";
    surface().simulate_click({10, 10});
    frames(3);
    EXPECT_EQ(seen.back(), true);
    EXPECT_EQ(focused(), "triggered-1");
    EXPECT_EQ(window_->bounds_for_id("trigger"), (ui::Bounds{{0, 0}, {30, 20}})) << "the overlay takes no room";

    surface().simulate_resize({500, 350});
    frames();
    EXPECT_EQ(window_->bounds_for_id("dialog-root"), (ui::Bounds{{0, 0}, {500, 350}})) << "it follows the window";

    surface().simulate_keystrokes("escape");
    // The fade lasts 180 ms, so the trigger must still be told "open" at 179. The extra frame
    // after the last millisecond draws the trigger again once the dialog is gone.
    advance(179ms);
    EXPECT_EQ(seen.back(), true) << "open during the fade-out";
    advance(1ms);
    frames();
    EXPECT_EQ(seen.back(), false);
}

TEST_F(DialogTest, OneCloseRunsTheCallbackThenWaitsThenGivesTheFocusBackThenReleasesTheView) {
    show();
    focus_opener();
    outer_.set_on_dismiss([this](ui::App&) { log_.push_back("on-dismiss"); });
    open_outer();
    ASSERT_EQ(focused(), "outer-1");
    // The focus is moved from the box to a field inside it, to show that any handle within the
    // content counts when closing decides whether to give the focus back.
    window_->focus(contents_.at("outer-1").upgrade()->read().fields[1]);
    frames();
    outer_.set_on_dismiss([this](ui::App&) { log_.push_back("set while open"); });

    // The log is checked right after the two calls, with no frame or clock step between, so the
    // callback has to run within the first request itself and not when the fade ends.
    outer_.hide(app());
    outer_.hide(app());
    EXPECT_EQ(log_, std::vector<std::string>{"on-dismiss"})
        << "once, at the request; the open dialog keeps the callback it opened with";
    frames();
    advance(179ms);
    EXPECT_TRUE(outer_.is_open()) << "open while it fades out";
    EXPECT_EQ(focused(), "outer-1-field1");
    EXPECT_TRUE(window_->bounds_for_id("dialog-panel"));
    advance(1ms);
    EXPECT_FALSE(outer_.is_open());
    EXPECT_EQ(focused(), "opener") << "the focus was in the content: it goes back";
    EXPECT_FALSE(alive("outer-1")) << "the view and its content are released";
    EXPECT_FALSE(window_->bounds_for_id("dialog-root")) << "nothing of it is drawn";
    EXPECT_EQ(log_, std::vector<std::string>{"on-dismiss"});
}

TEST_F(DialogTest, TheFocusStaysWhereItIsWhenItLeftTheContentOrNothingHadItBefore) {
    show();
    focus_opener();
    open_outer();
    // This handle belongs to no element of the window, so focusing it takes the focus out of the
    // dialog without giving it to the opener.
    ui::FocusHandle elsewhere;
    window_->focus(elsewhere);
    outer_.hide(app());
    advance(180ms);
    EXPECT_EQ(focused(), "other") << "the focus was no longer in the content";

    window_->blur();
    frames();
    open_outer();
    EXPECT_EQ(focused(), "outer-2");
    outer_.hide(app());
    advance(180ms);
    EXPECT_FALSE(outer_.is_open());
    EXPECT_FALSE(alive("outer-2"));
    EXPECT_NE(focused(), "opener") << "nothing had the focus before: it is not moved to anything";
}

TEST_F(DialogTest, EscapeClosesWhateverTheModifiersButNotWhenHeldOrSwitchedOff) {
    struct Case {
        const char* keys;
        const char* key;
        bool held;
        bool close_on_escape;
        bool closes;
    };
    // The modifiers do not keep Escape from closing. A held Escape, Enter, and Escape with the
    // flag off leave the dialog open and must also travel on to the owner, so the last check in
    // the loop expects exactly one of the two outcomes: closed, or key passed on.
    const Case cases[] = {
        {"escape", "escape", false, true, true},          {"shift-escape", "escape", false, true, true},
        {"ctrl-alt-escape", "escape", false, true, true}, {"escape", "escape", true, true, false},
        {"enter", "enter", false, true, false},           {"escape", "escape", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.held ? " held" : "") + (c.close_on_escape ? "" : " switched off"));
        show();
        focus_opener();
        open_outer();
        // Every case sets both flags itself, so nothing carries over from the case before. The
        // frame that follows matters, because changed flags take effect at the next render.
        outer_.set_close_behavior(c.close_on_escape, true, app());
        frames();
        log_.clear();
        if (c.held) {
            surface().simulate_input(ui::KeyDownEvent{"escape", "", {}, true});
        } else {
            surface().simulate_keystrokes(c.keys);
        }
        advance(180ms);
        EXPECT_EQ(outer_.is_open(), !c.closes);
        // The search is for this one entry rather than for an empty log, so whatever else the
        // owner has logged, for instance for a modifier, does not count.
        const bool reached_owner = std::find(log_.begin(), log_.end(), std::string("owner-key:") + c.key) != log_.end();
        EXPECT_EQ(reached_owner, !c.closes) << "a key the dialog took goes no further";
        outer_.hide(app());
        advance(180ms);
    }
}

TEST_F(DialogTest, EscapeDuringTheFadeOutChangesNothingAndStillStops) {
    show();
    focus_opener();
    int dismissed = 0;
    outer_.set_on_dismiss([&](ui::App&) { ++dismissed; });
    open_outer();
    surface().simulate_keystrokes("escape");
    advance(100ms);
    log_.clear();
    surface().simulate_keystrokes("escape");
    EXPECT_TRUE(log_.empty()) << "the second Escape stops at the dialog";
    // 100 ms and 80 ms make up the 180 ms of the first Escape. A delay restarted by the second one
    // would end at 280 ms, and the dialog would still be open here.
    advance(80ms);
    EXPECT_FALSE(outer_.is_open()) << "180 ms after the first Escape";
    EXPECT_EQ(dismissed, 1);
}

TEST_F(DialogTest, OnlyALeftPressOutsideThePanelClosesAndNothingBeneathSeesAPress) {
    struct Case {
        ui::MouseButton button;
        Where where;
        bool close_on_backdrop;
        bool closes;
    };
    const Case cases[] = {
        {ui::MouseButton::left, Where::corner, true, true},   {ui::MouseButton::left, Where::beside_panel, true, true},
        {ui::MouseButton::right, Where::corner, true, false}, {ui::MouseButton::middle, Where::corner, true, false},
        {ui::MouseButton::left, Where::panel, true, false},   {ui::MouseButton::left, Where::corner, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "button " << static_cast<int>(c.button) << " at "
                                          << static_cast<int>(c.where) << " backdrop closes " << c.close_on_backdrop);
        show();
        focus_opener();
        open_outer();
        outer_.set_close_behavior(true, c.close_on_backdrop, app());
        frames();
        // The point is worked out before the press, while the panel is still there to measure.
        const ui::Point<float> at = point(c.where);
        log_.clear();
        surface().simulate_click(at, c.button);
        advance(180ms);
        EXPECT_EQ(outer_.is_open(), !c.closes);
        // The streamed text is evaluated only when the expectation fails, so front() is not called
        // on an empty log.
        EXPECT_TRUE(log_.empty()) << "the window beneath a modal dialog takes no press: " << log_.front();
        if (c.closes) {
            EXPECT_EQ(focused(), "opener");
        }
        outer_.hide(app());
        advance(180ms);
    }
}

// A dialog on its way out is no longer modal: a press beside its panel (the control the user reaches for next) goes
// to the window beneath from the first frame of the fade, while the fading panel still swallows its own presses.
TEST_F(DialogTest, WhileFadingOutOnlyThePanelStillTakesPresses) {
    struct Case {
        Where where;
        bool close_on_backdrop;
        bool reaches_window;
    };
    const Case cases[] = {
        {Where::corner, true, true},
        {Where::beside_panel, true, true},
        {Where::corner, false, true},
        {Where::panel, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "at " << static_cast<int>(c.where) << " backdrop closes " << c.close_on_backdrop);
        show();
        focus_opener();
        int dismissed = 0;
        outer_.set_on_dismiss([&](ui::App&) { ++dismissed; });
        open_outer();
        outer_.set_close_behavior(true, c.close_on_backdrop, app());
        frames();
        const ui::Point<float> at = point(c.where);
        outer_.hide(app());
        advance(20ms);
        ASSERT_TRUE(outer_.is_closing());
        log_.clear();
        surface().simulate_click(at);
        // The left button is logged as 0. A press that reaches the window must be logged exactly
        // once, and one on the panel not at all.
        EXPECT_EQ(log_, c.reaches_window ? std::vector<std::string>{"owner-press:0"} : std::vector<std::string>{});
        advance(160ms);
        EXPECT_FALSE(outer_.is_open());
        EXPECT_EQ(dismissed, 1);
        // The callback refers to a counter that lives for one pass of the loop, while the handle
        // lives on in the fixture. Clearing it keeps the handle from holding a reference to a
        // variable that is gone.
        outer_.set_on_dismiss(nullptr);
    }
}

TEST_F(DialogTest, SwitchingTheBackdropOnWhileOpenTakesEffectAtTheNextRender) {
    show();
    focus_opener();
    int dismissed = 0;
    outer_.set_on_dismiss([&](ui::App&) { ++dismissed; });
    open_outer();
    outer_.set_close_behavior(false, false, app());
    frames();
    surface().simulate_click({2, 2});
    surface().simulate_keystrokes("escape");
    advance(180ms);
    EXPECT_TRUE(outer_.is_open());
    outer_.set_close_behavior(true, true, app());
    frames();
    surface().simulate_click({2, 2});
    // The first press starts the closing and this one falls into the fade. The dialog is no longer
    // modal then, so the press goes through to the window and must not run the callback again.
    surface().simulate_click({2, 2});
    advance(180ms);
    EXPECT_FALSE(outer_.is_open());
    EXPECT_EQ(dismissed, 1) << "repeated presses dismiss once";
}

TEST_F(DialogTest, AReplacedDialogLeavesTheNewOneOpenAndDoesNotRunItsCallback) {
    struct Case {
        const char* name;
        bool old_fading_out;
    };
    for (const Case& c : {Case{"replacing an open dialog", false}, Case{"replacing one fading out", true}}) {
        SCOPED_TRACE(c.name);
        show();
        focus_opener();
        log_.clear();
        outer_.set_on_dismiss([this](ui::App&) { log_.push_back("first"); });
        open_outer();
        // The name is read instead of written out, because the counter goes on through both cases
        // and the second one starts at a higher number.
        const std::string first = focused();
        if (c.old_fading_out) {
            outer_.hide(app());
            advance(60ms);
            // In this case hide() has already run the first callback, as it should. Clearing the
            // log leaves the later check to cover just what the replacement does.
            log_.clear();
        }
        outer_.set_on_dismiss([this](ui::App&) { log_.push_back("second"); });
        outer_.show_internal(*window_, app(), true);
        frames(3);
        const std::string second = focused();
        EXPECT_NE(second, first);
        EXPECT_FALSE(alive(first)) << "the old view goes at once";
        // A dialog replaced 60 ms into its fade would have 120 ms of its delay left. Waiting twice
        // the full delay lets any timer left over from it run out before the new dialog is
        // checked.
        advance(180ms);
        advance(180ms);
        EXPECT_TRUE(outer_.is_open()) << "the old one's delay does not close the new one";
        EXPECT_EQ(focused(), second);
        EXPECT_TRUE(log_.empty()) << "the replaced dialog's callback is not run: " << log_.front();

        outer_.hide(app());
        advance(180ms);
        EXPECT_EQ(log_, std::vector<std::string>{"second"});
        EXPECT_FALSE(outer_.is_open());
        EXPECT_EQ(focused(), "opener") << "back to what held the focus before the first dialog";
    }
}

TEST_F(DialogTest, OpeningNeedsAnAnchorAndContent) {
    DialogHandle<Content> unbound;
    show();
    focus_opener();
    unbound.show_internal(*window_, app(), true);
    EXPECT_FALSE(unbound.is_open());
    // Without an anchor, closing and changing the flags must be harmless calls with no effect,
    // just like opening.
    unbound.hide(app());
    unbound.set_close_behavior(false, false, app());

    build_content_ = false;
    outer_.show_internal(*window_, app(), true);
    frames(3);
    EXPECT_FALSE(outer_.is_open());
    EXPECT_EQ(focused(), "opener");
    EXPECT_EQ(built_, 0);

    build_content_ = true;
    open_outer();
    outer_.show_internal(*window_, app(), false);
    frames(3);
    EXPECT_EQ(built_, 1) << "without replace an open dialog stays and nothing is built";
    EXPECT_EQ(focused(), "outer-1");
}

TEST_F(DialogTest, AContentBuilderThatChangesItsOwnHandleIsAProgrammingError) {
    // The handle is in use while show_internal runs the content builder, so changing it from
    // inside the builder ends the program. A builder must leave its own handle alone. The
    // statement runs in a child process, and the text is matched against what that process prints
    // before it dies.
    EXPECT_DEATH(
        {
            DialogHandle<Content> handle;
            open([&](ui::Window&, ui::App&) {
                return ui::AnyElement(DialogAnchor<Content>().handle(handle).content([&](ui::Window&, ui::App&) {
                    handle.set_on_dismiss([](ui::App&) {});
                    return std::optional<ui::Entity<Content>>();
                }));
            });
            handle.show_internal(*window_, app(), true);
        },
        "already borrowed");
    // An anchor without content is rejected when it is drawn, which open() already does, so no
    // dialog needs to be shown for this.
    EXPECT_DEATH(open([](ui::Window&, ui::App&) { return ui::AnyElement(DialogAnchor<Content>()); }),
                 "DialogAnchor requires a content builder");
}

TEST_F(DialogTest, TabCyclesInsideTheDialogOverADialogAndEscapeClosesItAlone) {
    show();
    focus_opener();
    open_outer();
    std::vector<std::string> walk;
    // Three fields and four presses show the wrap. The walk ends on field 0, and that is where the
    // focus must return when the inner dialog closes further down.
    for (int i = 0; i < 4; ++i) {
        surface().simulate_keystrokes("tab");
        frames();
        walk.push_back(focused());
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"outer-1-field0", "outer-1-field1", "outer-1-field2", "outer-1-field0"}));

    inner_.show_internal(*window_, app(), true);
    frames(3);
    ASSERT_EQ(focused(), "inner-2");
    walk.clear();
    for (int i = 0; i < 4; ++i) {
        // Going backwards from the inner box, the walk starts at the last field and wraps from 0
        // to 2. No outer field or opener may appear in it, although they are tab stops in the same
        // window.
        surface().simulate_keystrokes("shift-tab");
        frames();
        walk.push_back(focused());
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"inner-2-field2", "inner-2-field1", "inner-2-field0", "inner-2-field2"}));

    surface().simulate_keystrokes("escape");
    advance(180ms);
    EXPECT_FALSE(inner_.is_open()) << "Escape closes the top dialog only";
    EXPECT_TRUE(outer_.is_open());
    EXPECT_EQ(focused(), "outer-1-field0") << "back to the field of the dialog beneath";
}

TEST_F(DialogTest, PanelHooksComposeInOrderOverTheBuiltInLook) {
    const ui::Hsla red = ui::rgb(0xff0000), blue = ui::rgb(0x0000ff);
    // Both hooks set the background but just the first sets a width. A result 300 px wide and blue
    // shows that they build on one another instead of the second replacing the first.
    panel_hooks_ = {
        [&](ui::StyleRefinement s, ui::App&) { return ui::style_refinement(std::move(s)).w(ui::px(300)).bg(red); },
        [&](ui::StyleRefinement s, ui::App&) { return ui::style_refinement(std::move(s)).bg(blue); },
    };
    show();
    open_outer();
    advance(180ms);
    const ui::Bounds p = panel();
    EXPECT_EQ(p.size.width, 300) << "what only the first hook sets survives";
    EXPECT_EQ(pixel_at(p.center().x, p.bottom() - 3), 0x0000ffffu) << "the later hook wins";
    // Black at 12 % over full blue leaves 255 * 0.88, about 224 or 0xe0, in the blue channel. The
    // tolerance of 4 leaves room for rounding and blending.
    EXPECT_TRUE(ui::testing::near_color(pixel_at(p.origin.x, p.center().y), 0x0000e0ff, 4))
        << "the built-in border, black at 12 % over the panel's blue, at its left edge";

    outer_.hide(app());
    advance(180ms);
    // The hooks have to go first, since their fixed width of 300 would hide the limit under test.
    // The new content width is read when the builder runs, so it applies to the dialog opened
    // next: 400 - 2 * 16 = 368 px remain for the panel.
    panel_hooks_.clear();
    content_width_ = 1000;
    show();
    open_outer();
    EXPECT_EQ(panel().origin.x, 16);
    EXPECT_EQ(panel().size.width, kWindow.width - 32)
        << "a content wider than the window is held inside the container's padding";
}

}  // namespace
}  // namespace ui_primitives::dialog
