// A select over a handful of sort orders under a caption, and a combo box over a few hundred font families that
// filters as one types.

#include <string>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/combobox/combobox.hpp"
#include "ui_primitives/select/select.hpp"

namespace ui_primitives::gallery {

namespace {

// Builds a select and a combo box side by side and registers them as a gallery section. The
// section function creates one state entity for each, holding its options, and the returned
// closure captures both entities. Each call of the closure makes fresh widgets around those same
// entities, so what the entities hold carries over between renders. Both widgets start from one
// shared field look, which the combo box then extends.
enum class SortOrder { Newest, Oldest, AToZ, ZToA };

// Equality is by name alone. The generated names differ in their number, so no two options compare
// equal.
struct FontFamily {
    std::string name;
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};
std::string display_text(const FontFamily& family) { return family.name; }

constexpr int kFamilyCount = 300;

ui::StyleRefinement field_look() {
    return ui::style_refinement()
        .w(ui::px(220))
        .border(1)
        .border_color(ui::rgb(0xcbd2d9))
        .bg(ui::rgb(0xffffff))
        .cursor_pointer();
}

RenderSection make_choosers_section(ui::App& app) {
    using select::SelectChild;
    using select::SelectItem;
    auto sort = app.new_entity<select::SelectState<SortOrder>>([](ui::Context<select::SelectState<SortOrder>>&) {
        // The one text serves both as the item's visible child and as its label, so the two can't
        // drift apart.
        auto item = [](const char* text, SortOrder order) {
            return SelectItem<SortOrder>().child(text).label(text).value(order);
        };
        return select::SelectState<SortOrder>()
            .child(SelectChild<SortOrder>::label("Sorting mode"))
            .child(item("Newest first", SortOrder::Newest))
            .child(item("Oldest first", SortOrder::Oldest))
            .child(item("A-Z", SortOrder::AToZ))
            .child(item("Z-A", SortOrder::ZToA));
    });
    auto fonts =
        app.new_entity<combobox::ComboBoxState<FontFamily>>([](ui::Context<combobox::ComboBoxState<FontFamily>>&) {
            combobox::ComboBoxState<FontFamily> state;
            // Counts from 1 and includes the limit, so a count of 300 gives "Family 1" up to
            // "Family 300".
            for (int n = 1; n <= kFamilyCount; ++n) {
                const std::string name = "Family " + std::to_string(n);
                state.child(SelectItem<FontFamily>().child(name).label(name).value(FontFamily{name}));
            }
            return state;
        });
    return [sort, fonts](ui::Window&, ui::App&) {
        auto chooser = select::Select<SortOrder>(sort).id("gallery-select").placeholder("Sort by");
        chooser.style().refine(field_look());
        auto combo = combobox::ComboBox<FontFamily>(ui::ElementId("gallery-combobox"), fonts)
                         .placeholder("Choose a font")
                         .filter_placeholder("Search fonts");
        combo.style().refine(field_look());
        // Laid over the shared look: height, padding and rounding are set for the combo box only,
        // while width, border and background still come from field_look.
        combo.style().refine(ui::style_refinement().h(ui::rems(2)).padding_x(ui::rems(0.625f)).rounded(ui::rems(0.5f)));
        return ui::AnyElement(ui::div()
                                  .flex_row()
                                  .items_start()
                                  .gap(ui::px(12))
                                  .child(ui::AnyElement(std::move(chooser)))
                                  .child(ui::AnyElement(std::move(combo))));
    };
}

const bool choosers_section_registered =
    register_section({"gallery-choosers", "Select and combo box", 70, make_choosers_section});

}  // namespace

}  // namespace ui_primitives::gallery
