#pragma once
// A segmented control: a row of labelled segments, one of which (the owner's selected value) is drawn in the
// selected style; a click on another segment reports its value to the owner, which changes the selection on its
// next render. It keeps no state: build it at every render.
//
//     TabSwitcher<Mode>().tab("Generate", Mode::Generate).tab("Import", Mode::Import).selected(mode)
//         .on_change([this](Mode m, ui::Window&, ui::App&) { ... });

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/style/compose_style.hpp"

namespace ui_primitives::tab_switcher {

template <typename V>
requires std::copyable<V> && std::equality_comparable<V>
class TabSwitcher : public ui::Element, public ui::Styled<TabSwitcher<V>> {
public:
    using ChangeHandler = std::function<void(const V&, ui::Window&, ui::App&)>;

    // Appends a segment.
    TabSwitcher&& tab(std::string label, V value) {
        tabs_.emplace_back(std::make_shared<const std::string>(std::move(label)), std::move(value));
        return std::move(*this);
    }
    TabSwitcher&& selected(std::optional<V> value) {
        selected_ = std::move(value);
        return std::move(*this);
    }
    TabSwitcher&& on_change(ChangeHandler handler) {
        on_change_ = std::move(handler);
        return std::move(*this);
    }
    // Style functions for every segment, the selected one and the others; a second one composes after the first.
    TabSwitcher&& tab_style(ui::StyleFunction f) {
        tab_style_ = style::compose_style(std::move(tab_style_), std::move(f));
        return std::move(*this);
    }
    TabSwitcher&& selected_tab_style(ui::StyleFunction f) {
        selected_tab_style_ = style::compose_style(std::move(selected_tab_style_), std::move(f));
        return std::move(*this);
    }
    TabSwitcher&& unselected_tab_style(ui::StyleFunction f) {
        unselected_tab_style_ = style::compose_style(std::move(unselected_tab_style_), std::move(f));
        return std::move(*this);
    }

    ui::StyleRefinement& style() { return style_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override {
        auto evaluate = [&](const ui::StyleFunction& f) { return f ? f({}, app) : ui::StyleRefinement{}; };
        const ui::StyleRefinement tab = evaluate(tab_style_);
        const ui::StyleRefinement chosen = evaluate(selected_tab_style_);
        const ui::StyleRefinement other = evaluate(unselected_tab_style_);
        ui::Div row = ui::div();
        row.refine_style(style_).flex_row();
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            const auto& [label, value] = tabs_[i];
            const bool is_selected = selected_ && *selected_ == value;
            ui::Div segment = ui::div();
            segment.id(ui::ElementId("tab-switcher-" + std::to_string(i)))
                .flex_1()
                .refine_style(tab)
                .refine_style(is_selected ? chosen : other)
                .child(ui::text(*label));
            if (!is_selected && on_change_) {
                segment.on_click([on_change = on_change_, value](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
                    on_change(value, w, a);
                });
            }
            row.child(std::move(segment));
        }
        built_ = ui::AnyElement(std::move(row));
        return built_.request_layout(window, app);
    }
    void prepaint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.prepaint(window, app); }
    void paint(ui::Bounds, ui::Window& window, ui::App& app) override { built_.paint(window, app); }

private:
    ui::StyleRefinement style_;
    std::vector<std::pair<std::shared_ptr<const std::string>, V>> tabs_;
    ChangeHandler on_change_;
    ui::StyleFunction tab_style_;
    ui::StyleFunction selected_tab_style_;
    ui::StyleFunction unselected_tab_style_;
    std::optional<V> selected_;
    ui::AnyElement built_;
};

}  // namespace ui_primitives::tab_switcher
