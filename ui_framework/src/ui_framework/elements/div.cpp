#include "ui_framework/elements/div.hpp"

namespace ui {

struct Div::InteractiveState {
    std::optional<MouseDownEvent> pending_press;
    bool hovered = false;
};

Div&& Div::on_mouse_down(MouseButton button, MouseDownHandler f) {
    mouse_down_.emplace_back(button, std::move(f));
    return std::move(*this);
}
Div&& Div::on_any_mouse_down(MouseDownHandler f) {
    mouse_down_.emplace_back(std::nullopt, std::move(f));
    return std::move(*this);
}
Div&& Div::on_mouse_up(MouseButton button, MouseUpHandler f) {
    mouse_up_.emplace_back(button, std::move(f));
    return std::move(*this);
}
Div&& Div::on_mouse_move(MouseMoveHandler f) {
    mouse_move_.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_scroll_wheel(ScrollHandler f) {
    scroll_.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_click(ClickHandler f) {
    click_.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_hover(HoverHandler f) {
    hover_handlers_.push_back(std::move(f));
    return std::move(*this);
}

bool Div::needs_hitbox() const {
    return occlude_ || hover_style_ || active_style_ || !mouse_down_.empty() || !mouse_up_.empty() ||
           !mouse_move_.empty() || !scroll_.empty() || !click_.empty() || !hover_handlers_.empty() ||
           style_.cursor.has_value();
}

std::optional<Bounds> Div::clip_for(const Bounds& bounds) const {
    const LayoutStyle& l = computed_.layout;
    bool clip_x = l.overflow.x != Overflow::visible;
    bool clip_y = l.overflow.y != Overflow::visible;
    if (!clip_x && !clip_y) {
        return std::nullopt;
    }
    constexpr float unbounded = 1e9f;
    Bounds clip = bounds;
    if (!clip_x) {
        clip.origin.x = -unbounded;
        clip.size.width = 2 * unbounded;
    }
    if (!clip_y) {
        clip.origin.y = -unbounded;
        clip.size.height = 2 * unbounded;
    }
    return clip;
}

LayoutId Div::request_layout(Window& window, App& app) {
    StyleRefinement refinement =
        style_functions_.empty() ? style_ : apply_style_functions(style_, style_functions_, app);
    computed_ = Style{};
    computed_.refine(refinement);
    std::vector<LayoutId> child_ids;
    child_ids.reserve(children_.size());
    window.with_text_style(computed_.text, [&] {
        for (AnyElement& child : children_) {
            child_ids.push_back(child.request_layout(window, app));
        }
    });
    return window.request_layout(computed_, child_ids);
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
    if (id_ && needs_hitbox()) {
        state_ = window.with_element_state<std::shared_ptr<InteractiveState>>(
            *id_, [](std::optional<std::shared_ptr<InteractiveState>> previous) {
                auto s = previous ? *previous : std::make_shared<InteractiveState>();
                return std::pair{s, s};
            });
    }
    hitbox_.reset();
    if (needs_hitbox()) {
        hitbox_ = window.insert_hitbox(bounds, occlude_);
    }
    window.with_text_style(computed_.text, [&] {
        window.with_content_mask(clip_for(bounds), [&] {
            for (AnyElement& child : children_) {
                child.prepaint(window, app);
            }
        });
    });
}

void paint_box(const Bounds& bounds, const Style& style, Window& window) {
    const float rem = window.rem_size();
    Corners<float> radii = style.corner_pixels(rem);
    if (!style.box_shadow.empty()) {
        window.paint_shadows(bounds, radii, style.box_shadow);
    }
    const Edges<float>& borders = style.layout.border_widths;
    bool has_border = borders.top > 0 || borders.right > 0 || borders.bottom > 0 || borders.left > 0;
    if ((style.background && !style.background->is_transparent()) || has_border) {
        Quad q;
        q.bounds = bounds;
        q.background = style.background.value_or(Background::color(transparent_black()));
        q.border_widths = borders;
        q.border_color = style.border_color;
        q.corner_radii = radii;
        window.paint_quad(q);
    }
}

void Div::paint(Bounds bounds, Window& window, App& app) {
    Style style = computed_;
    bool hovered = hitbox_ && window.is_hovered(*hitbox_);
    if (hover_style_ && hovered) {
        style.refine(*hover_style_);
    }
    if (active_style_ && state_ && state_->pending_press && hovered) {
        style.refine(*active_style_);
    }
    if (hovered && style.cursor) {
        window.set_cursor(*style.cursor);
    }
    window.with_opacity(style.opacity, [&] {
        paint_box(bounds, style, window);
        window.with_text_style(style.text, [&] {
            window.with_content_mask(clip_for(bounds), [&] {
                for (AnyElement& child : children_) {
                    child.paint(window, app);
                }
            });
        });
        if (style.outline_color) {
            // The focus ring: 2 px outside the border, following the corners.
            constexpr float width = 2;
            Corners<float> r = style.corner_pixels(window.rem_size());
            Quad ring;
            ring.bounds = bounds.dilate(width);
            ring.background = Background::color(transparent_black());
            ring.border_widths = Edges<float>::all(width);
            ring.border_color = *style.outline_color;
            ring.corner_radii = {r.top_left > 0 ? r.top_left + width : 0, r.top_right > 0 ? r.top_right + width : 0,
                                 r.bottom_right > 0 ? r.bottom_right + width : 0,
                                 r.bottom_left > 0 ? r.bottom_left + width : 0};
            window.paint_quad(ring);
        }
    });

    if (!hitbox_) {
        return;
    }
    // Frame listeners: each checks that the pointer is over this element, in the bubble phase.
    HitboxId hitbox = *hitbox_;
    auto mouse_down = mouse_down_;
    auto mouse_up = mouse_up_;
    auto mouse_move = mouse_move_;
    auto scroll = scroll_;
    auto click = click_;
    auto hover_handlers = hover_handlers_;
    std::shared_ptr<InteractiveState> state = state_;
    window.on_input([=](const InputEvent& event, DispatchPhase phase, Window& w, App& a) {
        if (phase != DispatchPhase::bubble) {
            // A release anywhere ends a pending press (after the bubble phase has seen it).
            return;
        }
        bool over = w.is_hovered(hitbox);
        if (const auto* down = std::get_if<MouseDownEvent>(&event)) {
            if (!over) {
                return;
            }
            for (const auto& [button, f] : mouse_down) {
                if (!button || *button == down->button) {
                    f(*down, w, a);
                }
            }
            if (state && !click.empty() && down->button == MouseButton::left) {
                state->pending_press = *down;
                w.refresh();
            }
        } else if (const auto* up = std::get_if<MouseUpEvent>(&event)) {
            if (over) {
                for (const auto& [button, f] : mouse_up) {
                    if (button == up->button) {
                        f(*up, w, a);
                    }
                }
            }
            if (state && state->pending_press && up->button == MouseButton::left) {
                MouseDownEvent press = *state->pending_press;
                state->pending_press.reset();
                w.refresh();
                if (over) {
                    ClickEvent e{press, *up, false};
                    for (const auto& f : click) {
                        f(e, w, a);
                    }
                }
            }
        } else if (const auto* move = std::get_if<MouseMoveEvent>(&event)) {
            if (over) {
                for (const auto& f : mouse_move) {
                    f(*move, w, a);
                }
            }
            if (state && state->hovered != over) {
                state->hovered = over;
                for (const auto& f : hover_handlers) {
                    f(over, w, a);
                }
            }
        } else if (const auto* wheel = std::get_if<ScrollWheelEvent>(&event)) {
            if (over) {
                for (const auto& f : scroll) {
                    f(*wheel, w, a);
                }
            }
        }
    });
}

}  // namespace ui
