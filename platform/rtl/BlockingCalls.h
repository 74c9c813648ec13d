#pragma once
// Calls that may block for good (a stat of a file on a file system that
// does not answer), made on a thread of their own and waited for only for a
// while. The thread is kept for the next call; one still in a call when its
// time is up is left to end on its own, and the next call has a new thread.

#include "BackgroundTask.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class BlockingCalls {
public:
    BlockingCalls() = default;
    // Asks the thread to end without waiting for it.
    ~BlockingCalls();
    BlockingCalls(const BlockingCalls&) = delete;
    BlockingCalls& operator=(const BlockingCalls&) = delete;

    // Runs `call` on the thread (here, where no thread can be had) and waits
    // at most `most` for it; whether it has run by then. `call` must own
    // what it touches: it may outlive the wait.
    bool RunWithin(std::function<void()> call, std::chrono::milliseconds most);

    // `ask()` made the same way: its answer, or nothing when none came in time.
    template <class Ask>
    auto AnswerWithin(Ask ask, std::chrono::milliseconds most) -> std::optional<decltype(ask())>
    {
        using Answer = decltype(ask());
        const auto answer = std::make_shared<std::optional<Answer>>();
        // The answer is read only once the call has run, which RunWithin
        // has seen under its lock.
        if (!RunWithin([answer, ask = std::move(ask)]() mutable { answer->emplace(ask()); }, most))
            return std::nullopt;
        return std::move(*answer);
    }

private:
    struct Line;
    // Ends the thread's use: it ends once it is out of its call.
    void LetGo();

    std::shared_ptr<Line> FLine;
    BackgroundTask FThread;
};
