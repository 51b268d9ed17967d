// Inputs and text areas bound to a form on the test platform: the silent filling, keystrokes reaching the
// controller, blur, the submit keys, values pushed back silently by set_value and reset, and widgets that outlive
// their form.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "form_fixture.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/timer.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/input/key_bindings.hpp"
#include "ui_primitives/text_area/key_bindings.hpp"

namespace ui_primitives::form {
namespace {

using namespace std::chrono_literals;
using input::SingleLineInput;
using testing::Form;
using testing::name_field;
using testing::notes_field;
using testing::password_field;
using testing::TestField;
using testing::TestValues;
using text_area::TextArea;

// SetUp builds two inputs and a text area, hands them to a form and opens a window that draws them
// through that form, so each test begins with a bound and drawn form. A test then sends keys
// through the window's surface or updates the form directly, and compares the widgets' own text
// with the form's values, flags and errors. The submit handler and the change callback of the
// notes field record into vectors of the fixture, and next_outcome decides how a submission ends.
// Input is followed by a draw before anything is checked, because blurs, callbacks and handlers
// run as queued work.
class BindingTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform_.text_system().add_font(ui::testing::read_file(ui::testing::kHackRegularPath)));
        ui::install_windows(app(), platform_);
        // Clearing first leaves just the two sets bound below, so "enter" and "shift-enter" in the
        // tests can only mean what the input and the text area make of them.
        ui::clear_key_bindings(app());
        input::bind_default_single_line_input_keys(app());
        text_area::bind_default_text_area_keys(app());
        name = app().make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx); });
        password =
            app().make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx); });
        notes = app().make_entity<TextArea>([](ui::Context<TextArea>& cx) { return TextArea(cx); });
        // Name and Notes start with text and Password starts empty, so an untouched form fails a
        // submit on Password alone. These values are also what reset returns to.
        TestValues initial = testing::values("web");
        initial.notes = "line";
        form = app().make_entity<Form>([&](ui::Context<Form>& cx) {
            return Form(initial)
                .field(TestField::Name, name_field().required("Name is required").input(*name))
                .field(TestField::Password, password_field().required("Password is required").input(*password))
                .field(TestField::Notes,
                       notes_field().textarea(*notes).on_change([this](const SharedText& t, const TestValues&,
                                                                       ui::App&) { note_changes.push_back(t.str()); }))
                .on_submit_task([this](TestValues v, ui::WeakEntity<Form> weak, ui::App& app) -> ui::Task<void> {
                    // Recorded before the wait, so a test sees the submitted values while the
                    // submission is still open.
                    submitted.push_back(v);
                    // Keeps the submission open until a test moves the clock on by a second.
                    co_await ui::Timer::after(1s);
                    // Read only after the wait, so a test may set the outcome up to the moment it
                    // advances the clock.
                    auto outcome = next_outcome;
                    // Going through the weak handle lets the form be released while the handler
                    // waits. On a live form, complete_submit is what ends the submitting state.
                    weak.update(app, [&](Form& f, ui::Context<Form>& cx) { f.complete_submit(outcome, cx); });
                })
                .finish(cx);
        });
        // The rows draw the bound widgets through the controller, as the screens' form rows do.
        open([this](ui::Window&, ui::App& app) {
            // Each draw dereferences the optional form, so a test that drops the form has to drop
            // this window first.
            const Form& f = form->read();
            return ui::AnyElement(
                ui::div()
                    .size_full()
                    .font_family("Hack")
                    .text_size(ui::px(10))
                    .child(ui::div().w(ui::px(200)).h(ui::px(20)).child(f.widget_element(TestField::Name, app)))
                    .child(ui::div().w(ui::px(200)).h(ui::px(20)).child(f.widget_element(TestField::Password, app)))
                    .child(ui::div().w(ui::px(200)).child(f.widget_element(TestField::Notes, app))));
        });
        draw();
    }
    // Two rounds, since the first draw can queue work or make the window dirty again. After the
    // second, checks see the state that a focus change or keystroke leads to.
    void draw() {
        test_.run_until_parked();
        window_->draw_if_dirty(app());
        test_.run_until_parked();
        window_->draw_if_dirty(app());
    }
    // The draw afterwards lets the widget that lost focus report its blur before the test goes on.
    void focus(const ui::FocusHandle& handle) {
        window_->focus(handle);
        draw();
    }
    // Takes key names separated by spaces, so "backspace backspace" is two presses with a single
    // draw after both.
    void keys(const char* k) {
        surface().simulate_keystrokes(k);
        draw();
    }
    void type(const char* text) {
        surface().simulate_typed_text(text);
        draw();
    }
    const Form& f() { return form->read(); }
    std::string name_text() { return name->read().core.content.str(); }

    // Optional because the entities can only be made in SetUp, and so that a test can release its
    // handle early with reset().
    std::optional<ui::Entity<SingleLineInput>> name;
    std::optional<ui::Entity<SingleLineInput>> password;
    std::optional<ui::Entity<TextArea>> notes;
    std::optional<ui::Entity<Form>> form;
    std::vector<std::string> note_changes;
    std::vector<TestValues> submitted;
    // Default constructed it means success, so a submission fails only where a test assigns an
    // error.
    quorvane_core::Result<void> next_outcome;
};

TEST_F(BindingTest, BindingFillsTheWidgetsSilently) {
    EXPECT_EQ(name_text(), "web");
    // The filling leaves no undo step, so undo cannot take the user back to an empty input.
    EXPECT_TRUE(name->read().core.undo_stack.empty());
    EXPECT_EQ(notes->read().core.content.str(), "line");
    for (const auto& field : f().fields) {
        EXPECT_FALSE(field.dirty);
        EXPECT_TRUE(field.widget);
    }
    EXPECT_TRUE(note_changes.empty());
    auto bound = f().registered_field(TestField::Name).widget->as_any();
    // The cast must name the exact handle type. Equality shows that the form holds the very entity
    // it was given, not a second widget with the same text.
    EXPECT_EQ(std::any_cast<ui::Entity<SingleLineInput>>(bound), *name);
}

TEST_F(BindingTest, KeystrokesReachTheControllerAndBlurTouches) {
    focus(name->read().core.focus_handle);
    type("x");
    // The typed letter lands after the filled text: "web" becomes "webx". One backspace restores
    // the initial value and with it the clean state.
    EXPECT_EQ(f().values.name, "webx");
    EXPECT_TRUE(f().fields[0].dirty);
    keys("backspace");
    EXPECT_EQ(f().values.name, "web");
    EXPECT_FALSE(f().fields[0].dirty);
    // Editing alone does not touch a field; the blur further down does.
    EXPECT_FALSE(f().fields[0].touched);
    keys("backspace backspace backspace");
    EXPECT_FALSE(f().fields[0].error);  // no submit attempted yet
    focus(password->read().core.focus_handle);
    EXPECT_TRUE(f().fields[0].touched);
    EXPECT_FALSE(f().fields[0].error);  // a blur does not validate before submitting

    // Enter in an input submits: the empty fields show their messages and nothing starts.
    keys("enter");
    EXPECT_EQ(f().submit_count, 1u);
    EXPECT_EQ(f().fields[0].error->str(), "Name is required");
    EXPECT_EQ(f().fields[1].error->str(), "Password is required");
    // Name was emptied by the backspaces and Password never had text, so both checks fail and the
    // handler is not started.
    EXPECT_TRUE(submitted.empty());
    // From now on every keystroke validates its field.
    type("p");
    EXPECT_FALSE(f().fields[1].error);
    keys("backspace");
    EXPECT_EQ(f().fields[1].error->str(), "Password is required");
}

TEST_F(BindingTest, TheTextAreaSubmitsWithShiftEnterAndAFailedHandlerKeepsItsError) {
    focus(password->read().core.focus_handle);
    // Name already holds "web", so this is all the form needs to pass validation later.
    type("hunter2");
    focus(notes->read().core.focus_handle);
    keys("enter");  // a new line, not a submit
    EXPECT_EQ(f().values.notes, "line\n");
    EXPECT_EQ(note_changes, (std::vector<std::string>{"line\n"}));
    EXPECT_EQ(f().submit_count, 0u);

    next_outcome = std::unexpected(quorvane_core::Error("disk full").context("Failed to save snippet"));
    keys("shift-enter");
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].password, "hunter2");
    EXPECT_EQ(submitted[0].notes, "line\n");
    EXPECT_TRUE(f().submitting);
    keys("shift-enter");  // ignored while the handler runs
    // The second press is not even counted as an attempt.
    EXPECT_EQ(f().submit_count, 1u);
    // Ends the handler's wait; the draw then lets it deliver next_outcome.
    test_.advance_clock(1s);
    draw();
    EXPECT_FALSE(f().submitting);
    EXPECT_EQ(f().form_error->str(), "Failed to save snippet");
    type("!");  // an edit clears the form error
    EXPECT_FALSE(f().form_error);
}

TEST_F(BindingTest, ResetAndSetValuePushTextsIntoTheWidgetsWithoutReportingBack) {
    focus(name->read().core.focus_handle);
    type("site");
    focus(notes->read().core.focus_handle);
    type("s");
    // The typed "s" was reported and recorded. Dropping it here means that an entry found later
    // can only come from reset or set_value.
    note_changes.clear();
    form->update(app(), [](Form& f, ui::Context<Form>& cx) { f.reset(cx); });
    draw();
    EXPECT_EQ(name_text(), "web");
    EXPECT_EQ(notes->read().core.content.str(), "line");
    EXPECT_TRUE(note_changes.empty());
    for (const auto& field : f().fields) EXPECT_FALSE(field.dirty);

    form->update(app(),
                 [](Form& f, ui::Context<Form>& cx) { ASSERT_TRUE(f.set_value(TestField::Notes, "other", cx)); });
    draw();
    EXPECT_EQ(notes->read().core.content.str(), "other");
    EXPECT_TRUE(note_changes.empty());  // no change reported back, so no on_change either
    // Fields keep the order of their declaration, so index 2 is Notes. "other" differs from the
    // initial "line", and a value set by code counts as dirty just like a typed one.
    EXPECT_TRUE(f().fields[2].dirty);
}

TEST_F(BindingTest, WidgetsThatOutliveTheirFormChangeNothing) {
    // The window goes first because its draw callback reads the form.
    window_.reset();
    auto weak = form->downgrade();
    form.reset();
    test_.run_until_parked();
    // Fails if a bound widget still owns the form, which would keep it alive for as long as the
    // widget.
    ASSERT_FALSE(weak.upgrade());
    open([this](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().size_full().child(ui::view(*name))); });
    draw();
    focus(name->read().core.focus_handle);
    // Typing, enter and blur are the three ways a widget reports to its form. With the form gone
    // each must end quietly, while the widget keeps editing its own text.
    type("x");
    keys("enter");
    window_->blur();
    draw();
    EXPECT_EQ(name_text(), "webx");
    EXPECT_TRUE(submitted.empty());
}

TEST_F(BindingTest, AFieldWithAnInputAndATextAreaKeepsTheTextAreaBoundLast) {
    auto input =
        app().make_entity<SingleLineInput>([](ui::Context<SingleLineInput>& cx) { return SingleLineInput(cx); });
    auto area = app().make_entity<TextArea>([](ui::Context<TextArea>& cx) { return TextArea(cx); });
    auto both = app().make_entity<Form>([&](ui::Context<Form>& cx) {
        // The text area is named first here, yet it is the one the field ends up with: the order
        // of these two calls does not decide it.
        return Form(testing::values("shared"))
            .field(TestField::Name, name_field().textarea(area).input(input))
            .finish(cx);
    });
    const auto& field = both.read().registered_field(TestField::Name);
    // Both pending slots are empty once finish has bound the widgets.
    EXPECT_FALSE(field.field.pending_input);
    EXPECT_FALSE(field.field.pending_textarea);
    EXPECT_EQ(std::any_cast<ui::Entity<TextArea>>(field.widget->as_any()), area);
    // Both show the text and both report to the form.
    EXPECT_EQ(input.read().core.content.str(), "shared");
    EXPECT_EQ(area.read().core.content.str(), "shared");
    open([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().size_full().font_family("Hack").child(ui::view(input)));
    });
    draw();
    focus(input.read().core.focus_handle);
    type("!");
    // The input is not the field's registered widget, yet its edits still reach the values.
    EXPECT_EQ(both.read().values.name, "shared!");
}

}  // namespace
}  // namespace ui_primitives::form
