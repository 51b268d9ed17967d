// The form controller without widgets: validators, the four validation modes, dirty and form-error bookkeeping,
// lookups by identifier, reset, and submissions through an asynchronous handler on the manual clock.

#include "ui_primitives/form/form_controller.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "form_fixture.hpp"
#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/timer.hpp"

namespace ui_primitives::form {
namespace {

using namespace std::chrono_literals;
using testing::code_field;
using testing::Form;
using testing::name_field;
using testing::notes_field;
using testing::password_field;
using testing::TestField;
using testing::TestValues;
using testing::values;

// The tests run the two text checks directly, then drive forms that have no widgets by calling the
// handlers a widget would call, through with(), and look at the result through read().
// SubmissionTest adds a handler that stays open for a second of manual time: submit() queues it,
// running until parked starts it, and finish_handler() lets it report back. Messages are compared
// through text_of, which turns an optional text into an optional string, so that one comparison
// covers both a missing message and a wrong one.
std::optional<std::string> text_of(const std::optional<SharedText>& text) {
    if (!text) return std::nullopt;
    return text->str();
}

// A blank text yields the message that was passed in, other texts yield nothing. " a " passes
// because a single character that is not white space is enough.
TEST(RequiredCheck, OnlyUnicodeWhiteSpaceCountsAsBlank) {
    struct Case {
        const char* text;
        bool fails;
    };
    const Case cases[] = {
        {"", true},
        {"   ", true},
        {" \t\r\n", true},
        {"\u00A0", true},         // no-break space
        {"\u3000 \u3000", true},  // ideographic space
        {"\u2003\u0085", true},   // em space, next line
        {" a ", false},
        {"\u00A0x\u00A0", false},
        {"\u200B", false},  // zero-width space is not White_Space
    };
    const SharedText message("Name is required");
    for (const auto& c : cases) {
        const auto result = check_required(c.text, message);
        // The quotes make a failing case readable when its text is nothing but spaces.
        EXPECT_EQ(result.has_value(), c.fails) << '"' << c.text << '"';
        if (result) {
            EXPECT_EQ(result->str(), "Name is required");
        }
    }
}

TEST(LengthCheck, CountsScalarValuesAndWantsExactlyTheLength) {
    struct Case {
        const char* text;
        bool fails;
    };
    // The accented case tells the ways of counting apart: three times "e" plus U+0301 is 9 bytes,
    // 3 clusters and 6 scalar values, and only the last count fits the wanted 6. Five and seven
    // digits both fail, so the length is neither a minimum nor a maximum.
    const Case cases[] = {
        {"12345", true},
        {"1234567", true},
        {"", true},
        {"123456", false},
        {"abcdef", false},                                                        // digits are not checked
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},                          // twelve bytes
        {"\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e", false},                          // eighteen bytes
        {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", false},  // 24 bytes
        {"e\u0301e\u0301e\u0301", false},                                         // three clusters, six scalar values
        {" 12345", false},                                                        // not trimmed
    };
    const SharedText message("Enter a 6-digit code");
    for (const auto& c : cases) {
        EXPECT_EQ(check_length(c.text, 6, message).has_value(), c.fails) << '"' << c.text << '"';
    }
}

// Has no form of its own: each test declares the fields it needs and may build several forms in a
// row.
class FormTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    // A form over `initial` whose fields `build` declares; no widgets.
    template <typename Build>
    ui::Entity<Form> make(TestValues initial, Build build) {
        // finish has to run inside make_entity, since it needs the context of the entity being
        // created.
        return app().make_entity<Form>([&](ui::Context<Form>& cx) { return build(Form(initial)).finish(cx); });
    }
    template <typename Fn>
    decltype(auto) with(const ui::Entity<Form>& form, Fn fn) {
        // f and cx are meant for the duration of this call; a test that needs the form afterwards
        // goes through read().
        return form.update(app(), [&](Form& f, ui::Context<Form>& cx) { return fn(f, cx); });
    }
    // Returns a reference to the live controller, not a snapshot: it shows later changes and must
    // not be used after the form is released.
    const Form& read(const ui::Entity<Form>& form) { return form.read(); }
};

TEST_F(FormTest, TheSecondFactorCodeReportsTheFirstFailingCheckOnly) {
    auto form = make({}, [](Form f) {
        return std::move(f).field(TestField::Code,
                                  code_field().required("Code is required").len(6, "Enter a 6-digit code"));
    });
    struct Case {
        const char* code;
        std::optional<std::string> error;
    };
    // "" and "  " also have the wrong length, yet only the message of required appears, because it
    // was declared first and the checks stop at the first failure. "12345" passes required and so
    // gets as far as the length check.
    const Case cases[] = {
        {"", "Code is required"},          {"  ", "Code is required"},
        {"12345", "Enter a 6-digit code"}, {"1234567", "Enter a 6-digit code"},
        {"123456", std::nullopt},
    };
    for (const auto& c : cases) {
        with(form, [&](Form& f, ui::Context<Form>& cx) {
            // Writing the value directly bypasses handle_input_change, so the call below is the
            // only thing that runs the checks.
            f.values.code = c.code;
            EXPECT_EQ(f.validate_field_at(0, cx), !c.error.has_value()) << c.code;
        });
        // The last case follows a failing one on the same form, so it also shows that a passing
        // check removes the earlier error.
        EXPECT_EQ(text_of(read(form).fields[0].error), c.error) << c.code;
    }
    // required does more than add a check: it also marks the field as required.
    EXPECT_TRUE(read(form).fields[0].field.is_required);
}

// How many times a change, a blur, or a change after a blur or after a submit runs the field's checks, per mode.
TEST_F(FormTest, EachModeValidatesOnItsOwnEvents) {
    struct Case {
        ValidationMode mode;
        int change;               // a change of a fresh form
        int blur;                 // a blur of a fresh form
        int change_after_blur;    // a change after a blur (the blur's own run not counted)
        int change_after_submit;  // a change after a submit (the submit's own run not counted)
    };
    // Read the OnTouched row as: a first change runs nothing, a blur runs the check once, and from
    // then on each change runs it once. OnBlur differs in that changes stay silent even after a
    // blur or a submit.
    const Case cases[] = {
        {ValidationMode::OnChange, 1, 0, 1, 1},
        {ValidationMode::OnBlur, 0, 1, 0, 0},
        {ValidationMode::OnSubmit, 0, 0, 0, 1},
        {ValidationMode::OnTouched, 0, 1, 1, 1},
    };
    for (const auto& c : cases) {
        // Names the mode in a failure message, since the same expectations run for each row.
        SCOPED_TRACE(static_cast<int>(c.mode));
        int runs = 0;
        // A blur or a submit leaves marks on the form that alter later validation, so each
        // scenario needs a new form and a counter at zero.
        auto fresh = [&] {
            runs = 0;
            auto form = make({}, [&](Form f) {
                f.validation_mode = c.mode;
                return std::move(f).field(TestField::Name,
                                          name_field().validate([&](std::string_view, const TestValues&) {
                                              // Counts and then passes, so an error can never
                                              // influence the number of runs.
                                              ++runs;
                                              return std::optional<SharedText>();
                                          }));
            });
            return form;
        };
        auto change = [&](const ui::Entity<Form>& form, const char* text) {
            // Measuring the difference leaves out runs caused by an earlier blur or submit on the
            // same form.
            const int before = runs;
            with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, text, cx); });
            return runs - before;
        };

        auto form = fresh();
        // The fresh form's name is empty, so "a" is a real change. An equal text would be ignored
        // before validation and give 0 in every mode.
        EXPECT_EQ(change(form, "a"), c.change);
        EXPECT_FALSE(read(form).fields[0].touched);

        form = fresh();
        with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_blur(TestField::Name, cx); });
        EXPECT_EQ(runs, c.blur);
        EXPECT_TRUE(read(form).fields[0].touched);
        EXPECT_EQ(change(form, "a"), c.change_after_blur);

        form = fresh();
        with(form, [&](Form& f, ui::Context<Form>& cx) { f.submit(cx); });
        EXPECT_EQ(runs, 1);  // a submit validates in every mode
        EXPECT_EQ(change(form, "a"), c.change_after_submit);
    }
}

TEST_F(FormTest, ChangesAndBlursThatDoNotValidateStillRedraw) {
    auto form = make({}, [](Form f) { return std::move(f).field(TestField::Name, name_field().required("x")); });
    int notified = 0;
    // The int is of no interest. The entity exists because observe needs a context to be called
    // on.
    auto watcher = app().make_entity<int>([](ui::Context<int>&) { return 0; });
    auto subscription = watcher.update(app(), [&](int&, ui::Context<int>& cx) {
        return cx.observe(form, [&](int&, ui::Entity<Form>, ui::Context<int>&) { ++notified; });
    });
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, "a", cx); });
    // Only checks that there was a notification; how many a change produces is left open.
    EXPECT_GT(notified, 0);
    // Back to zero before each step, so that a notification from an earlier step cannot satisfy
    // the next check.
    notified = 0;
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_blur(TestField::Name, cx); });
    EXPECT_GT(notified, 0);
    EXPECT_FALSE(read(form).fields[0].error);
    notified = 0;
    // The same text again: nothing at all.
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, "a", cx); });
    EXPECT_EQ(notified, 0);
}

TEST_F(FormTest, AnUnchangedTextIsIgnoredAndTypingBackMakesTheFieldClean) {
    std::vector<std::string> seen;
    auto form = make(values("web"), [&](Form f) {
        return std::move(f).field(TestField::Name,
                                  name_field().on_change([&](const SharedText& t, const TestValues& v, ui::App&) {
                                      EXPECT_EQ(v.name, t.str());  // the values already hold the new text
                                      seen.push_back(t.str());
                                  }));
    });
    with(form, [&](Form& f, ui::Context<Form>& cx) {
        // Serves as a probe: a real write clears the form error, so its survival shows that the
        // unchanged text was dropped early.
        f.form_error = SharedText("Server unreachable");
        f.handle_input_change(TestField::Name, "web", cx);
    });
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(read(form).fields[0].dirty);
    EXPECT_EQ(text_of(read(form).form_error), "Server unreachable");  // no write happened

    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, "web2", cx); });
    // Dirty compares with the initial value, not with the editing history: "web2" differs from
    // "web", and typing "web" again makes the field clean.
    EXPECT_TRUE(read(form).fields[0].dirty);
    EXPECT_FALSE(read(form).form_error);  // any write clears it, even in a mode that does not validate
    EXPECT_FALSE(read(form).fields[0].error);
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, "web", cx); });
    EXPECT_FALSE(read(form).fields[0].dirty);
    // Going back to the initial text is still a change and is reported like the first one.
    EXPECT_EQ(seen, (std::vector<std::string>{"web2", "web"}));
    // An unknown identifier changes nothing.
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Code, "x", cx); });
    // The form declares no Code field, so the text is dropped even though the values have a member
    // for it.
    EXPECT_EQ(read(form).values.code, "");
}

TEST_F(FormTest, LookupsByAnUnknownIdentifierNameIt) {
    auto form = make({}, [](Form f) { return std::move(f).field(TestField::Name, name_field()); });
    with(form, [&](Form& f, ui::Context<Form>& cx) {
        // Both are set by hand so that a failed lookup that disturbed them would show.
        f.submitting = true;
        f.form_error = SharedText("earlier");
        const auto set = f.set_value(TestField::Password, "x", cx);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error().message(), "unknown form field: Password");
        const auto error = f.set_error(TestField::Code, "bad", cx);
        ASSERT_FALSE(error);
        EXPECT_EQ(error.error().message(), "unknown form field: Code");
        EXPECT_TRUE(f.submitting);
        EXPECT_EQ(text_of(f.form_error), "earlier");
        // Ending a submission on an unknown field still ends it.
        const auto ended = f.complete_submit_with_field_error(TestField::Notes, "bad", cx);
        ASSERT_FALSE(ended);
        EXPECT_EQ(ended.error().message(), "unknown form field: Notes");
        // The submission ends before or despite the failed lookup. Otherwise a wrong identifier
        // would leave the form submitting, and a submitting form ignores further submits.
        EXPECT_FALSE(f.submitting);
        EXPECT_FALSE(f.form_error);
    });
}

// Two fields share the identifier Name but write to different values, one to name and one to
// notes, which shows which of them a lookup reached.
TEST_F(FormTest, FieldAccessByIdentifierReachesTheFirstOfTwoAlikeFields) {
    auto form = make(values("a"), [](Form f) {
        return std::move(f).field(TestField::Name, name_field()).field(TestField::Name, notes_field());
    });
    with(form, [&](Form& f, ui::Context<Form>& cx) {
        ASSERT_TRUE(f.set_value(TestField::Name, "b", cx));
        EXPECT_EQ(f.values.name, "b");
        EXPECT_EQ(f.values.notes, "");
        EXPECT_TRUE(f.fields[0].dirty);
        EXPECT_FALSE(f.fields[0].error);  // set_value never validates
        ASSERT_TRUE(f.set_value(TestField::Name, "a", cx));
        // Setting the initial value again makes the field clean, the same rule as for typed text.
        EXPECT_FALSE(f.fields[0].dirty);
        ASSERT_TRUE(f.set_error(TestField::Name, "Failed to generate key pair: no entropy", cx));
        // Raised by hand, as this form has no handler that could be running.
        f.submitting = true;
        ASSERT_TRUE(f.complete_submit_with_field_error(TestField::Name, "Incorrect password. Try again.", cx));
    });
    // The message of the completion replaces the one set just before it.
    EXPECT_EQ(text_of(read(form).fields[0].error), "Incorrect password. Try again.");
    EXPECT_FALSE(read(form).fields[1].error);
    EXPECT_FALSE(read(form).submitting);
    // Compares addresses because the identifier cannot tell the two fields apart.
    EXPECT_EQ(&read(form).registered_field(TestField::Name), &read(form).fields[0]);
}

TEST_F(FormTest, ASubmitValidatesEveryFieldAndStartsNothingWhenOneFails) {
    int started = 0;
    // Name and Password are empty and Code in between is filled. An error on the third field
    // therefore shows that validation goes on after the first failure.
    auto form = make(values("", "123456"), [&](Form f) {
        return std::move(f)
            .field(TestField::Name, name_field().required("Name is required"))
            .field(TestField::Code, code_field().required("Code is required"))
            .field(TestField::Password, password_field().required("Password is required"))
            .on_submit_task([&](TestValues, ui::WeakEntity<Form>, ui::App&) -> ui::Task<void> {
                ++started;
                co_return;
            });
    });
    with(form, [&](Form& f, ui::Context<Form>& cx) {
        f.form_error = SharedText("Server unreachable");
        f.submit(cx);
    });
    // A handler starts only after submit has returned, so without this step the zero below would
    // prove nothing.
    test_.run_until_parked();
    const Form& f = read(form);
    EXPECT_EQ(f.submit_count, 1u);
    EXPECT_FALSE(f.submitting);
    // The old form error goes away even though this attempt fails.
    EXPECT_FALSE(f.form_error);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(text_of(f.fields[0].error), "Name is required");
    EXPECT_FALSE(f.fields[1].error);
    EXPECT_EQ(text_of(f.fields[2].error), "Password is required");
    // A submit touches the valid field as well as the failing ones.
    for (const auto& field : f.fields) EXPECT_TRUE(field.touched);
}

TEST_F(FormTest, AValidSubmitWithoutAHandlerOnlyValidates) {
    auto form = make(values("a"), [](Form f) { return std::move(f).field(TestField::Name, name_field()); });
    with(form, [&](Form& f, ui::Context<Form>& cx) { f.submit(cx); });
    EXPECT_EQ(read(form).submit_count, 1u);
    // With no handler nobody would end the submission, so the submitting state must not be left
    // on.
    EXPECT_FALSE(read(form).submitting);
}

// The handler waits a second on the manual clock, then reports what the test has queued.
class SubmissionTest : public FormTest {
protected:
    void SetUp() override {
        form = make(values("web"), [this](Form f) {
            return std::move(f)
                .field(TestField::Name, name_field().required("Name is required"))
                .on_submit_task([this](TestValues values, ui::WeakEntity<Form> weak, ui::App& app) -> ui::Task<void> {
                    // Recorded before the wait, so the number of entries is the number of handlers
                    // started. Here `values` is the parameter and hides the helper function of
                    // that name.
                    received.push_back(values.name);
                    co_await ui::Timer::after(1s);
                    // Read after the wait, so a test can choose the outcome while the submission
                    // is open.
                    auto outcome = next_outcome;
                    weak.update(app, [&](Form& f, ui::Context<Form>& cx) { f.complete_submit(outcome, cx); });
                });
        });
    }
    // Only queues the handler: on return the form is submitting, but nothing has been received
    // yet.
    void submit() {
        with(*form, [](Form& f, ui::Context<Form>& cx) { f.submit(cx); });
    }
    // The clock step ends the handler's wait, and running until parked lets it get to
    // complete_submit. Tests also call this straight after submit(), without starting the handler
    // first.
    void finish_handler() {
        test_.advance_clock(1s);
        test_.run_until_parked();
    }

    std::optional<ui::Entity<Form>> form;
    std::vector<std::string> received;
    quorvane_core::Result<void> next_outcome;
};

TEST_F(SubmissionTest, AFailingHandlerKeepsOnlyTheOutermostMessage) {
    // The context wraps the first message, so "Failed to save host" is the outer one and the only
    // one the form shows.
    next_outcome = std::unexpected(quorvane_core::Error("connection refused").context("Failed to save host"));
    submit();
    EXPECT_TRUE(read(*form).submitting);
    EXPECT_TRUE(received.empty());  // the handler starts after submit has returned
    test_.run_until_parked();
    EXPECT_EQ(received, (std::vector<std::string>{"web"}));
    // The handler has started but is waiting for the clock, so the submission is still open.
    EXPECT_TRUE(read(*form).submitting);
    finish_handler();
    EXPECT_FALSE(read(*form).submitting);
    EXPECT_EQ(text_of(read(*form).form_error), "Failed to save host");
    EXPECT_FALSE(read(*form).fields[0].error);

    // The next attempt clears the form error first; a success keeps it clear.
    next_outcome = {};
    submit();
    // Checked before the handler finishes, so it is the new attempt and not its success that
    // clears the error.
    EXPECT_FALSE(read(*form).form_error);
    finish_handler();
    EXPECT_FALSE(read(*form).submitting);
    EXPECT_FALSE(read(*form).form_error);
    EXPECT_EQ(read(*form).submit_count, 2u);
}

TEST_F(SubmissionTest, ASubmitWhileSubmittingChangesNothingAndEditsDoNotReachTheRunningHandler) {
    submit();
    test_.run_until_parked();
    with(*form, [](Form& f, ui::Context<Form>& cx) {
        f.handle_input_change(TestField::Name, "", cx);  // validated: a submit was attempted
        EXPECT_EQ(text_of(f.fields[0].error), "Name is required");
        // Makes the form valid again, so the submit below can be refused only because one is
        // already running.
        f.handle_input_change(TestField::Name, "db", cx);
        f.submit(cx);
    });
    EXPECT_EQ(read(*form).submit_count, 1u);
    finish_handler();
    // A single entry shows that the refused submit started no second handler.
    EXPECT_EQ(received, (std::vector<std::string>{"web"}));
    EXPECT_EQ(read(*form).values.name, "db");
}

TEST_F(SubmissionTest, ResetEndsTheSubmittingStateButKeepsTheCount) {
    submit();
    with(*form, [](Form& f, ui::Context<Form>& cx) {
        // A blank name leaves an error and a dirty field, which gives reset something to undo.
        f.handle_input_change(TestField::Name, " ", cx);
        f.reset(cx);
    });
    const Form& f = read(*form);
    EXPECT_FALSE(f.submitting);
    // The count survives on purpose of the next check: validating on edits depends on a submit
    // having been attempted.
    EXPECT_EQ(f.submit_count, 1u);
    EXPECT_EQ(f.values.name, "web");
    EXPECT_FALSE(f.fields[0].error);
    EXPECT_FALSE(f.fields[0].touched);
    EXPECT_FALSE(f.fields[0].dirty);
    // Edits still validate after a reset, since a submit was attempted before it.
    with(*form, [](Form& f, ui::Context<Form>& cx) { f.handle_input_change(TestField::Name, " ", cx); });
    EXPECT_EQ(text_of(read(*form).fields[0].error), "Name is required");
    // A new submission can start while the earlier one still runs.
    with(*form, [](Form& f, ui::Context<Form>& cx) {
        f.handle_input_change(TestField::Name, "db", cx);
        f.submit(cx);
    });
    EXPECT_TRUE(read(*form).submitting);
    // reset lowered the submitting flag without stopping the first handler, which is why this
    // submit is accepted and counted.
    EXPECT_EQ(read(*form).submit_count, 2u);
    // The clock has not moved since either submit, so one step of a second completes both
    // handlers.
    finish_handler();
    EXPECT_EQ(received, (std::vector<std::string>{"web", "db"}));
    EXPECT_FALSE(read(*form).submitting);
}

TEST_F(SubmissionTest, ACompletionAfterTheControllerIsGoneDoesNothing) {
    submit();
    // Brings the handler to its wait, so the form disappears in the middle of a submission.
    test_.run_until_parked();
    ui::WeakEntity<Form> weak = form->downgrade();
    form.reset();
    test_.run_until_parked();
    EXPECT_FALSE(weak.upgrade());  // the running submission holds the controller only weakly
    // The handler resumes and updates through a weak handle that leads nowhere. Coming through
    // this without a crash is the main point of the test.
    finish_handler();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SubmissionTest, TheSubmitButtonCallbackSubmitsAndKeepsTheControllerAlive) {
    auto click = Form::submit_button_handler(*form);
    ui::WeakEntity<Form> weak = form->downgrade();
    // Releases the test's own handle, so the callback is all that can keep the controller alive.
    form.reset();
    test_.run_until_parked();
    ASSERT_TRUE(weak.upgrade());
    // The window is here just to be passed to the callback; its content does not matter.
    auto& window = open([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    click(ui::ClickEvent{}, window, app());
    // Checked without running queued work: the click counts the attempt and raises the submitting
    // flag before it returns.
    EXPECT_EQ(weak.upgrade()->read().submit_count, 1u);
    EXPECT_TRUE(weak.upgrade()->read().submitting);
}

TEST_F(FormTest, ReadingAnUndeclaredFieldOrAnUnboundWidgetStopsTheProgram) {
    auto form = make({}, [](Form f) { return std::move(f).field(TestField::Name, name_field()); });
    // EXPECT_DEATH runs the statement in a child process and matches its error output, so the form
    // here stays usable for the second check. Unlike set_value and set_error, which return an
    // error for an unknown identifier, this lookup ends the program.
    EXPECT_DEATH(read(form).registered_field(TestField::Code), "unknown form field: Code");
    // Name is declared but was given no widget, so this gets past the identifier lookup and fails
    // on the missing widget.
    EXPECT_DEATH(read(form).widget_element(TestField::Name, app()), "missing bound widget for form field: Name");
}

}  // namespace
}  // namespace ui_primitives::form
