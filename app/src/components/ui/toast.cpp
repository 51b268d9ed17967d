/*
 * Converts application toasts to kit toasts and sends the services' push and dismiss calls to the
 * active window. A pushed toast has its content put in a shared immutable block, which the kit's
 * render callback hands to the drawing function. Each draw reads the theme afresh, while texts and
 * actions stay as they were pushed. The window is looked up at each call, not when the layer is
 * installed.
 */
#include "quorvane/components/ui/toast.hpp"

#include <memory>
#include <string>
#include <utility>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_framework/window/windows.hpp"
#include "ui_primitives/icon/icon.hpp"
#include "ui_primitives/toast/toast_layer.hpp"

namespace quorvane::components::ui {

namespace {

using services::toasts::AppToast;
using services::toasts::ToastAction;
using services::toasts::ToastKind;
using ui_primitives::toast::ToastRenderContext;

::ui::Hsla kind_colour(ToastKind kind, const theme::Theme& t) {
    switch (kind) {
        case ToastKind::Info:
            return t.palette.blue.to_hsla();
        case ToastKind::Success:
            return t.palette.green.to_hsla();
        case ToastKind::Warning:
            return t.palette.yellow.to_hsla();
        case ToastKind::Error:
            return t.palette.red.to_hsla();
    }
    // Reached only by a value outside the four enumerators, which then gets the same blue as Info.
    return t.palette.blue.to_hsla();
}

// What the render function holds: the toast's texts, icon and actions.
struct ToastContent {
    ToastKind kind;
    // Already resolved by `to_toast`: the kind's default icon when the toast named none.
    std::string icon;
    std::string title;
    std::optional<std::string> description;
    std::vector<ToastAction> actions;
};

::ui::AnyElement render_toast(const ToastContent& content, const ToastRenderContext& context, ::ui::App& app) {
    const theme::Theme& t = theme::app_theme(app);

    ui_primitives::icon::Icon icon = ui_primitives::icon::Icon::named(content.icon);
    // The row aligns its items at the top. The first text line is 0.875 x 1.25 = 1.094 rem high
    // and the icon 0.875 rem, so a margin of 0.125 rem roughly centres the icon on that line,
    // however many lines follow.
    icon.size(::ui::rems(0.875f)).margin_top(::ui::rems(0.125f)).text_color(kind_colour(content.kind, t));

    ::ui::Div texts = ::ui::div();
    // The zero minimum width lets this column shrink below its content's natural width, so a long
    // text does not push the close button out of the row.
    texts.flex().flex_col().flex_1().min_w(::ui::px(0));
    // An empty title adds no element at all, so a lone description moves up to the icon's line.
    if (!content.title.empty()) {
        texts.child(::ui::div()
                        .text_size(::ui::rems(0.875f))
                        .font_weight(::ui::FontWeight::medium())
                        .line_height(::ui::LineHeight::times(1.25f))
                        .child(::ui::text(content.title)));
    }
    if (content.description) {
        // A description under a title is secondary; standing alone it is the message.
        const ::ui::Hsla colour = content.title.empty() ? t.palette.foreground.to_hsla() : t.text_muted.to_hsla();
        texts.child(::ui::div()
                        .text_size(::ui::rems(0.875f))
                        .line_height(::ui::LineHeight::times(1.25f))
                        .text_color(colour)
                        .child(::ui::text(*content.description)));
    }

    ui_primitives::icon::Icon xmark = ui_primitives::icon::Icon::named("xmark");
    xmark.size(::ui::rems(0.75f)).text_color(t.text_muted.to_hsla());
    Button close = ButtonExt::btn_variant(button_cursor_style(Button::keyed("toast-close")), ButtonVariant::Ghost);
    // The negative margin cancels the 0.25 rem of padding at the top, so the cross starts level
    // with the texts while its press area stays larger than the icon. At rest the button is dimmed
    // but still visible; hovering or focusing the toast brings it to full strength.
    close.rounded(::ui::rems(0.5f))
        .padding(::ui::rems(0.25f))
        .margin_top(::ui::rems(-0.25f))
        .opacity(context.hovered || context.focused ? 1.0f : 0.55f)
        .child(std::move(xmark))
        .on_click([dismiss = context.dismiss_handle](const ::ui::ClickEvent&, ::ui::Window& window, ::ui::App& a) {
            // The handle was captured by value, so the click does not need `context` to outlive
            // the render call.
            dismiss.dismiss(window, a);
        });

    ::ui::Div column = ::ui::div();
    column.flex()
        .flex_col()
        .w_full()
        .padding(::ui::rems(1))
        .gap(::ui::rems(0.5f))
        .child(::ui::div()
                   .flex()
                   .flex_row()
                   .items_start()
                   .gap(::ui::rems(0.5f))
                   .w_full()
                   .child(std::move(icon))
                   .child(std::move(texts))
                   .child(std::move(close)));
    if (!content.actions.empty()) {
        ::ui::Div row = ::ui::div();
        row.flex().flex_row().gap(::ui::rems(0.5f)).padding_left(::ui::px(26));
        for (const ToastAction& action : content.actions) {
            // Keyed by the action's own id, which tells the buttons of one toast apart.
            Button button = button_cursor_style(Button::keyed(action.id));
            button.text_size(::ui::rems(0.75f))
                .h(::ui::rems(1.75f))
                .padding_x(::ui::rems(0.625f))
                .rounded(::ui::rems(0.5f));
            // Only the low two bits are kept, so the cast gets a number from 0 to 3 whatever the
            // action carries: 5 becomes 1.
            button = ButtonExt::btn_variant(std::move(button), static_cast<ButtonVariant>(action.variant & 3));
            button.child(::ui::text(action.label))
                .on_click([run = action.run](const ::ui::ClickEvent&, ::ui::Window&, ::ui::App& a) {
                    // An action may come without a callback, and calling an empty std::function
                    // throws; such a button does nothing. Nothing here dismisses the toast after
                    // the callback has run.
                    if (run) run(a);
                });
            row.child(std::move(button));
        }
        column.child(std::move(row));
    }

    // The width is fixed and the overflow hidden, so the card grows in height with its content and
    // anything wider is cut at its edge.
    return ::ui::AnyElement(::ui::div()
                                .w(::ui::px(380))
                                .rounded(::ui::rems(0.75f))
                                .border(1)
                                .border_color(t.border_strong.to_hsla())
                                .bg(t.surface_subtle.to_hsla())
                                .text_color(t.palette.foreground.to_hsla())
                                .shadow_md()
                                .overflow_hidden()
                                .track_focus(context.focus_handle)
                                .opacity(1)
                                .child(std::move(column)));
}

}  // namespace

ui_primitives::toast::Toast to_toast(AppToast toast) {
    // The render function captures only a pointer to this block, so copying the function does not
    // copy the strings and actions. The icon is copied and the kind read; the title, description
    // and actions are moved out, and the code below uses only the id, the duration and the
    // persistent flag.
    auto content = std::make_shared<const ToastContent>(
        ToastContent{toast.kind, toast.icon.value_or(std::string(services::toasts::default_icon(toast.kind))),
                     std::move(toast.title), std::move(toast.description), std::move(toast.actions)});
    // The kit's constructor draws the automatic id from its own counter; a named toast then takes its name.
    ui_primitives::toast::Toast converted =
        ui_primitives::toast::Toast::create([content](const ToastRenderContext& context, ::ui::Window&,
                                                      ::ui::App& app) { return render_toast(*content, context, app); });
    if (toast.id) converted.id = ui_primitives::toast::ToastId(*toast.id);
    // When the toast gives no duration, the one set by the kit's `create` stays.
    if (toast.duration) converted.duration = *toast.duration;
    // Independent of the duration: a persistent toast may carry one and is still not dismissed
    // automatically.
    converted.auto_dismiss = !toast.persistent;
    return converted;
}

void install_app_toast_layer(::ui::App& app) {
    const auto active = [](::ui::App& a) -> std::shared_ptr<::ui::Window> {
        ::ui::Windows* windows = a.try_global<::ui::Windows>();
        // Null both when the `Windows` global was never set and when no window is active. The
        // shared pointer also keeps the window alive until the push or dismissal returns.
        return windows != nullptr ? windows->active() : nullptr;
    };
    app.set_global(services::toasts::ToastLayer{[active](::ui::App& a, AppToast toast) {
                                                    // Without an active window the toast is dropped, not
                                                    // queued for later.
                                                    if (std::shared_ptr<::ui::Window> window = active(a)) {
                                                        ui_primitives::toast::WindowToastExt::push_toast(
                                                            *window, to_toast(std::move(toast)), a);
                                                    }
                                                },
                                                [active](::ui::App& a, std::string_view id) {
                                                    if (std::shared_ptr<::ui::Window> window = active(a)) {
                                                        ui_primitives::toast::WindowToastExt::dismiss_toast(
                                                            *window, ui_primitives::toast::ToastId(std::string(id)), a);
                                                    }
                                                }});
}

}  // namespace quorvane::components::ui
