/*
 * Keeps the application's list of open windows and carries out the free functions that reach it
 * through the App. A window enters the list when opened and leaves it through its close handler,
 * which may also quit the application. The clipboard, link and path functions simply forward to
 * the platform held by the same global, so install_windows has to come first. busy_with only
 * inspects state and can also be called without that global.
 */
#include "ui_framework/window/windows.hpp"

#include <algorithm>

#include "ui_framework/window/repeating_frames.hpp"

namespace ui {

std::shared_ptr<Window> Windows::open(App& app, WindowOptions options, Window::RootBuilder root) {
    auto window = std::make_shared<Window>(app, platform_, platform_.open_window(options), options, std::move(root));
    // The window stores this handler, so capturing a shared pointer would make the window own
    // itself and never be freed.
    std::weak_ptr<Window> weak = window;
    window->set_close_handler([this, weak](App& a) {
        if (auto w = weak.lock()) {
            remove(a, *w);
        }
    });
    // Listed before the first draw, so code that runs during that frame already finds the window
    // through active() or all().
    windows_.push_back(window);
    window->draw(app);
    return window;
}

std::shared_ptr<Window> Windows::active() const {
    for (const auto& w : windows_) {
        if (w->is_active()) {
            return w;
        }
    }
    return windows_.empty() ? nullptr : windows_.back();
}

void Windows::remove(App& app, const Window& window) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w.get() == &window; });
    // A window that was already removed is ignored, so a repeated close cannot ask to quit again.
    if (it == windows_.end()) {
        return;
    }
    // Keep the window alive until the platform's close callback (and the event it came in) has returned: the
    // last reference goes with a runnable on the next turn of the run loop.
    std::shared_ptr<Window> closing = *it;
    windows_.erase(it);
    app.dispatcher().post([closing = std::move(closing)]() mutable { closing.reset(); });
    if (windows_.empty() && quit_when_last_closes_) {
        app.quit();
    }
}

std::size_t Windows::draw_dirty(App& app) {
    std::size_t drawn = 0;
    // Drawing may open or close windows, which would invalidate iterators into windows_. The copy
    // also keeps each window alive until its turn is over.
    auto windows = windows_;
    for (const auto& w : windows) {
        drawn += w->draw_if_dirty(app) ? 1 : 0;
    }
    return drawn;
}

// The checks run in order and the first reason found is returned, so the text names one cause even
// if several apply.
std::optional<std::string> busy_with(App& app) {
    if (const Windows* windows = app.try_global<Windows>()) {
        for (const auto& w : windows->all()) {
            if (w->is_drawing()) return "the window \"" + w->options().title + "\" is drawing a frame";
            // Frames that merely repeat are left out, or a window with an endless animation would
            // never count as idle.
            if (w->is_dirty() && !only_repeating_frames_pending(*w))
                return "the window \"" + w->options().title + "\" has a frame pending";
        }
    }
    if (app.dispatcher().has_posted()) return "work is queued on the UI executor";
    if (const std::size_t timers = app.dispatcher().watched_timers(); timers > 0) {
        // One timer gives "1 short timer is armed", three give "3 short timers are armed".
        return std::to_string(timers) + (timers == 1 ? " short timer is" : " short timers are") + " armed";
    }
    return std::nullopt;
}

Windows& install_windows(App& app, Platform& platform) {
    // A second call returns the existing list and ignores the platform passed to it.
    if (Windows* existing = app.try_global<Windows>()) {
        return *existing;
    }
    return app.emplace_global<Windows>(platform);
}

std::shared_ptr<Window> open_window(App& app, WindowOptions options, Window::RootBuilder root) {
    return app.global<Windows>().open(app, std::move(options), std::move(root));
}

std::shared_ptr<Window> active_window(App& app) { return app.global<Windows>().active(); }

void write_to_clipboard(App& app, const ClipboardItem& item) {
    app.global<Windows>().platform().write_to_clipboard(item);
}

std::optional<ClipboardItem> read_from_clipboard(App& app) {
    return app.global<Windows>().platform().read_from_clipboard();
}

void write_to_primary(App& app, const ClipboardItem& item) { app.global<Windows>().platform().write_to_primary(item); }

std::optional<ClipboardItem> read_from_primary(App& app) {
    return app.global<Windows>().platform().read_from_primary();
}

quorvane_core::Result<void> open_url(App& app, const std::string& url) {
    return app.global<Windows>().platform().open_url(url);
}

quorvane_core::Result<void> reveal_path(App& app, const std::string& path) {
    return app.global<Windows>().platform().reveal_path(path);
}

}  // namespace ui
