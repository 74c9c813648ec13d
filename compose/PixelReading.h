#pragma once
// A pixel record read on a thread of its own, so that the window goes on
// meanwhile.

#include "PixelRecord.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class PixelReading {
public:
    // Starts reading at once; `onFinished` is called on the reading's thread
    // once it has ended with a record or a failure (not when it was stopped).
    PixelReading(std::string path, const PictureFormat& format, ShownPicture shown, const ReadLimits& limits,
                 std::function<void()> onFinished);
    // Stops the reading (within a piece of a row) and waits for its thread.
    ~PixelReading();
    PixelReading(const PixelReading&) = delete;
    PixelReading& operator=(const PixelReading&) = delete;

    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    // Once finished: the record, or nullptr when the file could not be read
    // again (then Failure says why).
    const PixelRecord* Record() const { return Finished() ? FRecord.get() : nullptr; }
    std::string Failure() const { return Finished() ? FFailure : std::string(); }

private:
    std::unique_ptr<PixelRecord> FRecord;
    std::string FFailure;
    std::atomic<bool> FFinished{false};
    std::jthread FThread; // last: started once everything above exists
};
