#pragma once
// What stands between a step and the picture it shows: the display that is
// wanted, the one in flight, the one read ahead of the next step, and the
// one stepped away from, kept for a step back. The
// stepper is told of each step by a plain call and tells its owner, on the
// owner's thread, when the wanted display is ready or has failed; it never
// waits for one but within a frame. Nothing here needs a window: the owner
// gives it a way to post work onto its own thread.

#include "BlockingCalls.h"
#include "Display.h"
#include "Preparation.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A display a step asked for, as the stepper hands it back.
struct SteppedDisplay {
    // The list position the step stood on, and what was asked for there.
    int position = -1;
    DisplayRequest request;
    // The picture composed for it; none for a file of no format, which
    // shows nothing.
    std::optional<PreparedPicture> picture;
};

class Stepper {
public:
    // What the stepper needs of its owner; every call but `post` comes on
    // the owner's thread, from a call into the stepper or from posted work.
    struct Owner {
        // Runs an action on the owner's thread soon; called from any thread.
        std::function<void(std::function<void()>)> post;
        // The wanted display is ready to be installed.
        std::function<void(SteppedDisplay&)> ready;
        // The wanted display has failed with `failure` (the reader's).
        std::function<void(const SteppedDisplay&, std::exception_ptr failure)> failed;
    };
    struct Settings {
        // A display ready within this time is handed over before the call
        // that asked for it returns, without the owner handling events
        // first: they would only paint what it is about to replace.
        std::chrono::milliseconds handOverWithin{16};
        // How pictures are prepared (empty: PreparePicture).
        PrepareFunction prepare;
        // The memory available, for the budget of what is read ahead.
        std::function<std::uint64_t()> memAvailable;
        // The moment a reading starts (empty: FileClockNow).
        WallClock wallClock;
    };
    // Whether a step wants the file read anew, rather than served by
    // whatever was prepared of it.
    enum class Reading { AsPrepared, Anew };

    explicit Stepper(Owner owner, Settings settings);
    explicit Stepper(Owner owner);
    // Closes the stepper.
    ~Stepper();
    Stepper(const Stepper&) = delete;
    Stepper& operator=(const Stepper&) = delete;

    // The display begun before the owner existed (the first picture at
    // start), taken as if read ahead.
    void Adopt(std::unique_ptr<Preparation> started);
    // A step stands at `position` and wants `wanted` shown; `ahead` is what
    // the next step in the same direction would want, read once this display
    // has been handed over. Whatever was asked before and is not handed over
    // yet is dropped: its failure, if it fails, is never told.
    void Show(int position, DisplayRequest wanted, std::optional<DisplayRequest> ahead,
              Reading reading = Reading::AsPrepared);
    // Waits at most `most` for the wanted display and hands it over once it
    // is ready; for the first picture, which is shown before the window
    // opens.
    void HandOverWithin(std::chrono::milliseconds most);
    // Drops everything in flight, read ahead and kept, asks their threads to
    // stop and gives them a little while to end; nothing is told afterwards.
    void Close();

    // Whether a display is wanted and not yet handed over.
    bool Displaying() const { return FWanted.has_value(); }
    // The display read ahead, if any.
    const Preparation* ReadAhead() const { return FReadAhead.get(); }

private:
    struct Wanted {
        int position;
        DisplayRequest request;
        Reading reading;
    };
    std::unique_ptr<Preparation> Start(const DisplayRequest& request, Preparation::Purpose purpose,
                                       const ReadLimits& limits);
    // Makes `preparation` the one in flight and tells the stepper when it
    // finishes.
    void Fly(std::unique_ptr<Preparation> preparation);
    void Finished(std::uint64_t serial);
    // The one in flight has finished: hands it over if it serves the wanted
    // display, else starts the display that reads the file.
    void Land();
    void HandOverSoon();
    // Whether the one in flight, which serves only while its files are as
    // they were read, still serves: its files are looked at off the owner's
    // thread, since a stat blocks while a file system does not answer. One
    // not answered in time cannot serve; it is left to the look.
    Preparation::Verdict StillServes();
    // `budget`: the most pixels of a picture read ahead or kept behind.
    void StartReadAhead(std::uint64_t budget);
    // The display that has landed is the one shown now.
    void KeepShown(std::unique_ptr<Preparation> landed, std::uint64_t budget);
    void Drop(std::unique_ptr<Preparation> preparation);

    Owner FOwner;
    Settings FSettings;
    std::optional<Wanted> FWanted;
    std::optional<DisplayRequest> FAhead;
    std::unique_ptr<Preparation> FInFlight;
    std::uint64_t FInFlightSerial = 0;
    std::uint64_t FSerials = 0;
    std::unique_ptr<Preparation> FReadAhead;
    // The display handed over last, and the one before it of another file:
    // kept, their bitmaps shared with whoever shows them, to serve a step
    // back (or a redraw) at once while their files are as they were read.
    std::unique_ptr<Preparation> FShown;
    std::unique_ptr<Preparation> FBehind;
    // Dropped preparations whose threads may still run, until they end.
    std::vector<std::unique_ptr<Preparation>> FDropped;
    // Where the files of what was prepared are looked at.
    BlockingCalls FLooks;
    // Posted work finds the stepper through this, and nothing once it is gone.
    std::shared_ptr<Stepper*> FSelf;
};
