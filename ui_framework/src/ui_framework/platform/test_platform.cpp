#include "ui_framework/platform/test_platform.hpp"

#include <fmt/format.h>

#include <QPainter>
#include <cmath>

#include "ui_framework/input/keystroke.hpp"
#include "ui_framework/platform/qt_input_method.hpp"
#include "ui_framework/scene/scene_painter.hpp"
#include "ui_framework/type_key.hpp"

namespace ui {

namespace {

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

void TestWindow::simulate_keystrokes(std::string_view keystrokes) {
    std::size_t start = 0;
    while (start < keystrokes.size()) {
        std::size_t end = keystrokes.find(' ', start);
        std::string_view text = keystrokes.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? keystrokes.size() : end + 1;
        if (text.empty()) {
            continue;
        }
        auto keystroke = Keystroke::parse(text);
        if (!keystroke) {
            detail::fatal(fmt::format("simulate_keystrokes: {:#}", keystroke.error()));
        }
        simulate_input(KeyDownEvent{keystroke->key, typed_text(*keystroke), keystroke->modifiers, false});
        simulate_input(KeyUpEvent{keystroke->key, keystroke->modifiers});
    }
}

void TestWindow::simulate_typed_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : 4;
        std::string character(text.substr(i, length));
        i += length;
        Modifiers modifiers;
        std::string key = character;
        if (character.size() == 1 && character[0] >= 'A' && character[0] <= 'Z') {
            modifiers.shift = true;
            key[0] = static_cast<char>(character[0] - 'A' + 'a');
        } else if (character == " ") {
            key = "space";
        }
        simulate_input(KeyDownEvent{key, character, modifiers, false});
        simulate_input(KeyUpEvent{key, modifiers});
    }
}

void TestWindow::simulate_ime_preedit(std::string_view preedit, std::optional<int> cursor) {
    PlatformInputHandler* handler = callbacks_.input_handler ? callbacks_.input_handler() : nullptr;
    if (!handler) {
        return;
    }
    QString text = QString::fromUtf8(preedit.data(), static_cast<qsizetype>(preedit.size()));
    QList<QInputMethodEvent::Attribute> attributes = {
        {QInputMethodEvent::Cursor, cursor.value_or(static_cast<int>(text.size())), 1, QVariant()}};
    apply_input_method_event(QInputMethodEvent(text, attributes), *handler);
}

void TestWindow::simulate_ime_commit(std::string_view text) {
    PlatformInputHandler* handler = callbacks_.input_handler ? callbacks_.input_handler() : nullptr;
    if (!handler) {
        return;
    }
    QInputMethodEvent event;
    event.setCommitString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    apply_input_method_event(event, *handler);
}

void TestWindow::simulate_ime_cancel() {
    if (PlatformInputHandler* handler = callbacks_.input_handler ? callbacks_.input_handler() : nullptr) {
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

void TestWindow::simulate_resize(Size<float> size) {
    size_ = size;
    if (callbacks_.resized) {
        callbacks_.resized(size);
    }
}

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
    frame_requested_ = false;
    if (callbacks_.request_frame) {
        callbacks_.request_frame();
    }
    return true;
}

QImage TestWindow::render(Hsla background) const {
    QImage image(static_cast<int>(std::ceil(size_.width * scale_)), static_cast<int>(std::ceil(size_.height * scale_)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(to_qcolor(background));
    QPainter painter(&image);
    painter.scale(scale_, scale_);
    ScenePainter scene_painter;
    scene_painter.paint(last_frame_, painter, scale_);
    return image;
}

TestPlatform::TestPlatform() = default;

std::unique_ptr<PlatformWindow> TestPlatform::open_window(const WindowOptions& options) {
    auto window = std::make_unique<TestWindow>(options);
    last_window_ = window.get();
    return window;
}

void TestPlatform::set_appearance(Appearance appearance) {
    if (appearance == appearance_) {
        return;
    }
    appearance_ = appearance;
    auto observers = appearance_observers_;
    for (auto& f : observers) {
        f(appearance);
    }
}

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

}  // namespace ui
