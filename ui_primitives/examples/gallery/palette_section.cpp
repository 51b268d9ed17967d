// The command palette: a button opens it over the window with a few commands, a separator and a highlight colour;
// the check types a query into it and compares the panel with its ranked, highlighted rows.

#include <functional>
#include <memory>

#include "gallery.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/button/button.hpp"
#include "ui_primitives/cmdk/cmdk.hpp"

namespace ui_primitives::gallery {

namespace {

using button::Button;

const ui::Hsla kSelected = ui::rgb(0xe4ecfb);

RenderSection make_palette_section(ui::App& app) {
    using cmdk::CommandNode;
    using cmdk::cmd::Command;
    cmdk::Cmdk owner = cmdk::cmdk()
                           .highlight_color(kAccent)
                           .row_style([](ui::StyleRefinement s, ui::App&) {
                               return ui::StyleRefinement(
                                   ui::style_refinement(std::move(s)).padding_x(ui::px(12)).padding_y(ui::px(6)));
                           })
                           .selected_row_style([](ui::StyleRefinement s, ui::App&) {
                               return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(kSelected));
                           })
                           .input_builder([](ui::Context<input::SingleLineInput>& cx) {
                               input::SingleLineInput field(cx);
                               field.core.placeholder = input::SharedText("Type a command");
                               return field;
                           });
    for (const char* label : {"Connect to host", "Copy selection", "Close tab"}) {
        owner.root.emplace_back(Command::labelled(label));
    }
    owner.root.emplace_back(cmdk::Separator{});
    owner.root.emplace_back(Command::labelled("Open settings"));
    auto palette = std::make_shared<ui::Entity<cmdk::Cmdk>>(app.make_entity<cmdk::Cmdk>(std::move(owner)));

    return [palette](ui::Window&, ui::App&) {
        return ui::AnyElement(
            ui::div()
                .flex_row()
                .child(Button::keyed("gallery-palette-open")
                           .style_fn([](ui::StyleRefinement s, ui::App&) {
                               return ui::StyleRefinement(ui::style_refinement(std::move(s))
                                                              .padding_x(ui::px(12))
                                                              .padding_y(ui::px(6))
                                                              .rounded(ui::px(6))
                                                              .bg(kAccent)
                                                              .text_color(ui::rgb(0xffffff))
                                                              .cursor_pointer());
                           })
                           .child(ui::text("Command palette"))
                           .on_click([palette](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
                               palette->update(
                                   app, [&](cmdk::Cmdk& p, ui::Context<cmdk::Cmdk>& cx) { p.toggle(window, cx); });
                           }))
                .child(ui::view(*palette)));
    };
}

const bool palette_section_registered =
    register_section({"gallery-palette", "Command palette", 61, make_palette_section});

}  // namespace

}  // namespace ui_primitives::gallery
