#include "Unit1.h"

#include "Backdrop.h"
#include "Display.h"
#include "ImageList.h"
#include "LayoutReader.h"
#include "Navigation.h"
#include "NameFieldHint.h"
#include "Resources.h"
#include "SysUtils.h"

TForm1::TForm1(TApplication& application) : TForm(application)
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
}

TForm1::~TForm1()
{
    Destroying();
}

void TForm1::FormCreate(TObject*)
{
    CheckBox1->SetCaption("ビットマップの透過色を使用する透過処理");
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

void TForm1::SpeedButton2Click(TObject* Sender)
{
    // 1. Step by the sender: SpeedButton2 forward, SpeedButton1 back, anything else redraws.
    const int step = Sender == SpeedButton2 ? 1 : Sender == SpeedButton1 ? -1 : 0;

    // 2, 3. A position outside the list is set back into range, and vanished
    // files drop out until an existing one stands at the position; without
    // one, nothing else happens.
    if (!StepThroughList(*FFileList, CurrentIndex, step, FileExists))
        return;

    ShowCurrentFile();
}

void TForm1::StepOnto(int position)
{
    if (StepThroughList(*FFileList, CurrentIndex, position - CurrentIndex, FileExists))
        ShowCurrentFile();
}

void TForm1::ShowCurrentFile()
{
    const std::string path = (*FFileList)[CurrentIndex];

    // 4, 5. Buttons and name describe the new file before it is loaded.
    UpdateButtons();
    const std::string ext = DisplayExtension(path);
    const std::string name = ExtractFileName(path);
    Edit1->SetText(name);
    Edit1->SetHint(NameFieldHint(name, CurrentIndex, FFileList->Count(), {}));

    // 6. Show it. Reading a large picture takes seconds: meanwhile the wait
    // cursor is up and the window already shows the new name and buttons.
    // The tooltip then tells what was drawn, or why nothing was and whose
    // picture stays; the failure itself goes on to the error box.
    const TWaitCursor wait;
    Repaint();
    std::optional<TShownPicture> shown;
    try {
        shown = ShowPicture(*Image1, path, ext, [this] { return CheckBox1->Checked(); }, FFileDir + TextureFileName);
    } catch (const std::exception& failure) {
        Edit1->SetHint(NameFieldHint(name, CurrentIndex, FFileList->Count(), TFailedDisplay{failure.what(), FShownFile}));
        throw;
    }
    if (shown) {
        FShownFile = name;
        Edit1->SetHint(NameFieldHint(name, CurrentIndex, FFileList->Count(), *shown));
    }
}

void TForm1::DrawBackground(TImage* Image, int width, int height)
{
    ::DrawBackground(*Image, FFileDir + TextureFileName, width, height);
}

void TForm1::UpdateButtons()
{
    const int count = FFileList->Count();
    SpeedButton1->SetEnabled(CurrentIndex > 0 && count >= 2);
    SpeedButton2->SetEnabled(CurrentIndex + 1 < count && count >= 2);
}
