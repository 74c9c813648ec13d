#include "Unit1.h"

#include "Display.h"
#include "ImageList.h"
#include "Resources.h"
#include "SysUtils.h"

TForm1::TForm1(TApplication& application) : TForm(application)
{
    ReadLayout(MainFormLayout, "TForm1",
               {
                   Field("SpeedButton2", SpeedButton2),
                   Field("SpeedButton1", SpeedButton1),
                   Field("Image1", Image1),
                   Field("Edit1", Edit1),
                   Field("CheckBox1", CheckBox1),
               },
               {
                   Handler("FormCreate", &TForm1::FormCreate),
                   Handler("FormDestroy", &TForm1::FormDestroy),
                   Handler("SpeedButton1Click", &TForm1::SpeedButton1Click),
                   Handler("SpeedButton2Click", &TForm1::SpeedButton2Click),
                   Handler("CheckBox1Click", &TForm1::CheckBox1Click),
               });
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

void TForm1::SpeedButton2Click(TObject*)
{
}

void TForm1::UpdateButtons()
{
}
