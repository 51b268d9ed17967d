#pragma once
// The button every screen uses: action buttons, icon buttons, list rows, tab-bar entries and inline links. It is a
// description built anew at every render around a base container (its `base()`, styled and given children and
// listeners like any div); it adds a stable identity with a focus handle (a tab stop kept in element state under
// the identity's "focus-handle"), a shared disabled flag that silences its handlers at event time, style functions
// for the normal, hovered and focused looks, and the key context "Button". It has no look of its own.
//
//     Button::keyed("save").child(ui::text("Save")).on_click([](auto&, ui::Window&, ui::App&) { ... });
//     link().child(ui::text("Create one")).href_global(AuthRoute::sign_up());
//
// `Button::create()` names the button by its call site: a call site rendered in a loop gives every button it makes
// the same id (they share the focus handle; the window logs the duplicate); rows of a list use `Button::keyed`.

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_primitives/router/router.hpp"

namespace ui_primitives::button {

// Who the button is: an element id (its focus handle then lives in element state), or a focus handle of its owner.
using ButtonIdentity = std::variant<ui::ElementId, ui::FocusHandle>;

class Button : public ui::Element, public ui::Styled<Button> {
public:
    using ClickHandler = std::function<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;
    using HoverHandler = std::function<void(bool, ui::Window&, ui::App&)>;

    // Named by an element id: a name ("save"), a name with a number (ElementId("row", 7)), or any other id.
    static Button keyed(ui::ElementId id);
    static Button keyed(std::string name, std::uint64_t number) {
        return keyed(ui::ElementId(std::move(name), number));
    }
    // Named by the call site (file, line, column).
    static Button create(std::source_location where = std::source_location::current());
    // Named by a focus handle its owner keeps.
    static Button with_focus_handle(ui::FocusHandle handle);

    // Sets the shared disabled flag: handlers added before and after read it when their event comes.
    Button&& disabled(bool disabled);
    // Appends a click handler (mouse or keyboard click). It does nothing while the button is disabled (the click
    // then goes on to the ancestors); otherwise it runs and the click stops here. Handlers run in the order added.
    Button&& on_click(ClickHandler handler);
    // Sets the one hover handler (replacing an earlier one); silent while disabled.
    Button&& on_hover(HoverHandler handler);
    // Style functions for the normal look, while hovered and while focused; a second one composes after the first.
    Button&& style_fn(ui::StyleFunction f);
    Button&& hover_style_fn(ui::StyleFunction f);
    Button&& focus_style_fn(ui::StyleFunction f);
    // A click pushes (replaces) `route` on the installed router of its route type, with the default transition.
    template <router::RouteType R>
    Button&& href_global(R route) {
        return navigate_on_click(std::move(route), router::NavigationKind::Push);
    }
    template <router::RouteType R>
    Button&& replace_global(R route) {
        return navigate_on_click(std::move(route), router::NavigationKind::Replace);
    }

    Button&& child(ui::AnyElement element) {
        base_.child(std::move(element));
        return std::move(*this);
    }
    Button&& children(std::vector<ui::AnyElement> elements) {
        base_.children(std::move(elements));
        return std::move(*this);
    }
    // The base container, for what the button does not forward (mouse listeners, drag styles, groups).
    ui::Div& base() { return base_; }
    ui::StyleRefinement& style() { return base_.style(); }
    const ButtonIdentity& identity() const { return identity_; }
    bool is_disabled() const { return *disabled_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    explicit Button(ButtonIdentity identity) : identity_(std::move(identity)) {}
    template <typename R>
    Button&& navigate_on_click(R route, router::NavigationKind kind) {
        return on_click([route = std::move(route), kind](const ui::ClickEvent&, ui::Window& window, ui::App& app) {
            window.prevent_default();
            router::RouterExt::router<R>(app).navigate_with_transition(route, kind,
                                                                       router::RouteTransition::by_default(), app);
        });
    }

    ui::Div base_;
    ButtonIdentity identity_;
    std::shared_ptr<bool> disabled_ = std::make_shared<bool>(false);
    ui::StyleFunction style_fn_;
    ui::StyleFunction hover_style_fn_;
    ui::StyleFunction focus_style_fn_;
    HoverHandler hover_;
    ui::AnyElement built_;
};

// A button that reads as inline text: underlined (one pixel, straight, in its own text colour) while hovered or
// focused, otherwise unstyled. Named by the call site of `link`.
Button link(std::source_location where = std::source_location::current());

}  // namespace ui_primitives::button
