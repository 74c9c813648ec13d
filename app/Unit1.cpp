#include "Unit1.h"

#include "Display.h"
#include "ImageList.h"
#include "LayoutReader.h"
#include "Navigation.h"
#include "NameFieldHint.h"
#include "Resources.h"
#include "SysUtils.h"
#include "ViewKeys.h"

namespace {

constexpr std::chrono::milliseconds kOneFrame{16};

} // namespace

TForm1::TForm1(TApplication& application, std::unique_ptr<Preparation> first)
    : TForm(application), FReadAhead(std::move(first))
{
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
// button does, and nothing while that button is disabled. Home and End go
// back and forward like Previous and Next, straight to the first or last
// entry in one step.
void TForm1::AssignKeys()
{
    const auto next = [this] { SpeedButton2->Click(); };
    const auto previous = [this] { SpeedButton1->Click(); };
    const auto first = [this] {
        if (SpeedButton1->Enabled())
            StepOnto(0);
    };
    const auto last = [this] {
        if (SpeedButton2->Enabled())
            StepOnto(FFileList->Count() - 1);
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
    const int step = Sender == SpeedButton2 ? 1 : Sender == SpeedButton1 ? -1 : 0;
    if (step != 0)
        FDirection = step;

    // 2, 3. A position outside the list is set back into range, and vanished
    // files drop out until an existing one stands at the position; without
    // one, nothing else happens.
    if (!StepThroughList(*FFileList, CurrentIndex, step, FileExists))
        return;

    ShowCurrentFile();
}

void TForm1::StepOnto(int position)
{
    if (position != CurrentIndex)
        FDirection = position > CurrentIndex ? 1 : -1;
    if (StepThroughList(*FFileList, CurrentIndex, position - CurrentIndex, FileExists))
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

    // 6. Show it. A step that comes while a display runs (a key held down)
    // has moved the position, the buttons and the name at once; the display
    // that runs is abandoned and goes on with the newest position instead,
    // so that no backlog of displays outlasts the key.
    FPixelTip->Drop();
    FWanted = RequestFor(CurrentIndex);
    FWantedIndex = CurrentIndex;
    if (FDisplaying) {
        FSuperseded = true;
        if (FAwaited)
            FAwaited->Stop();
        return;
    }
    // Reading a large picture takes seconds: meanwhile the wait cursor is
    // up and the window already shows the new name and buttons.
    const TWaitCursor wait;
    Repaint();
    DisplayNewest();
}

void TForm1::DisplayNewest()
{
    // Whatever way the display ends, short of the window closing, the next
    // picture in the direction of travel is read while this one is looked
    // at, and the pixel tooltip tells of the picture shown (the one before,
    // when this display failed).
    struct Displaying {
        TForm1& form;
        bool open = true;
        explicit Displaying(TForm1& owner) : form(owner) { form.FDisplaying = true; }
        ~Displaying()
        {
            form.FDisplaying = false;
            if (open) {
                form.FPixelTip->DisplayEnded();
                form.StartReadAhead();
            }
        }
    } displaying(*this);

    for (;;) {
        FSuperseded = false;
        const DisplayRequest request = FWanted;
        const int index = FWantedIndex;
        const std::string name = ExtractFileName(request.path);
        // The display read ahead, when it was for this file (and, for a
        // bitmap, for this state of the colour key): waited for, since it
        // got a head start, and used only if the files are still as read.
        std::unique_ptr<Preparation> ahead = std::move(FReadAhead);
        if (ahead && (ahead->Request().path != request.path ||
                      (request.ext == ".bmp" && ahead->Request().colourKey != request.colourKey)))
            ahead.reset(); // stopped within a few rows

        // The tooltip tells what was drawn, or why nothing was and whose
        // picture stays; the failure itself goes on to the error box.
        try {
            std::optional<PreparedPicture> prepared;
            if (ahead) {
                if (!Await(*ahead)) {
                    displaying.open = false;
                    return;
                }
                if (FSuperseded)
                    continue;
                prepared = ahead->TakeIfStillCurrent(request);
                ahead.reset();
            }
            if (!prepared) {
                Preparation display(request);
                if (!Await(display)) {
                    displaying.open = false;
                    return;
                }
                if (FSuperseded)
                    continue;
                prepared = display.Take();
                if (!prepared)
                    return;
            }
            const ShownPicture shown = InstallPicture(*Image1, std::move(*prepared));
            FShownFile = name;
            FPixelTip->Shown(request.path, request.ext, shown);
            Edit1->SetHint(NameFieldHint(name, index, FFileList->Count(), shown));
        } catch (const std::exception& failure) {
            Edit1->SetHint(
                NameFieldHint(name, index, FFileList->Count(), FailedDisplay{failure.what(), FShownFile}));
            throw;
        }
        return;
    }
}

bool TForm1::Await(Preparation& preparation)
{
    // A display ready within a frame is installed without handling events
    // first: they would only paint what it is about to replace. One that
    // takes longer keeps the window handling events while it runs.
    if (preparation.WaitFor(kOneFrame))
        return true;
    FAwaited = &preparation;
    preparation.SetOnFinished([this] { WakeEventWait(); });
    const bool open = ProcessEventsUntil([&] { return preparation.Finished(); });
    preparation.SetOnFinished(nullptr);
    FAwaited = nullptr;
    return open;
}

DisplayRequest TForm1::RequestFor(int index) const
{
    const std::string path = (*FFileList)[index];
    return {path, DisplayExtension(path), CheckBox1->Checked(), FFileDir + TextureFileName};
}

void TForm1::StartReadAhead()
{
    const int next = CurrentIndex + FDirection;
    if (!FFileList || next < 0 || next >= FFileList->Count())
        return;
    ReadLimits limits;
    limits.maxPixels = ReadAheadPixels(MemAvailable());
    // Reading ahead is only a head start: without a thread for it, the step
    // reads the file itself.
    FReadAhead = std::make_unique<Preparation>(RequestFor(next), limits, WithoutThread::Skip);
}

void TForm1::UpdateButtons()
{
    const int count = FFileList->Count();
    SpeedButton1->SetEnabled(CurrentIndex > 0 && count >= 2);
    SpeedButton2->SetEnabled(CurrentIndex + 1 < count && count >= 2);
}
