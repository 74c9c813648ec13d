#include "Preparation.h"

#include "Exceptions.h"
#include "ReadFailures.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

std::uint64_t ReadAheadPixels(std::uint64_t memAvailable)
{
    return PixelBudget(memAvailable, 4, 4, std::uint64_t(1) << 30);
}

namespace {

// Whether `failure` holds as long as the files' identity does: a reader's
// refusal of the bytes, or a path that names no file to read (a texture
// that is not there). Memory, a thread, the file system may fail this time
// only.
bool Lasting(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EInvalidGraphic&) {
        return true;
    } catch (const EFOpenError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// What the preparation's thread and its owner share. The thread writes the
// results, then marks the state finished under the lock; the owner reads
// them only once it is finished.
struct Preparation::State {
    DisplayRequest request;
    Purpose purpose;
    ReadLimits limits;
    PrepareFunction prepare;
    WallClock clock;

    // Whether the reading ran to its end (with a picture, a failure, or
    // nothing for a file of no format), rather than being stopped or never
    // started.
    bool ended = false;
    std::optional<PreparedPicture> picture;
    std::exception_ptr failure;
    // A failure of the picture or of the texture that may not come again
    // (not Lasting: the memory limit's among them).
    bool passing = false;
    // The picture file and the texture as they were read: equal before and
    // after the reading, with times older than its start by more than the
    // file system's granularity, else the picture is of no use ahead of its
    // step: a later write may have left the identity as it was.
    bool stable = false;
    std::optional<FileIdentity> fileRead;
    std::optional<FileIdentity> textureRead;

    mutable std::mutex finishing; // guards onFinished and the moment of finishing
    mutable std::condition_variable finishedChanged;
    std::function<void()> onFinished;
    bool finished = false;

    void Run(std::stop_token stop);
    void MarkFinished();
};

void Preparation::State::Run(std::stop_token stop)
{
    // Taken before anything of the files, so that every write the reading
    // may miss comes after it.
    const std::int64_t start = clock ? clock() : FileClockNow();
    const std::optional<FileIdentity> fileBefore = IdentityOf(request.path);
    const std::optional<FileIdentity> textureBefore = IdentityOf(request.texturePath);
    try {
        picture = prepare ? prepare(request, limits, stop) : PreparePicture(request, limits, stop);
        ended = true;
    } catch (const ReadingStopped&) {
        // Stopped: no picture and no failure, nothing is shown of it.
    } catch (const std::system_error& failure) {
        // A reader that could not start a thread of its own: the message
        // says which file it was reading.
        this->failure = std::make_exception_ptr(
            Exception(request.path + ": cannot start a thread to read it: " + failure.code().message()));
        ended = true;
    } catch (...) {
        failure = std::current_exception();
        ended = true;
    }
    fileRead = IdentityOf(request.path);
    textureRead = IdentityOf(request.texturePath);
    const auto settled = [start](const std::optional<FileIdentity>& read) {
        return !read || SettledBefore(*read, start);
    };
    stable = fileBefore && fileBefore == fileRead && textureBefore == textureRead && settled(fileRead) &&
             settled(textureRead);
    passing = (failure && !Lasting(failure)) ||
              (picture && picture->textureFailure && !Lasting(picture->textureFailure));
    MarkFinished();
}

void Preparation::State::MarkFinished()
{
    const std::lock_guard lock(finishing);
    finished = true;
    if (onFinished)
        onFinished();
    finishedChanged.notify_all();
}

Preparation::Preparation(DisplayRequest request, Purpose purpose, const ReadLimits& limits, PrepareFunction prepare,
                         WallClock clock)
    : FState(std::make_shared<State>())
{
    FState->request = std::move(request);
    FState->purpose = purpose;
    FState->limits = limits;
    FState->prepare = std::move(prepare);
    FState->clock = std::move(clock);
    const WithoutThread withoutThread = purpose == Purpose::Display ? WithoutThread::RunHere : WithoutThread::Skip;
    FTask = BackgroundTask([state = FState](std::stop_token stop) { state->Run(std::move(stop)); }, withoutThread);
    if (!FTask.Started())
        FState->MarkFinished(); // nothing prepared, as if stopped
}

Preparation::~Preparation()
{
    WhenFinished(nullptr);
    FTask.Release();
}

const DisplayRequest& Preparation::Request() const
{
    return FState->request;
}

bool Preparation::Finished() const
{
    const std::lock_guard lock(FState->finishing);
    return FState->finished;
}

bool Preparation::WaitFor(std::chrono::milliseconds most) const
{
    std::unique_lock lock(FState->finishing);
    return FState->finishedChanged.wait_for(lock, most, [this] { return FState->finished; });
}

void Preparation::Stop()
{
    FTask.RequestStop();
}

void Preparation::WhenFinished(std::function<void()> onFinished)
{
    {
        const std::lock_guard lock(FState->finishing);
        if (!FState->finished) {
            FState->onFinished = std::move(onFinished);
            return;
        }
        FState->onFinished = nullptr;
    }
    if (onFinished)
        onFinished();
}

Preparation::Verdict Preparation::Serves(const DisplayRequest& request) const
{
    const Verdict verdict = Judge(request);
    if (verdict != Verdict::IfUnchanged)
        return verdict;
    const State& s = *FState;
    if (IdentityOf(request.path) != s.fileRead || IdentityOf(request.texturePath) != s.textureRead)
        return Verdict::Cannot;
    return Verdict::Serves;
}

Preparation::Verdict Preparation::Judge(const DisplayRequest& request) const
{
    const State& s = *FState;
    if (request.path != s.request.path || request.format != s.request.format ||
        request.texturePath != s.request.texturePath)
        return Verdict::Cannot;
    if (!Finished())
        return Verdict::NotYet;
    if (!s.ended)
        return Verdict::Cannot;
    // Only a bitmap without alpha asks for the colour key, and only its look
    // depends on it. A failure may have come before it was asked.
    if (s.picture && s.picture->colourKey && *s.picture->colourKey != request.colourKey)
        return Verdict::Cannot;
    // Under a smaller pixel limit than a display's, a failure may be the
    // limit's alone: the step then meets what its own reading meets. (The
    // memory limit's failure is one that may pass, below.)
    if (s.failure && (s.limits.maxPixels != ReadLimits{}.maxPixels || request.colourKey != s.request.colourKey))
        return Verdict::Cannot;
    if (s.purpose == Purpose::Display && request == s.request)
        return Verdict::Serves;
    // Anything else answers for a later reading: only with what holds while
    // the files are as they were read, and only while they are (Serves
    // looks at them).
    return s.passing || !s.stable ? Verdict::Cannot : Verdict::IfUnchanged;
}

std::optional<PreparedPicture> Preparation::Take()
{
    State& s = *FState;
    if (s.failure)
        std::rethrow_exception(s.failure);
    return s.picture;
}

void Preparation::Keep()
{
    FState->purpose = Purpose::Ahead;
}

std::uint64_t Preparation::Pixels() const
{
    const State& s = *FState;
    if (!Finished() || !s.picture || !s.picture->composed)
        return 0;
    return std::uint64_t(s.picture->composed->Width()) * std::uint64_t(s.picture->composed->Height());
}
