#pragma once
// A display prepared on a thread of its own: the picture file read and
// composed over the texture off screen, exactly as ShowPicture composes it,
// so that the window only has to install it. It serves the display the user
// asked for, and the display of the picture the user is expected to step
// onto next, read ahead.
//
// The thread owns what it works on. A preparation that is dropped asks it
// to stop and lets it end on its own, so that whoever drops it never waits
// for a file that is slow to read.

#include "BackgroundTask.h"
#include "Display.h"
#include "FileBytes.h"
#include "ReadLimits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// How a picture is prepared: PreparePicture, or a stand-in that tests can
// hold back.
using PrepareFunction =
    std::function<std::optional<PreparedPicture>(const DisplayRequest&, const ReadLimits&, std::stop_token)>;

// The wall clock as the file system stamps files: FileClockNow, or a
// stand-in of a test's own.
using WallClock = std::function<std::int64_t()>;

// The most pixels of a picture read ahead of its step: its composed bitmap
// takes at most a quarter of the memory available, and never more than
// 1 GiB (PixelBudget), counting what its reader holds besides (the stepper
// gives the reading four bytes a pixel of this as its memory limit). A
// larger one is refused from its header, and its step reads it itself.
std::uint64_t ReadAheadPixels(std::uint64_t memAvailable);

class Preparation {
public:
    // What the preparation is for: the display a step asked for, or one
    // ahead of its step, which is only a head start.
    enum class Purpose { Display, Ahead };
    // Whether it can serve a display: not yet known while it runs; known
    // only from a look at the files while they must still be what was read.
    enum class Verdict { Serves, Cannot, NotYet, IfUnchanged };

    // Starts preparing `request` at once on a thread of its own, reading the
    // picture within `limits`. Where no thread can be had, a display is
    // prepared on the calling thread before the constructor returns and a
    // head start prepares nothing. `clock` gives the moment the reading
    // starts (empty: FileClockNow).
    Preparation(DisplayRequest request, Purpose purpose, const ReadLimits& limits = {},
                PrepareFunction prepare = {}, WallClock clock = {});
    // Asks the preparation to stop (within a piece of a row) without
    // waiting for it.
    ~Preparation();
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    const DisplayRequest& Request() const;
    // Whether the preparation has ended: with a picture, a failure, or
    // nothing (stopped, or no thread for a head start).
    bool Finished() const;
    // Waits at most `most` for it to finish; whether it has.
    bool WaitFor(std::chrono::milliseconds most) const;
    // Asks it to stop; it soon ends with nothing.
    void Stop();
    // `onFinished` is called once the preparation has finished: on its
    // thread when it finishes, or at once here when it has finished already.
    // Once this returns, the callable it replaced is no longer called
    // (nullptr clears it).
    void WhenFinished(std::function<void()> onFinished);

    // The one rule for using a prepared display: whether this preparation
    // serves the display of `request`, shown as a display that reads the
    // file at that moment would show it. It must be of the same file,
    // format and texture, and have ended with a picture or a failure; a
    // picture that asked for the colour key must have been composed for the
    // key's state of `request`; a failure counts only when the reading ran
    // within a display's own limits and for the same key state. Then a
    // display prepared for exactly `request` serves it as read; anything
    // else (read ahead, or for another key state) serves only what holds as
    // long as the files' identity (no failure, of the picture or the
    // texture, but EInvalidGraphic and EFOpenError) and only while the
    // picture file and the texture are still what was read: their
    // FileIdentity now is what it was before and after the reading, and its
    // times were settled when the reading started (SettledBefore).
    // Serves stats both files, which blocks while their file system does
    // not answer: it is never called on the window's thread.
    Verdict Serves(const DisplayRequest& request) const;
    // The same rule without a look at the files, which says IfUnchanged
    // where Serves would stat them; it makes no call that can block.
    Verdict Judge(const DisplayRequest& request) const;
    // Once it serves: the picture (none for a file of no format), or the
    // failure thrown. The preparation keeps what it hands over, sharing the
    // picture's bitmap, so that it can serve again once kept.
    std::optional<PreparedPicture> Take();
    // From now on the preparation is a display kept to be shown again: it
    // serves only while the files are still what was read, like one read
    // ahead.
    void Keep();
    // The pixels of the picture it holds; 0 for none.
    std::uint64_t Pixels() const;

private:
    struct State;
    std::shared_ptr<State> FState;
    BackgroundTask FTask; // last: started once everything above exists
};
