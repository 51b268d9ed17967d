#pragma once
// The platform edge of windows: what a window needs from the system (a surface to present frames on, its size
// and scale, system move/resize, the desktop's appearance) and how the system reports back. The Qt platform and
// the headless test platform implement it; everything above is shared.

#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core/lib/error.hpp"
#include "ui_framework/elements/style.hpp"
#include "ui_framework/input/input_event.hpp"
#include "ui_framework/input/platform_input_handler.hpp"
#include "ui_framework/layout/geometry.hpp"
#include "ui_framework/platform/asset_source.hpp"

namespace ui {

class Scene;
class TextSystem;

enum class Appearance : unsigned char { light, dark };

// Which edge or corner of a window a resize drag holds.
enum class ResizeEdge : unsigned char { top, bottom, left, right, top_left, top_right, bottom_left, bottom_right };

// Where a window stands on the desktop, kept to open it there again: its bounds in the desktop's coordinates while
// it is neither maximised nor minimised, and whether it is maximised.
struct WindowPlacement {
    Bounds normal;
    bool maximized = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

struct WindowOptions {
    Bounds bounds = {{0, 0}, {800, 630}};
    // Where to open instead (a placement kept from an earlier run): its size and maximised state, and its position
    // when enough of the window would lie on a screen (one since unplugged leaves the position to the desktop).
    std::optional<WindowPlacement> placement;
    Size<float> minimum_size = {550, 350};
    std::string title;
    // The application draws its own title bar; the framework adds window buttons and resize edges.
    bool client_side_decorations = true;
    // The application's frame owns the resize zones (it starts resizes itself): the framework adds none.
    bool app_resize_edges = false;
    std::string app_id;
    QImage icon;
};

// One plain-text clipboard item. A secret (a password copied from the vault) carries the password-manager hint, so
// clipboard managers that honour it keep it out of their history.
struct ClipboardItem {
    std::string text;
    bool secret = false;
    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};
inline constexpr const char* kPasswordManagerHintMimeType = "x-kde-passwordManagerHint";

// What the platform reports to the window that owns a PlatformWindow.
struct PlatformWindowCallbacks {
    std::function<void()> request_frame;  // the surface needs a new frame (exposed, resized, animation tick)
    std::function<void(Size<float>)> resized;
    std::function<void(bool)> active_changed;
    std::function<void(const InputEvent&)> input;
    std::function<void()> close_requested;
    // The frame's input-method handler; null while no editable element has the focus.
    std::function<PlatformInputHandler*()> input_handler;
    std::function<void(bool)> minimized_changed;
    // A frame drawn while the surface was not shown never reached it: the next frame must be drawn anew.
    std::function<void()> frame_lost;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual void set_callbacks(PlatformWindowCallbacks callbacks) = 0;
    virtual Size<float> content_size() const = 0;
    virtual float scale_factor() const = 0;
    virtual bool is_active() const = 0;
    // Shows the window when minimised, raises it and gives it the focus.
    virtual void activate() = 0;
    virtual void set_title(const std::string& title) = 0;
    // Shows the frame (the test platform keeps it for inspection).
    virtual void present(const Scene& scene) = 0;
    // Shows the frame where only `region` (logical pixels) changed since the frame shown last: a surface that keeps
    // its pixels draws just what lies there. The whole frame by default.
    virtual void present_region(const Scene& scene, Bounds region) {
        (void)region;
        present(scene);
    }
    // Whether a frame has reached the screen: a frame presented before the surface was shown (or while it was
    // hidden) is not drawn.
    virtual bool has_shown_frame() const { return true; }
    // Asks for a `request_frame` callback at the next display refresh.
    virtual void request_animation_frame() = 0;
    virtual void set_cursor(Cursor cursor) = 0;
    // Hands a pointer drag to the window manager.
    virtual void start_move() = 0;
    virtual void start_resize(ResizeEdge edge) = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximized() = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    // The surface has an alpha channel the desktop blends (a compositor runs): a client-side frame may leave a
    // transparent shadow margin.
    virtual bool is_translucent() const { return false; }
    virtual void close() = 0;
    // Asks for a new content size (automation drivers, tests); the window manager may refuse or adjust it, and the
    // `resized` callback reports what came of it.
    virtual void request_size(Size<float>) {}
    // Where the window stands now, or none where the platform cannot tell.
    virtual std::optional<WindowPlacement> placement() const { return std::nullopt; }
    // The input-method handler appeared, went or may have moved: the input method should ask again.
    virtual void input_method_changed() {}
    // Shows the system's picker of emoji and symbols; what the user picks arrives as text input. Linux desktops
    // have no standard picker, so by default nothing happens.
    virtual void show_character_palette() {}
    // Marks the window as wanting the user (the urgency hint of X11) until it is next activated; nothing while it is
    // active.
    virtual void request_attention() {}
};

class Platform {
public:
    virtual ~Platform() = default;
    virtual std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) = 0;
    virtual TextSystem& text_system() = 0;
    virtual AssetSource* asset_source() = 0;
    virtual Appearance appearance() const = 0;
    // Calls `f` whenever the desktop's appearance changes.
    virtual void on_appearance_changed(std::function<void(Appearance)> f) = 0;
    // Screen-capture blocking has no Linux equivalent: platforms say so instead of pretending.
    virtual bool supports_screen_capture_blocking() const { return false; }
    // Hands a link to the desktop. Only http, https and mailto links are opened; anything else (file:, custom
    // schemes that would start programs) is refused with an error naming the link.
    virtual quorvane_core::Result<void> open_url(const std::string& url) = 0;
    // Shows a file in the file manager (selected where the file manager can), else opens its folder.
    virtual quorvane_core::Result<void> reveal_path(const std::string& path) = 0;
    // Replaces the clipboard's content with one plain-text item.
    virtual void write_to_clipboard(const ClipboardItem& item) = 0;
    // The clipboard's text, if it holds any.
    virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
    // The primary selection of X11 desktops: what was last selected anywhere, pasted with the middle button. A
    // platform without one keeps nothing.
    virtual void write_to_primary(const ClipboardItem&) {}
    virtual std::optional<ClipboardItem> read_from_primary() { return std::nullopt; }
};

// The refusal check shared by the platforms: ok for http, https and mailto links with something after the scheme.
quorvane_core::Result<void> check_openable_url(const std::string& url);

}  // namespace ui
