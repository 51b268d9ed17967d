// A bare Qt window: it opens, draws one line of text and ends after its first frame (with --stay it stays open, for a
// first frame read from outside). Its start-up is what any program on the same UI platform pays before it draws
// anything of its own (loading Qt and its X platform plugin, connecting, a font for the text); scripts/bench-compare
// times it beside the terminals'.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <string_view>

namespace {

class FloorWindow final : public QRasterWindow {
public:
    explicit FloorWindow(bool stay) : stay_(stay) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(16, 24, QStringLiteral("$ true"));
        if (!stay_) QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }

private:
    bool stay_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::string_view(argv[1]) == "--stay";
    QGuiApplication application(argc, argv);
    FloorWindow window(stay);
    window.resize(1000, 700);
    window.show();
    return QGuiApplication::exec();
}
