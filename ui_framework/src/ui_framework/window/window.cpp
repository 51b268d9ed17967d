/*
 * Runs a window's frame cycle: input, entity notifications and state changes mark the window
 * dirty, and the platform's frame callback then draws and presents it. A draw builds the element
 * tree from the root builder, lays it out, prepaints and paints it, filling "next" tables that
 * replace the rendered ones once painting is done. Between draws, input is tested against the
 * hitboxes and sent to the listeners the latest draw registered. A part painted through paint_part
 * can be painted again alone, its primitives replaced inside the existing scene. drawing_ keeps
 * the two kinds of drawing from nesting, and alive_ tells closures that outlive the window that it
 * is gone.
 */
#include "ui_framework/window/window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "quorvane_core/lib/log.hpp"
#include "ui_framework/elements/view.hpp"
#include "ui_framework/window/repeating_frames.hpp"

namespace ui {

namespace {

// Also the time after a press during which a key event first draws a pending frame, in
// handle_platform_input.
constexpr auto kMultiClickInterval = std::chrono::milliseconds(500);
// Applied to each axis separately and measured from the previous press, not from the first: a
// press 4 right and 4 below continues the series, one 5 to the right starts again at one.
constexpr float kMultiClickDistance = 4;

}  // namespace

Window::Window(App& app, Platform& platform, std::unique_ptr<PlatformWindow> platform_window, WindowOptions options,
               RootBuilder root)
    : app_(app),
      platform_(platform),
      platform_window_(std::move(platform_window)),
      options_(std::move(options)),
      root_(std::move(root)) {
    viewport_size_ = platform_window_->content_size();
    appearance_ = platform_.appearance();
    // The token carries two signals: the value turns false when the window closes, and the weak
    // pointer expires when the window is destroyed. Closures that check only for expiry still
    // reach a window that is closed but not yet destroyed.
    std::weak_ptr<bool> alive = alive_;
    platform_window_->set_callbacks(PlatformWindowCallbacks{
        [this] { draw_if_dirty(app_); },
        [this](Size<float> size) {
            viewport_size_ = size;
            refresh();
        },
        [this](bool) {
            // Iterating over a copy lets an observer add or drop subscriptions while it runs; one
            // dropped during the loop is still called this round.
            auto observers = activation_observers_;
            for (auto& [id, f] : observers) {
                f(*this, app_);
            }
            refresh();
        },
        [this](const InputEvent& event) { handle_platform_input(event); },
        [this] {
            *alive_ = false;  // closed: handles stop reaching the window
            // The handler runs from a local copy, so it may replace or clear close_handler_ while
            // running. Nothing of the window is read after the call.
            if (close_handler_) {
                auto handler = close_handler_;
                handler(app_);
            }
        },
        [this]() -> PlatformInputHandler* {
            // Text an input method commits goes where the focus is now, as typed keys do.
            catch_up_with_focus();
            // input_handler_ belongs to the last drawn frame, and the call above may draw and
            // replace it, so it has to be tested afterwards.
            return input_handler_ ? platform_input_.get() : nullptr;
        },
        [this](bool) {
            // Copied for the same reason as the activation observers, but no frame is asked for
            // afterwards.
            auto observers = minimized_observers_;
            for (auto& [id, f] : observers) {
                f(*this, app_);
            }
        },
        [this] { refresh(); },
    });
    // The platform is only referenced here and may outlive the window, so this callback checks the
    // token before it touches this.
    platform_.on_appearance_changed([this, alive](Appearance appearance) {
        if (!alive.expired()) {
            set_appearance(appearance);
        }
    });
    // rendered_views_ is the set collected by the last finished draw; an entity that draw did not
    // touch causes no redraw.
    notifications_ = app.observe_notifications([this](EntityId entity, App&) {
        if (rendered_views_.contains(entity)) {
            refresh();
        }
    });
}

namespace {

// The windows whose pending frame only repeating animations asked for. Kept beside the window rather than in it, so
// that the window's header stays as every element includes it; UI thread only.
std::unordered_set<const Window*>& repeating_only() {
    // The pointers serve as keys only and are not dereferenced here.
    static std::unordered_set<const Window*> windows;
    return windows;
}

}  // namespace

void request_repeating_frame(Window& window) {
    // Has to be worked out before the request below, which sets the dirty flag and erases the
    // entry. A clean window gives true and is entered; a second spinner in the same frame finds
    // the entry and keeps it; a window already dirty through refresh() gives false and stays out,
    // so it still counts as busy.
    const bool settled = !window.is_dirty() || only_repeating_frames_pending(window);
    window.request_animation_frame();
    if (settled) repeating_only().insert(&window);
}

// Membership alone answers the question: an entry is added only just after the window became
// dirty, and draw, refresh and request_animation_frame each remove it.
bool only_repeating_frames_pending(const Window& window) { return repeating_only().contains(&window); }

Window::~Window() {
    *alive_ = false;
    // Without this, a later window allocated at the same address would be taken for one with a
    // repeating frame pending.
    repeating_only().erase(this);
}

// The returned subscription keeps a reference to the map, so the map must be a member of this
// window. Ids come from one rising counter and the map is ordered, so observers run in the order
// they were added.
Subscription Window::add_observer(std::map<std::uint64_t, std::function<void(Window&, App&)>>& observers,
                                  std::function<void(Window&, App&)> f) {
    std::uint64_t id = next_observer_++;
    observers.emplace(id, std::move(f));
    std::weak_ptr<bool> alive = alive_;
    return Subscription([&observers, alive, id] {
        // The check has to come before the map is touched, since the map is destroyed along with
        // the window.
        if (!alive.expired()) {
            observers.erase(id);
        }
    });
}

void Window::set_client_inset(float inset) {
    Edges<float> next = Edges<float>::all(inset);
    // Thanks to the comparison, an inset set again with the same value on every frame does not
    // keep asking for new frames.
    if (next != client_inset_) {
        client_inset_ = next;
        refresh();
    }
}

WindowDecorations Window::window_decorations() const {
    if (!options_.client_side_decorations) {
        return {};
    }
    const bool all = platform_window_->is_maximized();
    // The four edges share one value, taken from the maximized state, as no state per edge is
    // asked for.
    return {true, {all, all, all, all}};
}

Subscription Window::observe_minimized(std::function<void(Window&, App&)> f) {
    return add_observer(minimized_observers_, std::move(f));
}

void Window::defer(App& app, std::function<void(Window&, App&)> f) {
    // Captures the handle instead of this, because the window may be closed before the app gets to
    // the deferred function.
    app.defer([handle = handle(), f = std::move(f)](App& a) { handle.update(a, f); });
}

// The callbacks run after a frame has been presented. One registered while a draw is under way
// runs at the end of that same draw, and the request made here still brings another frame.
void Window::on_next_frame(std::function<void(Window&, App&)> f) {
    next_frame_callbacks_.push_back(std::move(f));
    request_animation_frame();
}

// Gives the value to show now on the way from an old goal to a new one, keeping its progress in
// element state under the id. A first call starts from initial, so it animates at once if initial
// differs from goal. A changed goal starts again from the value last shown and takes the full
// duration: going from 0 to 1 and turned back at 0.5, it runs from 0.5 to 0 without a jump.
float Window::use_transition(const ElementId& id, float initial, float goal, Duration duration, Easing easing) {
    struct Transition {
        float from = 0;
        float goal = 0;
        Instant start;
        float shown = 0;
    };
    const Instant now = app_.now();
    return with_element_state<Transition>(id, [&](std::optional<Transition> previous) {
        Transition t = previous.value_or(Transition{initial, goal, now, initial});
        if (t.goal != goal) {
            // Uses the value the last call returned, which is what is on screen, not one
            // recalculated for the present moment.
            t = Transition{t.shown, goal, now, t.shown};
        }
        Animation animation{duration, false, easing};
        const Duration elapsed = now - t.start;
        const float e = animation.progress(elapsed);
        t.shown = t.from + (t.goal - t.from) * e;
        if (!animation.is_done(elapsed)) {
            // An ordinary frame request, not a repeating one, so the window counts as busy until
            // the transition ends.
            request_animation_frame();
        }
        return std::pair{t.shown, t};
    });
}

void Window::refresh() {
    // Done even when the window is already dirty: the pending frame now has a reason besides
    // repeating animations.
    repeating_only().erase(this);
    // A dirty window has a frame on its way already, so the platform is asked once for many
    // refreshes.
    if (!dirty_) {
        dirty_ = true;
        platform_window_->request_animation_frame();
    }
}

// Unlike refresh, passes the request to the platform even if the window is already dirty. Called
// during a draw, it leaves the window dirty for a following frame, because draw clears the flag at
// its start.
void Window::request_animation_frame() {
    repeating_only().erase(this);
    dirty_ = true;
    platform_window_->request_animation_frame();
}

void Window::set_rem_size(float rem_size) {
    if (rem_size != rem_size_) {
        rem_size_ = rem_size;
        refresh();
    }
}

float Window::scale_factor() const { return platform_window_->scale_factor(); }

void Window::set_appearance(Appearance appearance) {
    if (appearance == appearance_) {
        return;
    }
    // Stored before the observers run, so that they read the new appearance from the window.
    appearance_ = appearance;
    auto observers = appearance_observers_;
    for (auto& [id, f] : observers) {
        f(*this, app_);
    }
    refresh();
}

Subscription Window::observe_appearance(std::function<void(Window&, App&)> f) {
    return add_observer(appearance_observers_, std::move(f));
}

bool Window::is_active() const { return platform_window_->is_active(); }

Subscription Window::observe_activation(std::function<void(Window&, App&)> f) {
    return add_observer(activation_observers_, std::move(f));
}

bool Window::draw_if_dirty(App& app) {
    // The run loop is about to stop: a frame asked for meanwhile (an animation's next step) is not drawn.
    if (app.quitting()) return false;
    // A full draw comes before pending parts because it paints everything and empties the list of
    // parts.
    if (dirty_) {
        draw(app);
        return true;
    }
    if (parts_pending_ && !drawing_) {
        repaint_parts(app);
        return true;
    }
    return false;
}

// Paints now and records what is needed to do it again alone: the closure, the mask, opacity and
// offset in force, and the range of primitives it added. With 40 primitives in the scene and 3
// added, first is 40 and count is 3. The closure is kept until the next full draw, so whatever it
// captures must live that long.
Window::PartId Window::paint_part(Bounds damage, std::function<void(Window&)> paint) {
    Part part;
    part.id = next_part_id_++;
    part.first = scene_.size();
    part.damage = damage;
    part.mask = content_mask();
    part.opacity = opacity();
    part.offset = element_offset();
    paint(*this);
    part.count = scene_.size() - part.first;
    part.paint = std::move(paint);
    parts_.push_back(std::move(part));
    return parts_.back().id;
}

// Returns false, with nothing scheduled, during a draw or for an id from before the last full
// draw. Ids are not reused between frames, so an old one cannot match a new part by chance.
bool Window::repaint_part(PartId id) {
    if (drawing_) return false;
    const auto part = std::find_if(parts_.begin(), parts_.end(), [&](const Part& p) { return p.id == id; });
    if (part == parts_.end()) return false;
    part->pending = true;
    // If another part is pending or the window is dirty, a frame has been asked for already.
    if (!parts_pending_ && !dirty_) platform_window_->request_animation_frame();
    parts_pending_ = true;
    return true;
}

// Paints each pending part into an empty scene, puts the result in place of its old primitives,
// and presents the union of the damage bounds. A part must therefore keep its painting within the
// damage it gave to paint_part.
void Window::repaint_parts(App& app) {
    drawing_ = true;
    parts_pending_ = false;
    std::optional<Bounds> region;
    app.update([&](App&) {
        // How far the parts still to come have moved because earlier ones grew or shrank. With A
        // at 10 holding 3 primitives and B at 20, A repainted with 5 makes the shift 2 and B
        // starts at 22. This needs parts_ in scene order, and applies to parts that are not
        // pending too.
        std::ptrdiff_t shift = 0;
        for (Part& part : parts_) {
            part.first = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(part.first) + shift);
            if (!std::exchange(part.pending, false)) continue;
            // The scene is set aside so that scene_ holds just this part's primitives while its
            // closure paints through the usual methods.
            Scene whole = std::move(scene_);
            scene_ = Scene();
            // Puts back the context recorded in paint_part; without it the part would be painted
            // unclipped, opaque and at the window's origin.
            content_masks_ = {part.mask};
            opacities_ = {part.opacity};
            offsets_ = {part.offset};
            part.paint(*this);
            std::vector<Primitive> fresh = scene_.take();
            scene_ = std::move(whole);
            const std::size_t count = fresh.size();
            scene_.replace(part.first, part.count, std::move(fresh));
            shift += static_cast<std::ptrdiff_t>(count) - static_cast<std::ptrdiff_t>(part.count);
            part.count = count;
            region = region ? region->union_with(part.damage) : part.damage;
        }
        content_masks_ = {Bounds{{0, 0}, viewport_size_}};
        opacities_ = {1.0f};
        offsets_ = {{0, 0}};
    });
    if (region) {
        ++part_repaint_count_;
        platform_window_->present_region(scene_, *region);
    }
    drawing_ = false;
}

void Window::catch_up_with_focus() {
    // Gaining, losing and moving the focus all count as a difference from the last frame, and the
    // draw happens even if the window is not dirty.
    if (!drawing_ && (focused_ ? std::optional(focused_->id()) : std::nullopt) != drawn_focus_) {
        draw(app_);
    }
}

void Window::draw(App& app) {
    if (drawing_) {
        return;
    }
    drawing_ = true;
    // Every entity read or updated while drawing redraws the window when it notifies.
    detail::EntityAccessScope accessed(rendered_views_next_);
    app.update([&](App&) {
        // Cleared before any element runs, so that a refresh asked for while drawing survives and
        // brings another frame.
        dirty_ = false;
        repeating_only().erase(this);
        ++frame_count_;
        automation_stale_ = false;
        // Parts hold positions in the scene that is cleared below, so they cannot outlast it.
        parts_.clear();
        parts_pending_ = false;
        viewport_size_ = platform_window_->content_size();
        layout_.clear();
        scene_.clear();
        deferred_.clear();
        hitboxes_.clear();
        groups_.clear();
        listeners_.clear();
        next_dispatch_.clear();
        focusables_.clear();
        next_input_handler_.reset();
        automation_tree_.clear();
        automation_texts_.clear();
        open_entries_.clear();
        seen_ids_.clear();
        duplicate_ids_.clear();
        rendered_views_next_.clear();
        next_states_.clear();
        requested_cursor_.reset();
        // Only the id is dropped, as hitboxes get new ids in every frame. captured_path_ stays,
        // and insert_hitbox uses it to find the capturing element again.
        captured_hitbox_.reset();
        id_path_.clear();
        text_styles_ = {TextStyle{}};
        content_masks_ = {Bounds{{0, 0}, viewport_size_}};
        opacities_ = {1.0f};
        offsets_ = {{0, 0}};

        // An empty root skips layout and painting, but the cleared scene is still committed and
        // presented, so the window goes blank instead of keeping its old content.
        AnyElement root = root_ ? root_(*this, app) : AnyElement();
        if (root) {
            LayoutId root_layout = root.request_layout(*this, app);
            layout_.compute_layout(
                root_layout,
                {AvailableSpace::definite(viewport_size_.width), AvailableSpace::definite(viewport_size_.height)},
                rem_size_);
            root.prepaint(*this, app);

            // Deferred overlays: prepaint in the context they were deferred from, but outside any clip.
            auto in_deferred_context = [&](std::size_t i, auto&& f) {
                std::vector<ElementId> saved_path = std::move(id_path_);
                id_path_ = deferred_[i].id_path;
                text_styles_.push_back(deferred_[i].text_style);
                offsets_.push_back(deferred_[i].offset);
                opacities_.push_back(deferred_[i].opacity);
                f(deferred_[i].element);
                opacities_.pop_back();
                offsets_.pop_back();
                text_styles_.pop_back();
                id_path_ = std::move(saved_path);
            };
            // In priority order (higher later, so their hitboxes lie above), taking in what prepainting defers.
            for (std::size_t i = 0; i < deferred_.size(); ++i) {
                // Sorts only the entries not yet prepainted. With priorities 1 and 3, an overlay
                // of priority 2 deferred while prepainting the first is placed before the 3; one
                // of priority 0 comes after the 1, which is already done.
                std::stable_sort(deferred_.begin() + static_cast<std::ptrdiff_t>(i), deferred_.end(),
                                 [](const DeferredDraw& a, const DeferredDraw& b) { return a.priority < b.priority; });
                in_deferred_context(i, [&](AnyElement& e) {
                    // Moved out first because prepainting may defer more overlays, and the growing
                    // vector would leave the reference e dangling. It is put back by index for the
                    // same reason.
                    AnyElement element = std::move(e);
                    element.prepaint(*this, app);
                    deferred_[i].element = std::move(element);
                });
            }
            // Runs once the hitboxes of the tree and its overlays exist and before painting, so
            // that paint code asking is_hovered gets an answer for this frame.
            update_hover();
            AnyElement drag_preview = prepaint_drag_preview(app);
            // Called before anything is painted, because listeners run in the order they were
            // added.
            register_resize_edges();
            root.paint(*this, app);
            next_dispatch_.end_main_tree();
            // The whole list is sorted again, as an overlay deferred late may have a lower
            // priority than one prepainted before it. Equal priorities keep their order.
            std::stable_sort(deferred_.begin(), deferred_.end(),
                             [](const DeferredDraw& a, const DeferredDraw& b) { return a.priority < b.priority; });
            for (std::size_t i = 0; i < deferred_.size(); ++i) {
                next_dispatch_.with_parent(deferred_[i].dispatch_parent, [&] {
                    in_deferred_context(i, [&](AnyElement& e) { e.paint(*this, app); });
                });
            }
            if (drag_preview) {
                drag_preview.paint(*this, app);
            }
            // Over a resize edge the resize cursor wins over whatever the element beneath asked for.
            if (auto edge = resize_edge_at(mouse_position_)) {
                bool diagonal_down = *edge == ResizeEdge::top_left || *edge == ResizeEdge::bottom_right;
                bool diagonal_up = *edge == ResizeEdge::top_right || *edge == ResizeEdge::bottom_left;
                bool vertical = *edge == ResizeEdge::top || *edge == ResizeEdge::bottom;
                requested_cursor_ = diagonal_down ? Cursor::resize_top_left_bottom_right
                                    : diagonal_up ? Cursor::resize_top_right_bottom_left
                                    : vertical    ? Cursor::resize_up_down
                                                  : Cursor::resize_left_right;
            }
        }
        // State that no element took during this frame is still in the old map and is destroyed
        // here: an element left out of a single frame starts afresh when it returns.
        rendered_states_ = std::move(next_states_);
        next_states_.clear();
        rendered_views_ = std::move(rendered_views_next_);
        rendered_dispatch_ = std::make_shared<const DispatchTree>(std::move(next_dispatch_));
        next_dispatch_.clear();
        bool had_input_handler = input_handler_ != nullptr;
        input_handler_ = std::move(next_input_handler_);
        next_input_handler_.reset();
        drawn_focus_ = focused_ ? std::optional(focused_->id()) : std::nullopt;
        // The platform is also told when a handler has just gone, not only when there is one now.
        if (input_handler_ || had_input_handler) {
            platform_window_->input_method_changed();
        }
        if (focused_ && !focused_->is_alive()) {
            focused_.reset();  // the last copy of the focused handle went
            if (!focus_report_pending_) {
                reported_focus_.reset();  // and nobody is told it lost the focus
            }
        }
    });
    platform_window_->present(scene_);
    platform_window_->set_cursor(requested_cursor_.value_or(Cursor::arrow));
    // Cleared before the callbacks run, since repaint_part refuses requests while it is set.
    drawing_ = false;
    if (!next_frame_callbacks_.empty()) {
        // Callbacks registered by these wait for the next frame.
        auto callbacks = std::move(next_frame_callbacks_);
        next_frame_callbacks_.clear();
        std::weak_ptr<bool> alive = alive_;
        app.update([&](App&) {
            for (auto& f : callbacks) {
                // Any callback may destroy the window, so the token is checked before each use of
                // this.
                if (alive.expired()) {
                    return;
                }
                f(*this, app);
            }
        });
    }
}

LayoutId Window::request_layout(const Style& style, std::span<const LayoutId> children) {
    return layout_.request_layout(style.layout, children);
}

LayoutId Window::request_measured_layout(const Style& style, MeasureFunction measure, BaselineFunction baseline) {
    return layout_.request_measured_layout(style.layout, std::move(measure), std::move(baseline));
}

void Window::compute_layout(LayoutId root, Size<AvailableSpace> available) {
    layout_.compute_layout(root, available, rem_size_);
}

// Adds the element offset in force at the time of the call, so the result is right only in the
// context the element is prepainted or painted in, and after its layout has been computed.
Bounds Window::layout_bounds(LayoutId id) const { return layout_.absolute_bounds(id).offset(element_offset()); }

// Looks first among the states stored in this frame, so a second use of the same id shares the
// value, then among those of the last frame. Null means there is no state yet. A slot of another
// type aborts, as the untyped pointer would otherwise be read as the wrong type.
std::shared_ptr<void> Window::take_state(const GlobalElementId& id, const void* type, std::string_view type_name) {
    auto refuse = [&](const StateSlot& slot) {
        detail::fatal(fmt::format("element state of type {} requested under \"{}\", which holds state of type {}",
                                  type_name, id.to_string(), slot.type_name));
    };
    if (auto it = next_states_.find(id); it != next_states_.end()) {
        if (it->second.type != type) {
            refuse(it->second);
        }
        return it->second.value;
    }
    auto it = rendered_states_.find(id);
    if (it == rendered_states_.end()) {
        return nullptr;
    }
    if (it->second.type != type) {
        refuse(it->second);
    }
    // The value leaves the old map, so it lives on only if the caller hands it back through
    // store_state in this frame.
    std::shared_ptr<void> value = std::move(it->second.value);
    rendered_states_.erase(it);
    return value;
}

void Window::store_state(const GlobalElementId& id, const void* type, std::string_view type_name,
                         std::shared_ptr<void> value) {
    next_states_[id] = StateSlot{type, type_name, std::move(value)};
}

// Paints at most the first two shadows; further ones are ignored and an empty list paints nothing.
void Window::paint_shadows(const Bounds& bounds, const Corners<float>& radii, const std::vector<BoxShadow>& shadows) {
    // The first shadow is on top, so paint from the last of the first two.
    std::size_t count = std::min<std::size_t>(2, shadows.size());
    for (std::size_t i = count; i-- > 0;) {
        const BoxShadow& s = shadows[i];
        Shadow shadow;
        shadow.bounds = bounds.offset(s.offset).dilate(s.spread_radius);
        // The radius grows with the spread: 8 with a spread of 4 gives 12, while 8 with a spread
        // of -10 is held at 0 instead of going negative.
        auto grow = [&](float r) { return std::max(0.0f, r + s.spread_radius); };
        shadow.corner_radii = {grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right),
                               grow(radii.bottom_left)};
        shadow.blur_radius = s.blur_radius;
        shadow.color = s.color;
        paint(shadow);
    }
}

void Window::paint_shaped_line(const ShapedLine& line, Point<float> origin, float line_height) {
    // The line writes straight into scene_, so the current clip and opacity have to be passed
    // along here.
    PrimitiveBase base;
    base.clip = content_mask();
    base.opacity = opacity();
    line.paint(origin, line_height, scene_, base);
}

void Window::paint_path(const Path& path, Hsla color) {
    PathPrimitive p;
    p.path = path;
    p.color = color;
    paint(std::move(p));
}

// Copies the id path, text style, offset and opacity, because those stacks will have changed by
// the time the overlay is drawn. The returned number is the order of deferral within this frame
// and stops being a position once draw sorts the list.
std::size_t Window::defer_draw(AnyElement element, int priority) {
    std::size_t sequence = deferred_.size();
    deferred_.push_back(DeferredDraw{std::move(element), priority, sequence, 0, id_path_, text_styles_.back(),
                                     element_offset(), opacity()});
    return sequence;
}

HitboxId Window::insert_hitbox(Bounds bounds, bool occludes) {
    HitboxId id{next_hitbox_++};
    std::size_t owner = GlobalElementIdHash()(global_id());
    // Clipped to the current mask, so the part of an element scrolled out of view cannot be hit.
    // The owner is a hash of the element's path, which stays the same from frame to frame while
    // the id does not.
    hitboxes_.push_back({id, bounds.intersect(content_mask()), occludes, owner});
    // Carries a pointer capture over a redraw: a slider dragged through many frames gets a new
    // hitbox id in each, and is recognised by its owner.
    if (captured_path_ && *captured_path_ == owner) {
        captured_hitbox_ = id;
    }
    return id;
}

// The captured hitbox counts as hovered wherever the pointer is, in addition to those beneath the
// pointer.
bool Window::is_hovered(HitboxId id) const {
    return captured_hitbox_ == id || std::find(hovered_.begin(), hovered_.end(), id) != hovered_.end();
}

std::optional<Bounds> Window::hitbox_bounds(HitboxId id) const {
    for (const Hitbox& h : hitboxes_) {
        if (h.id == id) {
            return h.bounds;
        }
    }
    return std::nullopt;
}

// Does nothing for an id that is not among the present hitboxes, such as one kept from an earlier
// frame; an existing capture then stays.
void Window::capture_pointer(HitboxId id) {
    auto it = std::find_if(hitboxes_.begin(), hitboxes_.end(), [&](const Hitbox& h) { return h.id == id; });
    if (it == hitboxes_.end()) {
        return;
    }
    captured_path_ = it->owner;
    captured_hitbox_ = id;
}

void Window::release_pointer() {
    captured_path_.reset();
    captured_hitbox_.reset();
}

// Goes from the topmost hitbox down and stops after the first occluding one, which is itself
// included. With A at the bottom, B occluding and C on top, all under the pointer, the result is C
// and B.
void Window::update_hover() {
    std::vector<HitboxId> hovered;
    for (auto it = hitboxes_.rbegin(); it != hitboxes_.rend(); ++it) {
        if (it->bounds.contains(mouse_position_)) {
            hovered.push_back(it->id);
            if (it->occludes) {
                break;
            }
        }
    }
    hovered_ = std::move(hovered);
}

void Window::on_input(InputListener listener) { listeners_.push_back({std::move(listener)}); }

// Listeners 1, 2 and 3 are called in the order 1, 2, 3 for capture, then 3, 2, 1 for bubble.
// Stopping propagation in the capture phase skips the rest of it and all of the bubble phase.
void Window::dispatch_input(const InputEvent& event, App& app) {
    app.update([&](App&) {
        // Copied because a listener may cause a draw, which clears and refills listeners_ while
        // the loop is running.
        std::vector<Listener> listeners = listeners_;
        propagation_stopped_ = false;
        default_prevented_ = false;
        bool stopped = false;
        for (Listener& l : listeners) {
            l.callback(event, DispatchPhase::capture, *this, app);
            if (propagation_stopped_) {
                stopped = true;
                break;
            }
        }
        for (auto it = listeners.rbegin(); !stopped && it != listeners.rend(); ++it) {
            it->callback(event, DispatchPhase::bubble, *this, app);
            if (propagation_stopped_) {
                break;
            }
        }
        // Independent of propagation: a listener that only stops propagation leaves the default
        // action to run.
        if (!default_prevented_) {
            run_default_action(event);
        }
    });
}

void Window::start_drag(DragPayload payload, AnyView preview, Point<float> cursor_offset) {
    active_drag_ = ActiveDrag{std::move(payload), std::move(preview), cursor_offset};
    refresh();
}

// Gives an empty payload when nothing is dragged, so callers need no null check. During a drag the
// reference points into active_drag_ and must not be kept past the release.
const DragPayload& Window::active_drag_payload() const {
    static const DragPayload none;
    return active_drag_ ? active_drag_->payload : none;
}

AnyElement Window::prepaint_drag_preview(App& app) {
    if (!active_drag_ || !active_drag_->preview.is_valid()) {
        return {};
    }
    AnyElement preview = view(active_drag_->preview);
    LayoutId id = preview.request_layout(*this, app);
    layout_.compute_layout(id, {AvailableSpace::max_content(), AvailableSpace::max_content()}, rem_size_);
    // The preview follows the pointer but never takes it: drop targets beneath stay hovered.
    const std::size_t hitboxes = hitboxes_.size();
    // Keeps the grabbed point under the pointer: with the pointer at (100, 50) and an offset of
    // (10, 5), the preview starts at (90, 45).
    with_element_offset(mouse_position_ - active_drag_->cursor_offset, [&] { preview.prepaint(*this, app); });
    hitboxes_.resize(hitboxes);
    return preview;
}

// Works on a copy, because the click count is filled in here. The pointer position and hover are
// brought up to date before listeners run, so they see the state that belongs to this event.
void Window::handle_platform_input(const InputEvent& incoming) {
    InputEvent event = incoming;
    if (auto* down = std::get_if<MouseDownEvent>(&event)) {
        // Qt reports no triple clicks: count presses of one button close in time and place ourselves.
        Instant now = app_.now();
        bool continues = last_press_button_ == down->button && now - last_press_time_ <= kMultiClickInterval &&
                         std::abs(down->position.x - last_press_position_.x) <= kMultiClickDistance &&
                         std::abs(down->position.y - last_press_position_.y) <= kMultiClickDistance;
        // Each press is compared with the one just before, so the count goes on rising past three
        // while the presses stay close.
        click_count_ = continues ? click_count_ + 1 : 1;
        last_press_time_ = now;
        last_press_position_ = down->position;
        last_press_button_ = down->button;
        down->click_count = click_count_;
        mouse_position_ = down->position;
        modifiers_ = down->modifiers;
    } else if (auto* up = std::get_if<MouseUpEvent>(&event)) {
        up->click_count = click_count_;
        mouse_position_ = up->position;
        modifiers_ = up->modifiers;
    } else if (auto* move = std::get_if<MouseMoveEvent>(&event)) {
        mouse_position_ = move->position;
        modifiers_ = move->modifiers;
    } else if (std::holds_alternative<MouseExitEvent>(event)) {
        // Lies outside the window's content mask, to which hitboxes are clipped, so the hover
        // update below finds nothing.
        mouse_position_ = {-1, -1};
    } else if (auto* wheel = std::get_if<ScrollWheelEvent>(&event)) {
        mouse_position_ = wheel->position;
    } else if (!is_pointer_event(event)) {
        // A key goes where the focus is now. A frame still to draw may show what a click just before it opened (a
        // dialog whose field focuses itself once drawn): it is drawn first, or keys typed in the same burst as the
        // click would reach what had the focus before. Only keys that follow a press closely: a long burst of typed
        // text (a pasted key file) would otherwise draw a frame for every character. When the focus moved since the
        // last frame, the text input handler is still the one of the element that frame drew focused: the frame is
        // drawn again, so that text typed straight after a click on another field lands there and not in the field
        // the focus left.
        if (dirty_ && app_.now() - last_press_time_ <= kMultiClickInterval) draw(app_);
        catch_up_with_focus();
        dispatch_key_event(event);
        return;
    }
    std::vector<HitboxId> before = hovered_;
    update_hover();
    dispatch_input(event, app_);
    if (std::holds_alternative<MouseUpEvent>(event)) {
        // The release ends any drag (drop targets have seen it) and any pointer capture.
        release_pointer();
        if (active_drag_) {
            active_drag_.reset();
            refresh();
        }
    } else if (active_drag_ && std::holds_alternative<MouseMoveEvent>(event)) {
        refresh();  // the preview follows the pointer
    }
    // Compared after the listeners have run, against the list from before this event; moving
    // within the same hitboxes asks for no frame here.
    if (hovered_ != before) {
        refresh();
    }
}

// Edges are bands 5 wide, and each corner reaches 10 along both of its edges. At (3, 8) the left
// band and the top corner range meet, giving top_left; (3, 20) gives left; (8, 8) is in no band
// and gives nothing.
std::optional<ResizeEdge> Window::resize_edge_at(Point<float> p) const {
    if (!options_.client_side_decorations || options_.app_resize_edges || platform_window_->is_maximized()) {
        return std::nullopt;
    }
    constexpr float band = 5;
    constexpr float corner = 10;
    const float w = viewport_size_.width;
    const float h = viewport_size_.height;
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) {
        return std::nullopt;
    }
    bool left = p.x < band, right = p.x >= w - band, top = p.y < band, bottom = p.y >= h - band;
    bool near_left = p.x < corner, near_right = p.x >= w - corner, near_top = p.y < corner,
         near_bottom = p.y >= h - corner;
    // Corners are tested before plain edges, since a point in a corner also lies in an edge band
    // and would be reported as that edge.
    if ((top && near_left) || (left && near_top)) {
        return ResizeEdge::top_left;
    }
    if ((top && near_right) || (right && near_top)) {
        return ResizeEdge::top_right;
    }
    if ((bottom && near_left) || (left && near_bottom)) {
        return ResizeEdge::bottom_left;
    }
    if ((bottom && near_right) || (right && near_bottom)) {
        return ResizeEdge::bottom_right;
    }
    if (top) {
        return ResizeEdge::top;
    }
    if (bottom) {
        return ResizeEdge::bottom;
    }
    if (left) {
        return ResizeEdge::left;
    }
    if (right) {
        return ResizeEdge::right;
    }
    return std::nullopt;
}

void Window::register_resize_edges() {
    if (!options_.client_side_decorations || options_.app_resize_edges) {
        return;
    }
    // First in the capture phase: a press on the edge band resizes and reaches nothing else.
    on_input([](const InputEvent& event, DispatchPhase phase, Window& window, App&) {
        // The maximized state is not checked when registering; resize_edge_at checks it at the
        // time of the press.
        const auto* down = std::get_if<MouseDownEvent>(&event);
        if (phase != DispatchPhase::capture || !down || down->button != MouseButton::left) {
            return;
        }
        if (auto edge = window.resize_edge_at(down->position)) {
            window.start_window_resize(*edge);
            window.stop_propagation();
        }
    });
}

// Compares only the last component of each path, so the same id under different parents matches
// too; the entry begun last wins. The bounds returned are not clipped.
std::optional<Bounds> Window::bounds_for_id(const ElementId& id) const {
    for (auto it = automation_tree_.rbegin(); it != automation_tree_.rend(); ++it) {
        if (!it->id.path.empty() && it->id.path.back() == id) {
            return it->bounds;
        }
    }
    return std::nullopt;
}

// Each call needs a matching end_automation_entry, or later text and marks would go to the wrong
// entry. An id drawn three times in a frame is logged and listed once.
void Window::begin_automation_entry(const GlobalElementId& id, Bounds bounds) {
    if (!seen_ids_.insert(id).second &&
        std::find(duplicate_ids_.begin(), duplicate_ids_.end(), id) == duplicate_ids_.end()) {
        // Legal (a call site used twice shares its state) but worth a look.
        duplicate_ids_.push_back(id);
        QLOG_DEBUG("ui::window", "element id drawn more than once in a frame: {}", id.to_string());
    }
    // The index the new entry is about to get. Indexes are kept because the tree's storage may
    // move as it grows.
    open_entries_.push_back(automation_tree_.size());
    automation_tree_.push_back(AutomationEntry{id, bounds, bounds.intersect(content_mask()), {}, false, false});
}

void Window::end_automation_entry() {
    if (!open_entries_.empty()) {
        open_entries_.pop_back();
    }
}

void Window::add_automation_text(std::string_view text) {
    // Text goes to every open entry, so a container gathers the text of all it holds: "Save" and
    // "As" drawn in two children give the parent "Save As".
    for (std::size_t index : open_entries_) {
        std::string& t = automation_tree_[index].text;
        if (!t.empty() && !text.empty()) {
            t += ' ';
        }
        t += text;
    }
}

void Window::mark_automation_entry(bool disabled, bool focused, bool focusable) {
    if (!open_entries_.empty()) {
        AutomationEntry& e = automation_tree_[open_entries_.back()];
        // Flags are only ever added, so a later mark of false does not undo an earlier true. Only
        // the innermost open entry is marked.
        e.disabled = e.disabled || disabled;
        e.focused = e.focused || focused;
        e.focusable = e.focusable || focusable;
    }
}

void Window::add_automation_text_box(AutomationText text) {
    // The owner is an index into automation_tree_, valid until the next draw clears it, and is
    // empty for text drawn outside any entry.
    text.owner = open_entries_.empty() ? std::nullopt : std::optional(open_entries_.back());
    text.visible = text.bounds.intersect(content_mask());
    automation_texts_.push_back(std::move(text));
}

}  // namespace ui
