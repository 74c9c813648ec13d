#pragma once
// The main window: five controls, the image list and the current position.

#include "Application.h"
#include "BlockingCalls.h"
#include "Controls.h"
#include "FileWatcher.h"
#include "Forms.h"
#include "NameFieldHint.h"
#include "Opening.h"
#include "PixelTip.h"
#include "Preparation.h"
#include "Stepper.h"
#include "StringList.h"
#include "ViewerCommandLine.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class TForm1 : public TForm {
public:
    // The longest the first picture is waited for before the window opens.
    static constexpr std::chrono::seconds kFirstPictureWait{10};
    // The longest a step waits to learn whether a file still exists.
    static constexpr std::chrono::milliseconds kExistenceWait{100};

    // `start` is what the command line opened (ClassicStart: ../Images/ as
    // ever). `first`, when given, is the display of its first picture,
    // started before the window existed; the first step uses it as it would
    // use a picture read ahead of its step.
    explicit TForm1(TApplication& application, ViewerStart start = ClassicStart(),
                    std::unique_ptr<Preparation> first = nullptr);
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
    // it lands on, if anything; `reading` Anew reads the file again whatever
    // was prepared of it.
    void Step(int step, Stepper::Reading reading = Stepper::Reading::AsPrepared);
    // Steps 4 to 6 for the file at CurrentIndex: buttons, name, display.
    void ShowCurrentFile(Stepper::Reading reading);
    // Asks the stepper for the file at CurrentIndex, watching it and the
    // texture from then on.
    void Display(Stepper::Reading reading);
    // The list, start and texture that paths named or dropped open, in
    // place of the list shown.
    void Open(Opening opening);
    void FilesDropped(const std::vector<std::string>& paths);
    // The file shown or the texture has changed on disk.
    void ShownFileChanged();
    void ShowFirstPictureBeforeTheWindow();
    DisplayRequest RequestFor(int index) const;
    std::string HintFor(const std::string& name, int index, const DisplayOutcome& outcome) const;
    // `hint` with the line that says which texture is in use, when there is one.
    std::string WithTextureNote(std::string hint) const;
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
    // The file whose picture Image1 shows, as the list holds it; empty
    // before the first.
    std::string FShownFile;
    // What the command line or the last drop opened: the rule by which a
    // drop opens paths, the texture in use, and why an empty list is empty.
    // The command line's list waits here for FormCreate.
    PathOpener FOpener;
    Texture FTexture;
    std::string FEmptyNote;
    std::optional<Opening> FOpening;
    // The file shown and the texture, watched: a change shows the file again.
    std::unique_ptr<TFileWatcher> FWatcher;
    // The display asked for last follows a change on disk, not a step: its
    // failure is told in the name field's tooltip only, as the user did not
    // step.
    bool FQuietDisplay = false;
    // The wait cursor, up from a step until its display is ready or failed.
    std::optional<TWaitCursor> FWaitCursor;
    // The tooltip on the pixel under the pointer.
    std::unique_ptr<PixelTip> FPixelTip;
    // Where a step asks whether a file still exists, off the window's thread.
    BlockingCalls FFileChecks;
    // Declared last, so closed first: nothing it tells can reach the fields
    // above once they are gone.
    std::unique_ptr<Stepper> FStepper;
};
