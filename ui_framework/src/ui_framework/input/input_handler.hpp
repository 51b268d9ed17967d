#pragma once
// The input-method handler: how typed text and compositions (dead keys, CJK input methods) reach the focused
// editable element, and how the input method learns the selection, the composing range, the text around the caret
// and where on screen a range lies. Ranges are UTF-16 code-unit offsets, as input methods count.
//
// Each frame the focused element's paint registers one handler (`Window::handle_input`) with its bounds; the
// platform calls the window's current handler until the next frame replaces it. Views implement
// `EntityInputHandler<V>` and register `ElementInputHandler<V>`, which runs every call as an update of the view.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui_framework/app.hpp"
#include "ui_framework/input/platform_input_handler.hpp"
#include "ui_framework/layout/geometry.hpp"

namespace ui {

class Window;

// The element's side, called with the window and the application.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<Utf16Selection> selected_text_range(Window& window, App& app) = 0;
    virtual std::optional<Utf16Range> marked_text_range(Window& window, App& app) = 0;
    virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted,
                                                      Window& window, App& app) = 0;
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window,
                                       App& app) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> selected, Window& window, App& app) = 0;
    virtual void unmark_text(Window& window, App& app) = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Window& window, App& app) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point<float> point, Window& window, App& app) = 0;
    virtual bool accepts_text_input(Window&, App&) { return true; }
    virtual InputHints input_hints(Window&, App&) { return {}; }
};

// What a view implements to take text input; `element_bounds` are the bounds the registering element painted at.
template <typename V>
class EntityInputHandler {
public:
    virtual ~EntityInputHandler() = default;
    virtual std::optional<Utf16Selection> selected_text_range(Window& window, Context<V>& cx) = 0;
    virtual std::optional<Utf16Range> marked_text_range(Window& window, Context<V>& cx) = 0;
    virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted,
                                                      Window& window, Context<V>& cx) = 0;
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window,
                                       Context<V>& cx) = 0;
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> selected, Window& window, Context<V>& cx) = 0;
    virtual void unmark_text(Window& window, Context<V>& cx) = 0;
    virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element_bounds, Window& window,
                                                   Context<V>& cx) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point<float> point, Window& window,
                                                                 Context<V>& cx) = 0;
    virtual bool accepts_text_input(Window&, Context<V>&) { return true; }
    virtual InputHints input_hints(Window&, Context<V>&) { return {}; }
};

// Adapts a view implementing EntityInputHandler<V> for one frame: every call is an update of the view (a released
// view answers none and ignores edits).
template <typename V>
class ElementInputHandler final : public InputHandler {
public:
    ElementInputHandler(Entity<V> view, Bounds element_bounds)
        : view_(view.downgrade()), element_bounds_(element_bounds) {}

    std::optional<Utf16Selection> selected_text_range(Window& w, App& a) override {
        return ask(a, [&](V& v, Context<V>& cx) { return v.selected_text_range(w, cx); });
    }
    std::optional<Utf16Range> marked_text_range(Window& w, App& a) override {
        return ask(a, [&](V& v, Context<V>& cx) { return v.marked_text_range(w, cx); });
    }
    std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window& w,
                                              App& a) override {
        return ask(a, [&](V& v, Context<V>& cx) { return v.text_for_range(range, adjusted, w, cx); });
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& w, App& a) override {
        view_.update(a, [&](V& v, Context<V>& cx) { v.replace_text_in_range(range, text, w, cx); });
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected, Window& w, App& a) override {
        view_.update(a, [&](V& v, Context<V>& cx) { v.replace_and_mark_text_in_range(range, text, selected, w, cx); });
    }
    void unmark_text(Window& w, App& a) override {
        view_.update(a, [&](V& v, Context<V>& cx) { v.unmark_text(w, cx); });
    }
    std::optional<Bounds> bounds_for_range(Utf16Range range, Window& w, App& a) override {
        return ask(a, [&](V& v, Context<V>& cx) { return v.bounds_for_range(range, element_bounds_, w, cx); });
    }
    std::optional<std::size_t> character_index_for_point(Point<float> point, Window& w, App& a) override {
        return ask(a, [&](V& v, Context<V>& cx) { return v.character_index_for_point(point, w, cx); });
    }
    bool accepts_text_input(Window& w, App& a) override {
        return view_.update(a, [&](V& v, Context<V>& cx) { return v.accepts_text_input(w, cx); }).value_or(false);
    }
    InputHints input_hints(Window& w, App& a) override {
        return view_.update(a, [&](V& v, Context<V>& cx) { return v.input_hints(w, cx); }).value_or(InputHints{});
    }

private:
    template <typename F>
    auto ask(App& app, F&& f) {
        using R = decltype(f(std::declval<V&>(), std::declval<Context<V>&>()));
        auto answer = view_.update(app, std::forward<F>(f));
        return answer ? std::move(*answer) : R();
    }

    WeakEntity<V> view_;
    Bounds element_bounds_;
};

}  // namespace ui
