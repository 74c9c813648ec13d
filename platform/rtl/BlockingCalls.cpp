#include "BlockingCalls.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// How long a caller stays awake for the end of its call before it sleeps on
// it: a call takes microseconds, and waking a thread takes tens of them.
constexpr std::chrono::microseconds kAwakeFor{100};

} // namespace

// What the caller and the thread share: one call at a time, handed over and
// marked done under the lock.
struct BlockingCalls::Line {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> call;
    std::uint64_t handed = 0; // calls handed over
    std::uint64_t done = 0;   // calls run to their end
    bool over = false;

    void Serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return over || call; });
            if (!call)
                return;
            std::function<void()> now = std::move(call);
            call = nullptr;
            lock.unlock();
            now();
            now = nullptr;
            lock.lock();
            ++done;
            changed.notify_all();
        }
    }
};

BlockingCalls::~BlockingCalls()
{
    LetGo();
}

bool BlockingCalls::RunWithin(std::function<void()> call, std::chrono::milliseconds most)
{
    if (!FLine) {
        auto line = std::make_shared<Line>();
        BackgroundTask thread([line](std::stop_token) { line->Serve(); }, WithoutThread::Skip);
        if (!thread.Started()) {
            call();
            return true;
        }
        FLine = std::move(line);
        FThread = std::move(thread);
    }
    std::unique_lock lock(FLine->mutex);
    const std::uint64_t mine = ++FLine->handed;
    FLine->call = std::move(call);
    FLine->changed.notify_all();
    const auto until = std::chrono::steady_clock::now() + std::min<std::chrono::steady_clock::duration>(most, kAwakeFor);
    while (FLine->done != mine && std::chrono::steady_clock::now() < until) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    if (FLine->changed.wait_for(lock, most, [&] { return FLine->done == mine; }))
        return true;
    // Still in the call: the next one goes to a new thread.
    lock.unlock();
    LetGo();
    return false;
}

void BlockingCalls::LetGo()
{
    if (!FLine)
        return;
    {
        const std::lock_guard lock(FLine->mutex);
        FLine->over = true;
        FLine->changed.notify_all();
    }
    FThread.Release();
    FLine.reset();
}
