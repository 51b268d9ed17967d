#pragma once
// The Qt platform: windows are QWindows we paint ourselves through a backing store, frameless when the
// application draws its own decorations (moves and resizes are handed to the window manager with
// startSystemMove/startSystemResize). The desktop's light/dark preference comes from the settings portal over
// D-Bus (Qt 6.4 has no API for it); without an answer the appearance is light.
//
// Needs a QGuiApplication on the UI thread.

#include <QVariant>
#include <QWindow>
#include <memory>
#include <optional>

#include "ui_framework/platform/platform.hpp"
#include "ui_framework/text/text_system.hpp"

class QBackingStore;
class QTimer;

namespace ui {

class QtPlatform final : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    std::unique_ptr<PlatformWindow> open_window(const WindowOptions& options) override;
    TextSystem& text_system() override { return text_system_; }
    AssetSource* asset_source() override { return assets_.get(); }
    Appearance appearance() const override { return appearance_; }
    void on_appearance_changed(std::function<void(Appearance)> f) override {
        appearance_observers_.push_back(std::move(f));
    }
    quorvane_core::Result<void> open_url(const std::string& url) override;
    quorvane_core::Result<void> reveal_path(const std::string& path) override;
    void write_to_clipboard(const ClipboardItem& item) override;
    std::optional<ClipboardItem> read_from_clipboard() override;
    void write_to_primary(const ClipboardItem& item) override;
    std::optional<ClipboardItem> read_from_primary() override;
    void set_asset_source(std::unique_ptr<AssetSource> assets) { assets_ = std::move(assets); }

    // Asks the portal again and tells the observers when the answer changed. Runs when the portal announces a
    // settings change, and when a window is activated (for desktops whose portal announces nothing).
    void refresh_appearance();

private:
    TextSystem text_system_;
    std::unique_ptr<AssetSource> assets_;
    Appearance appearance_ = Appearance::light;
    std::vector<std::function<void(Appearance)>> appearance_observers_;
    // Started (with no delay) by the portal's SettingChanged signal: D-Bus signals reach only Qt slots, and a
    // timer's start() is one we can use without generated meta-object code.
    std::unique_ptr<QTimer> appearance_changed_;
};

// Keeps libdbus from launching a session bus of the process's own: with none named in the environment and none at
// its standard socket ($XDG_RUNTIME_DIR/bus), the first ask for the session bus (Qt's accessibility bridge asks when
// the event loop starts) would fork this process and try dbus-launch along every PATH entry, on every start, for a
// bus with no assistive technology or portal on it. libdbus reads the address once, at its first use: that use is
// made here with the address naming the absent standard socket, so it and every later ask fail at once, and the
// variable is taken back so that no child inherits it. Does nothing when a bus is named or at its standard place.
// Call it before any other thread runs (it changes the environment for that moment) and before Qt starts.
void avoid_session_bus_autolaunch();

// The appearance for a reply of the portal's Read("org.freedesktop.appearance", "color-scheme"): 1 means
// prefer dark; 2 (prefer light), 0 (no preference), a missing or malformed reply mean light.
Appearance appearance_from_portal_reply(const QVariant& reply);

// The portal's current answer; none when no session bus or no portal answers in time.
std::optional<QVariant> read_portal_color_scheme();

// Key names as key bindings spell them ("a", "enter", "left", "f5", "shift").
std::string key_name_for_qt_key(int qt_key, const QString& text);
Modifiers modifiers_from_qt(Qt::KeyboardModifiers modifiers);
// Key events as the window gets them from Qt's: a lone modifier counts as held while down and released when up;
// typed text only when printable and without ctrl, alt or super.
KeyDownEvent key_down_from_qt(int qt_key, const QString& text, Qt::KeyboardModifiers modifiers, bool repeat);
KeyUpEvent key_up_from_qt(int qt_key, const QString& text, Qt::KeyboardModifiers modifiers);
std::optional<MouseButton> mouse_button_from_qt(Qt::MouseButton button);

}  // namespace ui
