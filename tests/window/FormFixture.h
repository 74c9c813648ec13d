#pragma once
// What the window tests share: an application whose failures are recorded
// instead of shown, a folder layout with Images/ beside the working
// directory run/, and a read-only view of TForm1's private state.

#include "Forms.h"
#include "TempDir.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TForm1Peer {
public:
    static int CurrentIndex(const TForm1& form) { return form.CurrentIndex; }
    static const TStringList* FileList(const TForm1& form) { return form.FFileList.get(); }
    static const std::string& FileDir(const TForm1& form) { return form.FFileDir; }
    static const Preparation* ReadAhead(const TForm1& form) { return form.FStepper->ReadAhead(); }
    static bool Displaying(const TForm1& form) { return form.FStepper->Displaying(); }
    // As where the system gives no watch: nothing shows the file again.
    static void Unwatch(TForm1& form) { form.FWatcher->SetFiles({}); }
};

// Handles the events that have come, and more until the form's display is
// ready or has failed, as the event loop would between a user's clicks: a
// step hands its display over at once only when it is ready within a frame.
inline void SettleDisplay(const TForm1& form)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QCoreApplication::processEvents();
    while (TForm1Peer::Displaying(form) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(TForm1Peer::Displaying(form)) << "the display did not end";
}

// An application over the test program's QApplication that keeps every
// reported failure.
struct RecordingApplication {
    TApplication Application;
    std::vector<std::string> Failures;
    RecordingApplication()
    {
        Application.OnException = [this](const std::string& message) { Failures.push_back(message); };
    }
};

// Changes the working directory until the end of the scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : FPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(FPrevious, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path FPrevious;
};

// A temporary root holding run/ (the working directory while a form is
// created) and, unless told otherwise, an Images/ folder beside it.
struct ViewerFolders {
    TempDir Root;
    std::string Run = Root.MakeFolder("run");
    std::string Images;
    explicit ViewerFolders(bool withImages = true)
    {
        if (withImages)
            Images = Root.MakeFolder("Images");
    }
    std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const
    {
        return Root.Write("Images/" + name, bytes);
    }
};

// The viewer as a test sees it: its folders, an application recording
// failures, and the main window once Open() has created it with run/ as the
// working directory (kept until the end, since the list holds paths relative
// to it).
struct Viewer {
    explicit Viewer(bool withImages = true) : Folders(withImages) {}
    ViewerFolders Folders;
    RecordingApplication App;
    std::optional<WorkingDirectory> Cwd;
    std::unique_ptr<TForm1> Form;  // destroyed before the directory is restored

    // Opens the window as the program does without arguments, or on what a
    // command line opened.
    TForm1& Open(ViewerStart start = ClassicStart())
    {
        Cwd.emplace(Folders.Run);
        Form = std::make_unique<TForm1>(App.Application, std::move(start));
        Form->Show();
        SettleDisplay(*Form);
        return *Form;
    }
    int CurrentIndex() const { return TForm1Peer::CurrentIndex(*Form); }
    const TStringList& FileList() const { return *TForm1Peer::FileList(*Form); }

    // A click on a control, then its display to its end.
    void Next() const { Click(static_cast<QAbstractButton*>(Form->SpeedButton2->Widget())); }
    void Previous() const { Click(static_cast<QAbstractButton*>(Form->SpeedButton1->Widget())); }
    void Tick() const { Click(static_cast<QCheckBox*>(Form->CheckBox1->Widget())); }
    void Click(QAbstractButton* control) const
    {
        control->click();
        SettleDisplay(*Form);
    }
    // Steps with the buttons until the name field shows `file`.
    void StepTo(const std::string& file) const
    {
        for (TSpeedButton* button : {Form->SpeedButton2, Form->SpeedButton1})
            while (Form->Edit1->Text() != file && button->Enabled()) {
                button->Click();
                SettleDisplay(*Form);
            }
        ASSERT_EQ(Form->Edit1->Text(), file);
    }
};

// Gives the control the keyboard focus in its active window.
inline void Focus(const TControl& control)
{
    QWidget* window = control.Widget()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    control.Widget()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), control.Widget());
}

// What a control looks like now.
inline QImage Grab(const TControl& control)
{
    return control.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}
