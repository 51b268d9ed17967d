#pragma once
// Actions: named commands that key bindings, menus and code dispatch to the focused element (and then to the
// application's handlers). An action type is a class deriving from `ActionBase<Self>` with a static `action_name`
// ("app::Quit", "ui_primitives_input::SingleLineCopy"); the `UI_ACTION` macro declares a data-less one:
//
//     UI_ACTION(Quit, "app::Quit");
//     ui::build_action("app::Quit");   // a new Quit, for key bindings written as text
//
// Every action type is registered by name the first time the framework sees it (binding, listener, dispatch) and
// by `register_action<A>()`; types declared with UI_ACTION register themselves at start-up.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/type_key.hpp"

namespace ui {

class Action {
public:
    virtual ~Action() = default;
    virtual detail::TypeKey type() const = 0;
    virtual std::string_view name() const = 0;
    virtual std::unique_ptr<Action> boxed_clone() const = 0;

    template <typename A>
    bool is() const {
        return type() == detail::type_key<A>();
    }
    template <typename A>
    const A* as() const {
        return is<A>() ? static_cast<const A*>(this) : nullptr;
    }
};

template <typename Self>
class ActionBase : public Action {
public:
    detail::TypeKey type() const override { return detail::type_key<Self>(); }
    std::string_view name() const override { return Self::action_name; }
    std::unique_ptr<Action> boxed_clone() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
};

namespace detail {
// Makes a new action of one type. A plain function, not a closure: every header that declares actions registers
// them in each file that includes it, and a closure per action would be compiled again in every one of those files.
using ActionBuilder = std::unique_ptr<Action> (*)();
void register_action_builder(std::string_view name, TypeKey type, ActionBuilder build);

template <typename A>
std::unique_ptr<Action> new_action() {
    return std::make_unique<A>();
}
}  // namespace detail

// Makes `A` buildable from its name. Idempotent.
template <typename A>
bool register_action() {
    detail::register_action_builder(A::action_name, detail::type_key<A>(), &detail::new_action<A>);
    return true;
}

// A new action from its registered name; an error naming the text when no action has that name.
quorvane_core::Result<std::unique_ptr<Action>> build_action(std::string_view name);

}  // namespace ui

// Declares a data-less action type `Type` named `name` and registers it at start-up.
#define UI_ACTION(Type, name)                                 \
    struct Type : ::ui::ActionBase<Type> {                    \
        static constexpr std::string_view action_name = name; \
    };                                                        \
    inline const bool ui_action_registered_##Type = ::ui::register_action<Type>()
