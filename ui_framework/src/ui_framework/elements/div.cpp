/*
 * Lays out, clips, scrolls and paints a container and its children. request_layout resolves the
 * styles into computed_, which prepaint and paint then read, so the three must run in that order.
 * prepaint settles the scroll offset before it places the children under it, and paint draws the
 * box, then the children, then the outline. The listener methods only collect handlers in
 * interactivity_, which takes part in both later phases.
 */
#include "ui_framework/elements/div.hpp"

namespace ui {

// Handlers accumulate, so a second call for the same button adds to the first. The result refers
// to this same object, not a new Div, so a chain on a temporary must be moved from before the full
// expression ends.
Div&& Div::on_mouse_down(MouseButton button, MouseDownHandler f) {
    interactivity_.mouse_down.emplace_back(button, std::move(f));
    return std::move(*this);
}
Div&& Div::on_any_mouse_down(MouseDownHandler f) {
    // No button stands for a match on any button.
    interactivity_.mouse_down.emplace_back(std::nullopt, std::move(f));
    return std::move(*this);
}
Div&& Div::capture_any_mouse_down(MouseDownHandler f) {
    interactivity_.capture_mouse_down.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_mouse_up(MouseButton button, MouseUpHandler f) {
    interactivity_.mouse_up.emplace_back(button, std::move(f));
    return std::move(*this);
}
Div&& Div::on_mouse_up_out(MouseButton button, MouseUpHandler f) {
    interactivity_.mouse_up_out.emplace_back(button, std::move(f));
    return std::move(*this);
}
Div&& Div::on_mouse_move(MouseMoveHandler f) {
    interactivity_.mouse_move.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_scroll_wheel(ScrollHandler f) {
    interactivity_.scroll_wheel.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_click(ClickHandler f) {
    interactivity_.click.push_back(std::move(f));
    return std::move(*this);
}
Div&& Div::on_hover(HoverHandler f) {
    interactivity_.hover.push_back(std::move(f));
    return std::move(*this);
}

// Gives the rectangle that children are clipped to, or nothing when both axes are visible. An axis
// that stays visible gets a range wide enough not to cut: with only y hidden, x runs from -1e9 to
// 1e9 while y keeps the box's own extent.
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
    // Starting from a fresh Style keeps values of an earlier layout from lingering in this one.
    computed_ = Style{};
    computed_.refine(refinement);
    std::vector<LayoutId> child_ids;
    child_ids.reserve(children_.size());
    // Children are laid out inside this scope so that they measure under this element's text
    // style.
    window.with_text_style(computed_.text, [&] {
        for (AnyElement& child : children_) {
            child_ids.push_back(child.request_layout(window, app));
        }
    });
    return window.request_layout(computed_, child_ids);
}

void Div::prepaint(Bounds bounds, Window& window, App& app) {
    // A handle given by the owner wins over element state. With neither a handle nor an id the div
    // still clips, but it does not scroll.
    if (scrolls() && !scroll_ && id_) {
        scroll_ = window.with_element_state<ScrollHandle>(ElementId("scroll"), [](std::optional<ScrollHandle> s) {
            ScrollHandle handle = s ? *s : ScrollHandle();
            return std::pair{handle, handle};
        });
    }
    if (id_) {
        const bool focused = interactivity_.focus_handle && window.is_focused(*interactivity_.focus_handle);
        window.mark_automation_entry(disabled_, focused, interactivity_.focus_handle.has_value());
    }
    interactivity_.cursor = computed_.cursor;
    interactivity_.prepaint(id_.has_value(), bounds, window, scrolls());
    Point<float> scroll_offset;
    if (scrolls() && scroll_) {
        // Must precede the children's prepaint, which is shifted by the offset returned here.
        scroll_offset = update_scroll(bounds, window);
    }
    interactivity_.with_group(window, [&] {
        window.with_text_style(computed_.text, [&] {
            window.with_content_mask(clip_for(bounds), [&] {
                window.with_element_offset(scroll_offset, [&] {
                    for (AnyElement& child : children_) {
                        child.prepaint(window, app);
                    }
                });
            });
        });
    });
}

bool Div::scrolls() const {
    return computed_.layout.overflow.x == Overflow::scroll || computed_.layout.overflow.y == Overflow::scroll;
}

// Recomputes the scroll range from the children's layout boxes, carries out a pending
// scroll-to-item request and returns the offset to draw with. Offsets are zero or negative as
// content moves up or left, so an item's place on screen is its box plus the offset.
Point<float> Div::update_scroll(const Bounds& bounds, Window& window) {
    ScrollHandle::State& state = scroll_->state();
    // The content's extent: the children's boxes (unscrolled) within the padding box.
    const LayoutStyle& l = computed_.layout;
    Bounds inner = bounds.inset(l.border_widths);
    // Starting at the near corner gives an empty div an extent of just its padding, hence no
    // scroll range.
    float right = inner.left();
    float bottom = inner.top();
    state.child_bounds.clear();
    for (AnyElement& child : children_) {
        Bounds b = window.layout_bounds(child.layout_id());
        right = std::max(right, b.right());
        bottom = std::max(bottom, b.bottom());
        state.child_bounds.push_back(b);
    }
    const float rem = window.rem_size();
    right += l.padding.right.resolve_or_zero(bounds.size.width, rem);
    bottom += l.padding.bottom.resolve_or_zero(bounds.size.width, rem);
    state.bounds = bounds;
    // For a borderless box 100 high at top 0, children ending at 260 and 10 of bottom padding give
    // 270 - 100 = 170. Content that fits gives 0, as does an axis that does not scroll.
    state.max_offset = {l.overflow.x == Overflow::scroll ? std::max(0.0f, right - inner.right()) : 0.0f,
                        l.overflow.y == Overflow::scroll ? std::max(0.0f, bottom - inner.bottom()) : 0.0f};
    // In a view from 0 to 100 at offset 0, an item from 120 to 150 ends below the view, so
    // offset.y becomes 100 - 150 = -50 and the item shows from 70 to 100.
    if (state.pending_item && *state.pending_item < state.child_bounds.size()) {
        // As little as needed: align the item's near edge when it is above, its far edge when below.
        const Bounds& item = state.child_bounds[*state.pending_item];
        Point<float> offset = state.offset;
        if (item.top() + offset.y < inner.top()) {
            offset.y = inner.top() - item.top();
        } else if (item.bottom() + offset.y > inner.bottom()) {
            offset.y = inner.bottom() - item.bottom();
        }
        if (item.left() + offset.x < inner.left()) {
            offset.x = inner.left() - item.left();
        } else if (item.right() + offset.x > inner.right()) {
            offset.x = inner.right() - item.right();
        }
        state.offset = offset;
    }
    // Cleared even when the index was out of range, so a stale request cannot fire in a later
    // frame once more children exist.
    state.pending_item.reset();
    // Comes after max_offset is updated, and the offset is read back from the state below, so the
    // boxes and the caller use what this call leaves there.
    scroll_->set_offset(state.offset);
    // From here on child_bounds holds scrolled positions; the item lookup above needed the
    // unscrolled ones.
    for (Bounds& b : state.child_bounds) {
        b = b.offset(state.offset);
    }
    return state.offset;
}

void paint_box(const Bounds& bounds, const Style& style, Window& window) {
    const float rem = window.rem_size();
    Corners<float> radii = style.corner_pixels(rem);
    // Shadows go first so that the box covers them.
    if (!style.box_shadow.empty()) {
        window.paint_shadows(bounds, radii, style.box_shadow);
    }
    const Edges<float>& borders = style.layout.border_widths;
    bool has_border = borders.top > 0 || borders.right > 0 || borders.bottom > 0 || borders.left > 0;
    // A box with neither a visible background nor a border adds no quad. A border alone still
    // needs one, with a transparent fill.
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

void Div::register_scroll_listener(Window& window) {
    // The hitbox comes from interactivity_, whose prepaint has to run before this.
    std::optional<HitboxId> hitbox = interactivity_.hitbox();
    if (!hitbox || !scrolls() || !scroll_) {
        return;
    }
    scroll_on_wheel(window, *hitbox, *scroll_, computed_.layout.overflow.x == Overflow::scroll,
                    computed_.layout.overflow.y == Overflow::scroll);
}

void Div::paint(Bounds bounds, Window& window, App& app) {
    // Interaction styles are applied to a copy, while clipping and scrolling keep reading
    // computed_, so a hover style cannot change either of them.
    Style style = interactivity_.interactive_style(computed_, window);
    // Listeners before the children's: the bubble phase runs in reverse, innermost first.
    register_scroll_listener(window);
    window.with_opacity(style.opacity, [&] {
        paint_box(bounds, style, window);
        interactivity_.paint(bounds, window, [&] {
            window.with_text_style(style.text, [&] {
                window.with_content_mask(clip_for(bounds), [&] {
                    for (AnyElement& child : children_) {
                        child.paint(window, app);
                    }
                });
            });
        });
        // Drawn after the children and outside their content mask, since the ring lies beyond the
        // bounds and this div's own clip would cut it off.
        if (style.outline_color) {
            paint_outline(bounds, style, window);
        }
    });
}

// The caller must have checked that outline_color is set, because it is dereferenced here.
void paint_outline(const Bounds& bounds, const Style& style, Window& window) {
    // The focus ring: 2 px outside the border, following the corners.
    constexpr float width = 2;
    Corners<float> r = style.corner_pixels(window.rem_size());
    Quad ring;
    // Growing the bounds by the border width puts the ring's inner edge exactly on the box's outer
    // edge.
    ring.bounds = bounds.dilate(width);
    ring.background = Background::color(transparent_black());
    ring.border_widths = Edges<float>::all(width);
    ring.border_color = *style.outline_color;
    // A 6 px corner becomes 8 px to stay concentric with the box, while a square corner stays
    // square rather than gaining a 2 px curve.
    ring.corner_radii = {r.top_left > 0 ? r.top_left + width : 0, r.top_right > 0 ? r.top_right + width : 0,
                         r.bottom_right > 0 ? r.bottom_right + width : 0,
                         r.bottom_left > 0 ? r.bottom_left + width : 0};
    window.paint_quad(ring);
}

}  // namespace ui
