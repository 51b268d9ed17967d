#pragma once
// The element an owner places in its tree to host the dialogs of one handle: at every layout it registers the
// content builder, the style hooks, the close flags and its view cell with the handle, lays out its optional
// trigger in its own place, and, while a dialog is open, draws the open view over the whole window (deferred at
// priority 1, in a box of the window's size at its top-left corner), taking no room in the owner's layout.
//
//     DialogAnchor<Confirmation>()
//         .handle(confirm_handle)
//         .content([](ui::Window&, ui::App& app) { return std::optional(make_confirmation(app)); })
//         .panel_style(app_look)
//         .panel_style([](ui::StyleRefinement s, ui::App&) { return ui::style_refinement(std::move(s)).w(ui::px(375));
//         })
//
// Hooks of one kind compose in the order installed: a later one runs on the earlier one's result, so it wins on
// what it sets and keeps the rest. The anchor is named by the place in the source that builds it; two anchors built
// at one place under one parent share their view cell.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/overlay.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_primitives/dialog/dialog_handle.hpp"
#include "ui_primitives/style/compose_style.hpp"

namespace ui_primitives::dialog {

// The anchor's state across frames: the view cell it shares with its handle's registration.
// The anchor's state across frames: the view cell it shares with its handle's registration, and the registration,
// which lives as long as the anchor is laid out (the handle keeps only a weak reference to it).
template <typename T>
struct DialogElementState {
    ViewCell<T> view;
    std::shared_ptr<DialogHandleState<T>> registration;
};

template <typename T>
class DialogAnchor : public ui::Element {
public:
    // Called once in the layout, with whether a dialog is open and the anchor's handle.
    using Trigger = std::move_only_function<ui::AnyElement(bool, DialogHandle<T>)>;

    // A new anchor with a handle of its own, no content builder, no hooks, no trigger; Escape and backdrop presses
    // close its dialogs.
    explicit DialogAnchor(std::source_location where = std::source_location::current())
        : id_(ui::ElementId::call_site(where)) {}

    // Binds the anchor to the owner's handle instead of its own.
    DialogAnchor&& handle(DialogHandle<T> handle) {
        handle_ = std::move(handle);
        return std::move(*this);
    }
    DialogAnchor&& content(ContentBuilder<T> builder) {
        content_builder_ = std::move(builder);
        return std::move(*this);
    }
    // f(bool open, DialogHandle<T>) returning an element.
    template <typename F>
    DialogAnchor&& trigger(F f) {
        trigger_ = [f = std::move(f)](bool open, DialogHandle<T> handle) mutable {
            return ui::AnyElement(f(open, std::move(handle)));
        };
        return std::move(*this);
    }
    DialogAnchor&& backdrop_style(StyleHook hook) {
        backdrop_style_ = style::compose_style(std::move(backdrop_style_), std::move(hook));
        return std::move(*this);
    }
    DialogAnchor&& panel_style(StyleHook hook) {
        panel_style_ = style::compose_style(std::move(panel_style_), std::move(hook));
        return std::move(*this);
    }
    DialogAnchor&& panel_container_style(StyleHook hook) {
        panel_container_style_ = style::compose_style(std::move(panel_container_style_), std::move(hook));
        return std::move(*this);
    }

    std::optional<ui::ElementId> element_id() const override { return id_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        if (!content_builder_) {
            ui::detail::fatal("DialogAnchor requires a content builder");
        }
        DismissCallback on_dismiss = handle_.cell().borrow()->on_dismiss;
        // The previous frame's registration goes here, outside any borrow of the handle's cell.
        std::shared_ptr<DialogHandleState<T>> previous_registration;
        auto [cell, registration] = window.with_element_state<DialogElementState<T>>(
            ui::ElementId("view-cell"), [&](std::optional<DialogElementState<T>> previous) {
                DialogElementState<T> state = previous ? std::move(*previous) : DialogElementState<T>{};
                previous_registration = std::move(state.registration);
                state.registration = std::make_shared<DialogHandleState<T>>(DialogHandleState<T>{
                    content_builder_, state.view, backdrop_style_, panel_style_, panel_container_style_,
                    std::move(on_dismiss), close_on_escape_, close_on_backdrop_});
                return std::pair{std::pair{state.view, state.registration}, state};
            });
        handle_.cell().borrow_mut()->state = registration;
        previous_registration.reset();

        std::optional<ui::Entity<DialogView<T>>> open_view = *cell.borrow();
        std::vector<ui::LayoutId> children;
        if (open_view) {
            const ui::Size<float> size = window.viewport_size();
            overlay_ = ui::AnyElement(ui::deferred(ui::AnyElement(ui::anchored()
                                                                      .position({0, 0})
                                                                      .anchor(ui::Anchor::top_left)
                                                                      .child(ui::div()
                                                                                 .flex_shrink_0()
                                                                                 .w(ui::px(size.width))
                                                                                 .h(ui::px(size.height))
                                                                                 .child(ui::view(*open_view)))))
                                          .priority(1));
            children.push_back(overlay_.request_layout(window, app));
        }
        if (trigger_) {
            Trigger trigger = std::move(*trigger_);
            trigger_.reset();
            trigger_element_ = trigger(open_view.has_value(), handle_);
            children.push_back(trigger_element_.request_layout(window, app));
        }
        return window.request_layout(ui::Style{}, children);
    }

    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override {
        if (trigger_element_) {
            trigger_element_.prepaint(window, app);
        }
        if (overlay_) {
            overlay_.prepaint(window, app);
        }
    }

    void paint(ui::Bounds, ui::Window& window, ui::App& app) override {
        if (trigger_element_) {
            trigger_element_.paint(window, app);
        }
        if (overlay_) {
            overlay_.paint(window, app);
        }
    }

private:
    std::optional<Trigger> trigger_;
    ContentBuilder<T> content_builder_;
    StyleHook backdrop_style_;
    StyleHook panel_style_;
    StyleHook panel_container_style_;
    DialogHandle<T> handle_;
    ui::ElementId id_;
    bool close_on_escape_ = true;
    bool close_on_backdrop_ = true;

    ui::AnyElement trigger_element_;
    ui::AnyElement overlay_;
};

}  // namespace ui_primitives::dialog
