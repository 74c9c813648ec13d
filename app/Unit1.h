#pragma once
// The main window: five controls, the image list and the current position.

#include "Application.h"
#include "Controls.h"
#include "Forms.h"
#include "PixelTip.h"
#include "ReadAhead.h"
#include "StringList.h"

#include <memory>
#include <string>

class TForm1 : public TForm {
public:
    // `first`, when given, is the display of the image folder's first entry,
    // started before the window existed; the first step uses it only where
    // a picture read ahead of its step would be used.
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
    // One step from CurrentIndex straight onto `position`, under the same
    // rule as a button's step, then the display of what it lands on.
    void StepOnto(int position);
    // Steps 4 to 6 for the file at CurrentIndex: buttons, name, display.
    void ShowCurrentFile();
    // Step 6 for the file at CurrentIndex and, should further steps come
    // while it runs, for the newest position instead.
    void DisplayNewest();
    // Waits for a preparation while the window handles events; false when
    // the window was closed meanwhile.
    bool Await(Preparation& preparation);
    DisplayRequest RequestFor(int index) const;
    // Starts preparing the display of the next position in the direction of
    // the last step, if there is one.
    void StartReadAhead();
    void UpdateButtons();

    std::string FFileDir;
    std::unique_ptr<TStringList> FFileList;
    // Position in FFileList; -1 until the first step.
    int CurrentIndex = -1;
    // The name of the file whose picture Image1 shows; empty before the first.
    std::string FShownFile;
    // +1 after a step forward, -1 after a step back.
    int FDirection = 1;
    // The display prepared ahead of its step (at most one).
    std::unique_ptr<Preparation> FReadAhead;
    // While a display runs: the preparation it waits for, and whether a
    // later step has made it obsolete.
    bool FDisplaying = false;
    // The display the newest step asked for, and its position then.
    DisplayRequest FWanted;
    int FWantedIndex = -1;
    Preparation* FAwaited = nullptr;
    bool FSuperseded = false;
    // The tooltip on the pixel under the pointer.
    std::unique_ptr<PixelTip> FPixelTip;
};
