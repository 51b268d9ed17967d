#pragma once
// The card of one vault item in the vault lists' grids: a clickable surface holding an optional leading icon, the
// content (a title line and a subtitle line, normally) and the item's actions (edit, delete, the screen's own),
// which fade in at the right edge while the pointer is over the card. The card keeps no colour: it reads the theme
// whenever it is drawn. It is built anew at every render; its hover and press state live under its id, which must
// therefore be the item's own (stable, and unique on screen, or hovering one card would reveal another's actions).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_primitives/button/button.hpp"

namespace quorvane::components::ui {

class VaultCard : public ::ui::Element {
public:
    using ClickHandler = ui_primitives::button::Button::ClickHandler;

    VaultCard(VaultCard&&) = default;

    // Set (or replace) the element drawn first, and the card's body.
    VaultCard&& leading(::ui::AnyElement element);
    VaultCard&& content(::ui::AnyElement element);
    // Lays the children out in a column (known-host and snippet cards) instead of a row.
    VaultCard&& stacked(bool stacked);
    // Appends an action element; actions are drawn in the order added.
    VaultCard&& action(::ui::AnyElement element);
    // The built-in actions, quiet icon buttons with a tooltip: the "compose" icon ("Edit") and the "trash" icon
    // ("Delete"). `on_delete` is the delete flow's confirmation step, which asks before anything is deleted.
    VaultCard&& edit_action(ClickHandler on_edit);
    VaultCard&& delete_action(ClickHandler on_delete);

    // The card's own clickable element: callers attach click, drag and drop handlers to the card through it (clicks
    // are skipped while its disabled flag is set).
    ui_primitives::button::Button& button() { return button_; }
    VaultCard&& on_click(ClickHandler handler);
    // Called as the pointer comes over the card and leaves it (the card follows it too, to make room for its actions).
    VaultCard&& on_hover(ui_primitives::button::Button::HoverHandler handler);

    const std::string& id() const { return id_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    friend VaultCard vault_card(std::string id);
    VaultCard(ui_primitives::button::Button button, std::string id);
    // One of the built-in icon actions, keyed (card id, `key`).
    ::ui::AnyElement icon_action(const char* key, const char* tooltip, const char* icon, ClickHandler on_click) const;

    ui_primitives::button::Button button_;
    std::vector<::ui::AnyElement> actions_;
    std::string id_;
    std::optional<::ui::AnyElement> leading_;
    std::optional<::ui::AnyElement> content_;
    bool stacked_ = false;
    ui_primitives::button::Button::HoverHandler on_hover_;
    ::ui::AnyElement built_;  // this frame's element
};

// A card whose element id (and hover group) is `id`, the item's id as text, with the pointing hand while the
// preference asks for it; no actions, leading or content; laid out as a row.
VaultCard vault_card(std::string id);

// The title line: medium weight, one line cut with "…". Callers may append children after the text (a conflict
// marker) to the returned row.
::ui::Div vault_card_title(std::string text);
// The subtitle line, in the theme's muted text colour at 0.875 rem, one line cut with "…".
::ui::Div vault_card_subtitle(::ui::App& app, std::string text);

}  // namespace quorvane::components::ui
