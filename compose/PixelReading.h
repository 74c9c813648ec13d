#pragma once
// A pixel record read on a thread of its own, so that the window goes on
// meanwhile. The thread owns what it reads into: a reading that is dropped
// asks it to stop and lets it end on its own.

#include "BackgroundTask.h"
#include "PixelRecord.h"

#include <functional>
#include <memory>
#include <string>

class PixelReading {
public:
    // Starts reading at once (on this thread where no other can be had);
    // `onFinished` is called on the reading's thread once it has ended with
    // a record or a failure (not when it was stopped), unless the reading
    // has been dropped by then.
    PixelReading(std::string path, const PictureFormat& format, ShownPicture shown, const ReadLimits& limits,
                 std::function<void()> onFinished);
    // Stops the reading (within a piece of a row) without waiting for it.
    ~PixelReading();
    PixelReading(const PixelReading&) = delete;
    PixelReading& operator=(const PixelReading&) = delete;

    bool Finished() const;
    // Once finished: the record, or nullptr when the file could not be read
    // again (then Failure says why).
    const PixelRecord* Record() const;
    std::string Failure() const;

private:
    struct State;
    std::shared_ptr<State> FState;
    BackgroundTask FTask; // last: started once everything above exists
};
