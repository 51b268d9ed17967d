#pragma once
// An account's avatar: a circle 1.5 rem across (it does not shrink in a row) showing the account's picture, from the
// avatar cache when the file is there, else fetched through the application's HTTP client and kept in memory (the
// disk cache is written only by the cache's own downloads); without a picture, the account's colour with its
// initial; with no account at all, an empty circle in the theme's hover colour. The caller's style applies last.
//
//     Avatar::active().w(::ui::rems(3)).h(::ui::rems(3))   // the live account, larger
//     Avatar::of(account)

#include <optional>

#include "quorvane/services/session/accounts.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_framework/elements/element.hpp"

namespace quorvane::components::avatar {

class Avatar : public ::ui::Element, public ::ui::Styled<Avatar> {
public:
    static Avatar active() { return Avatar(std::nullopt); }
    static Avatar of(services::session::Account account) { return Avatar(std::move(account)); }

    Avatar(const Avatar& other) : ::ui::Element(other), style_(other.style_), account_(other.account_) {}
    Avatar(Avatar&&) = default;

    ::ui::StyleRefinement& style() { return style_; }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    explicit Avatar(std::optional<services::session::Account> account) : account_(std::move(account)) {}

    ::ui::StyleRefinement style_;
    std::optional<services::session::Account> account_;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::avatar
