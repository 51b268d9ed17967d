/*
 * Draws the card that follows the pointer while a host is dragged, works out how wide it is, and
 * carries out the drop. The drawing uses the fields already held in the drag itself plus the
 * current theme and font, and does not read the vault. The drop looks the host up again by id in
 * the vault's current items, so it works on the stored host and not on the drawn texts.
 */
#include "quorvane/screens/app/hosts/host_drag.hpp"

#include <utility>
#include <vector>

#include "quorvane/components/ui/host_icon.hpp"
#include "quorvane/components/ui/vault_card.hpp"
#include "quorvane/services/app_settings/storage.hpp"
#include "quorvane/services/vault/vault.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/div.hpp"

namespace quorvane::screens::app::hosts {

namespace kit = components::ui;
namespace vault = services::vault;
using vault::types::VaultItemKind;

::ui::AnyElement HostDrag::render(::ui::Window&, ::ui::Context<HostDrag>& cx) {
    const theme::Theme& theme = theme::app_theme(cx);
    const std::string& font = services::app_settings::current_settings(cx).appearance.app_font_family;
    // The outer box has a fixed width. The text column's zero minimum width lets it shrink below
    // its content, so a long title does not push the card wider.
    return ::ui::AnyElement(
        ::ui::div()
            .w(::ui::px(width))
            .rounded(::ui::rems(0.75f))
            .shadow_md()
            .text_color(theme.palette.foreground.to_hsla())
            .bg(theme.border.to_hsla())  // the background mixed 10 % toward the foreground, opaque
            .font_family(font)
            .child(::ui::AnyElement(::ui::div()
                                        .flex()
                                        .flex_row()
                                        .items_center()
                                        .padding(::ui::rems(0.625f))
                                        .gap(::ui::rems(0.625f))
                                        .child(::ui::AnyElement(kit::HostIcon(icon)))
                                        .child(::ui::AnyElement(::ui::div()
                                                                    .flex()
                                                                    .flex_col()
                                                                    .min_w(::ui::px(0))
                                                                    .child(kit::vault_card_title(title))
                                                                    .child(kit::vault_card_subtitle(cx, subtitle)))))));
}

float host_drag_width(float list_width, int columns) {
    const float gaps = static_cast<float>(columns - 1) * 8.0f;
    // A list that is not laid out yet has width 0, which even the zero gap of a single column
    // reaches. With 1000 px and 3 columns the gaps take 16 and each card gets 328. `columns` is
    // the divisor below and must be at least 1.
    if (gaps >= list_width) return 320.0f;
    return (list_width - gaps) / static_cast<float>(columns);
}

bool move_host_into_group(::ui::App& app, const vault::types::Uuid& host_id, const vault::types::Uuid& group_id) {
    for (const auto& host : vault::vault_items(app).ssh_hosts) {
        if (host.id != host_id) continue;
        // A host without a group holds an empty optional, which equals no id, so it goes on to the
        // write.
        if (host.content.group_id == group_id) return false;
        // The upsert carries the host's whole content, so the change starts from a full copy and
        // only the group differs.
        vault::types::SshHost moved = host.content;
        moved.group_id = group_id;
        std::vector<vault::VaultMutation> batch{
            vault::VaultMutation::upsert(VaultItemKind::SshHost, host.id, vault::types::to_content_value(moved))};
        // Each path from here returns, so the loop does not go on over the items after the write.
        if (auto done = vault::mutate_vault(app, batch); !done) {
            QLOG_ERROR("quorvane::screens::app::hosts::view", "failed to move host into group: {}",
                       done.error().message());
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace quorvane::screens::app::hosts
