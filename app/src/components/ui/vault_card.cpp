#include "quorvane/components/ui/vault_card.hpp"

#include <memory>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::ui {

namespace {

// The card's corners; the action row repeats them on its right so it sits flush in the card.
const ::ui::Length kCardRadius = ::ui::rems(0.75f);
// The action row's parts, in rems: the fade before it, its left and right padding, and one icon button (a 1 rem icon
// in 0.125 rem of padding, with its 1 px border rounded up).
constexpr float kFadeRem = 1.5f;
constexpr float kRowPaddingLeftRem = 0.5f;
constexpr float kRowPaddingRightRem = 0.75f;
constexpr float kActionRem = 1.375f;
constexpr float kCardPaddingRem = 0.625f;
const ::ui::Length kCardPadding = ::ui::rems(kCardPaddingRem);

::ui::Hsla themed(::ui::App& app, ::ui::Rgba theme::Theme::*colour) {
    return (theme::app_theme(app).*colour).to_hsla();
}

// The actions at the card's right edge, shown only while the card's hover group is hovered. A left press anywhere
// on it stops there, so pressing an action never presses (or starts dragging) the card underneath.
::ui::AnyElement action_overlay(const std::string& group, std::vector<::ui::AnyElement> actions) {
    ::ui::Div row = ::ui::div()
                        .flex()
                        .items_center()
                        .h_full()
                        .padding_top(::ui::rems(0.125f))
                        .padding_bottom(::ui::rems(0.125f))
                        .padding_left(::ui::rems(kRowPaddingLeftRem))
                        .padding_right(::ui::rems(kRowPaddingRightRem))
                        .rounded_top_right(kCardRadius)
                        .rounded_bottom_right(kCardRadius)
                        .style_function([](::ui::StyleRefinement s, ::ui::App& app) {
                            return ::ui::StyleRefinement(
                                ::ui::RefinementBuilder(std::move(s)).bg(themed(app, &theme::Theme::border)));
                        });
    for (::ui::AnyElement& action : actions) {
        row.child(std::move(action));
    }
    // The title underneath fades out into the row instead of being cut.
    ::ui::Div fade =
        ::ui::div().w(::ui::rems(kFadeRem)).h_full().style_function([](::ui::StyleRefinement s, ::ui::App& app) {
            const ::ui::Hsla border = themed(app, &theme::Theme::border);
            return ::ui::StyleRefinement(
                ::ui::RefinementBuilder(std::move(s))
                    .bg(::ui::Background::linear_gradient(90.0f, ::ui::GradientStop{border.with_alpha(0), 0.0f},
                                                          ::ui::GradientStop{border, 1.0f})));
        });
    ::ui::StyleRefinement shown;
    shown.opacity = 1.0f;
    return ::ui::div()
        .absolute()
        .top(::ui::px(0))
        .right(::ui::px(0))
        .h_full()
        .flex()
        .opacity(0)
        .group_hover(group, std::move(shown))
        .on_mouse_down(::ui::MouseButton::left,
                       [](const ::ui::MouseDownEvent&, ::ui::Window& window, ::ui::App&) { window.stop_propagation(); })
        .child(
            ::ui::div().flex().items_center().h_full().overflow_hidden().child(std::move(fade)).child(std::move(row)));
}

}  // namespace

VaultCard::VaultCard(Button button, std::string id) : button_(std::move(button)), id_(std::move(id)) {}

VaultCard vault_card(std::string id) {
    Button button = button_cursor_style(Button::keyed(::ui::ElementId(id)));
    return VaultCard(std::move(button), std::move(id));
}

VaultCard&& VaultCard::leading(::ui::AnyElement element) {
    leading_ = std::move(element);
    return std::move(*this);
}

VaultCard&& VaultCard::content(::ui::AnyElement element) {
    content_ = std::move(element);
    return std::move(*this);
}

VaultCard&& VaultCard::stacked(bool stacked) {
    stacked_ = stacked;
    return std::move(*this);
}

VaultCard&& VaultCard::action(::ui::AnyElement element) {
    actions_.push_back(std::move(element));
    return std::move(*this);
}

VaultCard&& VaultCard::edit_action(ClickHandler on_edit) {
    return action(icon_action("edit", "Edit", "compose", std::move(on_edit)));
}

VaultCard&& VaultCard::delete_action(ClickHandler on_delete) {
    return action(icon_action("delete", "Delete", "trash", std::move(on_delete)));
}

VaultCard&& VaultCard::on_hover(ui_primitives::button::Button::HoverHandler handler) {
    on_hover_ = std::move(handler);
    return std::move(*this);
}

VaultCard&& VaultCard::on_click(ClickHandler handler) {
    button_.on_click(std::move(handler));
    return std::move(*this);
}

::ui::AnyElement VaultCard::icon_action(const char* key, const char* tooltip, const char* icon,
                                        ClickHandler on_click) const {
    Button button = unstyled_button_keyed(::ui::ElementId(id_), key);
    button.padding(::ui::rems(0.125f)).rounded(::ui::rems(0.5f));
    button = ButtonExt::with_tooltip(ButtonExt::btn_variant(std::move(button), ButtonVariant::Ghost), tooltip);
    button.child(ui_primitives::icon::Icon::named(icon).style_fn([](::ui::StyleRefinement s, ::ui::App& app) {
        return ::ui::StyleRefinement(
            ::ui::RefinementBuilder(std::move(s)).text_color(themed(app, &theme::Theme::text_muted)));
    }));
    button.on_click(std::move(on_click));
    return button;
}

::ui::LayoutId VaultCard::request_layout(::ui::Window& window, ::ui::App& app) {
    Button& card = button_;
    card.base().group(id_);
    card.relative().padding(kCardPadding).rounded(kCardRadius).min_w(::ui::px(0)).flex();
    card.style_fn([](::ui::StyleRefinement s, ::ui::App& a) {
        return ::ui::StyleRefinement(::ui::RefinementBuilder(std::move(s)).bg(themed(a, &theme::Theme::surface)));
    });
    card.hover_style_fn([](::ui::StyleRefinement s, ::ui::App& a) {
        return ::ui::StyleRefinement(::ui::RefinementBuilder(std::move(s)).bg(themed(a, &theme::Theme::border)));
    });
    if (stacked_) {
        card.flex_col().gap(::ui::rems(0.125f));
    } else {
        card.flex_row().items_center().gap(::ui::rems(0.625f));
    }
    // While the pointer is over the card its actions cover the card's right end: the content then ends where the
    // actions' fade begins, so a subtitle is shortened with its ellipsis instead of running on beneath them. Whether
    // the card is hovered is known from the pointer's last move, so a change lays the window out again.
    std::shared_ptr<bool> hovered = window.with_element_state<std::shared_ptr<bool>>(
        ::ui::ElementId("vault-card-hovered:" + id_), [](std::optional<std::shared_ptr<bool>> existing) {
            auto cell = existing ? std::move(*existing) : std::make_shared<bool>(false);
            return std::pair(cell, cell);
        });
    card.on_hover([hovered, caller = std::move(on_hover_)](bool over, ::ui::Window& w, ::ui::App& a) {
        if (*hovered != over) {
            *hovered = over;
            w.refresh();
        }
        if (caller) caller(over, w, a);
    });
    const float reserve_rem = (*hovered && !actions_.empty())
                                  ? kFadeRem + kRowPaddingLeftRem + kRowPaddingRightRem +
                                        kActionRem * static_cast<float>(actions_.size()) - kCardPaddingRem
                                  : 0.0f;
    if (leading_) {
        card.child(std::move(*leading_));
    }
    if (content_) {
        // Long content is cut rather than pushing the actions (or the card's width) out.
        ::ui::Div holder = ::ui::div().min_w(::ui::px(0)).padding_right(::ui::rems(reserve_rem));
        if (stacked_) {
            holder.flex_col();
        } else {
            holder.flex_1();
        }
        card.child(std::move(holder).child(std::move(*content_)));
    }
    if (!actions_.empty()) {
        card.child(action_overlay(id_, std::move(actions_)));
    }
    leading_.reset();
    content_.reset();
    actions_.clear();
    built_ = ::ui::AnyElement(std::move(button_));
    return built_.request_layout(window, app);
}

void VaultCard::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void VaultCard::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

::ui::Div vault_card_title(std::string text) {
    return ::ui::div()
        .flex()
        .items_center()
        .gap(::ui::rems(0.25f))
        .min_w(::ui::px(0))
        .font_weight(::ui::FontWeight::medium())
        .line_height(::ui::LineHeight::times(1.25f))
        .child(::ui::div().flex_1().min_w(::ui::px(0)).overflow_hidden().truncate().child(::ui::text(std::move(text))));
}

::ui::Div vault_card_subtitle(::ui::App& app, std::string text) {
    return ::ui::div()
        .id("subtitle")
        .text_color(themed(app, &theme::Theme::text_muted))
        .font_weight(::ui::FontWeight::normal())
        .text_size(::ui::rems(0.875f))
        .line_height(::ui::LineHeight::times(1.25f))
        .overflow_hidden()
        .truncate()
        .child(::ui::text(std::move(text)));
}

}  // namespace quorvane::components::ui
