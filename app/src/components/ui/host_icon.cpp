/*
 * Turns a host's icon key into a drawable element and hands the element phases on to it.
 * host_icon_art settles logo or glyph, request_layout builds the matching element into built_ from
 * that choice, the size and the theme, and prepaint and paint forward to the same element. In each
 * frame request_layout must therefore run first.
 */
#include "quorvane/components/ui/host_icon.hpp"

#include "quorvane/shared/assets/os_logo.hpp"
#include "quorvane/theme/theme.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::ui {

namespace {

constexpr std::string_view kOsPrefix = "os/";
constexpr std::string_view kServerGlyph = "server";

// The side of the box (or logo) at `Medium` and `Large`, in rem.
float boxed_side(HostIconSize size) { return size == HostIconSize::Large ? 2.25f : 2.0f; }

}  // namespace

// Plain names pass through unchecked, so "server" stays a glyph called "server". "os/ubuntu" is
// looked up as "ubuntu"; if a logo is found the art keeps the full "os/ubuntu", otherwise it
// becomes the "server" glyph.
HostIconArt host_icon_art(const std::optional<std::string>& key) {
    const std::string_view name = key ? std::string_view(*key) : kServerGlyph;
    if (!name.starts_with(kOsPrefix)) return {HostIconArt::Kind::Glyph, std::string(name)};
    if (shared::assets::os_logo_path(name.substr(kOsPrefix.size()))) {
        return {HostIconArt::Kind::Logo, std::string(name)};
    }
    return {HostIconArt::Kind::Glyph, std::string(kServerGlyph)};
}

::ui::LayoutId HostIcon::request_layout(::ui::Window& window, ::ui::App& app) {
    const HostIconArt art = host_icon_art(icon_);
    if (art.kind == HostIconArt::Kind::Logo) {
        const bool small = size_ == HostIconSize::Small;
        // Small is handled here because boxed_side tells only Large apart and would give Small the
        // 2 rem of Medium.
        const ::ui::Length side = ::ui::rems(small ? 1.0f : boxed_side(size_));
        built_ = ::ui::AnyElement(ui_primitives::icon::icon_img(art.name).w(side).h(side).flex_shrink_0().rounded(
            ::ui::rems(small ? 0.25f : 0.5f)));
    } else if (size_ == HostIconSize::Small) {
        ui_primitives::icon::Icon glyph = ui_primitives::icon::Icon::named(art.name).w(::ui::rems(1)).h(::ui::rems(1));
        // Without a tint the glyph keeps the icon's own default colour.
        if (color_) glyph.text_color(color_->to_hsla());
        built_ = ::ui::AnyElement(std::move(glyph));
    } else {
        const ::ui::Hsla foreground = theme::app_theme(app).palette.foreground.to_hsla();
        const ::ui::Length side = ::ui::rems(boxed_side(size_));
        // The glyph is 1.5 rem in both boxes, so only the margin grows: 0.25 rem a side at Medium,
        // 0.375 rem at Large. Box and glyph share the foreground colour, the box at 17.5 %
        // opacity.
        built_ = ::ui::AnyElement(::ui::div()
                                      .w(side)
                                      .h(side)
                                      .flex_shrink_0()
                                      .rounded(::ui::rems(0.5f))
                                      .bg(foreground.with_alpha(0.175f))
                                      .flex()
                                      .items_center()
                                      .justify_center()
                                      .child(ui_primitives::icon::Icon::named(art.name)
                                                 .w(::ui::rems(1.5f))
                                                 .h(::ui::rems(1.5f))
                                                 .text_color(foreground)));
    }
    // The id returned is that of built_ itself, with no wrapping node, which is why prepaint and
    // paint can ignore their bounds.
    return built_.request_layout(window, app);
}

void HostIcon::prepaint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.prepaint(window, app); }

void HostIcon::paint(::ui::Bounds, ::ui::Window& window, ::ui::App& app) { built_.paint(window, app); }

}  // namespace quorvane::components::ui
