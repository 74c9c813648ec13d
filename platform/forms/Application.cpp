#include "Application.h"

#include "BackgroundTask.h"
#include "Exceptions.h"
#include "Forms.h"
#include "StartUp.h"
#include "SysUtils.h"

#include <QApplication>
#include <QMessageBox>

#include <fontconfig/fontconfig.h>

#include <clocale>
#include <cstdlib>

TApplication::TApplication() = default;

TApplication::TApplication(int& argc, char** argv) : FArgc(&argc), FArgv(argv) {}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    if (QApplication::instance())
        return;
    if (!FArgc)
        throw Exception("the application has no command line to start the window system with");
    // The program reads its command line itself: Qt sees only the program's
    // name, so options that Qt would act on (-qwindowtitle, -qwindowgeometry,
    // -reverse ...) cannot change the window.
    FQtArgv = {*FArgc > 0 ? FArgv[0] : nullptr, nullptr};
    FQtArgc = FQtArgv[0] ? 1 : 0;
    PrepareQtEnvironment();
    // Loading fontconfig's configuration and font caches takes milliseconds,
    // and the first control with text waits for it; here it runs while Qt
    // connects to the window system, and Qt's own FcInit finds it loaded.
    // Meanwhile the locale and the environment, which fontconfig reads, must
    // stay as they are: the locale is set now, as Qt sets it first thing, and
    // with a startup notification id, which Qt takes out of the environment,
    // the loading is left to Qt.
    std::setlocale(LC_ALL, "");
    // Only a head start: without a thread for it, Qt loads it itself.
    BackgroundTask fontconfig;
    if (!std::getenv("DESKTOP_STARTUP_ID"))
        fontconfig = BackgroundTask([](std::stop_token) { FcInit(); }, WithoutThread::Skip);
    {
        const TPlatformStartGuard noDisplayEndsHere;
        FQtApplication = std::make_unique<QApplication>(FQtArgc, FQtArgv.data());
    }
    // The desktop entry's name, so that a desktop matches the window to the
    // entry (its icon and name in task lists on Wayland).
    QGuiApplication::setDesktopFileName("org.seethrough.Seethrough");
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    FForms.push_back(std::move(form));
}

int TApplication::Run()
{
    int code = 0;
    if (TForm* main = MainForm()) {
        main->Show();
        code = QApplication::exec();
    }
    // The forms go newest first, each running its OnDestroy.
    while (!FForms.empty())
        FForms.pop_back();
    return code;
}

void TApplication::Dispatch(const std::function<void()>& handler)
{
    // Nothing may leave an event handler into Qt: every failure stops here.
    try {
        handler();
    } catch (const std::exception& e) {
        HandleException(e.what());
    } catch (...) {
        HandleException("unknown failure");
    }
}

void TApplication::HandleException(const std::string& message)
{
    if (OnException)
        OnException(message);
    else
        ShowException(message);
}

void TApplication::ShowException(const std::string& message) const
{
    // Over the main window once it is on screen: the box is its transient,
    // so a window manager places it over the viewer and keeps it above.
    // Before that (a failure while the window is created) it stands alone.
    QWidget* owner = nullptr;
    if (const TForm* main = MainForm(); main && main->Widget()->isVisible())
        owner = main->Widget();
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(VisibleText(Title)),
                    QString::fromUtf8(VisibleText(ErrorBoxText(message))), QMessageBox::Ok, owner);
    box.exec();
}

// ---- TWaitCursor ----

// Qt keeps a stack of override cursors, so wait cursors may nest.
TWaitCursor::TWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}
