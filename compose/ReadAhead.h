#pragma once
// A display prepared on a thread of its own: the picture file read and
// composed over the texture off screen, exactly as ShowPicture composes it,
// so that the window only has to install it. It serves the display the user
// asked for, run while the window goes on handling events, and the display
// of the picture the user is expected to step onto next, read ahead.

#include "Display.h"
#include "FileBytes.h"
#include "ReadLimits.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The most pixels a picture read ahead may have: its composed bitmap takes
// at most a quarter of the memory the system has available, and never more
// than 1 GiB. `memAvailable` is MemAvailable of /proc/meminfo, in bytes (0
// when unknown: then 1 GiB).
std::uint64_t ReadAheadPixels(std::uint64_t memAvailable);
// MemAvailable of this system, in bytes; 0 when it cannot be read.
std::uint64_t MemAvailable();

// What a preparation does where the system gives it no thread (an
// address-space or process limit): prepare the display on the calling
// thread before its constructor returns, as a display without threads
// would, or, for a display that was only to get a head start, nothing.
enum class WithoutThread { PrepareHere, Skip };

class Preparation {
public:
    // Starts preparing `request` at once on a thread of its own, reading the
    // picture within `limits`.
    explicit Preparation(DisplayRequest request, const ReadLimits& limits = {},
                         WithoutThread withoutThread = WithoutThread::PrepareHere);
    // Stops the preparation (within a piece of a row) and waits for its thread.
    ~Preparation();
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    const DisplayRequest& Request() const { return FRequest; }
    // Whether the preparation has ended, with a picture or a failure.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits at most `most` for it to finish; whether it has.
    bool WaitFor(std::chrono::milliseconds most) const;
    // Asks the preparation to stop; it ends soon after without a picture.
    void Stop() { FThread.request_stop(); }
    // `onFinished` is called on the preparation's thread once it has
    // finished; once this returns, the callable it replaced is no longer
    // called (nullptr clears it).
    void SetOnFinished(std::function<void()> onFinished);

    // Once finished, for the display it was asked for: the picture (none for
    // an extension that shows nothing), or the failure thrown.
    std::optional<PreparedPicture> Take();

    // Once finished, for a display prepared ahead of its step: what the
    // step's own reading would give, when that is known. That is when it was
    // prepared for `request`'s file and texture, for a colour key state that
    // matters only when the picture asked for it, and the picture file and
    // the texture are still what was read (their FileIdentity now is what it
    // was before and after the reading). Then the picture is returned, or the
    // reader's failure thrown, as the step would throw it: a failure counts
    // only when the reading ran within a display's own limits (not a smaller
    // budget) and for the same colour key. Anything else gives nothing: the
    // step then reads the file again itself.
    std::optional<PreparedPicture> TakeIfStillCurrent(const DisplayRequest& request);

private:
    void Run(std::stop_token stop);
    void MarkFinished();

    DisplayRequest FRequest;
    ReadLimits FLimits;
    std::optional<PreparedPicture> FPicture;
    std::exception_ptr FFailure;
    // The picture file and the texture as they were read: equal before and
    // after the reading, else the picture is of no use ahead of its step.
    bool FStable = false;
    bool FFailureIsTheSteps = false;
    std::optional<FileIdentity> FFileRead;
    std::optional<FileIdentity> FTextureRead;
    mutable std::mutex FFinishing; // guards FOnFinished and the moment of finishing
    mutable std::condition_variable FFinishedChanged;
    std::function<void()> FOnFinished;
    std::atomic<bool> FFinished{false};
    std::jthread FThread; // last: started once everything above exists (none without one)
};
