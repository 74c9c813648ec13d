// The viewer as the program entry starts it, reporting to the suite: one line
// "painted" on standard output once Image1 has been painted for the first
// time, then, with --repaint N, "repaint SECONDS": the fastest of N
// synchronous repaints of Image1. Then it quits as if the window were closed
// and prints "peak_kb KB", the peak resident memory of its own run.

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
    if (argc >= 3 && std::strcmp(argv[1], "--repaint") == 0)
        repaints = std::atoi(argv[2]);
    int qtArgc = 1;

    std::unique_ptr<Preparation> first = PrepareFirstPicture();
    TApplication Application(qtArgc, argv);
    TForm1* Form1 = nullptr;
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1, std::move(first));

    QWidget* area = Form1->Image1->Widget();
    const FirstPaint watch(area, [area, repaints] {
        std::printf("painted\n");
        std::fflush(stdout);
        if (repaints > 0) {
            double best = 1e9;
            for (int i = 0; i < repaints; ++i) {
                const auto start = std::chrono::steady_clock::now();
                area->repaint();
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::printf("repaint %.9f\n", best);
            std::fflush(stdout);
        }
        QApplication::quit();
    });
    const int code = Application.Run();
    std::printf("peak_kb %ld\n", PeakResidentKB());
    return code;
}
