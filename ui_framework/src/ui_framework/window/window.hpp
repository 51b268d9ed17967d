#pragma once
// A window: the root view, its frame loop and everything elements use while a frame is built (layout, element
// state, text style, clips, opacity, offsets, deferred overlays, hitboxes and frame listeners).
//
// A frame is drawn when the window is dirty: after `refresh()`, an animation frame request, a resize, or a notify
// of a view that was rendered in the previous frame. UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui_framework/app.hpp"
#include "ui_framework/elements/animation.hpp"
#include "ui_framework/elements/any_view.hpp"
#include "ui_framework/elements/element.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/dispatch_tree.hpp"
#include "ui_framework/input/focus_handle.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/input/input_handler.hpp"
#include "ui_framework/layout/layout_engine.hpp"
#include "ui_framework/platform/platform.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/text/text_system.hpp"

namespace ui {

struct HitboxId {
    std::uint64_t value = 0;
    friend bool operator==(const HitboxId&, const HitboxId&) = default;
};

struct Hitbox {
    HitboxId id;
    Bounds bounds;  // already clipped by the content mask
    bool occludes = false;
    std::size_t owner = 0;  // hash of the inserting element's global id (pointer capture follows it across frames)
};

// The data of an in-window drag, of any type: `get<T>()` is the payload when the drag carries a T.
class DragPayload {
public:
    DragPayload() = default;
    template <typename T>
    static DragPayload of(T value) {
        DragPayload p;
        p.type_ = detail::type_key<T>();
        p.value_ = std::make_shared<const T>(std::move(value));
        return p;
    }
    template <typename T>
    const T* get() const {
        return type_ == detail::type_key<T>() ? static_cast<const T*>(value_.get()) : nullptr;
    }
    bool is_empty() const { return value_ == nullptr; }
    detail::TypeKey type() const { return type_; }

private:
    detail::TypeKey type_;
    std::shared_ptr<const void> value_;
};

class Window;

// One element of the automation tree.
struct AutomationEntry {
    GlobalElementId id;
    Bounds bounds;
    // The part of `bounds` a clipping ancestor (a scrolled list, the window's edge) lets show, as the hit test sees
    // it: empty for a row scrolled out of its list, whose `bounds` still say where it is laid out.
    Bounds visible;
    std::string text;  // the text drawn under the element, pieces joined by a space
    bool disabled = false;
    bool focused = false;
    bool focusable = false;  // takes the keyboard focus: a control (a button, an input, a select)
};

// One text element as drawn, for a driver checking layouts: the innermost element with an id it lies in (none at
// the top), the box the layout gave it and the part of it that shows, where its first line's characters begin and
// end in that box with the spaces at either end left out, the width of a space in its font, how many lines it was
// laid out on, and whether it holds a line break of its own.
struct AutomationText {
    std::optional<std::size_t> owner;  // an index into the automation tree
    Bounds bounds;
    Bounds visible;
    float ink_left = 0;
    float ink_right = 0;
    float space_width = 0;
    std::size_t lines = 0;
    bool breaks = false;
    std::string text;
};

// A weak handle of a window: `update` runs only while the window is open (after it closed, it does nothing and
// answers none), so deferred steps and tasks never reach a closed window.
class WindowHandle {
public:
    WindowHandle() = default;
    WindowHandle(std::weak_ptr<bool> open, Window* window) : open_(std::move(open)), window_(window) {}

    bool is_open() const {
        auto open = open_.lock();
        return open && *open;
    }
    // Calls f(Window&, App&) while the window is open: false (void f) or none when it is closed.
    template <typename F>
    auto update(App& app, F&& f) const {
        using R = std::invoke_result_t<F, Window&, App&>;
        if constexpr (std::is_void_v<R>) {
            if (!is_open()) return false;
            app.update([&](App& a) { f(*window_, a); });
            return true;
        } else {
            if (!is_open()) return std::optional<R>();
            return std::optional<R>(app.update([&](App& a) { return f(*window_, a); }));
        }
    }
    friend bool operator==(const WindowHandle& a, const WindowHandle& b) { return a.window_ == b.window_; }

private:
    std::weak_ptr<bool> open_;
    Window* window_ = nullptr;
};

// How the window is decorated: by the system, or by the application (client side) with the sides that lie against
// a screen edge or another window (tiled sides get no frame; a maximised window is tiled on every side).
struct WindowDecorations {
    bool client_side = false;
    Edges<bool> tiled;
    friend bool operator==(const WindowDecorations&, const WindowDecorations&) = default;
};

class Window {
public:
    using RootBuilder = std::function<AnyElement(Window&, App&)>;

    Window(App& app, Platform& platform, std::unique_ptr<PlatformWindow> platform_window, WindowOptions options,
           RootBuilder root);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // ---- Frames.

    // Marks the window for a new frame and asks the platform for one.
    void refresh();
    // Draws another frame soon even though nothing notified (animations).
    void request_animation_frame();
    bool is_dirty() const { return dirty_; }
    bool is_drawing() const { return drawing_; }
    // Builds, lays out and paints a frame, then presents it. `draw_if_dirty` does nothing for a clean window.
    void draw(App& app);
    bool draw_if_dirty(App& app);
    const Scene& scene() const { return scene_; }
    std::uint64_t frame_count() const { return frame_count_; }

    // ---- Window properties.

    Size<float> viewport_size() const { return viewport_size_; }
    float rem_size() const { return rem_size_; }
    void set_rem_size(float rem_size);
    float scale_factor() const;
    Appearance appearance() const { return appearance_; }
    void set_appearance(Appearance appearance);
    // Calls `f` when the appearance changes; ends with the subscription.
    Subscription observe_appearance(std::function<void(Window&, App&)> f);
    bool is_active() const;
    Subscription observe_activation(std::function<void(Window&, App&)> f);
    Point<float> mouse_position() const { return mouse_position_; }
    Modifiers modifiers() const { return modifiers_; }
    // How far in the client area starts: the margin client-side decorations draw their shadow in (set by the
    // application's frame; overlays keep this much further from the window's edges).
    Edges<float> client_inset() const { return client_inset_; }
    void set_client_inset(float inset);
    WindowDecorations window_decorations() const;
    bool is_translucent() const { return platform_window_->is_translucent(); }
    bool is_minimized() const { return platform_window_->is_minimized(); }
    // Whether a frame of the window has reached the screen (not only been drawn before the server showed it).
    bool has_shown_frame() const { return platform_window_->has_shown_frame(); }
    // Calls `f` when the window is minimised or restored; ends with the subscription.
    Subscription observe_minimized(std::function<void(Window&, App&)> f);
    // A weak handle of this window.
    WindowHandle handle() const { return WindowHandle(alive_, const_cast<Window*>(this)); }

    // ---- Work scheduled around the window.

    // Runs `f` after the current update, if the window is still open then.
    void defer(App& app, std::function<void(Window&, App&)> f);
    // Runs `f` once the next frame has been drawn (a frame is requested). Callbacks registered while these run wait
    // for the frame after that, so `on_next_frame` inside `on_next_frame` means two frames later.
    void on_next_frame(std::function<void(Window&, App&)> f);
    // Spawns a task given this window's handle: f(WindowHandle, App&) -> Task<R>.
    template <typename F>
    auto spawn(App& app, F&& f, std::source_location where = std::source_location::current()) {
        return app.spawn([handle = handle(), f = std::forward<F>(f)](App& a) mutable { return f(handle, a); }, where);
    }
    // Calls f(Entity<U>, Window&, App&) whenever `entity` notifies, while both the window and the subscription live.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& entity, App& app, F&& f) {
        return app.observe(entity, [handle = handle(), f = std::forward<F>(f)](Entity<U> e, App& a) mutable {
            handle.update(a, [&](Window& w, App& x) { f(e, w, x); });
        });
    }
    // Calls f(Entity<U>, const E&, Window&, App&) for every event E `entity` emits, while the window is open.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& entity, App& app, F&& f) {
        return app.subscribe<E>(
            entity, [handle = handle(), f = std::forward<F>(f)](Entity<U> e, const E& event, App& a) mutable {
                handle.update(a, [&](Window& w, App& x) { f(e, event, w, x); });
            });
    }
    const WindowOptions& options() const { return options_; }
    PlatformWindow& platform_window() { return *platform_window_; }
    TextSystem& text_system() { return platform_.text_system(); }
    AssetSource* asset_source() { return platform_.asset_source(); }

    // ---- Window controls (client-side decorations).

    void start_window_move() { platform_window_->start_move(); }
    void start_window_resize(ResizeEdge edge) { platform_window_->start_resize(edge); }
    void minimize() { platform_window_->minimize(); }
    void toggle_maximized() { platform_window_->toggle_maximized(); }
    void activate() { platform_window_->activate(); }
    void close_window() { platform_window_->close(); }
    // The system's emoji and symbol picker (nothing on desktops without one).
    void show_character_palette() { platform_window_->show_character_palette(); }
    // Called when the platform closes the window (the window list uses it to forget the window).
    void set_close_handler(std::function<void(App&)> handler) { close_handler_ = std::move(handler); }
    bool is_maximized() const { return platform_window_->is_maximized(); }
    // The resize edge under a point when the window draws its own decorations (a 5 px band, 10 px corners).
    std::optional<ResizeEdge> resize_edge_at(Point<float> p) const;

    // ---- Layout (during request_layout and prepaint).

    LayoutId request_layout(const Style& style, std::span<const LayoutId> children = {});
    LayoutId request_measured_layout(const Style& style, MeasureFunction measure, BaselineFunction baseline = {});
    // The node's bounds in window coordinates, moved by the current element offset.
    Bounds layout_bounds(LayoutId id) const;
    // Lays out a tree requested apart from the frame's root (list rows, overlays sized by their content); its
    // layout bounds are then relative to its own origin at 0,0.
    void compute_layout(LayoutId root, Size<AvailableSpace> available);

    // ---- Element ids and state.

    template <typename F>
    decltype(auto) with_element_id(const std::optional<ElementId>& id, F&& f) {
        if (!id) {
            return f();
        }
        id_path_.push_back(*id);
        struct Pop {
            std::vector<ElementId>& path;
            ~Pop() { path.pop_back(); }
        } pop{id_path_};
        return f();
    }
    GlobalElementId global_id() const { return {id_path_}; }

    // Calls f(std::optional<S>) -> std::pair<R, S> with the state kept under `id` (within the current id path) and
    // stores the returned state for the next frame. State not used in a frame is dropped.
    template <typename S, typename F>
    auto with_element_state(const ElementId& id, F&& f) {
        return with_element_id(id, [&] {
            std::optional<S> previous;
            if (std::shared_ptr<void> found = take_state(global_id(), type_tag<S>(), detail::type_name<S>())) {
                previous = std::move(*static_cast<S*>(found.get()));
            }
            auto [result, next] = f(std::move(previous));
            store_state(global_id(), type_tag<S>(), detail::type_name<S>(), std::make_shared<S>(std::move(next)));
            return result;
        });
    }

    // An entity kept under `id` while the element is rendered; made by `init(App&)` the first time. Its notifies
    // redraw the window.
    template <typename T, typename F>
    Entity<T> use_keyed_state(const ElementId& id, App& app, F&& init) {
        return with_element_state<Entity<T>>(id, [&](std::optional<Entity<T>> existing) {
            Entity<T> entity = existing ? std::move(*existing) : app.make_entity<T>(init(app));
            detail::note_entity_access(entity.entity_id());  // its notifies redraw the window
            return std::pair<Entity<T>, Entity<T>>(entity, entity);
        });
    }

    // ---- Inherited text style.

    const TextStyle& text_style() const { return text_styles_.back(); }
    template <typename F>
    decltype(auto) with_text_style(const TextStyleRefinement& refinement, F&& f) {
        if (refinement.is_empty()) {
            return f();
        }
        TextStyle next = text_styles_.back();
        next.refine(refinement);
        text_styles_.push_back(std::move(next));
        struct Pop {
            std::vector<TextStyle>& styles;
            ~Pop() { styles.pop_back(); }
        } pop{text_styles_};
        return f();
    }

    // ---- Painting (during paint).

    // Clips everything painted inside to `mask` (intersected with the enclosing mask).
    template <typename F>
    decltype(auto) with_content_mask(std::optional<Bounds> mask, F&& f) {
        if (!mask) {
            return f();
        }
        content_masks_.push_back(content_masks_.back().intersect(*mask));
        struct Pop {
            std::vector<Bounds>& masks;
            ~Pop() { masks.pop_back(); }
        } pop{content_masks_};
        return f();
    }
    Bounds content_mask() const { return content_masks_.back(); }

    // Multiplies the opacity of everything painted inside.
    template <typename F>
    decltype(auto) with_opacity(float opacity, F&& f) {
        opacities_.push_back(opacities_.back() * opacity);
        struct Pop {
            std::vector<float>& values;
            ~Pop() { values.pop_back(); }
        } pop{opacities_};
        return f();
    }
    float opacity() const { return opacities_.back(); }

    // Moves the layout bounds of everything inside (scrolling, anchored overlays).
    template <typename F>
    decltype(auto) with_element_offset(Point<float> offset, F&& f) {
        offsets_.push_back(offsets_.back() + offset);
        struct Pop {
            std::vector<Point<float>>& values;
            ~Pop() { values.pop_back(); }
        } pop{offsets_};
        return f();
    }
    Point<float> element_offset() const { return offsets_.back(); }

    // Inserts a primitive with the current clip and opacity.
    template <typename P>
    void paint(P primitive) {
        primitive.clip = content_mask();
        primitive.opacity *= opacity();
        scene_.insert(std::move(primitive));
    }
    void paint_quad(const Quad& quad) { paint(quad); }
    // A part of the frame that can be painted again on its own, without building, laying out or painting the rest
    // (a blinking cursor): `paint` inserts its primitives now, under the current clip, opacity and offset, and
    // again for each `repaint_part` of it until the next frame is built. It paints primitives only (no hitboxes,
    // listeners or state) from what it holds itself. `damage` (window coordinates) bounds every pixel a repaint
    // can change. Parts do not nest.
    using PartId = std::uint64_t;
    PartId paint_part(Bounds damage, std::function<void(Window&)> paint);
    // Asks for `part` of the frame drawn last to be painted again at the next frame instead of the whole frame: the
    // window presents the region it damages only. False when the part is not in the frame drawn last (the caller
    // notifies instead); a frame built in the meantime drops the request.
    bool repaint_part(PartId part);
    // How many times parts were painted again without a frame being built (`frame_count` counts built frames).
    std::uint64_t part_repaint_count() const { return part_repaint_count_; }
    // A part painted again changed text the frame's automation tree holds: the tree is out of date until the
    // next frame is built, which an automation request builds before it reads the tree.
    void mark_automation_stale() { automation_stale_ = true; }
    bool automation_stale() const { return automation_stale_; }

    // Up to two box shadows of a box with these corner radii.
    void paint_shadows(const Bounds& bounds, const Corners<float>& radii, const std::vector<BoxShadow>& shadows);
    void paint_shaped_line(const ShapedLine& line, Point<float> origin, float line_height);
    void paint_path(const Path& path, Hsla color);

    // ---- Deferred drawing.

    // Draws `element` (already laid out) after the main tree, ordered by priority (higher on top), then by the
    // order of deferral. Returns its number for `place_deferred_draw`.
    std::size_t defer_draw(AnyElement element, int priority);
    // Paint of the deferring element: the overlay's key and action listeners join the dispatch tree here, so the
    // overlay sees the key contexts of where it was deferred from.
    void place_deferred_draw(std::size_t deferred) {
        for (DeferredDraw& d : deferred_) {
            if (d.sequence == deferred) {
                d.dispatch_parent = next_dispatch_.current();
            }
        }
    }

    // ---- Hit testing and pointer listeners.

    // Registers a hitbox for this frame (prepaint). Later hitboxes are above earlier ones; an occluding hitbox hides
    // everything registered before it from the pointer.
    HitboxId insert_hitbox(Bounds bounds, bool occludes = false);
    // True when the hitbox is under the pointer in the latest hit test (and nothing occluding above it covers the
    // point), or while it holds the pointer capture.
    bool is_hovered(HitboxId id) const;
    // Where a hitbox of the current (or last) frame lies.
    std::optional<Bounds> hitbox_bounds(HitboxId id) const;
    // The hitboxes under the pointer in the latest hit test, topmost first.
    const std::vector<HitboxId>& hovered_hitboxes() const { return hovered_; }
    // Keeps `is_hovered` true for this hitbox (and for the hitboxes the same element inserts in later frames) until
    // the pointer button goes up: drags that leave the element keep their element.
    void capture_pointer(HitboxId id);
    void release_pointer();
    bool has_pointer_capture() const { return captured_path_.has_value(); }

    using InputListener = std::function<void(const InputEvent&, DispatchPhase, Window&, App&)>;
    // Registers a window-wide listener for the current frame (paint), called for every pointer event in both
    // phases: capture in registration order, then bubble in reverse registration order.
    void on_input(InputListener listener);
    // The same for one event type: `window.on_mouse_event<MouseUpEvent>(...)`.
    template <typename E>
    void on_mouse_event(std::function<void(const E&, DispatchPhase, Window&, App&)> listener) {
        on_input([listener = std::move(listener)](const InputEvent& event, DispatchPhase phase, Window& w, App& a) {
            if (const auto* e = std::get_if<E>(&event)) {
                listener(*e, phase, w, a);
            }
        });
    }
    // Feeds a pointer event through this frame's listeners, then runs its default action (focus on press) unless
    // a listener prevented it.
    void dispatch_input(const InputEvent& event, App& app);
    // Ends the current phase's walk: later listeners do not see the event.
    void stop_propagation() { propagation_stopped_ = true; }
    bool propagation_stopped() const { return propagation_stopped_; }
    // Keeps the event's default action from running (a press then focuses nothing).
    void prevent_default() { default_prevented_ = true; }
    bool default_prevented() const { return default_prevented_; }

    // ---- Focus.

    // Moves the keyboard focus to `handle`. Focusing the focused handle does nothing at all (no listener runs, no
    // frame is drawn), so views may focus at every render. Focus and blur listeners run after the current update.
    void focus(const FocusHandle& handle);
    void blur();
    // The focused handle, while it lives.
    std::optional<FocusHandle> focused() const;
    // `handle` itself holds the focus.
    bool is_focused(const FocusHandle& handle) const;
    // `handle` or one of its descendants in the last frame's focus tree holds the focus.
    bool contains_focused(const FocusHandle& handle) const;
    // The focused handle had a place in the last frame's focus tree (false without a focus): keys reach something
    // the user sees.
    bool focus_is_drawn() const;
    // `descendant` is `ancestor` or lies inside it in the last frame's focus tree.
    bool focus_contains(const FocusHandle& ancestor, const FocusHandle& descendant) const;
    // Tab order of the last frame, wrapping; from nothing the first (last) tab stop.
    void focus_next();
    void focus_prev();
    // The tab stop after (before) the focused element among the tab stops inside `scope`, wrapping (focus traps).
    std::optional<FocusHandle> next_tab_stop_within(const FocusHandle& scope, bool forward) const;
    // Runs `f` after every update in which `handle` itself gained (lost) the focus, while the subscription lives;
    // an update that moves the focus away and back again gains and loses nothing.
    Subscription on_focus(const FocusHandle& handle, std::function<void(Window&, App&)> f);
    Subscription on_blur(const FocusHandle& handle, std::function<void(Window&, App&)> f);

    // ---- The dispatch tree (paint): key contexts, focus tracking, key and action listeners.

    // Runs `f` inside a new dispatch node (a child of the current one).
    template <typename F>
    void with_dispatch_node(F&& f) {
        next_dispatch_.push_node();
        struct Pop {
            DispatchTree& tree;
            ~Pop() { tree.pop_node(); }
        } pop{next_dispatch_};
        f();
    }
    DispatchTree::Node& current_dispatch_node() { return next_dispatch_.node(next_dispatch_.current()); }
    // The current dispatch node tracks `handle`: it becomes the handle's place in the focus tree.
    void track_focus(const FocusHandle& handle, std::optional<int> tab_index = std::nullopt) {
        next_dispatch_.track_focus(handle, tab_index);
    }
    // Key events (key down and up, modifier changes) along the focused path: capture root first, bubble
    // innermost first. Registered on the current dispatch node (the root outside any element).
    void on_key_event(KeyListener listener) { current_dispatch_node().key_listeners.push_back(std::move(listener)); }
    void on_action(ActionListener listener) { current_dispatch_node().action_listeners.push_back(std::move(listener)); }
    // A press over `hitbox` that no listener prevented focuses `handle` (the last registered hovered one wins).
    void register_focusable(HitboxId hitbox, const FocusHandle& handle) {
        focusables_.emplace_back(hitbox, handle.downgrade());
    }
    // The last frame's dispatch tree.
    const DispatchTree& rendered_dispatch_tree() const { return *rendered_dispatch_; }

    // ---- Keys and actions.

    // Dispatches `action` along the focused path (without a rendered focus: the root element's node, see
    // DispatchTree::root_path): capture listeners
    // root first, then bubble listeners innermost first, then the application's handler. A listener that runs
    // handles the action unless it calls `propagate_action()`. True when handled.
    bool dispatch_action(const Action& action);
    void propagate_action() { action_propagates_ = true; }
    // Feeds a key event through the frame. A key-down goes, in order, to the keystroke interceptors, the key
    // bindings that apply on the focused path (deeper context first, then the later binding; the first whose action
    // is handled consumes the key), the key listeners (capture root first, then bubble), and, when nothing stopped
    // it and it carries printable text, to the input handler as typed text. Key-ups and modifier changes go to the
    // key listeners only.
    void dispatch_key_event(const InputEvent& event);

    // ---- Input method.

    // Paint: `handler` takes this frame's text input when `handle` is focused (else nothing happens).
    void handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler);
    bool has_input_handler() const { return input_handler_ != nullptr; }
    // The platform's view of the current frame's handler (every call is an update of the application).
    PlatformInputHandler& platform_input_handler() { return *platform_input_; }

    // ---- Drag and drop inside the window.

    // Starts a drag carrying `payload`; `preview` is drawn under the pointer, shifted by `cursor_offset` (where
    // the pointer grabbed it), until the button goes up.
    void start_drag(DragPayload payload, AnyView preview, Point<float> cursor_offset);
    bool has_active_drag() const { return active_drag_.has_value(); }
    // The payload of the running drag (empty without one).
    const DragPayload& active_drag_payload() const;

    // Named hover groups: descendants (prepainted inside `f`) can style themselves on the group's hover.
    template <typename F>
    decltype(auto) with_group(const std::string& name, HitboxId hitbox, F&& f) {
        groups_.emplace_back(name, hitbox);
        struct Pop {
            std::vector<std::pair<std::string, HitboxId>>& groups;
            ~Pop() { groups.pop_back(); }
        } pop{groups_};
        return f();
    }
    // The hitbox of the innermost enclosing group with this name.
    std::optional<HitboxId> group_hitbox(const std::string& name) const {
        for (auto it = groups_.rbegin(); it != groups_.rend(); ++it) {
            if (it->first == name) {
                return it->second;
            }
        }
        return std::nullopt;
    }
    void set_cursor(Cursor cursor) { requested_cursor_ = cursor; }

    // ---- Automation and tests.

    // The bounds of the element whose own id is `id`, as painted in the last frame.
    std::optional<Bounds> bounds_for_id(const ElementId& id) const;
    // Every element with an id in the last frame, in prepaint order: its global id, bounds (laid out and visible),
    // the text drawn under it, and whether it is marked disabled or holds the focus (for drivers that walk the tree
    // instead of guessing coordinates).
    const std::vector<AutomationEntry>& automation_tree() const { return automation_tree_; }
    // Prepaint of an element with an id: opens its entry (text drawn inside is added to it) until the matching end.
    void begin_automation_entry(const GlobalElementId& id, Bounds bounds);
    void end_automation_entry();
    // Text elements add their text to every open entry.
    void add_automation_text(std::string_view text);
    // Marks the innermost open entry (the element being prepainted, when it has an id).
    void mark_automation_entry(bool disabled, bool focused, bool focusable = false);
    // Every text element drawn in the last frame while a driver was connected, in prepaint order.
    const std::vector<AutomationText>& automation_texts() const { return automation_texts_; }
    // Text elements record themselves (their owner is the innermost open entry).
    void add_automation_text_box(AutomationText text);
    // Feeds input as if the platform delivered it (automation drivers).
    void inject_input(const InputEvent& event) { handle_platform_input(event); }

    // Views rendered this frame: their notifies redraw the window (as do those of every entity read or updated
    // while the frame was drawn).
    void mark_view_rendered(EntityId entity) { rendered_views_next_.insert(entity); }

    // ---- Keyed transitions.

    // A number moving towards `goal` over `duration` along `easing`, kept under `id` (within the current id
    // path): it starts at `initial` the first frame the id is drawn; a new goal restarts the move from the value
    // shown last. Frames keep coming while it moves.
    float use_transition(const ElementId& id, float initial, float goal, Duration duration, Easing easing);

    // Element ids drawn more than once in the last frame (their state is shared); each is also logged once.
    const std::vector<GlobalElementId>& duplicate_element_ids() const { return duplicate_ids_; }

private:
    template <typename S>
    static const void* type_tag() {
        static const char tag = 0;
        return &tag;
    }
    // Element state of one type; state of another type under the same id is a programming error (fatal).
    std::shared_ptr<void> take_state(const GlobalElementId& id, const void* type, std::string_view type_name);
    void store_state(const GlobalElementId& id, const void* type, std::string_view type_name,
                     std::shared_ptr<void> value);
    void handle_platform_input(const InputEvent& event);
    // Draws a frame when the focus moved since the last one, so that the text input handler is the focused element's
    // before typed or committed text is handed to it.
    void catch_up_with_focus();
    void register_resize_edges();
    void update_hover();
    // Adds an observer to one of the window's lists until the subscription goes (or the window does).
    Subscription add_observer(std::map<std::uint64_t, std::function<void(Window&, App&)>>& observers,
                              std::function<void(Window&, App&)> f);
    // Action dispatch along `path` of `tree` (root first), then the application's handler.
    bool dispatch_action_on_path(const Action& action, const DispatchTree& tree,
                                 const std::vector<DispatchTree::NodeIndex>& path);
    // The default action of a pointer event no listener prevented: a press focuses the element under it.
    void run_default_action(const InputEvent& event);
    void focus_changed();
    Subscription add_focus_listener(const FocusHandle& handle, bool gained, std::function<void(Window&, App&)> f);
    // Lays out and prepaints the running drag's preview at the pointer; an empty element without a drag.
    AnyElement prepaint_drag_preview(App& app);

    struct StateSlot {
        const void* type = nullptr;
        std::string_view type_name;
        std::shared_ptr<void> value;
    };
    struct DeferredDraw {
        AnyElement element;
        int priority = 0;
        std::size_t sequence = 0;
        DispatchTree::NodeIndex dispatch_parent = 0;
        std::vector<ElementId> id_path;
        TextStyle text_style;
        Point<float> offset;
        float opacity = 1;
    };
    struct Listener {
        InputListener callback;
    };

    App& app_;
    Platform& platform_;
    std::unique_ptr<PlatformWindow> platform_window_;
    WindowOptions options_;
    RootBuilder root_;
    bool dirty_ = true;
    bool drawing_ = false;
    std::uint64_t frame_count_ = 0;
    struct Part {
        PartId id = 0;
        std::size_t first = 0;  // its primitives in the scene
        std::size_t count = 0;
        Bounds damage;
        Bounds mask;
        float opacity = 1;
        Point<float> offset;
        std::function<void(Window&)> paint;
        bool pending = false;
    };
    std::vector<Part> parts_;  // in paint order
    PartId next_part_id_ = 1;
    bool parts_pending_ = false;
    std::uint64_t part_repaint_count_ = 0;
    bool automation_stale_ = false;
    // Paints the pending parts again into the frame drawn last and presents the region they damage.
    void repaint_parts(App& app);
    Size<float> viewport_size_;
    float rem_size_ = 16;
    Appearance appearance_ = Appearance::light;
    Point<float> mouse_position_ = {-1, -1};
    Modifiers modifiers_;

    LayoutEngine layout_;
    Scene scene_;
    std::vector<ElementId> id_path_;
    std::vector<TextStyle> text_styles_;
    std::vector<Bounds> content_masks_;
    std::vector<float> opacities_;
    std::vector<Point<float>> offsets_;
    std::vector<DeferredDraw> deferred_;
    std::unordered_map<GlobalElementId, StateSlot, GlobalElementIdHash> rendered_states_;
    std::unordered_map<GlobalElementId, StateSlot, GlobalElementIdHash> next_states_;
    std::vector<AutomationEntry> automation_tree_;
    std::vector<AutomationText> automation_texts_;
    std::vector<std::size_t> open_entries_;
    std::unordered_set<EntityId> rendered_views_;
    std::unordered_set<EntityId> rendered_views_next_;
    Subscription notifications_;
    std::function<void(App&)> close_handler_;

    std::vector<Hitbox> hitboxes_;
    std::vector<std::pair<std::string, HitboxId>> groups_;
    std::vector<HitboxId> hovered_;
    std::uint64_t next_hitbox_ = 1;
    std::vector<Listener> listeners_;
    bool propagation_stopped_ = false;
    bool default_prevented_ = false;
    std::optional<std::size_t> captured_path_;
    std::optional<HitboxId> captured_hitbox_;
    struct ActiveDrag {
        DragPayload payload;
        AnyView preview;
        Point<float> cursor_offset;
    };
    std::optional<ActiveDrag> active_drag_;

    std::shared_ptr<const DispatchTree> rendered_dispatch_ = std::make_shared<const DispatchTree>();
    bool action_propagates_ = false;
    std::shared_ptr<InputHandler> input_handler_;
    std::shared_ptr<InputHandler> next_input_handler_;
    // The focus as the last frame drew it: the element whose text input handler `input_handler_` is.
    std::optional<FocusId> drawn_focus_;
    class PlatformInput;
    static std::shared_ptr<PlatformInputHandler> make_platform_input(Window& window);
    std::shared_ptr<PlatformInputHandler> platform_input_ = make_platform_input(*this);
    DispatchTree next_dispatch_;
    std::vector<std::pair<HitboxId, WeakFocusHandle>> focusables_;
    std::optional<WeakFocusHandle> focused_;
    // The focus the listeners last heard of, and whether a report of a change is queued.
    std::optional<FocusId> reported_focus_;
    bool focus_report_pending_ = false;
    struct FocusListener {
        FocusId focus = 0;
        bool gained = true;
        std::function<void(Window&, App&)> callback;
    };
    std::map<std::uint64_t, FocusListener> focus_listeners_;
    std::optional<Cursor> requested_cursor_;
    // Click counting: the last press's time, place and button.
    Instant last_press_time_;
    Point<float> last_press_position_;
    std::optional<MouseButton> last_press_button_;
    int click_count_ = 0;

    Edges<float> client_inset_;
    std::vector<std::function<void(Window&, App&)>> next_frame_callbacks_;
    std::unordered_set<GlobalElementId, GlobalElementIdHash> seen_ids_;
    std::vector<GlobalElementId> duplicate_ids_;
    std::map<std::uint64_t, std::function<void(Window&, App&)>> minimized_observers_;
    std::map<std::uint64_t, std::function<void(Window&, App&)>> appearance_observers_;
    std::map<std::uint64_t, std::function<void(Window&, App&)>> activation_observers_;
    std::uint64_t next_observer_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
