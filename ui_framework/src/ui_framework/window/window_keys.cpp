// Window: key events, key bindings, action dispatch and the input-method handler of the frame.

#include "ui_framework/input/app_input.hpp"
#include "ui_framework/input/keymap.hpp"
#include "ui_framework/window/window.hpp"

namespace ui {

// The platform's view of the frame's input handler: each call is an update of the application that reaches the
// handler registered by the last frame, or answers none without one.
class Window::PlatformInput final : public PlatformInputHandler {
    Window& window_;

    // (Defined before its callers: they deduce their results from it.)
    template <typename F>
    auto ask(F&& f) {
        using R = decltype(f(std::declval<InputHandler&>()));
        // Shared for the call: a frame drawn meanwhile may replace the window's handler.
        std::shared_ptr<InputHandler> handler = window_.input_handler_;
        if (!handler) {
            // Without a handler the answer is a value-initialised R: an empty optional for the
            // queries, false for the edits below.
            return R();
        }
        return window_.app_.update([&](App&) { return f(*handler); });
    }

public:
    explicit PlatformInput(Window& window) : window_(window) {}

    std::optional<Utf16Selection> selected_text_range() override {
        return ask([&](InputHandler& h) { return h.selected_text_range(window_, window_.app_); });
    }
    std::optional<Utf16Range> marked_text_range() override {
        return ask([&](InputHandler& h) { return h.marked_text_range(window_, window_.app_); });
    }
    std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted) override {
        return ask([&](InputHandler& h) { return h.text_for_range(range, adjusted, window_, window_.app_); });
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        // The returned true only gives ask a result type to work with; the edits ignore it.
        ask([&](InputHandler& h) {
            h.replace_text_in_range(range, text, window_, window_.app_);
            return true;
        });
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        ask([&](InputHandler& h) {
            h.replace_and_mark_text_in_range(range, text, selected, window_, window_.app_);
            return true;
        });
    }
    void unmark_text() override {
        ask([&](InputHandler& h) {
            h.unmark_text(window_, window_.app_);
            return true;
        });
    }
    std::optional<Bounds> bounds_for_range(Utf16Range range) override {
        return ask([&](InputHandler& h) { return h.bounds_for_range(range, window_, window_.app_); });
    }
    std::optional<std::size_t> character_index_for_point(Point<float> point) override {
        return ask([&](InputHandler& h) { return h.character_index_for_point(point, window_, window_.app_); });
    }
    bool accepts_text_input() override {
        // The plain answer is wrapped in an optional so that a missing handler shows up as none,
        // which then turns into false.
        return ask([&](InputHandler& h) { return std::optional(h.accepts_text_input(window_, window_.app_)); })
            .value_or(false);
    }
    InputHints input_hints() override {
        return ask([&](InputHandler& h) { return std::optional(h.input_hints(window_, window_.app_)); })
            .value_or(InputHints{});
    }
};

std::shared_ptr<PlatformInputHandler> Window::make_platform_input(Window& window) {
    return std::make_shared<PlatformInput>(window);
}

// Only the focused element's handler is accepted, and a later call in its name replaces an earlier
// one. It goes to next_input_handler_, so key dispatch and the platform view, which read
// input_handler_, do not see it yet.
void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler) {
    if (is_focused(handle)) {
        next_input_handler_ = std::move(handler);
    }
}

bool Window::dispatch_action(const Action& action) {
    return app_.update([&](App&) {
        // The local reference keeps the tree, and the node indices of the path, valid if a
        // listener causes a redraw that replaces rendered_dispatch_.
        std::shared_ptr<const DispatchTree> tree = rendered_dispatch_;
        return dispatch_action_on_path(action, *tree,
                                       tree->path_to(focused_ ? std::optional(focused_->id()) : std::nullopt));
    });
}

// Walks the path forwards for capture and backwards for bubble: with nodes 0, 3, 7 the order is 0,
// 3, 7, then 7, 3, 0. The first listener that keeps the action ends the walk with true; if none
// does, the application's own handlers decide the result.
bool Window::dispatch_action_on_path(const Action& action, const DispatchTree& tree,
                                     const std::vector<DispatchTree::NodeIndex>& path) {
    auto run = [&](DispatchPhase phase, DispatchTree::NodeIndex index) {
        for (const ActionListener& listener : tree.node(index).action_listeners) {
            if (listener.phase != phase || !(listener.type == action.type())) {
                continue;
            }
            // A matching listener consumes the action unless it sets this flag during its call.
            // Resetting it before each call stops one listener's choice from carrying over to the
            // next.
            action_propagates_ = false;
            listener.callback(action, *this, app_);
            if (!action_propagates_) {
                return true;
            }
        }
        return false;
    };
    for (DispatchTree::NodeIndex index : path) {
        if (run(DispatchPhase::capture, index)) {
            return true;
        }
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (run(DispatchPhase::bubble, *it)) {
            return true;
        }
    }
    return dispatch_app_action(app_, action);
}

// Handles a key event in a fixed order: a change of modifiers, interceptors, key bindings, key
// listeners, plain text input, observers. A step that takes the key skips the ones after it,
// except that observers still hear of every key press. The tree and path are fixed at the start,
// so a focus change made along the way affects only later events.
void Window::dispatch_key_event(const InputEvent& event) {
    app_.update([&](App&) {
        std::shared_ptr<const DispatchTree> tree = rendered_dispatch_;
        const std::vector<DispatchTree::NodeIndex> path =
            tree->path_to(focused_ ? std::optional(focused_->id()) : std::nullopt);

        const Modifiers held = std::visit(
            [this](const auto& e) -> Modifiers {
                if constexpr (requires { e.modifiers; }) {
                    return e.modifiers;
                } else {
                    // An event type without modifiers reports the known ones, so the comparison
                    // below finds no change.
                    return modifiers_;
                }
            },
            event);
        // A key may arrive with modifiers the window has not seen change. If modifiers_ is empty
        // and a key comes with shift, listeners first get a ModifiersChangedEvent with shift, then
        // the key. The nested call cannot recurse again, since that event type is excluded here.
        if (held != modifiers_ && !std::holds_alternative<ModifiersChangedEvent>(event)) {
            modifiers_ = held;
            dispatch_key_event(ModifiersChangedEvent{held});
        }
        if (const auto* changed = std::get_if<ModifiersChangedEvent>(&event)) {
            modifiers_ = changed->modifiers;
        }

        // The nested dispatch or an earlier event may have left this set, which would make the key
        // look intercepted.
        propagation_stopped_ = false;
        const KeyDownEvent* down = std::get_if<KeyDownEvent>(&event);
        std::optional<KeystrokeEvent> keystroke;
        if (down) {
            keystroke = KeystrokeEvent{Keystroke::from_event(*down), nullptr};
            run_keystroke_interceptors(app_, *keystroke, *this);
            // An interceptor that stops the key keeps it from bindings, listeners and text input;
            // observers see it with a null action.
            if (propagation_stopped_) {
                run_keystroke_observers(app_, *keystroke, *this);
                return;
            }
            // Bindings in precedence order; their actions are kept alive here, since a handler may rebind keys.
            std::vector<std::shared_ptr<const Action>> actions;
            for (const KeyBinding* binding : keymap(app_).bindings_for(keystroke->keystroke, tree->contexts(path))) {
                actions.push_back(binding->shared_action());
            }
            for (const auto& action : actions) {
                // Later bindings are fallbacks, tried only when the earlier action found no taker.
                // A handled action also means that key listeners do not run and no text is typed.
                if (dispatch_action_on_path(*action, *tree, path)) {
                    // A raw pointer, valid because the actions vector still owns the action while
                    // the observers run.
                    keystroke->action = action.get();
                    run_keystroke_observers(app_, *keystroke, *this);
                    return;
                }
            }
        }

        // Action handlers tried above may have set the flag. Key listeners work the opposite way
        // to action listeners: the event goes on unless one of them stops it.
        propagation_stopped_ = false;
        auto run = [&](DispatchPhase phase, DispatchTree::NodeIndex index) {
            for (const KeyListener& listener : tree->node(index).key_listeners) {
                listener(event, phase, *this, app_);
                if (propagation_stopped_) {
                    return true;
                }
            }
            return false;
        };
        bool stopped = false;
        for (auto it = path.begin(); !stopped && it != path.end(); ++it) {
            stopped = run(DispatchPhase::capture, *it);
        }
        for (auto it = path.rbegin(); !stopped && it != path.rend(); ++it) {
            stopped = run(DispatchPhase::bubble, *it);
        }
        // Text is typed only when no binding or listener took the key. Shift is not excluded, so a
        // capital letter gets through, while combinations with control, alt or the platform key do
        // not.
        if (down && !stopped && input_handler_ && is_printable_key_char(down->key_char) && !down->modifiers.control &&
            !down->modifiers.alt && !down->modifiers.platform) {
            // Held locally for the call, because the edit may lead to a frame that replaces the
            // window's handler.
            std::shared_ptr<InputHandler> handler = input_handler_;
            handler->replace_text_in_range(std::nullopt, down->key_char, *this, app_);
        }
        if (keystroke) {
            run_keystroke_observers(app_, *keystroke, *this);
        }
    });
}

}  // namespace ui
