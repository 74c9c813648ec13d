// The viewer as the program entry starts it, reporting to the suite: one line
// "painted" on standard output once Image1 has been painted for the first
// time, then, with --repaint N, "repaint SECONDS": the fastest of N
// synchronous repaints of Image1. Then it quits as if the window were closed
// and prints "peak_kb KB", the peak resident memory of its own run.
//
// Before the repaints, --width W gives the window a client area W wide, and
// --view sets the picture area's view:
//   zoom16  16x, about the middle
//   fit     fitted; "first_repaint SECONDS" is the first repaint, which
//           shrinks the picture
//   drag    each repaint follows a pan of 8 pixels, to and fro, as a drag's do

#include "FirstPicture.h"
#include "Unit1.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Runs `then` from the event loop right after the watched widget's first paint.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, std::function<void()> then) : FWidget(widget), FThen(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == FWidget && event->type() == QEvent::Paint && !FSeen) {
            FSeen = true;
            QTimer::singleShot(0, FThen);
        }
        return false;
    }

private:
    QWidget* FWidget;
    std::function<void()> FThen;
    bool FSeen = false;
};

// VmHWM: the high-water mark of this program's own memory map (unlike the
// maximum resident size that the parent sees, which starts from the parent's
// own when the process is spawned).
long PeakResidentKB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> value)
            return value;
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    int repaints = 0;
    int width = 0;
    std::string view;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repaint") == 0)
            repaints = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--width") == 0)
            width = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--view") == 0)
            view = argv[i + 1];
    }
    int qtArgc = 1;

    ViewerStart start = ClassicStart();
    std::unique_ptr<Preparation> first = PrepareFirstPicture(start);
    TApplication Application(qtArgc, argv);
    TForm1* Form1 = nullptr;
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1, std::move(start), std::move(first));

    TImage* image = Form1->Image1;
    QWidget* area = image->Widget();
    const FirstPaint watch(area, [Form1, image, area, repaints, width, view] {
        std::printf("painted\n");
        std::fflush(stdout);
        const auto timed = [](const std::function<void()>& work) {
            const auto start = std::chrono::steady_clock::now();
            work();
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        if (repaints > 0) {
            if (width > 0)
                Form1->SetClientSize(width, Form1->ClientHeight());
            area->repaint();
            if (view == "zoom16")
                image->ZoomBy(7);
            if (view == "fit") {
                image->SetFitting(true);
                std::printf("first_repaint %.9f\n", timed([area] { area->repaint(); }));
            }
            double best = 1e9;
            for (int i = 0; i < repaints; ++i)
                best = std::min(best, timed([&] {
                    if (view == "drag")
                        image->PanBy(i % 2 ? -8 : 8, 0);
                    area->repaint();
                }));
            std::printf("repaint %.9f\n", best);
            std::fflush(stdout);
        }
        QApplication::quit();
    });
    const int code = Application.Run();
    std::printf("peak_kb %ld\n", PeakResidentKB());
    return code;
}
