// Form rows over a real form controller with themed inputs: the required mark, the error line, which field a row
// reads when two share an id, the programming errors that stop the program, the form-level error box, and the
// colours following the theme at the next render.

#include "quorvane/components/ui/form_field.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit_fixture.hpp"
#include "quorvane/components/ui/input.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/form/form_controller.hpp"

namespace quorvane::components::ui {
namespace {

using testing::KitTest;
using testing::near;
using ui_primitives::form::FormController;
using ui_primitives::form::FormField;
using ui_primitives::input::SingleLineInput;

// Draws form rows over a real form controller and checks their text, colours and heights. Each
// test builds a form entity, hands show a callback that builds one row from the form's fields, and
// reads the result back through the slot "row". The callback runs again when the window redraws,
// so a test can change the form or the theme, call frames() and look at the same row again. The
// enum supplies the ids by which a row finds its field.
enum class ResetField : std::uint8_t { Token, Password, ConfirmPassword };

// The spelling matters: the death tests expect these names at the end of the messages that stop
// the program. The "?" is reached only by a value outside the enumerators.
std::string_view name_of(ResetField field) {
    switch (field) {
        case ResetField::Token:
            return "Token";
        case ResetField::Password:
            return "Password";
        case ResetField::ConfirmPassword:
            return "ConfirmPassword";
    }
    return "?";
}

// The member order counts, since one test initialises the struct by position with {"first", "",
// ""}.
struct ResetValues {
    std::string token;
    std::string password;
    std::string confirm;
};

using ResetForm = FormController<ResetField, ResetValues>;

struct Choice {
    std::string text;
    bool operator==(const Choice&) const = default;
};
std::string display_text(const Choice& choice) { return choice.text; }
using Choices = ui_primitives::select::SelectState<Choice>;

// Builds a field from a getter and a setter that share one member pointer. The getter returns a
// copy of the string, and the setter takes its text by value and moves it in, so neither keeps a
// reference into the values.
FormField<ResetValues> text_field(std::string ResetValues::*member) {
    return FormField<ResetValues>([member](const ResetValues& v) { return v.*member; },
                                  [member](ResetValues& v, std::string t) { v.*member = std::move(t); });
}

class FormRowTest : public KitTest {
protected:
    ::ui::Entity<SingleLineInput> entry() {
        // This overload without arguments makes a new themed input. It would hide the inherited
        // lookup by id, which the using-declaration at the end of the class brings back.
        return app().make_entity<SingleLineInput>([](::ui::Context<SingleLineInput>& cx) { return input(cx); });
    }
    // Token and Password required, ConfirmPassword not; every field bound to a themed input.
    ::ui::Entity<ResetForm> reset_form() {
        auto token = entry();
        auto password = entry();
        auto confirm = entry();
        // The lambda captures the three inputs by reference, so it must run before this function
        // returns. Registration order is also the index order in fields: Token is 0, Password 1
        // and ConfirmPassword 2.
        return app().make_entity<ResetForm>([&](::ui::Context<ResetForm>& cx) {
            return ResetForm(ResetValues{})
                .field(ResetField::Token, text_field(&ResetValues::token).required("Token is required").input(token))
                .field(ResetField::Password,
                       text_field(&ResetValues::password).required("Password is required").input(password))
                .field(ResetField::ConfirmPassword, text_field(&ResetValues::confirm).input(confirm))
                .finish(cx);
        });
    }
    void set_error(const ::ui::Entity<ResetForm>& form, ResetField id, std::string message) {
        // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda,
        // not the calling test. It fails when the form does not accept the error for that id.
        form.update(app(),
                    [&](ResetForm& f, ::ui::Context<ResetForm>& cx) { ASSERT_TRUE(f.set_error(id, message, cx)); });
    }
    // Draws `row` alone in a 320 px column, under the id "row".
    void show(std::function<::ui::AnyElement(::ui::App&)> row) {
        // The row is built inside the render callback, not once up front, so each draw reads the
        // form and the theme as they are then.
        KitTest::show([row = std::move(row)](::ui::Window&, ::ui::App& app) {
            return ::ui::AnyElement(
                ::ui::div().size_full().flex_col().child(::ui::div().id("row").w(::ui::px(320)).child(row(app))));
        });
    }
    // Dereferences the lookup without a check, so show must have drawn the row first. The same
    // holds for row_text.
    float row_height() { return entry("row")->bounds.size.height; }
    std::string row_text() { return entry("row")->text; }
    using KitTest::entry;
};

TEST_F(FormRowTest, MarksAndErrorLinesFollowTheFieldAndTheCaller) {
    struct Case {
        const char* name;
        ResetField field;
        std::optional<bool> inner;  // none: `form_field`
        std::optional<std::string> error;
        const char* label;
        bool mark;
    };
    // The two kinds of row differ in who decides the mark: with no inner value it follows the
    // field's required rule, with one the caller's flag wins. Token is required, yet false leaves
    // it unmarked; ConfirmPassword is not, yet true marks it.
    const Case cases[] = {
        {"required field", ResetField::Token, std::nullopt, std::nullopt, "Reset token", true},
        {"optional field", ResetField::ConfirmPassword, std::nullopt, std::nullopt, "Confirm password", false},
        {"caller marks an optional field", ResetField::ConfirmPassword, true, std::nullopt, "Confirm password", true},
        {"caller unmarks a required field", ResetField::Token, false, std::nullopt, "Reset token", false},
        {"error under the widget", ResetField::Password, std::nullopt, "Password is required", "New password", true},
        {"error with the inner row", ResetField::Password, false, "Too short", "New password", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = reset_form();
        if (c.error) set_error(form, c.field, *c.error);
        // The callback holds the form by value but the case by reference, so its frames have to be
        // drawn while the table is in scope.
        show([&, form](::ui::App& app) {
            const auto& fields = form.read().fields;
            return c.inner ? form_field_inner(app, fields, c.field, c.label, *c.inner)
                           : form_field(app, fields, c.field, c.label);
        });
        // The text follows the drawing order of label, mark and error; the inputs are empty and
        // add nothing. The fifth case gives "New password * Password is required", the sixth "New
        // password Too short".
        std::string want = c.label;
        if (c.mark) want += " *";
        if (c.error) want += " " + *c.error;
        EXPECT_EQ(row_text(), want);
        EXPECT_EQ(glyph_runs_in(active_theme().palette.yellow.to_hsla()), c.mark ? 1u : 0u) << "the mark is yellow";
        EXPECT_EQ(glyph_runs_in(active_theme().palette.red.to_hsla()), c.error ? 1u : 0u) << "the error is red";
    }
}

TEST_F(FormRowTest, AnEmptyErrorStillAddsItsLineAndClearingItRemovesIt) {
    auto form = reset_form();
    show([form](::ui::App& app) { return form_field(app, form.read().fields, ResetField::Token, "Reset token"); });
    const float plain = row_height();
    // An empty string is still a present error, unlike a reset optional. The row must tell the two
    // apart by presence, not by length.
    set_error(form, ResetField::Token, "");
    frames();
    const float with_empty = row_height();
    EXPECT_GT(with_empty, plain) << "a present but empty message still makes a line";
    set_error(form, ResetField::Token, "Token is required");
    frames();
    EXPECT_EQ(row_height(), with_empty) << "the line is one line high either way";
    // Resets the error directly on field 0, which is Token, rather than through set_error. The
    // notify is needed because frames() redraws only a dirty window.
    form.update(app(), [](ResetForm& f, ::ui::Context<ResetForm>& cx) {
        f.fields[0].error.reset();
        cx.notify();
    });
    frames();
    EXPECT_EQ(row_height(), plain);
}

TEST_F(FormRowTest, TheFirstFieldRegisteredUnderAnIdWins) {
    auto first = entry();
    auto second = entry();
    // This text does not survive the binding: the row is expected to show "first", the value held
    // by the form, and not "one".
    first.update(app(),
                 [](SingleLineInput& i, ::ui::Context<SingleLineInput>& cx) { i.set_content_silent("one", cx); });
    auto form = app().make_entity<ResetForm>([&](::ui::Context<ResetForm>& cx) {
        ResetForm built = ResetForm(ResetValues{"first", "", ""})
                              .field(ResetField::Token, text_field(&ResetValues::token).input(first))
                              .field(ResetField::Token, text_field(&ResetValues::token).required("x").input(second))
                              .finish(cx);
        // Both registrations share the id Token, so the error is placed by index to reach the
        // second one.
        built.fields[1].error = "second's error";
        return built;
    });
    show([form](::ui::App& app) { return form_field(app, form.read().fields, ResetField::Token, "Reset token"); });
    EXPECT_EQ(row_text(), "Reset token first") << "the first's widget, no mark and no error of the second";
}

TEST_F(FormRowTest, ProgrammingErrorsStopWithTheFieldName) {
    // Password is registered without an input and Token is not registered at all, which gives one
    // case for each of the two messages.
    auto form = app().make_entity<ResetForm>([&](::ui::Context<ResetForm>& cx) {
        return ResetForm(ResetValues{}).field(ResetField::Password, text_field(&ResetValues::password)).finish(cx);
    });
    // EXPECT_DEATH runs the statement in a child process and matches its error output, so the test
    // itself carries on to the second check.
    EXPECT_DEATH(form_field(app(), form.read().fields, ResetField::Token, "Reset token"), "unknown form field: Token");
    EXPECT_DEATH(form_field_inner(app(), form.read().fields, ResetField::Password, "New password", true),
                 "missing bound widget for form field: Password");
}

TEST_F(FormRowTest, ABoundWidgetThatDrawsNothingStopsTheProgram) {
    auto state = app().make_entity<Choices>([](::ui::Context<Choices>&) { return Choices(); });
    auto form = app().make_entity<ResetForm>([&](::ui::Context<ResetForm>& cx) {
        ResetForm built = ResetForm(ResetValues{}).field(ResetField::Token, text_field(&ResetValues::token)).finish(cx);
        // The renderer is bound but returns an empty element. The row must treat that like a field
        // with no widget, hence the same message as for a field that was never bound.
        built.bind_select(
            ResetField::Token, state, [](::ui::Entity<Choices>, ::ui::App&) { return ::ui::AnyElement(); }, cx);
        return built;
    });
    EXPECT_DEATH(form_field(app(), form.read().fields, ResetField::Token, "Reset token"),
                 "missing bound widget for form field: Token");
}

TEST_F(FormRowTest, FormErrorIsAFullWidthBoxTintedWithTheThemesRed) {
    show([](::ui::App& app) { return form_error(app, "Invalid or expired token"); });
    const ::ui::Rgba red = active_theme().palette.red;
    // Fill and border are the same red at different strengths, 0.1 and 0.2 alpha, while the
    // message is drawn in the full colour.
    const auto box = quad_filled(red.to_hsla().with_alpha(0.1f));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->bounds.size.width, 320);
    EXPECT_EQ(box->border_widths.top, 1);
    EXPECT_EQ(box->border_widths.left, 1);
    EXPECT_TRUE(near(box->border_color, red.to_hsla().with_alpha(0.2f)));
    EXPECT_EQ(box->corner_radii.top_left, 8);
    EXPECT_EQ(glyph_runs_in(red.to_hsla()), 1u);
    EXPECT_EQ(row_text(), "Invalid or expired token");
    for (const ::ui::Primitive& p : window().scene().primitives()) {
        if (const auto* g = std::get_if<::ui::GlyphRunPrimitive>(&p)) {
            const QRectF r = g->run->boundingRect();
            // The 320 px column starts at the window's left edge, so its centre is x = 160. The
            // run's rectangle is relative to its origin, which is therefore added.
            EXPECT_NEAR(g->origin.x + r.center().x(), 160, 3) << "the message is centred";
        }
    }
}

TEST_F(FormRowTest, ASwitchedThemeRecoloursTheMarkAndTheErrorAtTheNextRender) {
    auto form = reset_form();
    set_error(form, ResetField::Token, "Token is required");
    show([form](::ui::App& app) { return form_field(app, form.read().fields, ResetField::Token, "Reset token"); });
    const theme::Theme& dark = testing::builtin_theme(testing::kDarkTheme);
    const theme::Theme& light = testing::builtin_theme(testing::kLightTheme);
    // If the themes shared a colour, the counts below could not show which theme was used, so the
    // test stops here.
    ASSERT_NE(dark.palette.red, light.palette.red);
    ASSERT_NE(dark.palette.yellow, light.palette.yellow);
    EXPECT_EQ(glyph_runs_in(dark.palette.red.to_hsla()), 1u);
    // The form and the callback stay as they are; only the theme changes, so new colours must come
    // from reading it again during the render.
    use_theme(testing::kLightTheme);
    frames();
    EXPECT_EQ(glyph_runs_in(light.palette.red.to_hsla()), 1u);
    EXPECT_EQ(glyph_runs_in(light.palette.yellow.to_hsla()), 1u);
    EXPECT_EQ(glyph_runs_in(dark.palette.red.to_hsla()), 0u);
}

}  // namespace
}  // namespace quorvane::components::ui
