// Themed entries and selects: the frame, the focus ring and the colours follow the theme and the preferences at the
// next frame without recreating anything; the text area is three lines tall; a themed select bound to a form shows
// the field's error and clears it when an item is chosen.

#include "quorvane/components/ui/input.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit_fixture.hpp"
#include "quorvane/components/ui/form_field.hpp"
#include "quorvane/components/ui/select.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/key_bindings.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;
using ui_primitives::input::SingleLineInput;
using ui_primitives::select::SelectItem;
using ui_primitives::select::SelectState;
using ui_primitives::text_area::TextArea;

// Drives themed entries and a themed select through real frames, and checks that they follow the
// theme and the preferences. This fixture draws a single-line input and a text area in the slots
// "name" and "notes"; a second one further down draws a form row with a select. Both build their
// entities once in SetUp, so a changed look in a later frame comes from the same widgets and not
// from new ones. Input goes through the test surface, and frames() must run before the result is
// read.
class EntryTest : public KitTest {
protected:
    // The base set-up comes first, as it installs the settings and the theme that the widgets use.
    // The key bindings are registered here so that the tests can send keys such as ctrl-a.
    void SetUp() override {
        KitTest::SetUp();
        ui_primitives::input::bind_default_single_line_input_keys(app());
        name_ = app().make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) { return input(cx); });
        notes_ = app().make_entity<TextArea>([](::ui::Context<TextArea>& cx) { return textarea(cx); });
        KitTest::show(
            [this](::ui::Window&, ::ui::App&) {
                return ::ui::AnyElement(
                    ::ui::div()
                        .size_full()
                        .flex_col()
                        .padding(::ui::px(20))
                        .gap(::ui::px(20))
                        .child(::ui::div().id("name").w(::ui::px(320)).child(::ui::view(*name_)))
                        .child(::ui::div().id("notes").w(::ui::px(320)).child(::ui::view(*notes_))));
            },
            {400, 300});
    }
    // The input's own box: the quad drawn at the "name" slot.
    ::ui::Quad frame_at(const char* slot) {
        // The frame is the first quad with exactly the slot's bounds and a border, which keeps
        // borderless quads of the same size out.
        const ::ui::Bounds at = entry(slot)->bounds;
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == at && q.border_widths.top > 0) return q;
        }
        // Records a failure and returns a default quad, so the caller goes on and its later checks
        // are likely to fail too.
        ADD_FAILURE() << "no framed quad at " << slot;
        return {};
    }
    // The focus ring around the slot, if drawn.
    std::optional<::ui::Quad> ring_at(const char* slot) {
        // The ring lies outside the entry: the bounds grow by 2 px on each side, so a 320 by 32
        // box has a ring of 324 by 36. The 2 px border tells it from the 1 px frame.
        const ::ui::Bounds at = entry(slot)->bounds.dilate(2);
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == at && q.border_widths.top == 2) return q;
        }
        return std::nullopt;
    }
    void focus_name() {
        // Focuses the handle directly, without a click, so no pointer position or text selection
        // is involved.
        window().focus(name_->read().core.focus_handle);
        frames();
    }
    // Keys are separated by spaces: "h i" sends h and then i, and "ctrl-a" is one keystroke.
    void type(std::string_view keys) {
        surface().simulate_keystrokes(keys);
        frames();
    }

    // Optional because the entities can be made only in SetUp, once the app is ready; the tests
    // dereference them without a check.
    std::optional<::ui::Entity<SingleLineInput>> name_;
    std::optional<::ui::Entity<TextArea>> notes_;
};

TEST_F(EntryTest, FrameAndFocusRingFollowTheThemeAtTheNextFrame) {
    for (const char* name : {testing::kDarkTheme, testing::kLightTheme}) {
        SCOPED_TRACE(std::string(name));
        use_theme(name);
        // The first pass ends with the name input focused, so the second must drop the focus
        // before it can check the unfocused look.
        window().blur();
        frames();
        const theme::Theme& t = active_theme();
        for (const char* slot : {"name", "notes"}) {
            const ::ui::Quad box = frame_at(slot);
            EXPECT_EQ(box.border_widths.left, 1) << slot;
            EXPECT_TRUE(near(box.border_color, t.border_strong)) << slot;
            EXPECT_TRUE(near(box.background.solid, t.hover)) << slot;
            EXPECT_EQ(box.corner_radii.top_left, 8) << slot << ": 0.5 rem, whatever the selection preference";
            EXPECT_FALSE(ring_at(slot)) << slot;
        }
        EXPECT_EQ(entry("name")->bounds.size.width, 320);
        EXPECT_EQ(entry("name")->bounds.size.height, 32);

        focus_name();
        // The frame is searched for at the slot's bounds, and its border must still be 1 px wide,
        // so gaining focus does not shift the layout.
        const ::ui::Quad focused = frame_at("name");
        EXPECT_TRUE(near(focused.border_color, t.focus_ring));
        EXPECT_EQ(focused.border_widths.left, 1) << "focusing changes colours only";
        const auto ring = ring_at("name");
        ASSERT_TRUE(ring);
        // The ring uses the focus colour at 0.2 alpha, while the frame's border takes it at full
        // strength.
        EXPECT_TRUE(near(ring->border_color, t.focus_ring.to_hsla().with_alpha(0.2f)));
        EXPECT_FALSE(ring_at("notes"));
    }
}

TEST_F(EntryTest, CaretSelectionAndPlaceholderColoursAndTheRoundedSelectionPreference) {
    name_->update(
        app(), [](SingleLineInput& i, ::ui::Context<SingleLineInput>& cx) { i.set_placeholder("Search hosts", cx); });
    frames();
    // Counts one muted run in the whole window; the input is still empty here, so its placeholder
    // is showing.
    EXPECT_EQ(glyph_runs_in(active_theme().text_muted.to_hsla()), 1u) << "the placeholder is muted";

    focus_name();
    type("h i");
    const auto caret = quad_filled(active_theme().palette.foreground.to_hsla());
    ASSERT_TRUE(caret) << "the caret in the foreground colour";
    EXPECT_EQ(caret->bounds.size.width, 2);

    // Selects all the text, so that a highlight is painted in the theme's selection colour.
    type("ctrl-a");
    const ::ui::Hsla selection = active_theme().palette.selection_background.to_hsla();
    auto highlight = quad_filled(selection);
    ASSERT_TRUE(highlight);
    EXPECT_GT(highlight->corner_radii.top_left, 0) << "rounded by default";
    EXPECT_LE(highlight->corner_radii.top_left, 6);

    // Changes the setting without touching the input. The square corners in the next frame show
    // that the preference is read while painting and not stored when the widget is made.
    change_appearance([](auto& appearance) { appearance.use_rounded_selection = false; });
    frames();
    highlight = quad_filled(selection);
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->corner_radii.top_left, 0) << "squared at the next paint, same widget";
    EXPECT_EQ(frame_at("name").corner_radii.top_left, 8) << "the entry's own corners stay";

    // Theme and preference change together, so the highlight must be found under the new theme's
    // colour and be rounded again.
    use_theme(testing::kLightTheme);
    change_appearance([](auto& appearance) { appearance.use_rounded_selection = true; });
    frames();
    highlight = quad_filled(active_theme().palette.selection_background.to_hsla());
    ASSERT_TRUE(highlight) << "the light theme's selection colour";
    EXPECT_GT(highlight->corner_radii.top_left, 0);
}

TEST_F(EntryTest, TheTextAreaIsThreeLinesTallWhateverItsContent) {
    const float empty = entry("notes")->bounds.size.height;
    notes_->update(app(), [](TextArea& a, ::ui::Context<TextArea>& cx) {
        // Seven lines are more than the three that fit, so an area that grew with its content
        // would be taller here.
        a.set_content_silent("one\ntwo\nthree\nfour\nfive\nsix\nseven", cx);
    });
    frames();
    EXPECT_EQ(entry("notes")->bounds.size.height, empty);
    // The expected height comes from the widget's own line height. With a line of 20 px it would
    // be 3 * 20 + 16 + 2 = 78, where 16 is the padding and 2 the borders.
    const float line = notes_->read().effective_line_height();
    // Three lines, 0.5 rem of padding above and below, a 1 px border.
    EXPECT_NEAR(empty, 3 * line + 16 + 2, 0.5f);
    const auto& scrollbar = notes_->read().scrollbar_style;
    ASSERT_TRUE(scrollbar.edge_fade_color);
    EXPECT_TRUE(near(*scrollbar.edge_fade_color, active_theme().surface)) << "the themed scrollbar of the surface";
}

// A form with one required select of keys, drawn as the host dialog draws its saved-key row.
enum class KeyField : std::uint8_t { Key };
std::string_view name_of(KeyField) { return "Key"; }
struct KeyValues {
    std::string key;
};
struct KeyOption {
    std::string name;
    bool operator==(const KeyOption&) const = default;
};
// This text is what the form stores for a chosen option, so picking the item labelled "Laptop"
// puts "laptop" in the values.
std::string display_text(const KeyOption& option) { return option.name; }
using KeyForm = ui_primitives::form::FormController<KeyField, KeyValues>;
using Keys = SelectState<KeyOption>;

// Draws one form row whose widget is a select of two keys. The choice travels from the menu
// through the select's state into the form's values, and the row then shows both the choice and
// the field's error state.
class ThemedSelectTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        // Label and value differ on purpose of the checks: the trigger and the menu show "Laptop",
        // while the form receives "laptop".
        keys_ = app().make_entity<Keys>([](::ui::Context<Keys>&) {
            return Keys()
                .child(SelectItem<KeyOption>().child("Deploy key").label("Deploy key").value(KeyOption{"deploy"}))
                .child(SelectItem<KeyOption>().child("Laptop").label("Laptop").value(KeyOption{"laptop"}));
        });
        form_ = app().make_entity<KeyForm>([this](::ui::Context<KeyForm>& cx) {
            KeyForm built = KeyForm(KeyValues{})
                                .field(KeyField::Key, ui_primitives::form::FormField<KeyValues>(
                                                          [](const KeyValues& v) { return v.key; },
                                                          [](KeyValues& v, std::string t) { v.key = std::move(t); })
                                                          .required("Key is required"))
                                .finish(cx);
            // The select is bound to the finished form, and the state is shared with it. The
            // renderer is kept by the form and builds the trigger, whose id "key" is what the
            // tests look up.
            built.bind_select(
                KeyField::Key, *keys_,
                [](::ui::Entity<Keys> state, ::ui::App& app) {
                    return ::ui::AnyElement(SelectExt::select_variant(
                        select(std::move(state)).id("key").placeholder("Production Ed25519"), app));
                },
                cx);
            return built;
        });
        KitTest::show(
            [this](::ui::Window&, ::ui::App& app) {
                // The row is built from the form's fields inside the render callback, so an error
                // set or cleared later appears in the next frame.
                return ::ui::AnyElement(
                    ::ui::div()
                        .size_full()
                        .flex_col()
                        .padding(::ui::px(20))
                        .child(::ui::div()
                                   .id("row")
                                   .w(::ui::px(320))
                                   .flex_col()
                                   .child(form_field(app, form_->read().fields, KeyField::Key, "Saved key"))));
            },
            {400, 300});
    }
    ::ui::Bounds trigger() { return entry("key")->bounds; }
    // Matches on the trigger's exact bounds and a visible border, as frame_at does, but leaves a
    // missing frame for the caller to handle.
    std::optional<::ui::Quad> trigger_frame() {
        for (const ::ui::Quad& q : quads()) {
            if (q.bounds == trigger() && q.border_widths.top > 0) return q;
        }
        return std::nullopt;
    }
    // Finds a row of the open menu by its text. The last part of the id path must contain
    // "context-menu-entry", so other entries with the same text, such as the trigger after a
    // choice, do not match. Returns nothing when no such row is drawn.
    std::optional<::ui::Bounds> menu_row(const std::string& text) {
        for (const ::ui::AutomationEntry& e : window().automation_tree()) {
            if (!e.id.path.empty() && e.id.path.back().to_string().find("context-menu-entry") != std::string::npos &&
                e.text == text) {
                return e.bounds;
            }
        }
        return std::nullopt;
    }
    void click(::ui::Point<float> at) {
        surface().simulate_click(at);
        frames();
    }

    std::optional<::ui::Entity<Keys>> keys_;
    std::optional<::ui::Entity<KeyForm>> form_;
};

TEST_F(ThemedSelectTest, TheTriggerTakesTheApplicationLook) {
    const theme::Theme& t = active_theme();
    EXPECT_EQ(trigger().size.width, 320) << "full width";
    EXPECT_EQ(trigger().size.height, 32);
    const auto frame = trigger_frame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->border_color, t.border_strong));
    EXPECT_TRUE(near(frame->background.solid, t.hover));
    EXPECT_EQ(frame->corner_radii.top_left, 8);
    EXPECT_EQ(entry("key")->text, "Production Ed25519");
    EXPECT_EQ(glyph_runs_in(t.text_muted.to_hsla()), 1u) << "the placeholder is muted";
    // The test does not tie the sprite to a position; one muted monochrome sprite anywhere in the
    // window is enough.
    bool muted_chevron = false;
    for (const ::ui::Primitive& p : window().scene().primitives()) {
        if (const auto* sprite = std::get_if<::ui::MonochromeSprite>(&p))
            muted_chevron |= near(sprite->color, t.text_muted);
    }
    EXPECT_TRUE(muted_chevron);

    // Focus moves by traversal and not by a click, which would open the list as well.
    window().focus_next();
    frames();
    EXPECT_TRUE(entry("key")->focused);
    EXPECT_TRUE(near(trigger_frame()->border_color, t.focus_ring)) << "focused by the keyboard";
}

TEST_F(ThemedSelectTest, ThePointerCursorFollowsThePreference) {
    surface().simulate_mouse_move(trigger().center());
    frames();
    EXPECT_EQ(surface().cursor(), ::ui::Cursor::arrow);
    change_appearance([](auto& appearance) { appearance.use_pointer_cursor = true; });
    frames();
    // Moves 1 px to the right, so the pointer gets a new position but stays on the trigger, and
    // the cursor is worked out under the new preference.
    surface().simulate_mouse_move(trigger().center() + ::ui::Point<float>{1, 0});
    frames();
    EXPECT_EQ(surface().cursor(), ::ui::Cursor::pointing_hand);
}

TEST_F(ThemedSelectTest, AChoiceReachesTheFormAndClearsItsError) {
    // Submitting with no key chosen makes the required rule fail, which puts the error there for
    // the choice to clear.
    form_->update(app(), [](KeyForm& f, ::ui::Context<KeyForm>& cx) { f.submit(cx); });
    frames();
    // The row's text runs label, mark, widget, error. Nothing is chosen yet, so the widget
    // contributes its placeholder.
    EXPECT_EQ(entry("row")->text, "Saved key * Production Ed25519 Key is required");
    EXPECT_EQ(glyph_runs_in(active_theme().palette.red.to_hsla()), 1u);

    click(trigger().center());
    const auto laptop = menu_row("Laptop");
    // Stops here if the menu did not open, since the row's bounds are needed for the second click.
    ASSERT_TRUE(laptop) << "the list opened";
    EXPECT_TRUE(quad_filled(active_theme().surface_subtle.to_hsla())) << "in the application's menu style";
    click(laptop->center());
    // The form holds the option's display text, "laptop", while the row below shows the item's
    // label, "Laptop".
    EXPECT_EQ(form_->read().values.key, "laptop");
    EXPECT_EQ(entry("row")->text, "Saved key * Laptop") << "validated again after the submit: no error";
    EXPECT_EQ(glyph_runs_in(active_theme().palette.red.to_hsla()), 0u);
}

}  // namespace
}  // namespace quorvane::components::ui
