/*
 * Runs a callable on a std::jthread, or on the calling thread if none starts. Destruction and move
 * assignment stop and join the current thread first, unless Release has detached it.
 */
#include "BackgroundTask.h"

#include <memory>
#include <system_error>
#include <utility>

BackgroundTask::BackgroundTask(std::function<void(std::stop_token)> work, WithoutThread withoutThread)
{
    // Held here too, since a thread that fails to start takes its copy of
    // the work along.
    const auto shared = std::make_shared<std::function<void(std::stop_token)>>(std::move(work));
    try {
        FThread = std::jthread([shared](std::stop_token stop) { (*shared)(std::move(stop)); });
        FStarted = true;
    } catch (const std::system_error&) {
        if (withoutThread == WithoutThread::RunHere) {
            // FThread stays empty on this path, so Wait and Release find nothing to join.
            FStarted = true;
            (*shared)({});
        }
    }
}

BackgroundTask::~BackgroundTask()
{
    RequestStop();
    Wait();
}

BackgroundTask& BackgroundTask::operator=(BackgroundTask&& other) noexcept
{
    // Self-assignment would otherwise stop and join the running work.
    if (this != &other) {
        RequestStop();
        Wait();
        FThread = std::move(other.FThread);
        FStarted = std::exchange(other.FStarted, false);
    }
    return *this;
}

void BackgroundTask::Wait()
{
    if (FThread.joinable())
        FThread.join();
}

void BackgroundTask::Release()
{
    if (FThread.joinable()) {
        FThread.request_stop();
        // No longer joinable from here on, so the destructor's Wait returns at once.
        FThread.detach();
    }
}
