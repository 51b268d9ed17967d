/*
 * Lets another process drive the application through JSON requests, one object per line, each
 * answered by one line. On the serving side a Unix socket watched by the Qt event loop collects
 * bytes into lines; each line is parsed, stale windows are redrawn, the command is run against the
 * windows, and what it left dirty is drawn before the reply goes out. The client side connects to
 * the same kind of socket, sends a line and waits for the answer. A marker stored as an
 * application global tells whether the cursors are held steady.
 */
#include "ui_framework/platform/automation.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QPainter>
#include <QRectF>
#include <QSocketNotifier>
#include <QTextCharFormat>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/platform/qt_input_method.hpp"
#include "ui_framework/platform/test_platform.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/window/windows.hpp"

namespace ui {

namespace {

using nlohmann::json;

// Present while a driver holds the blinking cursors in their visible phase.
struct SteadyCursor {};

std::string error_reply(const std::string& message) { return json{{"ok", false}, {"error", message}}.dump(); }

// The elements go out unfiltered and in the window's own order, because the owner index sent with
// each text counts positions in this array. Leaving an entry out here would shift those indices.
json tree_of(const Window& window) {
    json elements = json::array();
    for (const AutomationEntry& e : window.automation_tree()) {
        elements.push_back(
            {{"id", e.id.to_string()},
             {"bounds", {e.bounds.origin.x, e.bounds.origin.y, e.bounds.size.width, e.bounds.size.height}},
             {"visible", {e.visible.origin.x, e.visible.origin.y, e.visible.size.width, e.visible.size.height}},
             {"text", e.text},
             {"disabled", e.disabled},
             {"focused", e.focused},
             {"focusable", e.focusable}});
    }
    // Each text element with the index of the element it lies in (-1 at the top), for layout checks.
    json texts = json::array();
    for (const AutomationText& t : window.automation_texts()) {
        texts.push_back(
            {{"owner", t.owner ? static_cast<long long>(*t.owner) : -1LL},
             {"bounds", {t.bounds.origin.x, t.bounds.origin.y, t.bounds.size.width, t.bounds.size.height}},
             {"visible", {t.visible.origin.x, t.visible.origin.y, t.visible.size.width, t.visible.size.height}},
             {"ink", {t.ink_left, t.ink_right}},
             {"space", t.space_width},
             {"lines", t.lines},
             {"breaks", t.breaks},
             {"text", t.text}});
    }
    // The frame number is what a driver can send back with a pointer command, to have it refused
    // once another frame has been drawn.
    return {{"title", window.options().title},       {"frame", window.frame_count()},
            {"active", window.is_active()},          {"scale", window.scale_factor()},
            {"width", window.viewport_size().width}, {"height", window.viewport_size().height},
            {"elements", std::move(elements)},       {"texts", std::move(texts)}};
}

// The topmost element drawn with this id (its own or its whole global id).
const AutomationEntry* find_entry(const Window& window, const std::string& id) {
    const auto& tree = window.automation_tree();
    // Walking from the back makes the entry listed last win when several share an id. The pointer
    // leads into the window's own tree, so read it before anything is injected or drawn.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        // For an id path of "list" then "row", the request may say just "row" or give the whole id
        // as text. The emptiness check comes first because back() on an empty path is undefined.
        if ((!it->id.path.empty() && it->id.path.back().to_string() == id) || it->id.to_string() == id) {
            return &*it;
        }
    }
    return nullptr;
}

// Hands out a copy of the bounds, so unlike the entry pointer the result does not depend on the
// tree staying as it is.
std::optional<Bounds> find_element(const Window& window, const std::string& id) {
    const AutomationEntry* entry = find_entry(window, id);
    return entry ? std::optional(entry->bounds) : std::nullopt;
}

std::optional<MouseButton> button_named(const std::string& name) {
    if (name == "left") return MouseButton::left;
    if (name == "right") return MouseButton::right;
    if (name == "middle") return MouseButton::middle;
    return std::nullopt;
}

// The last frame painted into a PNG at one image pixel per logical pixel (the same picture on every screen), cut
// to an element's bounds when the request names one.
std::string screenshot(Window& window, const json& request) {
    const std::string path = request.value("path", "");
    if (path.empty()) return error_reply("a screenshot needs a \"path\"");
    // In the window's device pixels, drawn as its backing store is: on a high-density screen (a device pixel ratio
    // of 1.5 or 2) the picture is that many times the window's size.
    const Size<float> size = window.viewport_size();
    const float scale = window.scale_factor();
    // Rounded up so that a fractional last row or column is kept: a width of 801 at scale 1.5 is
    // 1201.5 and gives 1202 pixels.
    QImage image(static_cast<int>(std::ceil(size.width * scale)), static_cast<int>(std::ceil(size.height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter's coordinates are logical pixels: x = 100 lands in image
    // column 150 at scale 1.5.
    image.setDevicePixelRatio(scale);
    // A new QImage starts with uninitialised pixels; whatever the scene leaves unpainted shows as
    // white.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is altered and copied further down.
        QPainter painter(&image);
        ScenePainter scene_painter;
        scene_painter.paint(window.scene(), painter, scale);
    }
    image.setDevicePixelRatio(1);
    if (request.contains("id")) {
        auto bounds = find_element(window, request.at("id").get<std::string>());
        if (!bounds) return error_reply("no element is drawn with id \"" + request.at("id").get<std::string>() + "\"");
        // The copied rectangle is counted in image pixels, hence the scaling: bounds starting at x
        // = 10.5 begin at column 21 when the scale is 2.
        image = image.copy(static_cast<int>(std::lround(bounds->origin.x * scale)),
                           static_cast<int>(std::lround(bounds->origin.y * scale)),
                           static_cast<int>(std::lround(bounds->size.width * scale)),
                           static_cast<int>(std::lround(bounds->size.height * scale)));
    }
    if (auto saved = save_png(image.convertToFormat(QImage::Format_RGB32), path); !saved)
        return error_reply(saved.error().message());
    // Width and height are those of the saved picture, after any cut, in image pixels. A driver
    // divides by the scale to get back to logical sizes.
    return json{{"ok", true}, {"width", image.width()}, {"height", image.height()}, {"scale", scale}}.dump();
}

#if QUORVANE_AUTOMATION

// The object Qt hands this window's input-method traffic to (what an input method talks to), or none on a
// platform without Qt windows.
QObject* input_method_target(Window& window) {
    // The cast goes sideways from the platform interface to QWindow, and succeeds only when the
    // concrete window derives from both. Callers must also expect null from a Qt window in which
    // nothing has the focus.
    auto* qt_window = dynamic_cast<QWindow*>(&window.platform_window());
    return qt_window ? qt_window->focusObject() : nullptr;
}

// One input-method event as an input method sends it: the composition (underlined, the caret at "cursor") and/or
// the committed text replacing "replace_length" units from "replace_start".
std::string send_input_method_event(Window& window, const json& request) {
    QObject* target = input_method_target(window);
    if (!target) return error_reply("the window has no input method (not a Qt window)");
    const QString preedit = qstring_from_utf8(request.value("preedit", ""));
    // Positions count QString units, which are UTF-16: a character outside the basic plane takes
    // two. Left out, the caret stands at the end of the composition; the size itself is a legal
    // position, one more is not.
    const int cursor = request.value("cursor", static_cast<int>(preedit.size()));
    if (cursor < 0 || cursor > preedit.size()) return error_reply("\"cursor\" lies outside the composition");
    QList<QInputMethodEvent::Attribute> attributes;
    // An empty composition carries no attributes. Sent without a commit text, such an event ends
    // the composition that is under way.
    if (!preedit.isEmpty()) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        attributes.append({QInputMethodEvent::TextFormat, 0, static_cast<int>(preedit.size()), underlined});
        // The length of 1 makes the caret show; Qt takes a length of 0 as a hidden cursor.
        attributes.append({QInputMethodEvent::Cursor, cursor, 1, QVariant()});
    }
    QInputMethodEvent event(preedit, attributes);
    const QString commit = qstring_from_utf8(request.value("commit", ""));
    const int replace_start = request.value("replace_start", 0);
    const int replace_length = request.value("replace_length", 0);
    if (replace_length < 0) return error_reply("\"replace_length\" is negative");
    // Also set for an empty commit with a length, which is a pure deletion. Qt counts the start
    // from the beginning of the composition, so start -3 with length 3 removes the three units
    // before it.
    if (!commit.isEmpty() || replace_length > 0) event.setCommitString(commit, replace_start, replace_length);
    // The event is delivered before this returns, so it can live on the stack and its accepted
    // flag can be read right after.
    QCoreApplication::sendEvent(target, &event);
    return json{{"ok", true}, {"accepted", event.isAccepted()}}.dump();
}

// What the window's focus object answers an input method asking about it; null where it gives no answer.
std::string run_input_method_query(Window& window) {
    QObject* target = input_method_target(window);
    if (!target) return error_reply("the window has no input method (not a Qt window)");
    // The receiver is asked for these properties only: one added to the reply below has to be
    // added to the flags too.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints | Qt::ImSurroundingText | Qt::ImCursorPosition |
                                 Qt::ImAnchorPosition | Qt::ImCurrentSelection | Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(target, &query);
    // An unanswered property comes back as an invalid QVariant. It is turned into null here, so
    // that a driver can tell "no answer" from a real false, 0 or empty text.
    auto answer = [&](Qt::InputMethodQuery which, auto convert) -> json {
        const QVariant value = query.value(which);
        return value.isValid() ? convert(value) : json(nullptr);
    };
    json reply{{"ok", true}};
    reply["enabled"] = answer(Qt::ImEnabled, [](const QVariant& v) { return json(v.toBool()); });
    reply["hints"] = answer(Qt::ImHints, [](const QVariant& v) { return json(v.toInt()); });
    reply["surrounding_text"] =
        answer(Qt::ImSurroundingText, [](const QVariant& v) { return json(v.toString().toStdString()); });
    reply["cursor_position"] = answer(Qt::ImCursorPosition, [](const QVariant& v) { return json(v.toInt()); });
    reply["anchor_position"] = answer(Qt::ImAnchorPosition, [](const QVariant& v) { return json(v.toInt()); });
    reply["current_selection"] =
        answer(Qt::ImCurrentSelection, [](const QVariant& v) { return json(v.toString().toStdString()); });
    reply["cursor_rectangle"] = answer(Qt::ImCursorRectangle, [](const QVariant& v) {
        const QRectF r = v.toRectF();
        return json::array({r.x(), r.y(), r.width(), r.height()});
    });
    return reply.dump();
}

#endif

std::string run(App& app, const json& request) {
    // Carries out one parsed request and gives the reply text. Fields are read with value(), which
    // falls back to the default only when the key is missing; a field of the wrong type throws,
    // and the caller turns that into an error reply.
    Windows* windows = app.try_global<Windows>();
    if (!windows) {
        return error_reply("the application has no windows");
    }
    const std::string cmd = request.value("cmd", "");
    if (cmd == "tree") {
        // A window that needs a frame (a resize or a state change that came in since the last request) is drawn
        // first: the tree then holds the places the next pointer command is hit-tested against, not those of the
        // frame before.
        windows->draw_dirty(app);
        json all = json::array();
        for (const auto& w : windows->all()) {
            all.push_back(tree_of(*w));
        }
        // The window system the program draws through ("xcb", "wayland", "offscreen"), for drivers that check it.
        const std::string platform =
            QGuiApplication::instance() != nullptr ? QGuiApplication::platformName().toStdString() : std::string();
        return json{{"ok", true}, {"platform", platform}, {"windows", std::move(all)}}.dump();
    }
    // Does nothing itself, but the reply leaves only after the caller has drawn the dirty windows,
    // so a driver can use it to wait for earlier requests to take effect.
    if (cmd == "sync") {
        return json{{"ok", true}}.dump();
    }
    if (cmd == "idle") {
        // A running animation asks for its next frame each time it is drawn: after this drawing a window is dirty
        // only while one runs (or something changed meanwhile).
        windows->draw_dirty(app);
        // Asked after the drawing, for the reason above. The text says what the program is busy
        // with, and the client's wait_idle repeats the last one in its timeout message.
        const std::optional<std::string> busy = busy_with(app);
        json reply{{"ok", true}, {"idle", !busy.has_value()}};
        if (busy) reply["busy"] = *busy;
        return reply.dump();
    }
    if (cmd == "steady-cursor") {
        // Only the presence of the global counts, so switching on twice is the same as once. Every
        // window is refreshed and drawn at once, to show the cursors in the new state before the
        // reply.
        if (request.value("on", true)) {
            app.set_global(SteadyCursor{});
        } else {
            (void)app.remove_global<SteadyCursor>();
        }
        for (const auto& w : windows->all()) w->refresh();
        windows->draw_dirty(app);
        return json{{"ok", true}}.dump();
    }
    // The commands above work without an open window; those below act on the active one. Holding
    // the shared pointer keeps that window alive to the end of the command, even if the injected
    // input closes it.
    std::shared_ptr<Window> window = windows->active();
    if (!window) {
        return error_reply("no window is open");
    }
    // The point a pointer command aims at: the centre of what shows of an element (a row half scrolled out of its
    // list is aimed at in its shown half, where the hit test finds it), or explicit coordinates. An element laid
    // out where nothing of it shows is not aimed at: the point would land on whatever covers it.
    bool out_of_view = false;
    // An id takes precedence over coordinates. For a row from y = 90 to 130 in a list that starts
    // at 120, the visible part is 120 to 130 and the aim is 125; the centre of the whole row, 110,
    // would miss the list. An element with empty bounds has no visible part either, so it is let
    // through before that test and its bare position is used. The flag lets the caller tell
    // "clipped" from "not found".
    auto target = [&]() -> std::optional<Point<float>> {
        if (request.contains("id")) {
            const AutomationEntry* entry = find_entry(*window, request.at("id").get<std::string>());
            if (!entry) return std::nullopt;
            if (entry->bounds.is_empty()) return entry->bounds.center();
            if (entry->visible.is_empty()) {
                out_of_view = true;
                return std::nullopt;
            }
            return entry->visible.center();
        }
        if (request.contains("x") && request.contains("y")) {
            return Point<float>{request.at("x").get<float>(), request.at("y").get<float>()};
        }
        return std::nullopt;
    };
    if (cmd == "keys") {
        // The whole key text is parsed before the first event is injected, so a mistake in it
        // leaves the window untouched.
        auto events = keystroke_events(request.value("keys", ""));
        if (!events) {
            return error_reply(events.error().message());
        }
        for (const InputEvent& e : *events) {
            window->inject_input(e);
        }
    } else if (cmd == "type") {
        for (const InputEvent& e : typed_text_events(request.value("text", ""))) {
            window->inject_input(e);
        }
    } else if (cmd == "click" || cmd == "press" || cmd == "release" || cmd == "move" || cmd == "wheel") {
        // Resolved once, before any event goes in: the input may change the tree, and all events
        // of one command must hit the same point.
        std::optional<Point<float>> at = target();
        if (!at) {
            if (out_of_view) {
                return error_reply("the element \"" + request.at("id").get<std::string>() +
                                   "\" is clipped out of view (scrolled out of its list or past the window's edge)");
            }
            return error_reply(request.contains("id")
                                   ? "no element is drawn with id \"" + request.at("id").get<std::string>() + "\""
                                   : "a pointer command needs \"id\" or \"x\" and \"y\"");
        }
        // Coordinates read from a tree only mean something in the frame that tree showed: a driver that names it
        // gets its input refused, instead of landing elsewhere, when a newer frame has been drawn since.
        if (request.contains("frame") && request.at("frame").get<std::uint64_t>() != window->frame_count()) {
            return json{{"ok", false},
                        {"error", "the window has drawn frame " + std::to_string(window->frame_count()) +
                                      " since frame " + std::to_string(request.at("frame").get<std::uint64_t>())},
                        {"stale", true}}
                .dump();
        }
        // Stays empty for a wheel, and for a move that names no held button. For click, press and
        // release it always has a value past this block, since an unknown name has already
        // returned; the dereferences below rely on that.
        std::optional<MouseButton> button;
        if (cmd != "wheel" && (cmd != "move" || request.contains("held"))) {
            const std::string name = request.value(cmd == "move" ? "held" : "button", "left");
            button = button_named(name);
            if (!button) {
                return error_reply("unknown button \"" + name + "\"");
            }
        }
        if (cmd == "click") {
            // "count": presses in a row with nothing drawn between them, so that the window counts a double click
            // however slowly the driver's requests arrive.
            const int count = std::max(1, request.value("count", 1));
            window->inject_input(MouseMoveEvent{*at, std::nullopt, {}});
            // Each press carries its place in the row: a count of 2 sends down 1, up 1, down 2, up
            // 2. A count of zero or less was raised to 1 above.
            for (int i = 1; i <= count; ++i) {
                window->inject_input(MouseDownEvent{*button, *at, {}, i});
                window->inject_input(MouseUpEvent{*button, *at, {}, i});
            }
        } else if (cmd == "press") {
            window->inject_input(MouseMoveEvent{*at, std::nullopt, {}});
            window->inject_input(MouseDownEvent{*button, *at, {}, 1});
        } else if (cmd == "release") {
            // This move still names the button, as it is the last step of a drag and the button
            // goes up only with the next event.
            window->inject_input(MouseMoveEvent{*at, button, {}});
            window->inject_input(MouseUpEvent{*button, *at, {}, 1});
        } else if (cmd == "move") {
            window->inject_input(MouseMoveEvent{*at, button, {}});
        } else {
            window->inject_input(ScrollWheelEvent{
                *at, {request.value("dx", 0.0f), request.value("dy", 0.0f)}, request.value("lines", false), {}});
        }
    } else if (cmd == "resize") {
        // The reply to this says only that the size was asked for. A driver reads the size the
        // window really has from the next tree.
        window->platform_window().request_size({request.value("width", 0.0f), request.value("height", 0.0f)});
    } else if (cmd == "screenshot") {
        return screenshot(*window, request);
#if QUORVANE_AUTOMATION
    } else if (cmd == "input-method") {
        return send_input_method_event(*window, request);
    } else if (cmd == "input-method-query") {
        return run_input_method_query(*window);
#endif
    } else {
        return error_reply("unknown command \"" + cmd + "\"");
    }
    return json{{"ok", true}}.dump();
}

#if QUORVANE_AUTOMATION

// The listening socket and its connections; an application global, so it lives as long as the application.
class AutomationServer {
public:
    // The notifier calls back from the Qt event loop, so connections and requests are handled
    // between the program's own events, on the thread that runs the loop, and no locking is used.
    AutomationServer(App& app, int listen_fd, std::string path)
        : app_(app), listen_fd_(listen_fd), path_(std::move(path)) {
        listener_ = std::make_unique<QSocketNotifier>(listen_fd_, QSocketNotifier::Read);
        QObject::connect(listener_.get(), &QSocketNotifier::activated, [this] { accept_connection(); });
    }
    // The notifier callbacks hold this object's address, and it owns the socket, so it can be
    // neither copied nor moved.
    AutomationServer(const AutomationServer&) = delete;
    AutomationServer& operator=(const AutomationServer&) = delete;
    ~AutomationServer() {
        // Every notifier goes before the descriptor it watches is closed; otherwise Qt would be
        // watching a closed number, which the system may hand out again for another file. The
        // socket file is removed last.
        connections_.clear();
        listener_.reset();
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }

private:
    // One driver's connection. The buffer holds the bytes received after the last complete line,
    // and the destructor closes the descriptor.
    struct Connection {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::string buffer;
        ~Connection() {
            notifier.reset();
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };

    void accept_connection() {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // The callback keeps the descriptor number and not a pointer to the connection; read_from
        // looks it up again and ignores a number that is no longer in the map.
        QObject::connect(connection->notifier.get(), &QSocketNotifier::activated, [this, fd] { read_from(fd); });
        connections_.emplace(fd, std::move(connection));
    }

    void read_from(int fd) {
        auto it = connections_.find(fd);
        if (it == connections_.end()) {
            return;
        }
        char chunk[4096];
        // One read per notification, which cannot block as the notifier has just reported data.
        // Bytes beyond the chunk size raise another notification.
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            connections_.erase(it);  // the driver went away
            return;
        }
        std::string& buffer = it->second->buffer;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t newline;
        // A read need not end where a line does. If it brings one whole request and half of the
        // next, the first is answered now and the half stays in the buffer until the rest arrives;
        // several whole requests are answered in order.
        while ((newline = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            std::string reply = handle_automation_request(app_, line) + "\n";
            // A write may take only part of the reply: if 6000 of 10000 bytes are accepted, the
            // next round offers the remaining 4000.
            for (std::size_t sent = 0; sent < reply.size();) {
                ssize_t w = ::write(fd, reply.data() + sent, reply.size() - sent);
                if (w <= 0) {
                    connections_.erase(fd);
                    return;
                }
                sent += static_cast<std::size_t>(w);
            }
        }
    }

    App& app_;
    int listen_fd_;
    std::string path_;
    std::unique_ptr<QSocketNotifier> listener_;
    std::map<int, std::unique_ptr<Connection>> connections_;
};

#endif

}  // namespace

// Takes one request line without its newline and returns one reply line without a newline; the
// server adds it.
std::string handle_automation_request(App& app, std::string_view line) {
    // With exceptions switched off, text that is not JSON comes back as a discarded value. Valid
    // JSON that is not an object, such as a list, is refused the same way.
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return error_reply("a request is one JSON object per line");
    }
    if (Windows* windows = app.try_global<Windows>()) {
        // Rows painted again alone since the last frame left the tree behind the pixels: built anew, it reads
        // what is shown.
        const std::vector<std::shared_ptr<Window>> all = windows->all();
        // The loop runs over a copy of the window list, since drawing may open or close windows. A
        // window that is being drawn at this moment is passed over, so that a draw is not started
        // inside its own draw.
        for (const auto& w : all)
            if (w->automation_stale() && !w->is_drawing()) w->draw(app);
    }
    std::string reply;
    // Catches missing or wrongly typed fields here, so that a bad request becomes an error reply
    // and does not unwind into the event loop.
    try {
        reply = run(app, request);
    } catch (const json::exception& e) {
        return error_reply(std::string("malformed request: ") + e.what());
    }
    if (Windows* windows = app.try_global<Windows>()) {
        windows->draw_dirty(app);  // the next request sees what this one caused
    }
    return reply;
}

// True from a "steady-cursor" request that switches it on until one that switches it off.
bool cursor_held_visible(App& app) { return app.has_global<SteadyCursor>(); }

bool automation_running(App& app) {
#if QUORVANE_AUTOMATION
    return app.has_global<AutomationServer>();
#else
    (void)app;
    return false;
#endif
}

quorvane_core::Result<void> start_automation_if_requested(App& app) {
#if QUORVANE_AUTOMATION
    const char* path = std::getenv(kAutomationSocketVariable);
    // An unset or empty variable means nobody asked for automation, which counts as success.
    if (!path || !*path) {
        return {};
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison keeps one byte for the terminating zero that strcpy writes: with the 108
    // bytes Linux has here, the longest path is 107.
    if (std::strlen(path) >= sizeof address.sun_path) {
        return quorvane_core::failf("the automation socket path \"{}\" is too long", path);
    }
    std::strcpy(address.sun_path, path);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return quorvane_core::failf("could not make the automation socket: {}", std::strerror(errno));
    }
    ::unlink(path);
    // Only this user may drive the program.
    mode_t old_mask = ::umask(0077);
    // Binding creates the socket file, with its permissions cut by the mask: 0777 without 0077
    // leaves 0700. The mask belongs to the whole process, so it is put back at once. Binding fails
    // if the path exists, which is why a leftover file is removed beforehand.
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        return quorvane_core::failf("could not listen on the automation socket \"{}\": {}", path, std::strerror(error));
    }
    // Built in place, as the server cannot be moved. From here on it owns the descriptor and the
    // socket file.
    app.emplace_global<AutomationServer>(app, fd, path);
    return {};
#else
    (void)app;
    return {};
#endif
}

quorvane_core::Result<AutomationClient> AutomationClient::connect(const std::string& socket_path, int timeout_ms) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof address.sun_path) {
        return quorvane_core::failf("the automation socket path \"{}\" is too long", socket_path);
    }
    std::strcpy(address.sun_path, socket_path.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Each attempt uses a fresh socket. A missing file and a refused connection are worth another
    // try; any other error ends the wait at once. The deadline is looked at after an attempt, so
    // even a timeout of 0 tries once.
    while (true) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return quorvane_core::failf("could not make a socket: {}", std::strerror(errno));
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return AutomationClient(fd);
        }
        int error = errno;
        ::close(fd);
        if ((error != ENOENT && error != ECONNREFUSED) || std::chrono::steady_clock::now() >= deadline) {
            return quorvane_core::failf("could not reach the program's automation socket \"{}\": {}", socket_path,
                                        std::strerror(error));
        }
        // The program is still starting: its socket appears when its window is up.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The source is left with -1, which its destructor skips, so the descriptor has one owner and is
// closed once.
AutomationClient::AutomationClient(AutomationClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

AutomationClient& AutomationClient::operator=(AutomationClient&& other) noexcept {
    // Without this check, assigning an object to itself would close its own connection.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

AutomationClient::~AutomationClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Sends one line and waits for one line. Replies carry no number and are matched by order alone,
// and the text must not contain a newline, as the server would take it for two requests and answer
// twice.
quorvane_core::Result<std::string> AutomationClient::request(std::string_view json_line, int timeout_ms) {
    std::string line(json_line);
    line += '\n';
    for (std::size_t sent = 0; sent < line.size();) {
        ssize_t w = ::write(fd_, line.data() + sent, line.size() - sent);
        if (w <= 0) {
            return quorvane_core::failf("the program closed the automation connection: {}", std::strerror(errno));
        }
        sent += static_cast<std::size_t>(w);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t newline;
    while ((newline = buffer_.find('\n')) == std::string::npos) {
        // The cast cuts off fractions, so 0.4 ms left counts as 0 and ends the wait. It also keeps
        // the timeout given to poll above zero, where a negative one would wait for ever.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return quorvane_core::failf("the program did not answer \"{}\" in time", json_line);
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n <= 0) {
            return quorvane_core::fail("the program closed the automation connection");
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string reply = buffer_.substr(0, newline);
    // Bytes after the newline stay for the next call.
    buffer_.erase(0, newline + 1);
    return reply;
}

// Asks again about every 20 ms until the program reports itself idle. Each question makes the
// program draw its dirty windows, so animations move on while this waits. A failed request or an
// answer that is not ok ends the wait at once, and a timeout of zero fails without asking.
quorvane_core::Result<void> AutomationClient::wait_idle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string busy;
    while (std::chrono::steady_clock::now() < deadline) {
        auto reply = request(R"({"cmd":"idle"})");
        if (!reply) return std::unexpected(reply.error());
        const nlohmann::json parsed = nlohmann::json::parse(*reply, nullptr, false);
        if (!parsed.is_object() || !parsed.value("ok", false)) {
            return quorvane_core::failf("\"idle\" answered {}", *reply);
        }
        if (parsed.value("idle", false)) return {};
        busy = parsed.value("busy", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return quorvane_core::failf("the program is not idle within {} ms (still busy: {})", timeout.count(), busy);
}

}  // namespace ui
