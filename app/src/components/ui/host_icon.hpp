#pragma once
// The icon of an SSH host: the logo of its detected operating system (a key "os/<name>") in the logo's own
// colours, else a glyph of the kit's icon set ("server" when the host has no key) in a tinted box, at one of three
// sizes. Keys come from remote hosts, so an "os/" key is drawn only when its name is one of the logos compiled into
// the program; any other "os/" key draws the "server" glyph. Icons are read from the embedded assets only.
//
//     HostIcon(host.icon).size(HostIconSize::Large)
//     HostIcon(tab.icon).size(HostIconSize::Small).color(tab.tint)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/scene/color.hpp"

namespace quorvane::components::ui {

enum class HostIconSize : std::uint8_t { Medium = 0, Large = 1, Small = 2 };

// What a host icon key draws: a logo of the embedded operating-system set, or a glyph.
struct HostIconArt {
    enum class Kind : std::uint8_t { Logo, Glyph };
    Kind kind = Kind::Glyph;
    std::string name;  // the icon name under the icon root ("os/ubuntu", "server", ...)
    friend bool operator==(const HostIconArt&, const HostIconArt&) = default;
};

// The art for `key` (none: "server").
HostIconArt host_icon_art(const std::optional<std::string>& key);

class HostIcon : public ::ui::Element {
public:
    explicit HostIcon(std::optional<std::string> icon) : icon_(std::move(icon)) {}

    // The tint of a glyph at `Small` size; logos and boxed glyphs ignore it.
    HostIcon&& color(::ui::Rgba colour) {
        color_ = colour;
        return std::move(*this);
    }
    HostIcon&& size(HostIconSize size) {
        size_ = size;
        return std::move(*this);
    }

    ::ui::LayoutId request_layout(::ui::Window& window, ::ui::App& app) override;
    void prepaint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;
    void paint(::ui::Bounds bounds, ::ui::Window& window, ::ui::App& app) override;

private:
    std::optional<std::string> icon_;
    std::optional<::ui::Rgba> color_;
    HostIconSize size_ = HostIconSize::Medium;
    ::ui::AnyElement built_;  // this frame's element
};

}  // namespace quorvane::components::ui
