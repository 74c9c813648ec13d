#include "ReadAhead.h"

#include "Exceptions.h"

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

Preparation::Preparation(DisplayRequest request, const ReadLimits& limits, WithoutThread withoutThread)
    : FRequest(std::move(request)), FLimits(limits),
      // Under smaller limits than a display's, a failure may be the limit's
      // alone: the step then meets what its own reading meets.
      FFailureIsTheSteps(limits.maxPixels == ReadLimits{}.maxPixels)
{
    try {
        FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
        if (withoutThread == WithoutThread::PrepareHere)
            Run({});
        else
            MarkFinished(); // nothing prepared, as if stopped
    }
}

Preparation::~Preparation()
{
    FThread.request_stop();
    if (FThread.joinable())
        FThread.join();
}

void Preparation::Run(std::stop_token stop)
{
    const std::optional<FileIdentity> fileBefore = IdentityOf(FRequest.path);
    const std::optional<FileIdentity> textureBefore = IdentityOf(FRequest.texturePath);
    try {
        FPicture = PreparePicture(FRequest, FLimits, stop);
    } catch (const ReadingStopped&) {
        // Stopped: no picture and no failure, nothing is shown of it.
    } catch (const std::system_error& failure) {
        // A reader that could not start a thread of its own: the message
        // says which file it was reading.
        FFailure = std::make_exception_ptr(
            Exception(FRequest.path + ": cannot start a thread to read it: " + failure.code().message()));
    } catch (...) {
        FFailure = std::current_exception();
    }
    FFileRead = IdentityOf(FRequest.path);
    FTextureRead = IdentityOf(FRequest.texturePath);
    FStable = fileBefore && fileBefore == FFileRead && textureBefore == FTextureRead;
    MarkFinished();
}

void Preparation::MarkFinished()
{
    const std::lock_guard lock(FFinishing);
    FFinished.store(true, std::memory_order_release);
    if (FOnFinished)
        FOnFinished();
    FFinishedChanged.notify_all();
}

bool Preparation::WaitFor(std::chrono::milliseconds most) const
{
    std::unique_lock lock(FFinishing);
    return FFinishedChanged.wait_for(lock, most, [this] { return FFinished.load(std::memory_order_relaxed); });
}

void Preparation::SetOnFinished(std::function<void()> onFinished)
{
    const std::lock_guard lock(FFinishing);
    FOnFinished = std::move(onFinished);
}

std::optional<PreparedPicture> Preparation::Take()
{
    if (FThread.joinable())
        FThread.join();
    if (FFailure)
        std::rethrow_exception(FFailure);
    return std::move(FPicture);
}

std::optional<PreparedPicture> Preparation::TakeIfStillCurrent(const DisplayRequest& request)
{
    if (FThread.joinable())
        FThread.join();
    if (!FStable || (!FPicture && !FFailure))
        return std::nullopt;
    if (request.path != FRequest.path || request.format != FRequest.format || request.texturePath != FRequest.texturePath)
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
