#pragma once
// The palette's rows: `Command`, the application's one kind of palette entry. A row is built empty and given what
// it needs (icon, label, detail line, search text, page, visibility, actions, a trailing element), then handed to
// the palette as a shared `CommandItem`. Copying a row copies its texts and shares its callbacks.
//
//     Command::create().with_icon("server").with_label(host.name).with_detail(address)
//         .with_action([host](::ui::Window&, ::ui::App& app) { ... }).node()
//
// A query is matched against the lower-cased label, then the lower-cased detail, then the lower-cased search text
// (the label when there is none); the first text that matches decides. Matched positions are byte offsets into the
// lower-cased text; drawing maps them onto the text shown. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui_primitives/cmdk/cmd/command.hpp"
#include "ui_primitives/cmdk/command_node.hpp"

namespace quorvane::components::ui::cmdk {

using ::ui_primitives::cmdk::CommandHighlights;
using ::ui_primitives::cmdk::CommandNode;
using ::ui_primitives::cmdk::ElementBuilder;
using ::ui_primitives::cmdk::Provider;
using ::ui_primitives::cmdk::WindowCallback;
using ::ui_primitives::cmdk::cmd::CmdkPage;
// Positions matched in the label and in the detail (byte offsets into the lower-cased texts) and the score.
using CommandMatch = ::ui_primitives::cmdk::QueryMatch;
using VisiblePredicate = std::shared_ptr<const std::function<bool(::ui::App&)>>;

// The score of the empty query: every row matches it, and equal scores keep the rows in their given order.
inline constexpr std::uint32_t kEmptyQueryScore = std::numeric_limits<std::uint32_t>::max();
// Snippet rows preview this many characters of the snippet's text.
inline constexpr std::size_t kSnippetPreviewCharacters = 72;

class Command final : public ::ui_primitives::cmdk::CommandItem {
public:
    // A row with nothing set: always visible, no texts, no callbacks.
    static Command create() { return Command(); }

    Command&& with_icon(std::string name) {
        icon_ = std::move(name);
        return std::move(*this);
    }
    Command&& with_label(std::string text) {
        label_ = std::move(text);
        return std::move(*this);
    }
    Command&& with_detail(std::string text) {
        detail_ = std::move(text);
        return std::move(*this);
    }
    Command&& with_search_text(std::string text) {
        search_text_ = std::move(text);
        return std::move(*this);
    }
    Command&& with_page(CmdkPage page) {
        page_ = std::move(page);
        return std::move(*this);
    }
    template <typename F>
    Command&& with_visible_when(F predicate) {
        visible_when_ = std::make_shared<const std::function<bool(::ui::App&)>>(std::move(predicate));
        return std::move(*this);
    }
    template <typename F>
    Command&& with_action(F f) {
        action_ = std::make_shared<const std::function<void(::ui::Window&, ::ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    template <typename F>
    Command&& with_secondary_action(F f) {
        secondary_action_ = std::make_shared<const std::function<void(::ui::Window&, ::ui::App&)>>(std::move(f));
        return std::move(*this);
    }
    // `f(window, app)` may return any element; it is called at every render of the row.
    template <typename F>
    Command&& with_trailing(F f) {
        trailing_ = std::make_shared<const std::function<::ui::AnyElement(::ui::Window&, ::ui::App&)>>(
            [f = std::move(f)](::ui::Window& w, ::ui::App& a) { return ::ui::AnyElement(f(w, a)); });
        return std::move(*this);
    }
    template <typename F>
    Command&& with_on_select(F f) {
        on_select_ = std::make_shared<const std::function<void(::ui::Window&, ::ui::App&)>>(std::move(f));
        return std::move(*this);
    }

    // The row as a palette node sharing this entry.
    CommandNode node() && { return CommandNode(std::make_shared<Command>(std::move(*this))); }

    const std::optional<std::string>& icon() const { return icon_; }

    // ---- The palette's interface.

    // The predicate's answer; true without one.
    bool is_visible(::ui::App& app) const override;
    std::optional<std::string> label_text() const override { return label_; }
    std::optional<std::string> detail_text() const override { return detail_; }
    // The search text, else the label, else nothing.
    std::optional<std::string> search_text() const override { return search_text_ ? search_text_ : label_; }
    // The empty query matches with no positions and `kEmptyQueryScore`. Otherwise the label, the detail, then the
    // search text (or the label) are tried in turn, each lower-cased in full; a hit on the label gives label
    // positions, one on the detail detail positions, one on the search text none. None when nothing matches.
    std::optional<CommandMatch> match_query(std::string_view query) const override;
    WindowCallback action() const override { return action_; }
    WindowCallback secondary_action() const override { return secondary_action_; }
    std::optional<CmdkPage> page() const override { return page_; }
    Provider provider() const override { return page_ ? page_->provider : nullptr; }
    WindowCallback on_select() const override { return on_select_; }
    // The row: icon, label (over the detail when there is one) with the matched characters in the theme's cyan,
    // and the trailing element at the right end. `selected` is not used: the palette draws the highlighted row.
    ::ui::AnyElement render(bool selected, const CommandHighlights& highlights, ::ui::Window& window,
                            ::ui::App& app) const override;

private:
    Command() = default;

    std::optional<std::string> icon_;
    std::optional<std::string> label_;
    std::optional<std::string> detail_;
    std::optional<std::string> search_text_;
    std::optional<CmdkPage> page_;
    VisiblePredicate visible_when_;
    WindowCallback action_;
    WindowCallback secondary_action_;
    ElementBuilder trailing_;
    WindowCallback on_select_;
};

// Positions into the full lower-case form of `text` (as matching yields them) moved onto `text` itself, character
// by character: a position at the start of a character's lower-case form becomes the start of that character; a
// position inside a form longer than one character ("İ" lowers to "i" and a combining dot) or past the end is
// dropped, so a highlight never covers part of a character. The result is increasing.
std::vector<std::size_t> displayed_positions(std::string_view text, const std::vector<std::size_t>& lowered_positions);

// A snippet's text on one line for its palette row: the words (runs between Unicode white space, line breaks
// included) joined by single spaces, cut to 72 characters followed by "..." when longer.
std::string snippet_preview(std::string_view text);

}  // namespace quorvane::components::ui::cmdk
