#pragma once
// Icons: an SVG from the assets drawn in one colour (the text colour in effect: the icon's own, else the
// inherited one), or a picture in its own colours. Icons are named by a short asset name ("xmark",
// "chevron-down", "os/ubuntu") that `icon_path` turns into an asset path under the icon root ("icons" unless
// `set_icon_root` says otherwise). 1 rem square unless the icon's style sizes it; it never grows or shrinks in a
// row. Rendering is for the UI thread; the icon root may be read and set from any thread.
//
// Names that come from outside the program (a remote host's operating system) are looked up in a table of known
// names first and only then turned into an icon; an icon never points at a file the outside world chose.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/image.hpp"
#include "ui_framework/elements/style.hpp"

namespace ui_primitives::icon {

// The current icon root (a copy).
std::string icon_root();
// Replaces the icon root; the application sets "icons" once at start-up, before any icon is built.
void set_icon_root(std::string root);

// The asset path of icon `name` under `root`: both trimmed of every leading and trailing "/", ".svg" appended to a
// name that does not already end in it (case-sensitive; a name of three bytes or less always gets it), then
// "root/name" (or just the name under an empty root).
std::string icon_path(std::string_view root, std::string_view name);

// Where an icon's picture comes from.
struct IconSource {
    enum class Kind : std::uint8_t {
        Svg,          // an asset path, drawn in one colour
        Image,        // an asset path, drawn in its own colours
        ExternalSvg,  // a file-system path, drawn in one colour
        ImageFile,    // a file-system path, drawn in its own colours
    };
    Kind kind = Kind::Svg;
    std::string path;
    friend bool operator==(const IconSource&, const IconSource&) = default;
};

class Icon : public ui::Element, public ui::Styled<Icon> {
public:
    // The single-colour SVG asset of `name` under the current icon root.
    static Icon named(std::string_view name);
    // Any source (the program's own files; never a path that came from outside).
    explicit Icon(IconSource source) : source_(std::move(source)) {}

    Icon(const Icon& other);
    Icon& operator=(const Icon& other);
    Icon(Icon&&) = default;
    Icon& operator=(Icon&&) = default;

    // Scales, moves or rotates an SVG icon's drawing (a spinner sets the rotation every frame).
    Icon&& transformation(ui::SvgTransform transform) {
        transformation_ = transform;
        return std::move(*this);
    }
    // A style function run at every render, over the icon's style (a second one composes after the first).
    Icon&& style_fn(ui::StyleFunction f);

    ui::StyleRefinement& style() { return style_; }
    const IconSource& source() const { return source_; }
    const std::optional<ui::SvgTransform>& current_transformation() const { return transformation_; }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;

private:
    ui::StyleRefinement style_;
    IconSource source_;
    std::optional<ui::SvgTransform> transformation_;
    ui::StyleFunction style_fn_;
    ui::AnyElement built_;  // this frame's element; not copied
};

// The picture asset of `name` under the current icon root, in its own colours (host operating-system logos). The
// path ends in ".svg" like any icon's.
Icon icon_img(std::string_view name);

}  // namespace ui_primitives::icon
