#pragma once
// The main window: five controls, the image list and the current position.

#include "Application.h"
#include "Controls.h"
#include "Forms.h"
#include "PixelTip.h"
#include "Preparation.h"
#include "Stepper.h"
#include "StringList.h"

#include <memory>
#include <optional>
#include <string>

class TForm1 : public TForm {
public:
    // `first`, when given, is the display of the image folder's first entry,
    // started before the window existed; the first step uses it as it would
    // use a picture read ahead of its step.
    explicit TForm1(TApplication& application, std::unique_ptr<Preparation> first = nullptr);
    ~TForm1() override;

    // Bound by name from the window's layout.
    TSpeedButton* SpeedButton2 = nullptr;  // Next
    TSpeedButton* SpeedButton1 = nullptr;  // Previous
    TImage* Image1 = nullptr;
    TEdit* Edit1 = nullptr;
    TCheckBox* CheckBox1 = nullptr;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void FormClose(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    // The one step-and-show routine: SpeedButton2 as Sender steps forward,
    // SpeedButton1 steps back, anything else redraws the current file.
    void SpeedButton2Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    // The pointer over the picture area, in its coordinates.
    void Image1MouseMove(int X, int Y);
    void Image1MouseRest(int X, int Y);
    void Image1MouseLeave();

private:
    friend class TForm1Peer;  // read-only view for the window tests

    void AssignKeys();
    // Moves CurrentIndex by `step` under the navigation rule and shows what
    // it lands on, if anything.
    void Step(int step);
    // Steps 4 to 6 for the file at CurrentIndex: buttons, name, display.
    void ShowCurrentFile();
    DisplayRequest RequestFor(int index) const;
    void UpdateButtons();
    // What the stepper tells of the display asked for.
    void DisplayReady(SteppedDisplay& display);
    void DisplayFailed(const SteppedDisplay& display, std::exception_ptr failure);

    std::string FFileDir;
    std::unique_ptr<TStringList> FFileList;
    // Position in FFileList; -1 until the first step.
    int CurrentIndex = -1;
    // +1 after a step forward, -1 after a step back: where the next picture
    // is read ahead.
    int FDirection = 1;
    // The name of the file whose picture Image1 shows; empty before the first.
    std::string FShownFile;
    // The wait cursor, up from a step until its display is ready or failed.
    std::optional<TWaitCursor> FWaitCursor;
    // The tooltip on the pixel under the pointer.
    std::unique_ptr<PixelTip> FPixelTip;
    // Declared last, so closed first: nothing it tells can reach the fields
    // above once they are gone.
    std::unique_ptr<Stepper> FStepper;
};
