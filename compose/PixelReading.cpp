/*
 * Runs the reading in a task that shares State with its owner, so the state outlives a dropped
 * owner. Run writes the record or failure without the lock, then sets finished under it; the
 * accessors check finished first, so they never touch a result still being written.
 */
#include "PixelReading.h"

#include <mutex>
#include <utility>

struct PixelReading::State {
    std::string path;
    // Not owned: it must outlive the task, which may run on after the PixelReading is gone.
    const PictureFormat* format;
    ShownPicture shown;
    ReadLimits limits;

    std::unique_ptr<PixelRecord> record;
    std::string failure;

    mutable std::mutex finishing; // guards onFinished and the moment of finishing
    std::function<void()> onFinished;
    bool finished = false;

    void Run(std::stop_token stop)
    {
        try {
            record = std::make_unique<PixelRecord>(path, *format, shown, limits, stop);
        } catch (const ReadingStopped&) {
            // finished stays false, so a stopped reading never counts as finished.
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const std::lock_guard lock(finishing);
        finished = true;
        // Called with the lock held: the callback must not call Finished, Record or Failure, which
        // lock it again.
        if (onFinished)
            onFinished();
    }
};

PixelReading::PixelReading(std::string path, const PictureFormat& format, ShownPicture shown,
                           const ReadLimits& limits, std::function<void()> onFinished)
    : FState(std::make_shared<State>())
{
    FState->path = std::move(path);
    FState->format = &format;
    FState->shown = std::move(shown);
    FState->limits = limits;
    FState->onFinished = std::move(onFinished);
    FTask = BackgroundTask([state = FState](std::stop_token stop) { state->Run(std::move(stop)); },
                           WithoutThread::RunHere);
}

PixelReading::~PixelReading()
{
    {
        // Waits out a callback already running; after this none can start.
        const std::lock_guard lock(FState->finishing);
        FState->onFinished = nullptr;
    }
    FTask.Release();
}

bool PixelReading::Finished() const
{
    const std::lock_guard lock(FState->finishing);
    return FState->finished;
}

const PixelRecord* PixelReading::Record() const
{
    return Finished() ? FState->record.get() : nullptr;
}

std::string PixelReading::Failure() const
{
    return Finished() ? FState->failure : std::string();
}
