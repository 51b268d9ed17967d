/*
 * Draws the vault's name as a button whose icon, colour and tooltip tell the sync state.
 * `sync_indicator_look` maps a status to those three values without touching the app, and `render`
 * turns them into elements. The only link between the two globals and the screen is the status
 * observation, which asks for a new render.
 */
#include "quorvane/screens/app/sync_indicator.hpp"

#include <fmt/format.h>

#include "quorvane/components/ui/button.hpp"
#include "quorvane/components/ui/loading_spinner.hpp"
#include "ui_framework/app.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/text.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::screens::app {
namespace {

namespace kit = components::ui;
using services::vault::SyncStatus;

// Joins several lambdas into one visitor, with the using declaration making all their call
// operators take part in overload resolution. `std::visit` then needs a match for each
// alternative, so a new sync state without a lambda fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

// An absent icon stands for the spinner, which is why syncing returns none. The colours are copied
// from the theme, so the result doesn't depend on its lifetime.
SyncIndicatorLook sync_indicator_look(const SyncStatus& status, const theme::Theme& theme) {
    const theme::ThemePalette& p = theme.palette;
    return std::visit(Overloaded{
                          [&](const SyncStatus::Syncing&) {
                              return SyncIndicatorLook{std::nullopt, p.yellow, "Syncing vault..."};
                          },
                          [&](const SyncStatus::Synced&) {
                              return SyncIndicatorLook{"shield-check", p.green, "Vault is currently synced"};
                          },
                          [&](const SyncStatus::Conflicts& c) {
                              // The singular is used for exactly one conflict: a count of 1 gives
                              // "1 vault conflict needs review", and 3 gives "3 vault conflicts
                              // need review".
                              return SyncIndicatorLook{"alert-triangle", p.yellow,
                                                       c.count == 1
                                                           ? std::string("1 vault conflict needs review")
                                                           : fmt::format("{} vault conflicts need review", c.count)};
                          },
                          [&](const SyncStatus::Unreachable&) {
                              return SyncIndicatorLook{"cloud-slash", theme.text_muted, "Can't reach sync server"};
                          },
                          [&](const SyncStatus::Error& e) {
                              return SyncIndicatorLook{"alert-circle", p.red, e.message};
                          },
                      },
                      status.state);
}

SyncIndicator SyncIndicator::create(ui::Context<SyncIndicator>& cx) {
    SyncIndicator indicator;
    // The subscription is kept in the indicator, tying the observation to its lifetime.
    indicator.status_subscription_ =
        cx.observe_global<SyncStatus>([](SyncIndicator&, ui::Context<SyncIndicator>& c) { c.notify(); });
    return indicator;
}

ui::AnyElement SyncIndicator::render(ui::Window&, ui::Context<SyncIndicator>& cx) {
    ui::App& app = cx.app();
    const auto* status = app.try_global<SyncStatus>();
    const auto* vault = app.try_global<services::vault::Vault>();
    // Both globals are dereferenced further down, so this check has to stay ahead of them.
    if (status == nullptr || vault == nullptr) return ui::AnyElement(ui::div());

    const theme::Theme& theme = theme::app_theme(app);
    SyncIndicatorLook look = sync_indicator_look(*status, theme);
    ui::AnyElement icon =
        look.icon ? ui::AnyElement(ui_primitives::icon::Icon::named(*look.icon).text_color(look.colour.to_hsla()))
                  : ui::AnyElement(kit::loading_spinner(ui::rems(0.875f), look.colour.to_hsla()));
    // Only the tooltip is moved out of `look`; its icon name is still read below for the state's
    // element id.
    kit::Button button =
        kit::ButtonExt::with_tooltip(kit::button_cursor_style(kit::Button::keyed(ui::ElementId(kSyncIndicatorId))),
                                     std::move(look.tooltip))
            .flex()
            .flex_row()
            .items_center()
            .h(ui::rems(1.5f))
            .padding_x(ui::rems(0.5f))
            .gap(ui::rems(0.375f))
            .rounded(ui::rems(0.375f))
            .text_size(ui::rems(0.875f))
            .font_weight(ui::FontWeight::normal())
            .text_color(theme.palette.foreground.to_hsla())
            .hover_style_fn([](ui::StyleRefinement s, ui::App& a) {
                // The hover colour comes from the theme at the time the style is computed, not
                // from the one captured by this render.
                return ui::StyleRefinement(ui::style_refinement(std::move(s)).bg(theme::app_theme(a).hover.to_hsla()));
            })
            .child(ui::AnyElement(
                ui::div()
                    .id(ui::ElementId(std::string(kSyncIndicatorStateId) + "-" + look.icon.value_or("spinner")))
                    .flex()
                    .items_center()
                    .child(std::move(icon))))
            .child(ui::AnyElement(ui::text(vault->name)));
    return ui::AnyElement(std::move(button));
}

}  // namespace quorvane::screens::app
