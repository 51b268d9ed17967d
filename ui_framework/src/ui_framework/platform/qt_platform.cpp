#include "ui_framework/platform/qt_platform.hpp"

#include <QtGui/qguiapplication_platform.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QStyleHints>
#include <QSurfaceFormat>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "quorvane_core/lib/session_bus.hpp"
#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/platform/changed_region.hpp"
#include "ui_framework/platform/qt_input_method.hpp"
#include "ui_framework/qt_run_loop.hpp"
#include "ui_framework/scene/scene.hpp"
#include "ui_framework/scene/scene_painter.hpp"

namespace ui {

namespace {

Qt::CursorShape qt_cursor(Cursor cursor) {
    switch (cursor) {
        case Cursor::arrow:
            return Qt::ArrowCursor;
        case Cursor::ibeam:
            return Qt::IBeamCursor;
        case Cursor::pointing_hand:
            return Qt::PointingHandCursor;
        case Cursor::not_allowed:
            return Qt::ForbiddenCursor;
        case Cursor::resize_left_right:
            return Qt::SizeHorCursor;
        case Cursor::resize_up_down:
            return Qt::SizeVerCursor;
        case Cursor::resize_top_left_bottom_right:
            return Qt::SizeFDiagCursor;
        case Cursor::resize_top_right_bottom_left:
            return Qt::SizeBDiagCursor;
        case Cursor::move:
            return Qt::SizeAllCursor;
    }
    return Qt::ArrowCursor;
}

Qt::Edges qt_edges(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::top:
            return Qt::TopEdge;
        case ResizeEdge::bottom:
            return Qt::BottomEdge;
        case ResizeEdge::left:
            return Qt::LeftEdge;
        case ResizeEdge::right:
            return Qt::RightEdge;
        case ResizeEdge::top_left:
            return Qt::TopEdge | Qt::LeftEdge;
        case ResizeEdge::top_right:
            return Qt::TopEdge | Qt::RightEdge;
        case ResizeEdge::bottom_left:
            return Qt::BottomEdge | Qt::LeftEdge;
        case ResizeEdge::bottom_right:
            return Qt::BottomEdge | Qt::RightEdge;
    }
    return Qt::BottomEdge | Qt::RightEdge;
}

// Whether a compositing manager runs: always under Wayland; under X11 when the _NET_WM_CM_S<screen> selection
// has an owner. libxcb is loaded at run time (Qt's xcb plugin has it loaded already), so nothing links to it.
bool compositor_running() {
    if (QGuiApplication::platformName() == "wayland") {
        return true;
    }
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return false;
    }
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!xcb) {
        return false;
    }
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t*, uint8_t, uint16_t, const char*);
    using InternAtomReply =
        xcb_intern_atom_reply_t* (*)(xcb_connection_t*, xcb_intern_atom_cookie_t, xcb_generic_error_t**);
    using SelectionOwner = xcb_get_selection_owner_cookie_t (*)(xcb_connection_t*, xcb_atom_t);
    using SelectionOwnerReply =
        xcb_get_selection_owner_reply_t* (*)(xcb_connection_t*, xcb_get_selection_owner_cookie_t,
                                             xcb_generic_error_t**);
    auto intern_atom = reinterpret_cast<InternAtom>(dlsym(xcb, "xcb_intern_atom"));
    auto intern_atom_reply = reinterpret_cast<InternAtomReply>(dlsym(xcb, "xcb_intern_atom_reply"));
    auto selection_owner = reinterpret_cast<SelectionOwner>(dlsym(xcb, "xcb_get_selection_owner"));
    auto selection_owner_reply = reinterpret_cast<SelectionOwnerReply>(dlsym(xcb, "xcb_get_selection_owner_reply"));
    bool running = false;
    if (intern_atom && intern_atom_reply && selection_owner && selection_owner_reply) {
        xcb_connection_t* c = x11->connection();
        const std::string name = "_NET_WM_CM_S0";  // Qt's windows live on the default screen
        xcb_intern_atom_reply_t* atom =
            intern_atom_reply(c, intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner = selection_owner_reply(c, selection_owner(c, atom->atom), nullptr);
            running = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    dlclose(xcb);
    return running;
}

// Sets or clears the urgency flag of an X11 window's WM_HINTS, which is what panels and docks read to mark a window
// that wants the user (Qt's alert only sends the window manager a _NET_WM_STATE request, which nothing honours
// where none runs and which not every panel reads). The hints Qt wrote are kept. Nothing outside X11.
void set_x11_urgency(WId window, bool urgent) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || window == 0) return;
    void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!xcb) return;
    using GetProperty = xcb_get_property_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_atom_t, xcb_atom_t,
                                                      uint32_t, uint32_t);
    using GetPropertyReply =
        xcb_get_property_reply_t* (*)(xcb_connection_t*, xcb_get_property_cookie_t, xcb_generic_error_t**);
    using PropertyValue = void* (*)(const xcb_get_property_reply_t*);
    using PropertyValueLength = int (*)(const xcb_get_property_reply_t*);
    using ChangeProperty = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_window_t, xcb_atom_t, xcb_atom_t,
                                                 uint8_t, uint32_t, const void*);
    using Flush = int (*)(xcb_connection_t*);
    auto get_property = reinterpret_cast<GetProperty>(dlsym(xcb, "xcb_get_property"));
    auto get_property_reply = reinterpret_cast<GetPropertyReply>(dlsym(xcb, "xcb_get_property_reply"));
    auto property_value = reinterpret_cast<PropertyValue>(dlsym(xcb, "xcb_get_property_value"));
    auto property_value_length = reinterpret_cast<PropertyValueLength>(dlsym(xcb, "xcb_get_property_value_length"));
    auto change_property = reinterpret_cast<ChangeProperty>(dlsym(xcb, "xcb_change_property"));
    auto flush = reinterpret_cast<Flush>(dlsym(xcb, "xcb_flush"));
    if (get_property && get_property_reply && property_value && property_value_length && change_property && flush) {
        constexpr uint32_t kUrgencyHint = 1u << 8;  // XUrgencyHint
        constexpr uint32_t kHintWords = 9;          // the ICCCM's WM_HINTS: flags and eight fields
        xcb_connection_t* c = x11->connection();
        const auto id = static_cast<xcb_window_t>(window);
        std::array<uint32_t, kHintWords> hints{};
        xcb_get_property_reply_t* reply =
            get_property_reply(c, get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintWords), nullptr);
        if (reply && reply->format == 32) {
            const auto bytes = static_cast<std::size_t>(property_value_length(reply));
            std::memcpy(hints.data(), property_value(reply), std::min(bytes, sizeof(hints)));
        }
        std::free(reply);
        const uint32_t flags = urgent ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
        if (flags != hints[0]) {
            hints[0] = flags;
            change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kHintWords,
                            hints.data());
            flush(c);
        }
    }
    dlclose(xcb);
}

Point<float> point_of(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

// A wheel's turns (Qt's angle deltas: eighths of a degree, 120 a notch) as the lines they scroll. Only whole lines
// come out, since the views that scroll by lines count whole ones; the rest of a line is carried to the next turn
// the same way on the same axis, and dropped when the wheel turns back. Fine-grained wheels and touchpads report a
// fraction of a notch at a time, which would otherwise scroll nothing at all.
class WheelLines {
public:
    static constexpr int kNotch = 120;

    // The whole lines of this turn and what was carried, `lines_per_notch` a notch.
    Point<float> add(QPoint angle, int lines_per_notch);
    void reset() { remainder_x_ = remainder_y_ = 0; }

private:
    static int take(int& remainder, int angle, int lines_per_notch);

    // Per axis, in eighths of a degree times lines: less than one line (kNotch) either way.
    int remainder_x_ = 0;
    int remainder_y_ = 0;
};

Point<float> WheelLines::add(QPoint angle, int lines_per_notch) {
    return {static_cast<float>(take(remainder_x_, angle.x(), lines_per_notch)),
            static_cast<float>(take(remainder_y_, angle.y(), lines_per_notch))};
}

int WheelLines::take(int& remainder, int angle, int lines_per_notch) {
    if (angle == 0) return 0;
    if (remainder != 0 && (angle > 0) != (remainder > 0)) remainder = 0;  // turned back
    // Eighths of a degree times lines, kNotch of them a line: whole numbers, so no turn is lost to rounding.
    const int total = remainder + angle * std::max(lines_per_notch, 0);
    remainder = total % kNotch;
    return total / kNotch;
}

class QtWindow final : public QWindow, public PlatformWindow {
public:
    QtWindow(QtPlatform& platform, const WindowOptions& options) : platform_(platform) {
        setSurfaceType(QSurface::RasterSurface);
        if (options.client_side_decorations) {
            setFlag(Qt::FramelessWindowHint, true);
            // The frame's shadow margin shows the desktop through it only where a compositor blends windows.
            if (compositor_running()) {
                QSurfaceFormat format = requestedFormat();
                format.setAlphaBufferSize(8);
                setFormat(format);
                translucent_ = true;
            }
        }
        setTitle(QString::fromStdString(options.title));
        setMinimumSize(
            QSize(static_cast<int>(options.minimum_size.width), static_cast<int>(options.minimum_size.height)));
        const Bounds& bounds = options.placement ? options.placement->normal : options.bounds;
        resize(static_cast<int>(std::lround(bounds.size.width)), static_cast<int>(std::lround(bounds.size.height)));
        if (options.placement && on_a_screen(qt_rect(bounds))) {
            setPosition(qt_rect(bounds).topLeft());
        }
        if (!options.icon.isNull()) {
            setIcon(QIcon(QPixmap::fromImage(options.icon)));
        }
        backing_store_ = std::make_unique<QBackingStore>(this);
        frame_timer_.setSingleShot(true);
        frame_timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frame_timer_, &QTimer::timeout, this, [this] { frame(); });
        normal_ = geometry();
        if (options.placement && options.placement->maximized) {
            showMaximized();
        } else {
            show();
        }
    }

    void set_callbacks(PlatformWindowCallbacks callbacks) override { callbacks_ = std::move(callbacks); }
    Size<float> content_size() const override { return {static_cast<float>(width()), static_cast<float>(height())}; }
    float scale_factor() const override { return static_cast<float>(devicePixelRatio()); }
    bool is_active() const override { return isActive(); }
    void activate() override {
        // Brought forward: out of the minimised state and above its neighbours as well as given the focus.
        if ((windowStates() & Qt::WindowMinimized) != 0) setWindowStates(windowStates() & ~Qt::WindowMinimized);
        raise();
        requestActivate();
    }
    void set_title(const std::string& title) override { setTitle(QString::fromStdString(title)); }
    void request_attention() override {
        if (isActive()) return;
        alert(0);
        set_x11_urgency(winId(), true);
        urgent_ = true;
    }
    // Only what differs from the frame before is painted again and sent, where the two frames' primitives tell it
    // (a key's echo paints its row and the cursor, not the whole window); the whole frame otherwise.
    void present(const Scene& scene) override {
        if (!isExposed()) {
            // Nothing is drawn for a window the server does not show; the next expose asks for this frame again.
            missed_frame_ = true;
            return;
        }
        if (previous_) {
            if (const std::optional<Bounds> damage = scene_damage(*previous_, scene);
                damage && paint_region(scene, *damage))
                return;
        }
        paint_whole(scene);
    }
    bool has_shown_frame() const override { return shown_frame_; }
    void present_region(const Scene& scene, Bounds region) override {
        if (!isExposed()) {
            missed_frame_ = true;
            return;
        }
        if (!paint_region(scene, region)) paint_whole(scene);
    }
    // Qt's own update request always waits its idle time (5 ms) first. A window that has not drawn for a frame
    // interval draws as soon as the event loop comes round instead, so that a key's echo is not held back; requests
    // that come closer together (animations, streaming output) are still drawn at most once an interval.
    void request_animation_frame() override {
        if (frame_timer_.isActive()) return;
        const auto since = std::chrono::steady_clock::now() - last_frame_;
        const auto wait = since >= kFrameInterval
                              ? std::chrono::milliseconds(0)
                              : std::chrono::ceil<std::chrono::milliseconds>(kFrameInterval - since);
        frame_timer_.start(wait);
    }
    void set_cursor(Cursor cursor) override { setCursor(QCursor(qt_cursor(cursor))); }
    void start_move() override { startSystemMove(); }
    void start_resize(ResizeEdge edge) override { startSystemResize(qt_edges(edge)); }
    void minimize() override { showMinimized(); }
    void toggle_maximized() override { windowStates() & Qt::WindowMaximized ? showNormal() : showMaximized(); }
    bool is_maximized() const override { return windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen); }
    bool is_minimized() const override { return windowStates() & Qt::WindowMinimized; }
    bool is_translucent() const override { return translucent_; }
    void close() override { QWindow::close(); }
    void request_size(Size<float> size) override {
        resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
    }
    std::optional<WindowPlacement> placement() const override {
        const QRect normal = windowStates() == Qt::WindowNoState ? geometry() : normal_;
        return WindowPlacement{{{static_cast<float>(normal.x()), static_cast<float>(normal.y())},
                                {static_cast<float>(normal.width()), static_cast<float>(normal.height())}},
                               (windowStates() & Qt::WindowMaximized) != 0};
    }
    void input_method_changed() override {
        if (isActive()) {
            QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
        }
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::UpdateRequest:
                frame();
                return true;
            case QEvent::Leave:
                input(MouseExitEvent{last_position_});
                break;
            case QEvent::Close:
                if (callbacks_.close_requested) {
                    callbacks_.close_requested();
                }
                break;
            case QEvent::WindowStateChange: {
                const bool minimized = is_minimized();
                if (minimized != was_minimized_) {
                    was_minimized_ = minimized;
                    if (callbacks_.minimized_changed) {
                        callbacks_.minimized_changed(minimized);
                    }
                }
                break;
            }
            case QEvent::InputMethodQuery:
                answer_input_method_queries(*static_cast<QInputMethodQueryEvent*>(e), input_handler());
                return true;
            case QEvent::InputMethod:
                if (PlatformInputHandler* handler = input_handler()) {
                    apply_input_method_event(*static_cast<QInputMethodEvent*>(e), *handler);
                }
                e->accept();
                return true;
            default:
                break;
        }
        return QWindow::event(e);
    }
    // The server keeps nothing of a window it does not show (no backing store on a bare X server): a window
    // mapped again is black and one uncovered holds what lay over it until it is sent its pixels again. The last
    // frame is still in the backing store, so it goes out as it is, whole, without a new layout; a frame that was
    // skipped while the window was hidden, or one of another size, is drawn anew.
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed()) return;
        if (std::exchange(missed_frame_, false) && callbacks_.frame_lost) callbacks_.frame_lost();
        if (backing_store_->size() == size()) {
            send(QRect(QPoint(0, 0), size()));
        } else {
            send_whole_ = true;
        }
        frame();
    }
    void moveEvent(QMoveEvent*) override { keep_normal_geometry(); }
    void resizeEvent(QResizeEvent*) override {
        keep_normal_geometry();
        if (callbacks_.resized) {
            callbacks_.resized(content_size());
        }
    }
    void focusInEvent(QFocusEvent*) override {
        platform_.refresh_appearance();
        // The user came: the window no longer asks for them.
        if (urgent_) {
            set_x11_urgency(winId(), false);
            urgent_ = false;
        }
        if (callbacks_.active_changed) {
            callbacks_.active_changed(true);
        }
    }
    void focusOutEvent(QFocusEvent*) override {
        if (callbacks_.active_changed) {
            callbacks_.active_changed(false);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (auto button = mouse_button_from_qt(e->button())) {
            last_position_ = point_of(e->position());
            input(MouseDownEvent{*button, last_position_, modifiers_from_qt(e->modifiers()), 1});
        }
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        // Qt sends press, release, press, double-click, release: the second press has already come, and the window
        // counts clicks itself from the presses. Counting this one too would make every double click a triple.
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (auto button = mouse_button_from_qt(e->button())) {
            last_position_ = point_of(e->position());
            input(MouseUpEvent{*button, last_position_, modifiers_from_qt(e->modifiers()), 1});
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        last_position_ = point_of(e->position());
        std::optional<MouseButton> pressed;
        if (e->buttons() & Qt::LeftButton) {
            pressed = MouseButton::left;
        } else if (e->buttons() & Qt::RightButton) {
            pressed = MouseButton::right;
        } else if (e->buttons() & Qt::MiddleButton) {
            pressed = MouseButton::middle;
        }
        input(MouseMoveEvent{last_position_, pressed, modifiers_from_qt(e->modifiers())});
    }
    void wheelEvent(QWheelEvent* e) override {
        ScrollWheelEvent wheel;
        wheel.position = point_of(e->position());
        wheel.modifiers = modifiers_from_qt(e->modifiers());
        if (!e->pixelDelta().isNull()) {
            wheel.delta = {static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y())};
            wheel_lines_.reset();  // another device: what a wheel left over is not this one's
        } else {
            // One notch scrolls as many lines as the desktop's setting says (three unless the user changed it).
            wheel.delta = wheel_lines_.add(e->angleDelta(), QGuiApplication::styleHints()->wheelScrollLines());
            wheel.in_lines = true;
            if (wheel.delta == Point<float>{}) return;  // not a whole line yet
        }
        input(wheel);
    }
    void keyPressEvent(QKeyEvent* e) override {
        input(key_down_from_qt(e->key(), e->text(), e->modifiers(), e->isAutoRepeat()));
    }
    void keyReleaseEvent(QKeyEvent* e) override { input(key_up_from_qt(e->key(), e->text(), e->modifiers())); }

private:
    static QRect qt_rect(const Bounds& b) {
        return QRect(static_cast<int>(std::lround(b.origin.x)), static_cast<int>(std::lround(b.origin.y)),
                     static_cast<int>(std::lround(b.size.width)), static_cast<int>(std::lround(b.size.height)));
    }
    // Whether enough of a window at `rect` lies on one of the screens to take hold of it: a corner of its title bar.
    static bool on_a_screen(const QRect& rect) {
        const QRect title_bar(rect.topLeft(), QSize(rect.width(), std::min(rect.height(), 32)));
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect shown = screen->availableGeometry().intersected(title_bar);
            if (shown.width() >= 64 && shown.height() >= 16) return true;
        }
        return false;
    }
    // The geometry to open at again: what the window had last while neither maximised nor minimised.
    void keep_normal_geometry() {
        if (windowStates() == Qt::WindowNoState) normal_ = geometry();
    }
    // What differs from the frame sent last: the X server is sent, copies and reports as damage only that, so a
    // key's echo sends a row of cells instead of the whole window. The whole window for the first frame of an expose
    // that found no frame to send again, or where the backing store is not an image of the window's pixels one to
    // one.
    QRegion changed_region(const QRect& whole) {
        QPaintDevice* device = backing_store_->paintDevice();
        const QImage* image = device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
        if (image == nullptr || image->devicePixelRatio() != 1.0) {
            sent_ = QImage();
            sent_in_backing_store_ = false;
            return whole;
        }
        if (std::exchange(send_whole_, false) || sent_.size() != image->size() || sent_.format() != image->format()) {
            // Nothing to compare with: the whole frame goes. The backing store holds what was sent until the next
            // frame paints over it, so the copy to compare that frame with is taken only then (a window that never
            // draws again, or a program that ends after its first frame, does not pay for one).
            sent_ = QImage();
            sent_in_backing_store_ = true;
            return whole;
        }
        return take_changed_region(*image, sent_);
    }
    // Before anything paints over the backing store: the pixels it holds become the copy the next frame is compared
    // with, where that copy was left for later (see `changed_region`).
    void keep_sent_pixels() {
        if (!std::exchange(sent_in_backing_store_, false) || backing_store_->size() != size()) return;
        const QPaintDevice* device = backing_store_->paintDevice();
        if (device != nullptr && device->devType() == QInternal::Image)
            sent_ = static_cast<const QImage*>(device)->copy();
    }
    // `rect` of the backing store cleared and `scene` painted into it.
    void paint_over(const QRect& rect, const Scene& scene) {
        backing_store_->beginPaint(rect);
        {
            QPainter painter(backing_store_->paintDevice());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            scene_painter_.paint(scene, painter, scale_factor());
        }
        backing_store_->endPaint();
    }
    void paint_whole(const Scene& scene) {
        QRect rect(QPoint(0, 0), size());
        keep_sent_pixels();
        backing_store_->resize(size());
        paint_over(rect, scene);
        send(changed_region(rect));
        previous_ = scene;
    }
    // Only the region is painted again, over the pixels of the frame before, and only it is sent. False, with
    // nothing painted, where the frame before is not there to paint over: the first frame, one of another size or
    // scale, or the first after an expose that found no frame to send again.
    bool paint_region(const Scene& scene, Bounds region) {
        const QRect whole(QPoint(0, 0), size());
        const QRect rect = QRectF(region.origin.x, region.origin.y, region.size.width, region.size.height)
                               .toAlignedRect()
                               .intersected(whole);
        keep_sent_pixels();
        QPaintDevice* device = backing_store_->paintDevice();
        const QImage* image =
            device != nullptr && device->devType() == QInternal::Image ? static_cast<const QImage*>(device) : nullptr;
        if (send_whole_ || image == nullptr || image->devicePixelRatio() != 1.0 || backing_store_->size() != size() ||
            sent_.size() != image->size() || sent_.format() != image->format())
            return false;
        if (!rect.isEmpty()) {
            const Scene part =
                scene_within(scene, Bounds{{static_cast<float>(rect.x()), static_cast<float>(rect.y())},
                                           {static_cast<float>(rect.width()), static_cast<float>(rect.height())}});
            paint_over(rect, part);
            const auto* painted = static_cast<const QImage*>(backing_store_->paintDevice());
            if (!take_changed_rect(*painted, sent_, rect)) return false;
            send(rect);
        }
        previous_ = scene;
        return true;
    }
    // Sends `region` of the backing store to the server. Qt's X11 backing store shares its pixels with the server
    // through shared memory, and before it lets anything paint over pixels it has sent, it waits for the server to
    // have read them: a round trip to the server and back through Qt's event thread. Paid when the next frame begins
    // to paint, that wait lies between a key's echo and its pixels; paid here, after the pixels are on their way (the
    // server reads them before it answers), it is over before anything is drawn again. Asking to paint one pixel of
    // what was sent is what makes Qt wait; nothing is painted there.
    void send(const QRegion& region) {
        backing_store_->flush(region);
        shown_frame_ = true;
        if (region.isEmpty() || !x11_) return;
        QPaintDevice* device = backing_store_->paintDevice();
        auto* image =
            device != nullptr && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
        const QPoint at = region.begin()->topLeft();
        if (image == nullptr || image->devicePixelRatio() != 1.0 || image->depth() % 8 != 0 ||
            !image->rect().contains(at))
            return;
        // A backing store with an alpha channel clears what is to be painted: the pixel is put back as it was sent.
        const auto bytes = static_cast<std::size_t>(image->depth() / 8);
        const auto offset = bytes * static_cast<std::size_t>(at.x());
        std::array<uchar, 16> kept{};
        std::memcpy(kept.data(), image->constScanLine(at.y()) + offset, bytes);
        backing_store_->beginPaint(QRect(at, QSize(1, 1)));
        std::memcpy(image->scanLine(at.y()) + offset, kept.data(), bytes);
        backing_store_->endPaint();
    }
    void frame() {
        frame_timer_.stop();
        last_frame_ = std::chrono::steady_clock::now();
        if (callbacks_.request_frame) {
            callbacks_.request_frame();
        }
    }
    void input(const InputEvent& event) {
        if (callbacks_.input) {
            callbacks_.input(event);
        }
    }
    PlatformInputHandler* input_handler() const {
        return callbacks_.input_handler ? callbacks_.input_handler() : nullptr;
    }

    QtPlatform& platform_;
    PlatformWindowCallbacks callbacks_;
    std::unique_ptr<QBackingStore> backing_store_;
    ScenePainter scene_painter_;
    Point<float> last_position_;
    WheelLines wheel_lines_;
    bool translucent_ = false;
    const bool x11_ = QGuiApplication::platformName() == "xcb";
    bool was_minimized_ = false;
    static constexpr std::chrono::steady_clock::duration kFrameInterval = std::chrono::microseconds(8333);
    QTimer frame_timer_;
    std::chrono::steady_clock::time_point last_frame_;
    QImage sent_;                         // the pixels last sent to the server
    bool sent_in_backing_store_ = false;  // ... are the backing store's, not yet copied to `sent_`
    std::optional<Scene> previous_;       // the frame they show
    bool send_whole_ = true;
    bool shown_frame_ = false;   // a frame was sent to the server while the window was exposed
    bool missed_frame_ = false;  // a frame was asked for while the window was not shown
    bool urgent_ = false;        // the urgency hint is set until the window is next activated
    QRect normal_;               // the geometry while last neither maximised nor minimised
};

}  // namespace

void avoid_session_bus_autolaunch() {
    if (quorvane_core::session_bus::address_set()) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string socket =
        (runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(::getuid())) + "/bus";
    struct stat info {};
    if (::lstat(socket.c_str(), &info) == 0 || errno != ENOENT) return;
    void* dbus = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_NOLOAD);
    if (!dbus) return;
    // dbus_bus_get_private(DBUS_BUS_SESSION, no error record) and the close and release of a connection.
    using BusGetPrivate = void* (*)(int, void*);
    using ConnectionRelease = void (*)(void*);
    auto bus_get_private = reinterpret_cast<BusGetPrivate>(dlsym(dbus, "dbus_bus_get_private"));
    auto connection_close = reinterpret_cast<ConnectionRelease>(dlsym(dbus, "dbus_connection_close"));
    auto connection_unref = reinterpret_cast<ConnectionRelease>(dlsym(dbus, "dbus_connection_unref"));
    if (bus_get_private && connection_close && connection_unref) {
        // A D-Bus address escapes every byte but [-0-9A-Za-z_/.*] as %XX.
        std::string address = "unix:path=";
        for (const unsigned char c : socket) {
            if (std::isalnum(c) || std::strchr("-_/.*", c)) {
                address += static_cast<char>(c);
            } else {
                constexpr char kHex[] = "0123456789abcdef";
                address += '%';
                address += kHex[c >> 4];
                address += kHex[c & 0xf];
            }
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        if (void* connection = bus_get_private(0, nullptr)) {
            connection_close(connection);
            connection_unref(connection);
        }
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    dlclose(dbus);
}

QtPlatform::QtPlatform() : appearance_changed_(std::make_unique<QTimer>()) {
    // The QGuiApplication this needs holds its own display connection by now.
    release_display_probe();
    if (auto reply = read_portal_color_scheme()) {
        appearance_ = appearance_from_portal_reply(*reply);
    }
    appearance_changed_->setSingleShot(true);
    appearance_changed_->setInterval(0);
    QObject::connect(appearance_changed_.get(), &QTimer::timeout, [this] { refresh_appearance(); });
    if (!quorvane_core::session_bus::address_set()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                    "org.freedesktop.portal.Settings", "SettingChanged", appearance_changed_.get(), SLOT(start()));
    }
}

QtPlatform::~QtPlatform() = default;

std::unique_ptr<PlatformWindow> QtPlatform::open_window(const WindowOptions& options) {
    if (!options.app_id.empty()) {
        // The desktop matches windows to the application's .desktop entry (and its icon) by this name.
        QGuiApplication::setDesktopFileName(QString::fromStdString(options.app_id));
    }
    return std::make_unique<QtWindow>(*this, options);
}

void QtPlatform::refresh_appearance() {
    Appearance next = appearance_;
    if (auto reply = read_portal_color_scheme()) {
        next = appearance_from_portal_reply(*reply);
    }
    if (next == appearance_) {
        return;
    }
    appearance_ = next;
    auto observers = appearance_observers_;
    for (auto& f : observers) {
        f(appearance_);
    }
}

quorvane_core::Result<void> QtPlatform::open_url(const std::string& url) {
    if (auto checked = check_openable_url(url); !checked) {
        return checked;
    }
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode))) {
        return quorvane_core::failf("could not open \"{}\": the desktop has no handler for it", url);
    }
    return {};
}

quorvane_core::Result<void> QtPlatform::reveal_path(const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) {
        return quorvane_core::failf("could not show \"{}\": it does not exist", path);
    }
    QString uri = QUrl::fromLocalFile(info.absoluteFilePath()).toString();
    const QDBusConnection bus =
        quorvane_core::session_bus::address_set() ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                           "org.freedesktop.FileManager1", "ShowItems");
        call << QStringList{uri} << QString();
        QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return {};
        }
    }
    // No file manager service: open the folder that holds it.
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        return quorvane_core::failf("could not show \"{}\": no file manager answered", path);
    }
    return {};
}

Appearance appearance_from_portal_reply(const QVariant& reply) {
    // The portal wraps the value in a variant, sometimes twice.
    QVariant value = reply;
    for (int depth = 0;
         depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    uint scheme = value.toUInt(&ok);
    return ok && scheme == 1 ? Appearance::dark : Appearance::light;
}

std::optional<QVariant> read_portal_color_scheme() {
    if (!quorvane_core::session_bus::address_set()) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    QDBusMessage reply = bus.call(call, QDBus::Block, 250);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply.arguments().front();
}

std::string key_name_for_qt_key(int key, const QString& text) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Escape:
            return "escape";
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return "tab";
        case Qt::Key_Backspace:
            return "backspace";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Insert:
            return "insert";
        case Qt::Key_Space:
            return "space";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        case Qt::Key_Shift:
            return "shift";
        case Qt::Key_Control:
            return "control";
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return "alt";
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return "platform";
        default:
            break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return "f" + std::to_string(key - Qt::Key_F1 + 1);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    }
    if (key >= 0x20 && key < 0x7f) {
        return std::string(1, static_cast<char>(std::tolower(key)));
    }
    return text.toLower().toStdString();
}

KeyDownEvent key_down_from_qt(int qt_key, const QString& text, Qt::KeyboardModifiers qt_modifiers, bool repeat) {
    KeyDownEvent e{key_name_for_qt_key(qt_key, text), {}, modifiers_from_qt(qt_modifiers), repeat};
    // A modifier key reports the state before it went down on some systems: count it as held.
    if (e.key == "shift") e.modifiers.shift = true;
    if (e.key == "control") e.modifiers.control = true;
    if (e.key == "alt") e.modifiers.alt = true;
    if (e.key == "platform") e.modifiers.platform = true;
    // Typed text only without ctrl, alt or super, and never a control character (Qt gives "\x01" for ctrl-a).
    std::string typed = text.toStdString();
    if (!e.modifiers.control && !e.modifiers.alt && !e.modifiers.platform && is_printable_key_char(typed)) {
        e.key_char = std::move(typed);
    }
    return e;
}

KeyUpEvent key_up_from_qt(int qt_key, const QString& text, Qt::KeyboardModifiers qt_modifiers) {
    KeyUpEvent e{key_name_for_qt_key(qt_key, text), modifiers_from_qt(qt_modifiers)};
    // Released: no longer held, whatever the system reports.
    if (e.key == "shift") e.modifiers.shift = false;
    if (e.key == "control") e.modifiers.control = false;
    if (e.key == "alt") e.modifiers.alt = false;
    if (e.key == "platform") e.modifiers.platform = false;
    return e;
}

void QtPlatform::write_to_clipboard(const ClipboardItem& item) {
    auto* mime = new QMimeData();
    mime->setText(QString::fromStdString(item.text));
    if (item.secret) {
        // Clipboard managers that honour the hint keep secrets out of their history.
        mime->setData(QString::fromLatin1(kPasswordManagerHintMimeType), QByteArray("secret"));
    }
    QGuiApplication::clipboard()->setMimeData(mime);
}

void QtPlatform::write_to_primary(const ClipboardItem& item) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || item.secret) return;  // a secret never goes where any click pastes it
    clipboard->setText(QString::fromStdString(item.text), QClipboard::Selection);
}

std::optional<ClipboardItem> QtPlatform::read_from_primary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    if (!mime || !mime->hasText()) return std::nullopt;
    return ClipboardItem{mime->text().toStdString(), false};
}

std::optional<ClipboardItem> QtPlatform::read_from_clipboard() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) {
        return std::nullopt;
    }
    return ClipboardItem{mime->text().toStdString(),
                         mime->data(QString::fromLatin1(kPasswordManagerHintMimeType)) == "secret"};
}

Modifiers modifiers_from_qt(Qt::KeyboardModifiers m) {
    Modifiers out;
    out.control = m & Qt::ControlModifier;
    out.alt = m & Qt::AltModifier;
    out.shift = m & Qt::ShiftModifier;
    out.platform = m & Qt::MetaModifier;
    return out;
}

std::optional<MouseButton> mouse_button_from_qt(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return MouseButton::left;
        case Qt::RightButton:
            return MouseButton::right;
        case Qt::MiddleButton:
            return MouseButton::middle;
        case Qt::BackButton:
            return MouseButton::navigate_back;
        case Qt::ForwardButton:
            return MouseButton::navigate_forward;
        default:
            return std::nullopt;
    }
}

}  // namespace ui
