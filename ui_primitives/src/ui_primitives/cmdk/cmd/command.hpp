#pragma once
// The palette's plain records: a page (its entries' provider, placeholder, leave callback and footer) and a
// built-in command described by fields. Entries the application supplies itself implement `CommandItem`
// (command_node.hpp). Cloning a record copies its texts and shares its callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_framework/elements/element.hpp"

namespace ui_primitives::cmdk {

class CommandNode;

using WindowCallback = std::shared_ptr<const std::function<void(ui::Window&, ui::App&)>>;
using AppCallback = std::shared_ptr<const std::function<void(ui::App&)>>;
using ElementBuilder = std::shared_ptr<const std::function<ui::AnyElement(ui::Window&, ui::App&)>>;
// A page's entries for a query, exactly as typed.
using Provider = std::shared_ptr<const std::function<std::vector<CommandNode>(const std::string&, ui::App&)>>;

}  // namespace ui_primitives::cmdk

namespace ui_primitives::cmdk::cmd {

struct CmdkPage {
    // The query field's placeholder while the page is active; none keeps the field's current one.
    std::optional<std::string> placeholder;
    // Called again at every change of the query.
    Provider provider;
    // Run when the page is left without running an action (another page replaces it, the palette is dismissed).
    AppCallback on_leave;
    // Shown under the list while the page is active, in place of the palette's own footer.
    ElementBuilder footer;

    template <typename F>
    static CmdkPage from_provider(F provider) {
        CmdkPage page;
        page.provider = std::make_shared<const std::function<std::vector<CommandNode>(const std::string&, ui::App&)>>(
            std::move(provider));
        return page;
    }
    CmdkPage&& with_placeholder(std::string text) {
        placeholder = std::move(text);
        return std::move(*this);
    }
    template <typename F>
    CmdkPage&& with_on_leave(F f) {
        on_leave = std::make_shared<const std::function<void(ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    // `f(window, app)` may return any element; it is converted when the footer is built.
    template <typename F>
    CmdkPage&& with_footer(F f) {
        footer = std::make_shared<const std::function<ui::AnyElement(ui::Window&, ui::App&)>>(
            [f = std::move(f)](ui::Window& w, ui::App& a) { return ui::AnyElement(f(w, a)); });
        return std::move(*this);
    }
};

// A built-in command. Without a label it is hidden while a query is typed; with a page, activating it opens the
// page instead of running its action.
struct Command {
    std::optional<std::string> label;
    std::optional<CmdkPage> page;
    WindowCallback action;
    WindowCallback secondary_action;
    ElementBuilder trailing;  // drawn at the right end of the row
    WindowCallback on_select;

    static Command labelled(std::string text) {
        Command c;
        c.label = std::move(text);
        return c;
    }
    template <typename F>
    Command&& with_action(F f) {
        action = std::make_shared<const std::function<void(ui::Window&, ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    template <typename F>
    Command&& with_secondary_action(F f) {
        secondary_action = std::make_shared<const std::function<void(ui::Window&, ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    template <typename F>
    Command&& with_on_select(F f) {
        on_select = std::make_shared<const std::function<void(ui::Window&, ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    Command&& with_page(CmdkPage p) {
        page = std::move(p);
        return std::move(*this);
    }
};

}  // namespace ui_primitives::cmdk::cmd
