// The least a terminal on the same UI platform can do for a key press: a bare Qt window that writes the key's text to
// a pseudo-terminal running `cat`, reads the echo the kernel sends back, and paints the line it holds straight into its
// backing store and sends that row to the X server. No layout, no widgets, no frame pacing: Qt's own key delivery
// (the X connection read on Qt's event thread, handed to the UI thread), the pseudo-terminal's round trip and one
// row's paint and flush. scripts/bench-compare times its key press to pixels beside the terminals', as the bare Qt
// window stands beside their start-up.
//
//     quorvane_qt_key_floor [--size COLUMNSxROWS]

#include <unistd.h>

#include <QBackingStore>
#include <QExposeEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "cat_on_pty.hpp"

namespace {

class KeyFloorWindow final : public QWindow {
public:
    KeyFloorWindow(int pty, QSize cells) : pty_(pty), store_(this), notifier_(pty, QSocketNotifier::Read) {
        font_.setStyleHint(QFont::Monospace);
        font_.setFamily(QStringLiteral("monospace"));
        font_.setPixelSize(14);
        const QFontMetrics metrics(font_);
        cell_ = QSize(metrics.horizontalAdvance(QLatin1Char('M')), metrics.height());
        ascent_ = metrics.ascent();
        setSurfaceType(QSurface::RasterSurface);
        resize(cells.width() * cell_.width(), cells.height() * cell_.height());
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { read_echo(); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const QByteArray text = e->text().toUtf8();
        if (!text.isEmpty() && ::write(pty_, text.constData(), static_cast<size_t>(text.size())) < 0) {
            std::perror("quorvane_qt_key_floor: write");
        }
    }
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed()) return;
        paint(QRect(QPoint(0, 0), size()));
    }
    void resizeEvent(QResizeEvent*) override { store_.resize(size()); }

private:
    void read_echo() {
        char bytes[4096];
        const ssize_t n = ::read(pty_, bytes, sizeof bytes);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return;
            QGuiApplication::quit();  // cat ended
            return;
        }
        for (const char c : std::string_view(bytes, static_cast<size_t>(n))) {
            if (c == '\n' || line_.size() * cell_.width() >= width()) line_.clear();
            if (c >= ' ' && c < 0x7f) line_.append(QLatin1Char(c));
        }
        if (isExposed()) paint(QRect(0, 0, width(), cell_.height()));
    }
    // Only `rect` is painted and sent, as a terminal sends the row its echo changed.
    void paint(const QRect& rect) {
        store_.beginPaint(rect);
        {
            QPainter painter(store_.paintDevice());
            painter.fillRect(rect, Qt::black);
            painter.setFont(font_);
            painter.setPen(Qt::white);
            painter.drawText(0, ascent_, line_);
        }
        store_.endPaint();
        store_.flush(rect);
    }

    int pty_;
    QBackingStore store_;
    QSocketNotifier notifier_;
    QFont font_;
    QSize cell_;
    int ascent_ = 0;
    QString line_ = QStringLiteral("$ ");  // a first frame of one colour would not count as drawn
};

QSize cells_from(int argc, char** argv) {
    QSize cells(120, 40);
    for (int i = 1; i + 1 < argc; ++i) {
        int columns = 0;
        int rows = 0;
        if (std::string_view(argv[i]) == "--size" && std::sscanf(argv[i + 1], "%dx%d", &columns, &rows) == 2 &&
            columns > 0 && rows > 0) {
            cells = QSize(columns, rows);
        }
    }
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    const QSize cells = cells_from(argc, argv);
    const std::optional<quorvane::bench::CatOnPty> cat =
        quorvane::bench::CatOnPty::start("quorvane_qt_key_floor", cells.width(), cells.height());
    if (!cat) return 1;
    QGuiApplication application(argc, argv);
    KeyFloorWindow window(cat->pty(), cells);
    window.show();
    const int status = QGuiApplication::exec();
    return status;
}
