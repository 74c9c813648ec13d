#include "ReadAhead.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

std::uint64_t ReadAheadPixels(std::uint64_t memAvailable)
{
    constexpr std::uint64_t most = std::uint64_t(1) << 30;
    const std::uint64_t bytes = memAvailable == 0 ? most : std::min(memAvailable / 4, most);
    return std::min(bytes / 4, kMaxPicturePixels);
}

std::uint64_t MemAvailable()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string name;
        std::uint64_t kib = 0;
        if (fields >> name >> kib && name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

PreparationThread::~PreparationThread()
{
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}

bool PreparationThread::Start()
{
    if (FThread.joinable())
        return true;
    try {
        FThread = std::jthread([this](std::stop_token stop) { Loop(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void PreparationThread::Post(Preparation& preparation)
{
    {
        const std::lock_guard lock(FMutex);
        FQueue.push_back(&preparation);
    }
    FPosted.notify_one();
}

bool PreparationThread::Withdraw(Preparation& preparation)
{
    const std::lock_guard lock(FMutex);
    const auto queued = std::find(FQueue.begin(), FQueue.end(), &preparation);
    if (queued == FQueue.end())
        return false;
    FQueue.erase(queued);
    return true;
}

void PreparationThread::Loop(std::stop_token stop)
{
    for (;;) {
        Preparation* next = nullptr;
        {
            std::unique_lock lock(FMutex);
            if (!FPosted.wait(lock, stop, [this] { return !FQueue.empty(); }))
                return;
            next = FQueue.front();
            FQueue.pop_front();
        }
        // Once it has finished, `next` may be gone.
        next->Run();
    }
}

Preparation::Preparation(DisplayRequest request, const ReadLimits& limits, PreparationThread& thread)
    : FRequest(std::move(request)), FLimits(limits),
      // Under smaller limits than a display's, a failure may be the limit's
      // alone: the step then meets what its own reading meets.
      FFailureIsTheSteps(limits.maxPixels == ReadLimits{}.maxPixels)
{
    Begin(thread);
}

Preparation::Preparation(DisplayRequest request, const ReadLimits& limits)
    : FRequest(std::move(request)), FLimits(limits), FFailureIsTheSteps(limits.maxPixels == ReadLimits{}.maxPixels),
      FOwnThread(std::make_unique<PreparationThread>())
{
    Begin(*FOwnThread);
}

void Preparation::Begin(PreparationThread& thread)
{
    // Without a thread the display is still owed: it runs here, as it would
    // have without any thread.
    if (!thread.Start()) {
        Run();
        return;
    }
    FThread = &thread;
    thread.Post(*this);
}

Preparation::~Preparation()
{
    Stop();
    if (FThread && !FThread->Withdraw(*this))
        WaitUntilFinished();
}

void Preparation::WaitUntilFinished()
{
    std::unique_lock lock(FFinishing);
    FFinishedChanged.wait(lock, [this] { return FFinished.load(std::memory_order_relaxed); });
}

bool Preparation::WaitFor(std::chrono::milliseconds most) const
{
    std::unique_lock lock(FFinishing);
    return FFinishedChanged.wait_for(lock, most, [this] { return FFinished.load(std::memory_order_relaxed); });
}

void Preparation::Run()
{
    const std::optional<FileIdentity> fileBefore = IdentityOf(FRequest.path);
    const std::optional<FileIdentity> textureBefore = IdentityOf(FRequest.texturePath);
    try {
        const bool key = FRequest.colourKey;
        FPicture = PreparePicture(FRequest.path, FRequest.ext, [key] { return key; }, FRequest.texturePath, FLimits,
                                  FStop.get_token());
    } catch (const ReadingStopped&) {
        // Stopped: no picture and no failure, nothing is shown of it.
    } catch (const std::system_error& failure) {
        // A reader that could not start a thread of its own: the message
        // says which file it was reading.
        FFailure = std::make_exception_ptr(
            Exception(DisplayText(FRequest.path) + ": cannot start a thread to read it: " + failure.code().message()));
    } catch (...) {
        FFailure = std::current_exception();
    }
    FFileRead = IdentityOf(FRequest.path);
    FTextureRead = IdentityOf(FRequest.texturePath);
    FStable = fileBefore && fileBefore == FFileRead && textureBefore == FTextureRead;
    // Nothing of this object is touched once the lock is let go: whoever
    // waits may destroy it then.
    const std::lock_guard lock(FFinishing);
    FFinished.store(true, std::memory_order_release);
    if (FOnFinished)
        FOnFinished();
    FFinishedChanged.notify_all();
}

void Preparation::SetOnFinished(std::function<void()> onFinished)
{
    const std::lock_guard lock(FFinishing);
    FOnFinished = std::move(onFinished);
}

std::optional<PreparedPicture> Preparation::Take()
{
    WaitUntilFinished();
    if (FFailure)
        std::rethrow_exception(FFailure);
    return std::move(FPicture);
}

std::optional<PreparedPicture> Preparation::TakeIfStillCurrent(const DisplayRequest& request)
{
    WaitUntilFinished();
    if (!FStable || (!FPicture && !FFailure))
        return std::nullopt;
    if (request.path != FRequest.path || request.ext != FRequest.ext || request.texturePath != FRequest.texturePath)
        return std::nullopt;
    // Only a bitmap without alpha asks for the colour key, and only its look
    // depends on it. A failure may have come before it was asked.
    if (FPicture && FPicture->colourKey && *FPicture->colourKey != request.colourKey)
        return std::nullopt;
    if (FFailure && (!FFailureIsTheSteps || request.colourKey != FRequest.colourKey))
        return std::nullopt;
    if (IdentityOf(request.path) != FFileRead || IdentityOf(request.texturePath) != FTextureRead)
        return std::nullopt;
    if (FFailure)
        std::rethrow_exception(FFailure);
    return std::move(FPicture);
}
