#include "Unit1.h"

#include "Display.h"
#include "Exceptions.h"
#include "ImageList.h"
#include "LayoutReader.h"
#include "NameFieldHint.h"
#include "Navigation.h"
#include "Resources.h"
#include "SysUtils.h"
#include "ViewKeys.h"

TForm1::TForm1(TApplication& application, ViewerStart start, std::unique_ptr<Preparation> first)
    : TForm(application), FOpener(std::move(start.opener)), FTexture(start.opening.texture)
{
    if (!start.classic)
        FOpening = std::move(start.opening);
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
    // The current file again, read anew, as a redraw of it.
    const auto reload = [this] { Step(0, Stepper::Reading::Anew); };
    AddShortCut("R", reload);
    AddShortCut("F5", reload);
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
    FWatcher = std::make_unique<TFileWatcher>(Dispatcher());
    FWatcher->OnChange = [this] { ShownFileChanged(); };
    OnDropFiles = [this](const std::vector<std::string>& paths) { FilesDropped(paths); };
    if (FOpening) {
        // Paths named on the command line, already listed.
        Open(*std::exchange(FOpening, std::nullopt));
        ShowFirstPictureBeforeTheWindow();
        return;
    }
    FFileDir = ImageFolder;
    FFileList = std::make_unique<TStringList>();
    FillImageList(FFileDir, *FFileList);
    SpeedButton2Click(SpeedButton2);
    ShowFirstPictureBeforeTheWindow();
}

void TForm1::ShowFirstPictureBeforeTheWindow()
{
    // The window opens showing the first picture, as its creation shows it;
    // a file that takes longer to read than any picture should is shown
    // once the window is open.
    FStepper->HandOverWithin(kFirstPictureWait);
}

void TForm1::Open(Opening opening)
{
    FTexture = std::move(opening.texture);
    FEmptyNote = std::move(opening.emptyNote);
    FFileList = std::make_unique<TStringList>(std::move(opening.files));
    FDirection = 1;
    if (FFileList->Count() == 0) {
        // Nothing to show, and the tooltip says why; a list shown before
        // goes with its picture and name, as if it had never been.
        FStepper->Close();
        FWaitCursor.reset();
        FWatcher->SetFiles({});
        CurrentIndex = -1;
        if (Image1->Picture().HasBitmap()) {
            Image1->Picture().Assign(nullptr);
            FShownFile.clear();
            Edit1->SetText("");
            UpdateButtons();
        }
        Edit1->SetHint(WithTextureNote(FEmptyNote));
        return;
    }
    // The first step lands on the start.
    CurrentIndex = opening.start - 1;
    SpeedButton2Click(SpeedButton2);
}

void TForm1::FilesDropped(const std::vector<std::string>& paths)
{
    // A path that cannot be opened is reported, and the list stays as it was.
    Open(FOpener.Open(paths));
}

void TForm1::ShownFileChanged()
{
    if (CurrentIndex < 0 || CurrentIndex >= FFileList->Count())
        return;
    // A display under way was asked for by a step, and may have read the
    // file before it changed: it is asked for again. Otherwise the picture
    // shown is read anew without a step.
    if (!FStepper->Displaying())
        FQuietDisplay = true;
    FPixelTip->DisplayStarting();
    Display(Stepper::Reading::Anew);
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

void TForm1::Step(int step, Stepper::Reading reading)
{
    if (step != 0)
        FDirection = step > 0 ? 1 : -1;
    // 2, 3. A position outside the list is set back into range, and vanished
    // files drop out until an existing one stands at the position; without
    // one, nothing else happens. A file whose file system does not answer
    // counts as there: its display then waits on a thread of its own.
    const auto exists = [this](const std::string& path) {
        return FFileChecks.AnswerWithin([path] { return FileExists(path); }, kExistenceWait).value_or(true);
    };
    if (StepThroughList(*FFileList, CurrentIndex, step, exists))
        ShowCurrentFile(reading);
}

void TForm1::ShowCurrentFile(Stepper::Reading reading)
{
    const std::string path = (*FFileList)[CurrentIndex];

    // 4, 5. Buttons and name describe the new file before it is loaded.
    UpdateButtons();
    const std::string name = ExtractFileName(path);
    Edit1->SetText(name);
    Edit1->SetHint(HintFor(name, CurrentIndex, {}));

    // 6. Show it. Reading a large picture takes seconds: meanwhile the wait
    // cursor is up, the window already shows the new name and buttons, and
    // a further step (a key held down) replaces this display at once.
    FQuietDisplay = false;
    FPixelTip->DisplayStarting();
    if (!FWaitCursor)
        FWaitCursor.emplace();
    Repaint();
    Display(reading);
}

void TForm1::Display(Stepper::Reading reading)
{
    const DisplayRequest request = RequestFor(CurrentIndex);
    // Watched from before it is read, so that a change while it is read is
    // seen. Where the system gives no more watches, the picture is shown
    // without one: it is then read again only when asked.
    try {
        FWatcher->SetFiles({request.path, request.texturePath});
    } catch (const Exception&) {
    }
    const std::optional<int> ahead = NextInDirection(*FFileList, CurrentIndex, FDirection);
    FStepper->Show(CurrentIndex, request, ahead ? std::optional(RequestFor(*ahead)) : std::nullopt, reading);
}

void TForm1::DisplayReady(SteppedDisplay& display)
{
    FWaitCursor.reset();
    const bool quiet = std::exchange(FQuietDisplay, false);
    if (!display.picture) {
        FPixelTip->DisplayEnded(); // a file that shows nothing
        return;
    }
    // The tooltip tells what was drawn, or, when the texture could not be
    // read, why not; that failure goes on to the error box after a step.
    const std::string name = ExtractFileName(display.request.path);
    try {
        // The same file drawn again (the check box, a reload) stays where
        // the user moved it; another shows at rest.
        Image1->SetPanKept(display.request.path == FShownFile);
        const ShownPicture shown = InstallPicture(*Image1, std::move(*display.picture));
        Image1->SetPanKept(false);
        FShownFile = display.request.path;
        FPixelTip->Shown(display.request.path, *display.request.format, shown);
        Edit1->SetHint(HintFor(name, display.position, shown));
    } catch (const std::exception& failure) {
        Image1->SetPanKept(false);
        Edit1->SetHint(HintFor(name, display.position, FailedDisplay{failure.what(), ExtractFileName(FShownFile)}));
        FPixelTip->DisplayEnded();
        if (!quiet)
            throw;
    }
}

void TForm1::DisplayFailed(const SteppedDisplay& display, std::exception_ptr failure)
{
    FWaitCursor.reset();
    const bool quiet = std::exchange(FQuietDisplay, false);
    // The previous picture stays, and the tooltips say whose it is; the
    // failure goes on to the error box after a step.
    FPixelTip->DisplayEnded();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const std::string name = ExtractFileName(display.request.path);
        Edit1->SetHint(HintFor(name, display.position, FailedDisplay{e.what(), ExtractFileName(FShownFile)}));
        if (!quiet)
            throw;
    }
}

DisplayRequest TForm1::RequestFor(int index) const
{
    return DisplayRequestFor((*FFileList)[index], CheckBox1->Checked(), FTexture.path);
}

std::string TForm1::HintFor(const std::string& name, int index, const DisplayOutcome& outcome) const
{
    return WithTextureNote(NameFieldHint(name, index, FFileList->Count(), outcome));
}

std::string TForm1::WithTextureNote(std::string hint) const
{
    if (!FTexture.note.empty())
        hint.append("\n").append(FTexture.note);
    return hint;
}

void TForm1::UpdateButtons()
{
    SpeedButton1->SetEnabled(CanStepBack(*FFileList, CurrentIndex));
    SpeedButton2->SetEnabled(CanStepForward(*FFileList, CurrentIndex));
}
