#pragma once
// The main window: five controls, the image list and the current position.

#include "Application.h"
#include "Controls.h"
#include "Forms.h"
#include "StringList.h"

#include <memory>
#include <string>

class TForm1 : public TForm {
public:
    explicit TForm1(TApplication& application);
    ~TForm1() override;

    // Bound by name from the window's layout.
    TSpeedButton* SpeedButton2 = nullptr;  // Next
    TSpeedButton* SpeedButton1 = nullptr;  // Previous
    TImage* Image1 = nullptr;
    TEdit* Edit1 = nullptr;
    TCheckBox* CheckBox1 = nullptr;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    // The one step-and-show routine: SpeedButton2 as Sender steps forward,
    // SpeedButton1 steps back, anything else redraws the current file.
    void SpeedButton2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);

private:
    friend class TForm1Peer;  // read-only view for the window tests

    void AssignKeys();
    // One step from CurrentIndex straight onto `position`, under the same
    // rule as a button's step, then the display of what it lands on.
    void StepOnto(int position);
    // Steps 4 to 6 for the file at CurrentIndex: buttons, name, display.
    void ShowCurrentFile();
    void UpdateButtons();
    // The backdrop for a picture of width × height: a new bitmap in Image
    // tiled with the image folder's texture.
    void DrawBackground(TImage* Image, int width, int height);

    std::string FFileDir;
    std::unique_ptr<TStringList> FFileList;
    // Position in FFileList; -1 until the first step.
    int CurrentIndex = -1;
    // The name of the file whose picture Image1 shows; empty before the first.
    std::string FShownFile;
};
