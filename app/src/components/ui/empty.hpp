#pragma once
// The centred empty-state panel a list shows when it has nothing to show: an optional icon in a tinted box, an
// optional title and an optional muted description, in a column at most 20 rem wide that fills and centres itself
// in its parent. Parts that are not set leave no room behind.
//
//     Empty().icon("server").title("No hosts yet").description("Add one to connect.")

#include <optional>
#include <string>

#include "ui_framework/elements/element.hpp"

namespace quorvane::components::ui {

class Empty : public ::ui::Element {
public:
    Empty() = default;

    Empty&& icon(std::string name) {
        icon_ = std::move(name);
        return std::move(*this);
    }
    Empty&& title(std::string text) {
        title_ = std::move(text);
        return std::move(*this);
    }
    Empty&& description(std::string text) {
        description_ = std::move(text);
        return std::move(*this);
    }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    std::optional<std::string> icon_;
    std::optional<std::string> title_;
    std::optional<std::string> description_;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::ui
