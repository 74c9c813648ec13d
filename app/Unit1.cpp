#include "Unit1.h"

#include "Display.h"
#include "ImageList.h"
#include "LayoutReader.h"
#include "NameFieldHint.h"
#include "Navigation.h"
#include "Resources.h"
#include "SysUtils.h"
#include "ViewKeys.h"

TForm1::TForm1(TApplication& application, std::unique_ptr<Preparation> first) : TForm(application)
{
    OnClose = [this](TObject* Sender) { FormClose(Sender); };
    // The displays are prepared off the window's thread, and what becomes of
    // them comes back through the picture area's queue (the area exists by
    // the time anything is posted).
    FStepper = std::make_unique<Stepper>(Stepper::Owner{
        [this](std::function<void()> action) { Image1->Queue(std::move(action)); },
        [this](SteppedDisplay& display) { DisplayReady(display); },
        [this](const SteppedDisplay& display, std::exception_ptr failure) { DisplayFailed(display, failure); },
    });
    FStepper->Adopt(std::move(first));
    // Creating the window shows the first picture.
    ReadLayout(*this, MainFormLayout, "TForm1",
               {
                   Field("SpeedButton2", SpeedButton2),
                   Field("SpeedButton1", SpeedButton1),
                   Field("Image1", Image1),
                   Field("Edit1", Edit1),
                   Field("CheckBox1", CheckBox1),
               },
               {
                   Handler("FormCreate", *this, &TForm1::FormCreate),
                   Handler("FormDestroy", *this, &TForm1::FormDestroy),
                   Handler("SpeedButton1Click", *this, &TForm1::SpeedButton1Click),
                   Handler("SpeedButton2Click", *this, &TForm1::SpeedButton2Click),
                   Handler("CheckBox1Click", *this, &TForm1::CheckBox1Click),
               });
    AssignKeys();
}

// The keys and the wheel of other viewers: each does what a click on its
// button does, and nothing where that button could not step. Home and End
// go back and forward like Previous and Next, straight to the first or last
// entry in one step.
void TForm1::AssignKeys()
{
    const auto next = [this] { SpeedButton2->Click(); };
    const auto previous = [this] { SpeedButton1->Click(); };
    const auto first = [this] {
        if (const std::optional<int> step = StepToFirst(*FFileList, CurrentIndex))
            Step(*step);
    };
    const auto last = [this] {
        if (const std::optional<int> step = StepToLast(*FFileList, CurrentIndex))
            Step(*step);
    };
    const auto close = [this] { Close(); };
    AddShortCut("Right", next);
    AddShortCut("PgDown", next);
    AddShortCut("Left", previous);
    AddShortCut("PgUp", previous);
    AddShortCut("Backspace", previous);
    AddShortCut("Home", first);
    AddShortCut("End", last);
    AddShortCut("Esc", close);
    AddShortCut("Q", close);
    AddShortCut("Ctrl+Q", close);
    AddShortCut("Ctrl+W", close);
    // One step per notch over the picture area, turning down for the next.
    Image1->OnMouseWheel = [next, previous](int notch) { notch < 0 ? next() : previous(); };
    // Fitting, zoom and pan of the picture shown.
    AssignViewKeys(*this, *Image1, *Edit1);
}

TForm1::~TForm1()
{
    Destroying();
}

void TForm1::FormCreate(TObject*)
{
    CheckBox1->SetCaption("ビットマップの透過色を使用する透過処理");
    // The tooltip on the pixel under the pointer, ready for the first display.
    FPixelTip = std::make_unique<PixelTip>(*Image1);
    Image1->OnMouseMove = [this](int x, int y) { Image1MouseMove(x, y); };
    Image1->OnMouseRest = [this](int x, int y) { Image1MouseRest(x, y); };
    Image1->OnMouseLeave = [this] { Image1MouseLeave(); };
    FFileDir = ImageFolder;
    FFileList = std::make_unique<TStringList>();
    FillImageList(FFileDir, *FFileList);
    SpeedButton2Click(SpeedButton2);
}

void TForm1::FormDestroy(TObject*)
{
    // reset() empties the field before the list is released.
    FFileList.reset();
}

void TForm1::FormClose(TObject*)
{
    // A display still under way is abandoned: nothing more is shown.
    FStepper->Close();
    FWaitCursor.reset();
}

void TForm1::SpeedButton1Click(TObject*)
{
    SpeedButton2Click(SpeedButton1);
}

void TForm1::CheckBox1Click(TObject*)
{
    SpeedButton2Click(nullptr);
}

void TForm1::Image1MouseMove(int X, int Y)
{
    FPixelTip->PointerMoved(X, Y);
}

void TForm1::Image1MouseRest(int X, int Y)
{
    FPixelTip->PointerRested(X, Y);
}

void TForm1::Image1MouseLeave()
{
    FPixelTip->PointerLeft();
}

void TForm1::SpeedButton2Click(TObject* Sender)
{
    // 1. Step by the sender: SpeedButton2 forward, SpeedButton1 back, anything else redraws.
    Step(Sender == SpeedButton2 ? 1 : Sender == SpeedButton1 ? -1 : 0);
}

void TForm1::Step(int step)
{
    if (step != 0)
        FDirection = step > 0 ? 1 : -1;
    // 2, 3. A position outside the list is set back into range, and vanished
    // files drop out until an existing one stands at the position; without
    // one, nothing else happens.
    if (StepThroughList(*FFileList, CurrentIndex, step, FileExists))
        ShowCurrentFile();
}

void TForm1::ShowCurrentFile()
{
    const std::string path = (*FFileList)[CurrentIndex];

    // 4, 5. Buttons and name describe the new file before it is loaded.
    UpdateButtons();
    const std::string name = ExtractFileName(path);
    Edit1->SetText(name);
    Edit1->SetHint(NameFieldHint(name, CurrentIndex, FFileList->Count(), {}));

    // 6. Show it. Reading a large picture takes seconds: meanwhile the wait
    // cursor is up, the window already shows the new name and buttons, and
    // a further step (a key held down) replaces this display at once.
    FPixelTip->DisplayStarting();
    if (!FWaitCursor)
        FWaitCursor.emplace();
    Repaint();
    const std::optional<int> ahead = NextInDirection(*FFileList, CurrentIndex, FDirection);
    FStepper->Show(CurrentIndex, RequestFor(CurrentIndex), ahead ? std::optional(RequestFor(*ahead)) : std::nullopt);
}

void TForm1::DisplayReady(SteppedDisplay& display)
{
    FWaitCursor.reset();
    if (!display.picture) {
        FPixelTip->DisplayEnded(); // a file that shows nothing
        return;
    }
    // The tooltip tells what was drawn, or, when the texture could not be
    // read, why not; that failure goes on to the error box.
    const std::string name = ExtractFileName(display.request.path);
    try {
        const ShownPicture shown = InstallPicture(*Image1, std::move(*display.picture));
        FShownFile = name;
        FPixelTip->Shown(display.request.path, *display.request.format, shown);
        Edit1->SetHint(NameFieldHint(name, display.position, FFileList->Count(), shown));
    } catch (const std::exception& failure) {
        Edit1->SetHint(
            NameFieldHint(name, display.position, FFileList->Count(), FailedDisplay{failure.what(), FShownFile}));
        FPixelTip->DisplayEnded();
        throw;
    }
}

void TForm1::DisplayFailed(const SteppedDisplay& display, std::exception_ptr failure)
{
    FWaitCursor.reset();
    // The previous picture stays, and the tooltips say whose it is.
    FPixelTip->DisplayEnded();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const std::string name = ExtractFileName(display.request.path);
        Edit1->SetHint(NameFieldHint(name, display.position, FFileList->Count(), FailedDisplay{e.what(), FShownFile}));
        throw;
    }
}

DisplayRequest TForm1::RequestFor(int index) const
{
    return DisplayRequestFor((*FFileList)[index], CheckBox1->Checked(), FFileDir + TextureFileName);
}

void TForm1::UpdateButtons()
{
    SpeedButton1->SetEnabled(CanStepBack(*FFileList, CurrentIndex));
    SpeedButton2->SetEnabled(CanStepForward(*FFileList, CurrentIndex));
}
