// Buttons on the test platform: clicks stop at an enabled button and pass a disabled one, the disabled flag is read
// when the event comes, keyboard clicks, the one hover slot, the disabled look winning over style functions, ids
// from call sites, the kept focus handle, presses that leave the focus alone, navigation buttons and the link's
// underline.

#include "ui_primitives/button/button.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/style/compose_style.hpp"

namespace test_routes {
// Two routes are enough to tell a push, a replace and a click on the current route apart.
enum class Page { Home, Settings };
}  // namespace test_routes

// A specialization has to stand in a namespace enclosing the primary template, so it comes before
// `ui_primitives::button` opens, and ahead of the first use of `Router<Page>`.
template <>
struct ui_primitives::router::RouteTraits<test_routes::Page> {
    static constexpr std::string_view full_name = "test_routes::Page";
};

namespace ui_primitives::button {
namespace {

// A colour of the button's own, by which `fill_opacities` finds its quad among everything else in
// the scene.
const ui::Hsla kFill = ui::rgb(0x336699);
// Inside the 100 x 40 button that `show` draws at the top left; the next point is outside it but
// still over the outer box.
const ui::Point<float> kOnButton{20, 20};
const ui::Point<float> kOffButton{300, 200};

// Draws one button in a headless window and collects what happened in `log`. A test calls `show`,
// sends input through the helpers, which redraw afterwards, and compares the log or the painted
// scene.
class ButtonTest : public ::testing::Test, protected ui::testing::WindowHarness {
public:
    // Draws `make()` as a 100 x 40 button inside a full-size box that records the clicks it sees.
    void show(std::function<Button()> make) {
        // Kept in a member because the render callback calls it again on each draw, building a new
        // button every time.
        make_ = std::move(make);
        open([this](ui::Window&, ui::App&) {
            return ui::AnyElement(
                ui::div()
                    .id("outer")
                    .size_full()
                    .on_click([this](const ui::ClickEvent&, ui::Window&, ui::App&) { log.push_back("outer"); })
                    .child(make_().w(ui::px(100)).h(ui::px(40)).bg(kFill)));
        });
    }
    Button::ClickHandler record(std::string what) {
        return [this, what](const ui::ClickEvent& e, ui::Window&, ui::App&) {
            // The suffix separates clicks made from the keyboard from those of the pointer.
            log.push_back(what + (e.is_keyboard ? "(key)" : ""));
        };
    }
    void draw() { window_->draw_if_dirty(app()); }
    void click(ui::Point<float> at = kOnButton) {
        surface().simulate_click(at);
        // Drawing after the input lets the checks that follow see a scene and state that reflect
        // it.
        draw();
    }
    void keys(const char* keystrokes) {
        surface().simulate_keystrokes(keystrokes);
        draw();
    }
    void move(ui::Point<float> at) {
        surface().simulate_mouse_move(at);
        draw();
    }
    std::vector<float> fill_opacities() {
        std::vector<float> out;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            // Compares the solid colour exactly and reports opacity separately, so a dimmed button
            // is still found. One entry per matching quad, so comparing with a one-element vector
            // also checks that the fill is painted once.
            if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == kFill) out.push_back(q->opacity);
        }
        return out;
    }

    // What the handlers recorded, in the order they ran. Tests that loop over cases clear it for
    // each case.
    std::vector<std::string> log;
    std::function<Button()> make_;
};

TEST_F(ButtonTest, ClicksStopAtAnEnabledButtonAndPassADisabledOne) {
    struct Case {
        const char* name;
        std::function<Button(ButtonTest&)> make;
        std::vector<std::string> want;
    };
    // The disabled flag is set before the handler in one row and after it in another, with the
    // same result expected, so the order of the builder calls must not matter. The last row shows
    // that an enabled button without a handler does not swallow the click either.
    const std::vector<Case> cases = {
        {"enabled", [](ButtonTest& t) { return Button::keyed("b").on_click(t.record("button")); }, {"button"}},
        {"disabled",
         [](ButtonTest& t) { return Button::keyed("b").disabled(true).on_click(t.record("button")); },
         {"outer"}},
        {"disabled after the handler was added",
         [](ButtonTest& t) { return Button::keyed("b").on_click(t.record("button")).disabled(true); },
         {"outer"}},
        {"two handlers, in the order added",
         [](ButtonTest& t) { return Button::keyed("b").on_click(t.record("first")).on_click(t.record("second")); },
         {"first", "second"}},
        {"no handler", [](ButtonTest&) { return Button::keyed("b"); }, {"outer"}},
    };
    for (const Case& c : cases) {
        log.clear();
        show([&] { return c.make(*this); });
        click();
        // Comparing the whole log checks both sides at once: the handlers that ran, and whether
        // the outer box saw the click too.
        EXPECT_EQ(log, c.want) << c.name;
    }
}

TEST_F(ButtonTest, EnterOrSpaceReleasedOnTheFocusedButtonClicksIt) {
    struct Case {
        const char* keys;
        bool disabled;
        std::vector<std::string> want;
    };
    // A modifier held with Enter or Space makes it a different keystroke that does not click. The
    // last row checks that each press and release counts as one click of its own.
    const Case cases[] = {
        {"enter", false, {"button(key)"}},
        {"space", false, {"button(key)"}},
        {"shift-enter", false, {}},
        {"ctrl-space", false, {}},
        {"a", false, {}},
        {"enter", true, {}},
        {"space space", false, {"button(key)", "button(key)"}},
    };
    for (const Case& c : cases) {
        log.clear();
        show([&] { return Button::keyed("b").disabled(c.disabled).on_click(record("button")); });
        window_->focus_next();  // the button is the window's only tab stop
        draw();
        keys(c.keys);
        EXPECT_EQ(log, c.want) << c.keys << (c.disabled ? " (disabled)" : "");
    }
}

TEST_F(ButtonTest, HoverHasOneSlotAndIsSilentWhileDisabled) {
    for (bool disabled : {false, true}) {
        log.clear();
        // Two hover handlers are set on purpose: the second replaces the first, so no "first in"
        // or "first out" may turn up. Click handlers, by contrast, add up.
        show([&] {
            return Button::keyed("b")
                .disabled(disabled)
                .on_hover([this](bool h, ui::Window&, ui::App&) { log.push_back(h ? "first in" : "first out"); })
                .on_hover([this](bool h, ui::Window&, ui::App&) { log.push_back(h ? "in" : "out"); });
        });
        // Enters and then leaves the button, so an enabled one reports both edges in this order.
        move(kOnButton);
        move(kOffButton);
        // The parentheses keep the preprocessor from splitting the macro's arguments at the comma
        // inside the braces.
        EXPECT_EQ(log, (disabled ? std::vector<std::string>{} : std::vector<std::string>{"in", "out"}));
    }
}

TEST_F(ButtonTest, TheDisabledLookWinsOverStyleFunctions) {
    // Asks for exactly what the disabled look has to override: full opacity and the pointing
    // cursor.
    auto styled = [](ui::StyleRefinement s, ui::App&) -> ui::StyleRefinement {
        return ui::style_refinement(std::move(s)).opacity(1).cursor_pointer();
    };
    // First the enabled button, to show that the style function does take effect; without this the
    // disabled half would prove nothing about which of the two wins.
    show([&] { return Button::keyed("b").style_fn(styled); });
    move(kOnButton);
    EXPECT_EQ(fill_opacities(), std::vector<float>{1.0f});
    EXPECT_EQ(surface().cursor(), ui::Cursor::pointing_hand);

    show([&] { return Button::keyed("b").style_fn(styled).disabled(true); });
    move(kOnButton);
    // The 0.8 comes from the disabled look, although the style function asked for 1.
    EXPECT_EQ(fill_opacities(), std::vector<float>{0.8f});
    EXPECT_EQ(surface().cursor(), ui::Cursor::not_allowed);
}

TEST_F(ButtonTest, StyleFunctionsComposeEarlierFirst) {
    std::vector<std::string> order;
    auto step = [&](std::string name) {
        return [&order, name](ui::StyleRefinement s, ui::App&) {
            // Notes whether the incoming refinement already has an opacity, which shows that a
            // step receives the result of the one before it.
            order.push_back(name + (s.opacity ? " after opacity" : ""));
            return ui::style_refinement(std::move(s)).opacity(0.5f);
        };
    };
    show([&] { return Button::keyed("b").style_fn(step("one")).style_fn(step("two")); });
    // "one" sees no opacity and sets it, then "two" finds it set. Exactly two entries also means
    // that each step ran once for the draw.
    EXPECT_EQ(order, (std::vector<std::string>{"one", "two after opacity"}));
    EXPECT_EQ(fill_opacities(), std::vector<float>{0.5f});

    const ui::StyleFunction only = step("only");
    // Composing with an empty function still gives a callable one, while two empty ones give an
    // empty result, so whether there is a style can be tested on the function itself.
    EXPECT_TRUE(style::compose_style({}, only));
    EXPECT_FALSE(style::compose_style({}, {}));
}

TEST_F(ButtonTest, CallSitesNameButtons) {
    // These two calls look alike but stand at different places in the source, which is what gives
    // them different ids.
    Button first = Button::create();
    Button second = Button::create();
    EXPECT_NE(std::get<ui::ElementId>(first.identity()), std::get<ui::ElementId>(second.identity()));
    std::vector<ui::ElementId> looped;
    // One call site run three times gives the same id each time, so buttons made in a loop need
    // `keyed` with an index.
    for (int i = 0; i < 3; ++i) looped.push_back(std::get<ui::ElementId>(Button::create().identity()));
    EXPECT_EQ(looped[0], looped[1]);
    EXPECT_EQ(looped[1], looped[2]);
    EXPECT_EQ(std::get<ui::ElementId>(Button::keyed("row", 1).identity()), ui::ElementId("row", 1));

    // Drawn side by side, one call site's buttons share an id; the window reports it.
    open([](ui::Window&, ui::App&) {
        ui::Div row = ui::div().flex_row();
        // Both passes use one call site and collide, while the keyed buttons below differ by their
        // index.
        for (int i = 0; i < 2; ++i) row.child(Button::create().w(ui::px(10)).h(ui::px(10)));
        for (std::uint64_t i = 0; i < 2; ++i) row.child(Button::keyed("row", i).w(ui::px(10)).h(ui::px(10)));
        return ui::AnyElement(std::move(row));
    });
    // Exactly one duplicate: the pair from the call site, and nothing from the keyed row. Being an
    // ASSERT, it also guards the index below.
    ASSERT_EQ(window_->duplicate_element_ids().size(), 1u);
    EXPECT_EQ(window_->duplicate_element_ids()[0].path.back().kind(), ui::ElementId::Kind::call_site);
}

TEST_F(ButtonTest, TheFocusHandleLastsAcrossRendersAndAPressLeavesTheFocusAlone) {
    // Declared outside the render callback so that every frame tracks the same handle.
    ui::FocusHandle field;
    field.tab_stop(true);
    // Differs from `kFill`, so finding a quad of this colour means that the focus style was
    // applied.
    const ui::Hsla focused = ui::rgb(0xff8800);
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .size_full()
                .child(ui::div().id("field").w(ui::px(50)).h(ui::px(20)).track_focus(field))
                .child(Button::keyed("b")
                           .w(ui::px(100))
                           .h(ui::px(40))
                           .bg(kFill)
                           .focus_style_fn([&](ui::StyleRefinement s, ui::App&) -> ui::StyleRefinement {
                               return ui::style_refinement(std::move(s)).bg(focused);
                           })));
    });
    window_->focus(field);
    draw();
    // The field takes y 0 to 20 and the button y 20 to 60, so y 40 falls in the middle of the
    // button.
    surface().simulate_click({20, 40});  // on the button, below the field
    draw();
    EXPECT_TRUE(window_->is_focused(field)) << "a press on a button does not take the focus";

    // The field had the focus, so moving on leads to the button. Its handle is not given by the
    // test but taken from the window.
    window_->focus_next();
    draw();
    ASSERT_FALSE(window_->is_focused(field));
    const std::optional<ui::FocusHandle> button = window_->focused();
    ASSERT_TRUE(button.has_value());
    // Each refresh builds a new `Button`. The focus can stay on it only if the handle is kept
    // between frames under the button's id rather than made with the button.
    for (int frame = 0; frame < 3; ++frame) {
        window_->refresh();
        draw();
        EXPECT_TRUE(window_->is_focused(*button)) << "frame " << frame;
    }
    bool painted_focus = false;
    for (const ui::Primitive& p : window_->scene().primitives()) {
        if (const auto* q = std::get_if<ui::Quad>(&p); q && q->background.solid == focused) painted_focus = true;
    }
    EXPECT_TRUE(painted_focus) << "the focus style applies while the button holds the focus";
    const auto& tree = window_->rendered_dispatch_tree();
    const auto path = tree.path_to(button->id());
    // The button puts a "Button" key context on the path to its focused node, which key bindings
    // can be limited to.
    EXPECT_TRUE(tree.contexts(path).first_depth("Button").has_value());
}

TEST_F(ButtonTest, NavigationButtonsMoveTheInstalledRouter) {
    using test_routes::Page;
    // The router has to be installed before the click, since the global navigation buttons look it
    // up there.
    auto router = app().make_entity<router::Router<Page>>(router::Router<Page>(Page::Home));
    router::install_global_router(router, app());
    show([&] { return Button::keyed("b").href_global(Page::Settings); });
    click();
    EXPECT_EQ(router.read(app()).current_route(), Page::Settings);
    // Going from Home to Settings pushes the route that was left, so the stack holds Home.
    EXPECT_EQ(router.read(app()).back_stack(), (std::vector<Page>{Page::Home}));
    click();
    EXPECT_EQ(router.read(app()).back_stack(), (std::vector<Page>{Page::Home})) << "the current route: no change";
    EXPECT_TRUE(log.empty()) << "the click does not reach the ancestors either way";

    // Starts on Settings with Home on the stack. A replace drops Settings instead of pushing it,
    // so the stack stays at the single Home; a push would have made it Home, Settings.
    show([&] { return Button::keyed("b").replace_global(Page::Home); });
    click();
    EXPECT_EQ(router.read(app()).current_route(), Page::Home);
    EXPECT_EQ(router.read(app()).back_stack(), (std::vector<Page>{Page::Home})) << "a replace keeps the back stack";

    show([&] { return Button::keyed("b").href_global(Page::Settings).disabled(true); });
    click();
    EXPECT_EQ(router.read(app()).current_route(), Page::Home);
    // The log was still empty before this click, so the one entry is the click that passed the
    // disabled button.
    EXPECT_EQ(log, std::vector<std::string>{"outer"});
}

TEST_F(ButtonTest, ALinkIsUnderlinedInItsOwnColourWhileHovered) {
    // The text needs a real font to be laid out, and the family name below has to match this one.
    ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
    // Set on the surrounding box, not on the link, so an underline in this colour shows that the
    // link takes the inherited text colour.
    const ui::Hsla ink = ui::rgb(0x2255aa);
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div().size_full().font_family("Hack").text_color(ink).child(link().child(ui::text("Create one"))));
    });
    auto underlines = [&] {
        std::vector<ui::Hsla> colors;
        for (const ui::Primitive& p : window_->scene().primitives()) {
            if (const auto* u = std::get_if<ui::Underline>(&p)) colors.push_back(u->color);
        }
        return colors;
    };
    EXPECT_TRUE(underlines().empty());
    // Near the top left corner, where the link's text begins.
    move({5, 5});
    EXPECT_EQ(underlines(), std::vector<ui::Hsla>{ink});
    move(kOffButton);
    EXPECT_TRUE(underlines().empty());
    // The pointer is away from the link by now, so the underline that follows can come only from
    // the focus.
    window_->focus_next();
    draw();
    EXPECT_EQ(underlines(), std::vector<ui::Hsla>{ink}) << "underlined while focused";
}

}  // namespace
}  // namespace ui_primitives::button
