// The reference for start-up: a minimal Qt Widgets program showing a
// 300 × 200 picture in a QLabel. The picture is made in memory (no file is
// read): grey, with the suite's marker in the middle, so that the same
// window can also be timed from the screen. It prints "painted" once the
// label has been painted for the first time and quits; with --stay it stays
// open until it is ended.

#include "Marker.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

// Reports the first paint of the watched label from the event loop.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, bool stay) : FWidget(widget), FStay(stay) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == FWidget && event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            QTimer::singleShot(0, [stay = FStay] {
                std::printf("painted\n");
                std::fflush(stdout);
                if (!stay)
                    QApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget* FWidget;
    bool FStay;
    bool FSeen = false;
};

QPixmap Picture()
{
    constexpr int width = 300, height = 200;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    const MarkerRect m = MarkerOf(width, height);
    const QRgb marker = qRgb(kMarkerRgb >> 16 & 0xff, kMarkerRgb >> 8 & 0xff, kMarkerRgb & 0xff);
    for (int y = m.y; y < m.y + m.height; ++y)
        for (int x = m.x; x < m.x + m.width; ++x)
            image.setPixel(x, y, marker);
    return QPixmap::fromImage(image);
}

} // namespace

int main(int argc, char** argv)
{
    const bool stay = argc >= 2 && std::strcmp(argv[1], "--stay") == 0;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QWidget window;
    QVBoxLayout layout(&window);
    QLabel* label = new QLabel(&window);
    label->setPixmap(Picture());
    layout.addWidget(label);
    const FirstPaint watch(label, stay);
    window.show();
    return application.exec();
}
