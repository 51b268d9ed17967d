/*
 * Turns icon names into asset paths and draws an icon through a framework element built anew at
 * each layout. The path is fixed when the icon is made: the named constructors copy the shared
 * root under its lock, so a later change of the root leaves existing icons as they are. Layout
 * picks the element by source kind and keeps it in `built_`. Prepaint and paint only forward to
 * that element, so layout has to run first.
 */
#include "ui_primitives/icon/icon.hpp"

#include <mutex>
#include <shared_mutex>

#include "ui_primitives/style/compose_style.hpp"

namespace ui_primitives::icon {

namespace {

struct IconRoot {
    std::shared_mutex lock;  // guards `value`
    std::string value = "icons";
};

// Created on first use (safely across threads), never destroyed.
IconRoot& ICON_ROOT() {
    static IconRoot* root = new IconRoot();
    return *root;
}

// The result is a view into the caller's characters. A text of slashes alone, such as "///", ends
// up empty in the first loop.
std::string_view trim_slashes(std::string_view text) {
    while (text.starts_with('/')) text.remove_prefix(1);
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string icon_root() {
    IconRoot& root = ICON_ROOT();
    std::shared_lock guard(root.lock);
    // The copy is made before the guard releases the lock, so a concurrent writer cannot change
    // the text halfway through.
    return root.value;
}

void set_icon_root(std::string value) {
    IconRoot& root = ICON_ROOT();
    std::unique_lock guard(root.lock);
    root.value = std::move(value);
}

// Root "icons/" and name "/os/ubuntu" give "icons/os/ubuntu.svg"; "logo.SVG" becomes
// "icons/logo.SVG.svg".
std::string icon_path(std::string_view root, std::string_view name) {
    root = trim_slashes(root);
    name = trim_slashes(name);
    std::string file(name);
    if (!(name.size() > 3 && name.ends_with(".svg"))) {
        file += ".svg";
    }
    if (root.empty()) {
        return file;
    }
    std::string path(root);
    path += '/';
    path += file;
    return path;
}

Icon Icon::named(std::string_view name) {
    return Icon(IconSource{IconSource::Kind::Svg, icon_path(icon_root(), name)});
}

Icon icon_img(std::string_view name) { return Icon(IconSource{IconSource::Kind::Image, icon_path(icon_root(), name)}); }

// `built_` is left out, so a copy must go through its own layout before it can be painted.
Icon::Icon(const Icon& other)
    : ui::Element(other),
      style_(other.style_),
      source_(other.source_),
      transformation_(other.transformation_),
      style_fn_(other.style_fn_) {}

Icon& Icon::operator=(const Icon& other) {
    if (this != &other) {
        style_ = other.style_;
        source_ = other.source_;
        transformation_ = other.transformation_;
        style_fn_ = other.style_fn_;
        // The old element was built from the replaced source and style.
        built_ = {};
    }
    return *this;
}

Icon&& Icon::style_fn(ui::StyleFunction f) {
    style_fn_ = style::compose_style(std::move(style_fn_), std::move(f));
    return std::move(*this);
}

ui::LayoutId Icon::request_layout(ui::Window& window, ui::App& app) {
    ui::StyleRefinement style = style_;
    if (style_fn_) {
        // Refines a local copy, so one frame's result never carries over into `style_`.
        style.refine(style_fn_({}, app));
    }
    // 1 rem square by default; whatever the icon's style sets wins.
    ui::StyleRefinement base =
        ui::style_refinement().w(ui::rems(1)).h(ui::rems(1)).flex_grow(0).flex_shrink(0).refine_style(style);
    switch (source_.kind) {
        case IconSource::Kind::Svg:
        case IconSource::Kind::ExternalSvg: {
            ui::Svg svg = ui::svg();
            if (source_.kind == IconSource::Kind::Svg) {
                svg.path(source_.path);
            } else {
                svg.file(source_.path);
            }
            svg.refine_style(base);
            // Only the SVG kinds apply the transformation; the picture kinds below ignore it.
            if (transformation_) {
                svg.with_transformation(*transformation_);
            }
            built_ = ui::AnyElement(std::move(svg));
            break;
        }
        case IconSource::Kind::Image:
            built_ = ui::AnyElement(ui::img(source_.path).refine_style(base));
            break;
        case IconSource::Kind::ImageFile:
            built_ = ui::AnyElement(ui::img(ui::image_file(source_.path)).refine_style(base));
            break;
    }
    return built_.request_layout(window, app);
}

void Icon::prepaint(ui::Bounds, ui::Window& window, ui::App& app) { built_.prepaint(window, app); }

void Icon::paint(ui::Bounds, ui::Window& window, ui::App& app) { built_.paint(window, app); }

}  // namespace ui_primitives::icon
