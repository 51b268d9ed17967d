#pragma once
// A host card on its way to a group: the payload of the drag and, at the same time, the view drawn under the pointer
// while it lasts (the host card without its buttons, at the width the cards had when the drag started). Dropped on
// a group card, the host moves into that group with one vault write.

#include <optional>
#include <string>

#include "quorvane/services/vault/types.hpp"
#include "ui_framework/context.hpp"
#include "ui_framework/elements/element.hpp"

namespace quorvane::screens::app::hosts {

struct HostDrag {
    std::string title;
    std::string subtitle;
    std::optional<std::string> icon;
    services::vault::types::Uuid host_id;
    float width = 320;

    ::ui::AnyElement render(::ui::Window& window, ::ui::Context<HostDrag>& cx);
};

// The drag preview's width: the list's width shared by `columns` cards with 8 px between them, or 320 px before the
// list has been laid out (or when the gaps alone would fill it).
float host_drag_width(float list_width, int columns);

// The drop: moves the host `host_id` into `group_id` with one upsert. Nothing is written when the vault no longer
// holds the host or the host already is in that group; a failed write is logged. True when a write was made.
bool move_host_into_group(::ui::App& app, const services::vault::types::Uuid& host_id,
                          const services::vault::types::Uuid& group_id);

}  // namespace quorvane::screens::app::hosts
