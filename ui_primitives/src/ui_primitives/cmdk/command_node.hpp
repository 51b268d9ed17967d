#pragma once
// The palette's entries: a node is a built-in command, an application entry (`CommandItem`, shared when the node
// is cloned) or a separator (shown only while the query is empty, never selectable). A visible command is one row
// of the filtered list with its score and the byte offsets of the matched characters.

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui_framework/scene/color.hpp"
#include "ui_primitives/cmdk/cmd/command.hpp"

namespace ui_primitives::cmdk {

// Byte offsets (increasing) of matched characters in an entry's label and in its detail text.
struct CommandHighlights {
    std::vector<std::size_t> label;
    std::vector<std::size_t> detail;
    friend bool operator==(const CommandHighlights&, const CommandHighlights&) = default;
};

struct QueryMatch {
    CommandHighlights highlights;
    std::uint32_t score = 0;
};

// An entry the application supplies. The palette calls `is_visible`, `match_query`, `action`, `secondary_action`,
// `page`, `provider`, `on_select` and `render`; the texts and `render_match_text` serve implementations.
class CommandItem {
public:
    virtual ~CommandItem() = default;
    // False hides the entry whatever the query.
    virtual bool is_visible(ui::App&) const { return true; }
    virtual std::optional<std::string> label_text() const { return std::nullopt; }
    virtual std::optional<std::string> detail_text() const { return std::nullopt; }
    virtual std::optional<std::string> search_text() const { return std::nullopt; }
    // Called only with a non-empty, lower-cased query; none hides the entry.
    virtual std::optional<QueryMatch> match_query(std::string_view query) const = 0;
    // Run on activation when neither `page` nor `provider` yields anything.
    virtual WindowCallback action() const { return nullptr; }
    virtual WindowCallback secondary_action() const { return nullptr; }
    // Activation opens this page.
    virtual std::optional<cmd::CmdkPage> page() const { return std::nullopt; }
    // Activation opens a page made of this provider alone.
    virtual Provider provider() const { return nullptr; }
    virtual WindowCallback on_select() const { return nullptr; }
    // The row's content.
    virtual ui::AnyElement render(bool selected, const CommandHighlights& highlights, ui::Window& window,
                                  ui::App& app) const = 0;
    // A text with matched bytes highlighted, as `render_highlighted_text` draws it.
    virtual ui::AnyElement render_match_text(const std::string& text, const std::vector<std::size_t>& positions,
                                             std::optional<ui::Hsla> text_color,
                                             std::optional<ui::Hsla> highlight_color, ui::Window& window) const;
};

struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
};

class CommandNode {
public:
    using Value = std::variant<cmd::Command, std::shared_ptr<CommandItem>, Separator>;

    CommandNode(cmd::Command command) : value_(std::move(command)) {}
    template <typename T>
    requires std::derived_from<T, CommandItem> CommandNode(std::shared_ptr<T> item)
        : value_(std::shared_ptr<CommandItem>(std::move(item))) {}
    CommandNode(Separator separator) : value_(separator) {}

    const Value& value() const { return value_; }
    const cmd::Command* command() const { return std::get_if<cmd::Command>(&value_); }
    const CommandItem* custom() const {
        const auto* item = std::get_if<std::shared_ptr<CommandItem>>(&value_);
        return item ? item->get() : nullptr;
    }
    bool is_separator() const { return std::holds_alternative<Separator>(value_); }

private:
    Value value_;
};

struct VisibleCommand {
    CommandHighlights highlights;
    CommandNode node;
    std::uint32_t score = 0;  // higher ranks first
};

}  // namespace ui_primitives::cmdk
