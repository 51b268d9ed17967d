/*
 * Plays the part of a window system in memory and judges the pictures drawn on it. Simulated input
 * goes through the callbacks a real window would call, while requests to the system (closing,
 * resizing, opening a link) are recorded instead of carried out. Rendering paints the last frame
 * into an image, and the comparison functions hold such an image against a reference PNG. A
 * mismatch leaves pictures beside the reference, a match clears them away, and
 * QUORVANE_UPDATE_REFERENCES=1 rewrites the reference without comparing.
 */
#include "ui_framework/platform/test_platform.hpp"

#include <fmt/format.h>

#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/platform/qt_input_method.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/type_key.hpp"

namespace ui {

namespace {

// The names end up in the recorded requests, so a drag of the upper left corner reads
// "resize:top_left"; changing a spelling here changes what is recorded.
const char* edge_name(ResizeEdge edge) {
    switch (edge) {
        case ResizeEdge::top:
            return "top";
        case ResizeEdge::bottom:
            return "bottom";
        case ResizeEdge::left:
            return "left";
        case ResizeEdge::right:
            return "right";
        case ResizeEdge::top_left:
            return "top_left";
        case ResizeEdge::top_right:
            return "top_right";
        case ResizeEdge::bottom_left:
            return "bottom_left";
        case ResizeEdge::bottom_right:
            return "bottom_right";
    }
    return "?";
}

}  // namespace

TestWindow::TestWindow(const WindowOptions& options) : size_(options.bounds.size), title_(options.title) {}

void TestWindow::start_resize(ResizeEdge edge) { system_requests_.push_back(std::string("resize:") + edge_name(edge)); }

// The request is recorded even when nobody listens. The callback is copied first because it may
// replace the callbacks or destroy this window: the local copy stays alive while it runs, and no
// member is touched afterwards.
void TestWindow::close() {
    system_requests_.push_back("close");
    if (callbacks_.close_requested) {
        auto closed = callbacks_.close_requested;
        closed();
    }
}

void TestWindow::simulate_input(const InputEvent& event) {
    if (callbacks_.input) {
        callbacks_.input(event);
    }
}

// The whole string is parsed before the first event is sent, so a malformed one ends in the fatal
// error without having delivered half its keys.
void TestWindow::simulate_keystrokes(std::string_view keystrokes) {
    auto events = keystroke_events(keystrokes);
    if (!events) {
        detail::fatal(fmt::format("simulate_keystrokes: {:#}", events.error()));
    }
    for (const InputEvent& e : *events) {
        simulate_input(e);
    }
}

void TestWindow::simulate_typed_text(std::string_view text) {
    for (const InputEvent& e : typed_text_events(text)) {
        simulate_input(e);
    }
}

// Asks the callback anew on each use, so the handler is the current one; null when no callback is
// set or it has no handler to give. The IME simulations then do nothing.
PlatformInputHandler* TestWindow::input_handler() const {
    return callbacks_.input_handler ? callbacks_.input_handler() : nullptr;
}

// The cursor counts UTF-16 units of the converted text, not bytes of the UTF-8 argument: "é" is
// two bytes but puts the default cursor, the end of the text, at 1.
void TestWindow::simulate_ime_preedit(std::string_view preedit, std::optional<int> cursor) {
    PlatformInputHandler* handler = input_handler();
    if (!handler) {
        return;
    }
    QString text = QString::fromUtf8(preedit.data(), static_cast<qsizetype>(preedit.size()));
    QList<QInputMethodEvent::Attribute> attributes = {
        {QInputMethodEvent::Cursor, cursor.value_or(static_cast<int>(text.size())), 1, QVariant()}};
    apply_input_method_event(QInputMethodEvent(text, attributes), *handler);
}

// The event carries an empty preedit together with the commit string, where simulate_ime_preedit
// sends the reverse.
void TestWindow::simulate_ime_commit(std::string_view text) {
    PlatformInputHandler* handler = input_handler();
    if (!handler) {
        return;
    }
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    apply_input_method_event(event, *handler);
}

// An event with neither preedit nor commit string: the composition goes away and no text is put in
// its place.
void TestWindow::simulate_ime_cancel() {
    if (PlatformInputHandler* handler = input_handler()) {
        apply_input_method_event(QInputMethodEvent(), *handler);
    }
}

void TestWindow::simulate_click(Point<float> position, MouseButton button, Modifiers modifiers) {
    simulate_input(MouseDownEvent{button, position, modifiers, 1});
    simulate_input(MouseUpEvent{button, position, modifiers, 1});
}

void TestWindow::simulate_mouse_move(Point<float> position, std::optional<MouseButton> held) {
    simulate_input(MouseMoveEvent{position, held, {}});
}

void TestWindow::simulate_scroll(Point<float> position, Point<float> delta, bool in_lines, Modifiers modifiers) {
    simulate_input(ScrollWheelEvent{position, delta, in_lines, modifiers});
}

// The size is stored before the callback runs, so a handler that asks the window sees the new one.
// Unlike set_minimized and set_active, this reports even an unchanged size.
void TestWindow::simulate_resize(Size<float> size) {
    size_ = size;
    if (callbacks_.resized) {
        callbacks_.resized(size);
    }
}

// Only a real change reaches the callback; setting the same state twice reports once.
void TestWindow::set_minimized(bool minimized) {
    if (minimized_ == minimized) {
        return;
    }
    minimized_ = minimized;
    if (callbacks_.minimized_changed) {
        callbacks_.minimized_changed(minimized);
    }
}

void TestWindow::set_active(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    if (callbacks_.active_changed) {
        callbacks_.active_changed(active);
    }
}

bool TestWindow::run_frame_request() {
    if (!frame_requested_) {
        return false;
    }
    // Cleared before the callback runs, so that a frame requested while drawing this one stays
    // pending for the next call. Clearing it afterwards would lose that request.
    frame_requested_ = false;
    if (callbacks_.request_frame) {
        callbacks_.request_frame();
    }
    return true;
}

QImage TestWindow::render(Hsla background) const {
    // As a window's backing store is on a high-density screen: an image of device pixels that says its ratio, which
    // the painter applies beneath everything the scene sets.
    QImage image(static_cast<int>(std::ceil(size_.width * scale_)), static_cast<int>(std::ceil(size_.height * scale_)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale_);
    image.fill(to_qcolor(background));
    QPainter painter(&image);
    ScenePainter scene_painter;
    scene_painter.paint(last_frame_, painter, scale_);
    // Painting has to be finished before the image it draws on is changed and returned.
    painter.end();
    // The result is handed out as plain pixels: whoever paints on it later works in the same units
    // as its width() and height().
    image.setDevicePixelRatio(1);
    return image;
}

TestPlatform::TestPlatform() = default;

std::unique_ptr<PlatformWindow> TestPlatform::open_window(const WindowOptions& options) {
    auto window = std::make_unique<TestWindow>(options);
    // Remembered without ownership: the window belongs to the caller, and the pointer is good only
    // as long as the caller keeps it.
    last_window_ = window.get();
    return window;
}

void TestPlatform::set_appearance(Appearance appearance) {
    if (appearance == appearance_) {
        return;
    }
    appearance_ = appearance;
    // Iterates over a copy, since an observer may register another one and so move the list's
    // storage. One added during the round first hears of the next change.
    auto observers = appearance_observers_;
    for (auto& f : observers) {
        f(appearance);
    }
}

// A refused address returns the check's error and is not recorded, so the list holds only those
// that passed.
quorvane_core::Result<void> TestPlatform::open_url(const std::string& url) {
    if (auto checked = check_openable_url(url); !checked) {
        return checked;
    }
    opened_urls_.push_back(url);
    return {};
}

quorvane_core::Result<void> TestPlatform::reveal_path(const std::string& path) {
    revealed_paths_.push_back(path);
    return {};
}

quorvane_core::Result<void> save_png(const QImage& image, const std::string& path) {
    if (!image.save(QString::fromStdString(path), "PNG")) {
        return quorvane_core::failf("could not write the PNG snapshot \"{}\"", path);
    }
    return {};
}

namespace {

// Read from the environment at each comparison. Only the exact value "1" counts; "true" or "yes"
// leaves the references alone.
bool updating_references() {
    const char* update = std::getenv("QUORVANE_UPDATE_REFERENCES");
    return update && std::string_view(update) == "1";
}

// Where a failed picture is kept beside its reference: "NAME.actual.png" or "NAME.diff.png".
std::string beside(const std::string& reference_path, const std::string& kind) {
    // Only the last extension is replaced, and the dot is supplied by replace_extension:
    // "menu.dark.png" with "actual" becomes "menu.dark.actual.png".
    return std::filesystem::path(reference_path).replace_extension(kind + ".png").string();
}

// A missing file and one that does not decode as PNG both give a null image, and so the same
// error.
quorvane_core::Result<QImage> load_reference(const std::string& reference_path) {
    QImage reference(QString::fromStdString(reference_path), "PNG");
    if (reference.isNull()) {
        return quorvane_core::failf("no reference picture at \"{}\" (QUORVANE_UPDATE_REFERENCES=1 writes it)",
                                    reference_path);
    }
    return reference;
}

}  // namespace

// Returns text to append to the mismatch message. A picture that cannot be written is just left
// out of it, so the mismatch stays the error reported. The diff is null when the sizes differ and
// no pixels could be paired.
std::string keep_failed_picture(const QImage& picture, const PictureDiff* diff, const std::string& reference_path) {
    std::string kept;
    const std::string actual = beside(reference_path, "actual");
    if (save_png(picture, actual)) kept = "; drawn: " + actual;
    const std::string marked = beside(reference_path, "diff");
    if (diff != nullptr && save_png(diff->marked, marked)) kept += ", differing pixels in red: " + marked;
    return kept;
}

// Failures are swallowed on purpose: usually there is nothing to remove, and clearing up must not
// fail a comparison that passed.
void remove_failed_picture(const std::string& reference_path) {
    std::error_code ignored;
    std::filesystem::remove(beside(reference_path, "actual"), ignored);
    std::filesystem::remove(beside(reference_path, "diff"), ignored);
}

// The strict form: a single pixel beyond the tolerance fails it. In update mode the image becomes
// the reference and only a failed write is an error.
quorvane_core::Result<void> compare_with_reference_png(const QImage& image, const std::string& reference_path,
                                                       int tolerance) {
    if (updating_references()) {
        remove_failed_picture(reference_path);
        return save_png(image, reference_path);
    }
    auto reference = load_reference(reference_path);
    if (!reference) return std::unexpected(reference.error());
    auto compared = compare_pictures(image, *reference, tolerance, "\"" + reference_path + "\"");
    if (compared) {
        remove_failed_picture(reference_path);
        return {};
    }
    // compare_pictures returns only a message, so the diff is computed again here for the marked
    // picture; it has no value when the sizes differ.
    const auto diff = diff_pictures(image, *reference, tolerance);
    return quorvane_core::failf("{}{}", compared.error().message(),
                                keep_failed_picture(image, diff ? &*diff : nullptr, reference_path));
}

quorvane_core::Result<PictureDiff> diff_pictures(const QImage& image, const QImage& reference, int tolerance) {
    if (reference.size() != image.size()) {
        return quorvane_core::failf("the picture is {}x{}, the reference {}x{}", image.width(), image.height(),
                                    reference.width(), reference.height());
    }
    // Both are brought to one format with straight alpha, so that a premultiplied rendering and a
    // decoded PNG compare channel by channel.
    const QImage got = image.convertToFormat(QImage::Format_ARGB32);
    const QImage want = reference.convertToFormat(QImage::Format_ARGB32);
    PictureDiff diff;
    diff.marked = QImage(want.size(), QImage::Format_RGB32);
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = want.pixel(x, y);
            // The limit is inclusive and holds for each channel by itself: with a tolerance of 2,
            // reds of 100 and 102 are close, 100 and 103 are not, however well the others match.
            const bool close =
                std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
                std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
            if (close) {
                // Maps black to 192 and white to 192 + 63 = 255, so the faded picture stays light
                // and the red stands out.
                const int grey = 192 + qGray(b) / 4;  // the reference, faded, to find one's way
                diff.marked.setPixel(x, y, qRgb(grey, grey, grey));
                continue;
            }
            diff.marked.setPixel(x, y, qRgb(255, 0, 0));
            // Rows are scanned from the top and each from the left, so the first difference is the
            // leftmost in the topmost differing row. Colours print as alpha, red, green, blue.
            if (diff.differing++ == 0) diff.first = fmt::format("({}, {}): #{:08x}, reference #{:08x}", x, y, a, b);
        }
    }
    return diff;
}

// Judges by the count alone: with 10 pixels allowed, 10 pass and 11 fail. The channel tolerance
// only appears in the message, so the diff must have been made with the same one.
quorvane_core::Result<void> within_tolerance(const PictureDiff& diff, PictureTolerance tolerance) {
    if (diff.differing <= tolerance.pixels) return {};
    return quorvane_core::failf("{} pixels differ by more than {} per channel (at most {} may), the first at {}",
                                diff.differing, tolerance.channel, tolerance.pixels, diff.first);
}

// The lenient form: some pixels may exceed the channel tolerance. A size mismatch fails whatever
// the allowance, and then only the drawn picture is kept.
quorvane_core::Result<void> compare_with_reference_png(const QImage& image, const std::string& reference_path,
                                                       PictureTolerance tolerance) {
    if (updating_references()) {
        remove_failed_picture(reference_path);
        return save_png(image, reference_path);
    }
    auto reference = load_reference(reference_path);
    if (!reference) return std::unexpected(reference.error());
    auto diff = diff_pictures(image, *reference, tolerance.channel);
    if (!diff) {
        return quorvane_core::failf("\"{}\": {}{}", reference_path, diff.error().message(),
                                    keep_failed_picture(image, nullptr, reference_path));
    }
    auto judged = within_tolerance(*diff, tolerance);
    if (!judged) {
        return quorvane_core::failf("\"{}\": {}{}", reference_path, judged.error().message(),
                                    keep_failed_picture(image, &*diff, reference_path));
    }
    remove_failed_picture(reference_path);
    return {};
}

quorvane_core::Result<void> compare_pictures(const QImage& image, const QImage& reference, int tolerance,
                                             const std::string& name) {
    // Checked ahead of diff_pictures, which would refuse too, so that the message can carry the
    // given name.
    if (reference.size() != image.size()) {
        return quorvane_core::failf("the picture is {}x{}, {} {}x{}", image.width(), image.height(), name,
                                    reference.width(), reference.height());
    }
    auto diff = diff_pictures(image, reference, tolerance);
    if (!diff) return std::unexpected(diff.error());
    if (diff->differing > 0) {
        return quorvane_core::failf("{} pixels differ from {} by more than {} per channel; the first at {}",
                                    diff->differing, name, tolerance, diff->first);
    }
    return {};
}

}  // namespace ui
