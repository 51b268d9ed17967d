// Select states bound to a form field: the choice reaches the controller as the value's display text, a clearing
// row empties the field, and the controller fills the select without hearing back from it.

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/form/form_controller.hpp"
#include "ui_primitives/select/select_state.hpp"

namespace ui_primitives::form {
namespace {

using select::SelectItem;
using select::SelectState;

enum class HostField : std::uint8_t { Name, Group };

std::string_view name_of(HostField field) { return field == HostField::Name ? "Name" : "Group"; }

struct HostValues {
    std::string name;
    std::string group;
};

// A group as the select holds it; its display text is what the form stores.
struct Group {
    std::string id;
    bool operator==(const Group&) const = default;
};
std::string display_text(const Group& group) { return group.id; }

using HostForm = FormController<HostField, HostValues>;
using Groups = SelectState<Group>;

FormField<HostValues> host_name_field() {
    return FormField<HostValues>([](const HostValues& v) { return v.name; },
                                 [](HostValues& v, std::string t) { v.name = std::move(t); });
}
FormField<HostValues> group_field() {
    return FormField<HostValues>([](const HostValues& v) { return v.group; },
                                 [](HostValues& v, std::string t) { v.group = std::move(t); });
}

// Two groups whose texts differ only past their first bytes (a composed and a decomposed "é"), so a comparison
// that is not byte for byte, or that normalises, picks the wrong one.
const Group kComposed{"équipe"};
const Group kDecomposed{"e\xcc\x81quipe"};
const Group kOps{"ops · 東京"};

class SelectBindingTest : public ::testing::Test, protected ui::testing::WindowHarness {
protected:
    void SetUp() override {
        open([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().size_full()); });
        groups = app().make_entity<Groups>([](ui::Context<Groups>&) {
            return Groups()
                .child(SelectItem<Group>().child("No group").clears(true))
                .child(select::SelectChild<Group>::label("Groups"))
                .child(SelectItem<Group>().child("Équipe").value(kComposed))
                .child(SelectItem<Group>().child("Équipe (decomposed)").value(kDecomposed))
                .child(SelectItem<Group>().child("Ops").value(kOps));
        });
    }
    ui::Entity<HostForm> make_form(std::string initial_group) {
        return app().make_entity<HostForm>([&](ui::Context<HostForm>& cx) {
            HostForm form =
                HostForm(HostValues{"web", std::move(initial_group)})
                    .field(HostField::Name, host_name_field())
                    .field(HostField::Group, group_field()
                                                 .required("Group is required")
                                                 .on_change([this](const SharedText& t, const HostValues&, ui::App&) {
                                                     group_changes.push_back(t.str());
                                                 }))
                    .finish(cx);
            form.bind_select(
                HostField::Group, *groups,
                [this](ui::Entity<Groups> state, ui::App&) {
                    rendered_with.push_back(state);
                    return ui::AnyElement(ui::div());
                },
                cx);
            return form;
        });
    }
    void choose(const std::optional<Group>& value, bool clears) {
        select::choose(*groups, value, clears, *window_, app());
        test_.run_until_parked();
    }
    const std::optional<Group>& selected() { return groups->read().selected; }

    std::optional<ui::Entity<Groups>> groups;
    std::vector<std::string> group_changes;
    std::vector<ui::Entity<Groups>> rendered_with;
};

TEST_F(SelectBindingTest, BindingShowsTheFieldsTextWithoutReportingBack) {
    struct Case {
        std::string initial;
        std::optional<Group> shown;
    };
    const std::vector<Case> cases = {
        {kDecomposed.id, kDecomposed},
        {kComposed.id, kComposed},
        {"", std::nullopt},
        {"gone-group", std::nullopt},  // no item shows it: nothing selected, the text stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        auto form = make_form(c.initial);
        EXPECT_EQ(selected(), c.shown);
        const auto& field = form.read().registered_field(HostField::Group);
        EXPECT_EQ(form.read().values.group, c.initial);
        EXPECT_FALSE(field.dirty);
        EXPECT_FALSE(field.error);
        EXPECT_TRUE(group_changes.empty());
        // The row draws the select through the screen's function, with the bound state.
        rendered_with.clear();
        (void)form.read().widget_element(HostField::Group, app());
        ASSERT_EQ(rendered_with.size(), 1u);
        EXPECT_EQ(rendered_with[0], *groups);
        EXPECT_TRUE(std::any_cast<const BoundSelectWidget<Group>*>(field.widget->as_any()));
    }
}

TEST_F(SelectBindingTest, ChoosingWritesTheDisplayTextAndTheClearingRowEmptiesTheField) {
    auto form = make_form(kOps.id);
    choose(kDecomposed, false);
    EXPECT_EQ(form.read().values.group, kDecomposed.id);
    EXPECT_TRUE(form.read().registered_field(HostField::Group).dirty);
    choose(kComposed, false);
    EXPECT_EQ(form.read().values.group, kComposed.id);
    choose(kOps, false);  // back to the initial text: clean again
    EXPECT_FALSE(form.read().registered_field(HostField::Group).dirty);
    EXPECT_EQ(group_changes, (std::vector<std::string>{kDecomposed.id, kComposed.id, kOps.id}));

    // "No group" carries no value: it empties the field, and once a submit was tried the field shows its error.
    form.update(app(), [](HostForm& f, ui::Context<HostForm>& cx) { f.submit(cx); });
    choose(std::nullopt, true);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_EQ(form.read().values.group, "");
    EXPECT_EQ(form.read().registered_field(HostField::Group).error->str(), "Group is required");
    choose(kOps, false);
    EXPECT_FALSE(form.read().registered_field(HostField::Group).error);
}

TEST_F(SelectBindingTest, SetValueAndResetMoveTheSelectSilently) {
    auto form = make_form(kOps.id);
    form.update(app(), [](HostForm& f, ui::Context<HostForm>& cx) {
        ASSERT_TRUE(f.set_value(HostField::Group, kComposed.id, cx));
    });
    EXPECT_EQ(selected(), kComposed);
    EXPECT_TRUE(form.read().registered_field(HostField::Group).dirty);
    form.update(app(), [](HostForm& f, ui::Context<HostForm>& cx) { f.reset(cx); });
    EXPECT_EQ(selected(), kOps);
    form.update(app(),
                [](HostForm& f, ui::Context<HostForm>& cx) { ASSERT_TRUE(f.set_value(HostField::Group, "", cx)); });
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(group_changes.empty());  // none of these went through the select's listeners
}

TEST_F(SelectBindingTest, UnknownFieldsFailAndADroppedFormIgnoresChoices) {
    auto form = app().make_entity<HostForm>([&](ui::Context<HostForm>& cx) {
        HostForm f = HostForm(HostValues{}).field(HostField::Name, host_name_field()).finish(cx);
        auto bound = f.try_bind_select(
            HostField::Group, *groups, [](ui::Entity<Groups>, ui::App&) { return ui::AnyElement(ui::div()); }, cx);
        EXPECT_FALSE(bound);
        if (!bound) {
            EXPECT_EQ(bound.error().message(), "unknown form field: Group");
        }
        return f;
    });
    EXPECT_FALSE(groups->read().on_change);  // a failed binding installs nothing

    auto bound = make_form(kOps.id);
    auto weak = bound.downgrade();
    bound = form;  // drop the bound form
    test_.run_until_parked();
    ASSERT_FALSE(weak.upgrade());
    choose(kComposed, false);
    choose(std::nullopt, true);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(group_changes.empty());
}

}  // namespace
}  // namespace ui_primitives::form
