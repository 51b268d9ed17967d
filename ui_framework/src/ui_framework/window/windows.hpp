#pragma once
// The application's windows: opening them on the platform, the active one, drawing the dirty ones, and quitting
// when the last one closes. Kept as a global of the App so every part of the program reaches the same list.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui_framework/window/window.hpp"

namespace ui {

class Windows {
public:
    explicit Windows(Platform& platform) : platform_(platform) {}
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    Platform& platform() { return platform_; }
    const std::vector<std::shared_ptr<Window>>& all() const { return windows_; }

    // Opens a window and draws its first frame.
    std::shared_ptr<Window> open(App& app, WindowOptions options, Window::RootBuilder root);
    // The window the user works in (the platform's active one), else the most recently opened.
    std::shared_ptr<Window> active() const;
    // Forgets a window; quits the application when it was the last one and quitting on last close is on.
    void remove(App& app, const Window& window);
    // Draws every dirty window; returns how many were drawn.
    std::size_t draw_dirty(App& app);
    void set_quit_when_last_window_closes(bool quit) { quit_when_last_closes_ = quit; }

private:
    Platform& platform_;
    std::vector<std::shared_ptr<Window>> windows_;
    bool quit_when_last_closes_ = true;
};

// The windows global, installed on first use with `platform`.
Windows& install_windows(App& app, Platform& platform);
// Shorthands for the global (fatal when install_windows was never called).
std::shared_ptr<Window> open_window(App& app, WindowOptions options, Window::RootBuilder root);
std::shared_ptr<Window> active_window(App& app);

// What keeps the application busy, or none when it is idle: a window with a frame pending or being drawn (a running
// animation asks for the next frame each time it is drawn), work queued on the UI executor, or a short timer armed
// (see `Timer`). Waits that end on another thread (a server's reply) do not count. Draws nothing; a caller that
// wants a running animation to count draws the dirty windows first (an animation that ended asks for no frame then).
std::optional<std::string> busy_with(App& app);

// Platform services reached through the application (the platform the window list was installed with).
void write_to_clipboard(App& app, const ClipboardItem& item);
std::optional<ClipboardItem> read_from_clipboard(App& app);
void write_to_primary(App& app, const ClipboardItem& item);
std::optional<ClipboardItem> read_from_primary(App& app);
// Hands http, https and mailto links to the desktop; refuses every other scheme with an error naming the link.
quorvane_core::Result<void> open_url(App& app, const std::string& url);
// Shows a file in the file manager (D-Bus FileManager1.ShowItems), else opens its folder.
quorvane_core::Result<void> reveal_path(App& app, const std::string& path);

}  // namespace ui
