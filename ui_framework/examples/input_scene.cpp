/*
 * Builds the input demo's elements anew on each render from state that outlives them: the focus
 * handles, the list state and the counter are members of the view. A key press becomes an action
 * through the bindings made in the last function, and the handlers on the root div turn that
 * action into a focus move or a higher count. The count's handler notifies the entity, which is
 * how the new number gets drawn.
 */
#include "input_scene.hpp"

#include <fmt/format.h>

#include "demo_geometry.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/input/keymap.hpp"

namespace ui::demo {

namespace {

const Hsla kRing = rgb(0x2563eb);

// The ring and border colour are a refinement tied to the handle's focus, so the plain border
// returns when focus moves on. The context string is what a key binding is matched against.
Div focus_box(const char* id, const char* context, const FocusHandle& handle, std::uint32_t fill) {
    return div()
        .id(id)
        .w(px(160))
        .h(px(90))
        .rounded(px(12))
        .bg(rgb(fill))
        .border(1)
        .border_color(rgb(0xcbd5e1))
        .key_context(context)
        .track_focus(handle)
        .focus(style_refinement().outline(kRing).border_color(kRing));
}

}  // namespace

// Without the tab stops, focus_next and focus_prev would have no box to move to.
InputDemo::InputDemo() : rows_(kListRows, ListAlignment::top, kListOverdraw) {
    box_a_.tab_stop(true);
    box_b_.tab_stop(true);
}

AnyElement InputDemo::render(Window&, Context<InputDemo>& cx) {
    // The Bump handler below captures this weak handle, so the element tree keeps no strong
    // reference to the demo that renders it.
    WeakEntity<InputDemo> self = cx.weak_entity();
    return div()
        .id("input-demo")
        .size_full()
        .flex_col()
        .gap(px(16))
        .padding(px(24))
        .bg(rgb(0xeef1f5))
        .font_family("Inter")
        .text_size(px(14))
        .text_color(rgb(kInk))
        .on_action<FocusNext>([](const FocusNext&, Window& w, App&) { w.focus_next(); })
        .on_action<FocusPrevious>([](const FocusPrevious&, Window& w, App&) { w.focus_prev(); })
        .on_action<Bump>([self](const Bump&, Window&, App& app) {
            self.update(app, [](InputDemo& demo, Context<InputDemo>& cx) {
                ++demo.bumps_;
                // Changing the field alone tells nobody; the notification is what leads to a
                // render with the new count.
                cx.notify();
            });
        })
        .child(div().id("bumps").child(text(fmt::format("bumps: {}", bumps_))))
        .child(div()
                   .flex_row()
                   .gap(px(16))
                   .child(focus_box("box-a", "BoxA", box_a_, 0xe0e7ff))
                   .child(focus_box("box-b", "BoxB", box_b_, 0xcffafe)))
        .child(div()
                   .flex_1()
                   .min_h(px(0))
                   .bg(white())
                   .rounded(px(12))
                   .border(1)
                   .border_color(rgb(0xd7dce3))
                   .overflow_hidden()
                   .child(list(rows_,
                               [](std::size_t i, Window&, App&) {
                                   // The height has to stay kRowHeight: the input check turns
                                   // scroll distance into rows with it, e.g. 5 events of 2 rows at
                                   // 24 px scroll 240 px and put row 10 at the top.
                                   return AnyElement(div()
                                                         .id(ElementId("row", i))
                                                         .h(px(kRowHeight))
                                                         .padding_x(px(12))
                                                         .flex_row()
                                                         .items_center()
                                                         .bg(i % 2 ? rgb(0xf8fafc) : white())
                                                         .child(text(fmt::format("Row {}", i))));
                               })
                              .id("rows")
                              .size_full()));
}

// "BoxA" must match the context given to the first focus_box call exactly, or Ctrl+B fires
// nothing.
void bind_input_demo_keys(App& app) {
    bind_keys(app, {
                       KeyBinding::of<FocusNext>("tab"),
                       KeyBinding::of<FocusPrevious>("shift-tab"),
                       KeyBinding::of<Bump>("ctrl-b", "BoxA"),
                   });
}

}  // namespace ui::demo
