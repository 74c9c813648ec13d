#pragma once
// A watch over a few files that tells of their changes once they are over:
// one event, a quiet time after the last change, so that a file that is
// being written is read when it is whole, not half-way.

#include "Classes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TFileWatcher {
public:
    // How long the watched files must stay as they are after a change before
    // OnChange runs. Long enough to span the pauses of a program writing a
    // picture in pieces, short enough to seem at once.
    static constexpr int kQuietMs = 300;

    // OnChange runs through `dispatcher`, which outlives the watcher.
    explicit TFileWatcher(TDispatcher& dispatcher);
    ~TFileWatcher();
    TFileWatcher(const TFileWatcher&) = delete;
    TFileWatcher& operator=(const TFileWatcher&) = delete;

    // Watches these files from now on (paths as byte strings, relative ones
    // from the working directory now), in place of those watched before; an
    // empty list watches none. The same list again changes nothing, and a
    // change waiting for its quiet time still runs OnChange; another list
    // drops it. A file need not exist: its coming is a change. Set the files
    // before reading them, so that a change while they are read is told.
    // Throws an Exception naming a file or folder that cannot be watched for
    // another reason than its absence (no inotify, too many watches), and
    // then watches the others.
    void SetFiles(const std::vector<std::string>& paths);
    const std::vector<std::string>& Files() const { return FFiles; }

    // Runs once kQuietMs have gone by without a change, after one or more
    // changes to the watched files: written or truncated, its attributes
    // changed, replaced by a rename, deleted, created again. Changes are told
    // by the kernel (inotify) as they happen; nothing is polled, so watching
    // costs nothing while nothing changes. The handler may set the files; it
    // may not destroy the watcher.
    std::function<void()> OnChange;

private:
    class Watch;
    // The quiet time after a change is over.
    void Changed();

    TDispatcher& FDispatcher;
    std::vector<std::string> FFiles;
    std::unique_ptr<Watch> FWatch; // made with the first files
};
