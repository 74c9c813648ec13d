#pragma once
// Work on a thread of its own, told to stop through a stop token, and the
// one answer to a system that gives no new thread (an address-space or
// process limit): run the work where it was asked for, or leave it undone.

#include <functional>
#include <stop_token>
#include <thread>

enum class WithoutThread {
    RunHere, // the work runs on the calling thread before the task is made
    Skip,    // the work was only a head start, or its caller has another way
};

class BackgroundTask {
public:
    BackgroundTask() = default;
    // Starts `work` at once on a thread of its own. Where the system gives
    // none, RunHere runs it on this thread (with a stop token that never
    // stops) before returning, and Skip leaves it undone.
    BackgroundTask(std::function<void(std::stop_token)> work, WithoutThread withoutThread);
    // Asks the work to stop and waits for its thread, unless it was released.
    ~BackgroundTask();
    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& other) noexcept;

    // Whether the work runs or has run: false when it was skipped.
    bool Started() const { return FStarted; }
    void RequestStop() { FThread.request_stop(); }
    // Waits for the work's thread to end (without asking it to stop).
    void Wait();
    // Asks the work to stop and lets its thread end on its own, so that the
    // one who drops the task never waits for a read that may block. The work
    // must then own, or share, everything it touches.
    void Release();

private:
    std::jthread FThread;
    bool FStarted = false;
};
