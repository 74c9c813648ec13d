#pragma once
// A display prepared on another thread: the picture file read and composed
// over the texture off screen, exactly as ShowPicture composes it, so that
// the window only has to install it. It serves the display the user asked
// for, run while the window goes on handling events, and the display of the
// picture the user is expected to step onto next, read ahead. A window keeps
// one thread for all of its preparations (PreparationThread).

#include "Display.h"
#include "FileBytes.h"
#include "Readers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// One display to prepare: the file as the image list holds it, its display
// extension, the colour key's state and the texture.
struct DisplayRequest {
    std::string path;
    std::string ext;
    bool colourKey = false;
    std::string texturePath;
};

// The most pixels a picture read ahead may have: its composed bitmap takes
// at most a quarter of the memory the system has available, and never more
// than 1 GiB. `memAvailable` is MemAvailable of /proc/meminfo, in bytes (0
// when unknown: then 1 GiB).
std::uint64_t ReadAheadPixels(std::uint64_t memAvailable);
// MemAvailable of this system, in bytes; 0 when it cannot be read.
std::uint64_t MemAvailable();

class Preparation;

// One thread that runs preparations one after another, started on first use
// and ended when this is destroyed. Every preparation posted to it must be
// destroyed before it is.
class PreparationThread {
public:
    PreparationThread() = default;
    ~PreparationThread();
    PreparationThread(const PreparationThread&) = delete;
    PreparationThread& operator=(const PreparationThread&) = delete;

    // Starts the thread unless it runs already; false when the system gives
    // no new thread (std::system_error), which may change on a later call.
    bool Start();

private:
    friend class Preparation;
    void Post(Preparation& preparation);
    // Takes `preparation` out of the queue; false when it has been started.
    bool Withdraw(Preparation& preparation);
    void Loop(std::stop_token stop);

    std::mutex FMutex;
    std::condition_variable_any FPosted;
    std::deque<Preparation*> FQueue;
    std::jthread FThread;
};

class Preparation {
public:
    // Starts preparing `request` at once on `thread`, reading the picture
    // within `limits`. Where no thread can be started, it is prepared here,
    // on the calling thread, before this returns.
    Preparation(DisplayRequest request, const ReadLimits& limits, PreparationThread& thread);
    // The same on a thread of its own.
    explicit Preparation(DisplayRequest request, const ReadLimits& limits = {});
    // Stops the preparation (within a piece of a row) and waits until its
    // thread has let go of it.
    ~Preparation();
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    const DisplayRequest& Request() const { return FRequest; }
    // Whether the preparation has ended, with a picture or a failure.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Waits at most `most` for it to finish; whether it has.
    bool WaitFor(std::chrono::milliseconds most) const;
    // Asks the preparation to stop; it ends soon after without a picture.
    void Stop() { FStop.request_stop(); }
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
    friend class PreparationThread;
    void Begin(PreparationThread& thread);
    void Run();
    void WaitUntilFinished();

    DisplayRequest FRequest;
    ReadLimits FLimits;
    std::stop_source FStop;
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
    // Where it runs; the thread of its own, if any, is ended after it.
    std::unique_ptr<PreparationThread> FOwnThread;
    PreparationThread* FThread = nullptr;
};
