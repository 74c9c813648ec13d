#include "FileWatcher.h"

#include "BlockingCalls.h"
#include "Exceptions.h"
#include "SysUtils.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

// The watch is inotify's, read as Qt's event loop finds its descriptor
// readable. Qt's own file-system watcher is not used: it takes paths as text
// and cannot watch a file whose name is not UTF-8, while names here are the
// bytes on disk.
//
// Each file is watched twice: the file itself (written, attributes changed,
// deleted, moved away) and its folder, for the file's name only (another
// file renamed onto it, the file made anew). A watch on the file follows the
// file it was set on; once the name stands for another file, the watch is
// set on that one instead.
class TFileWatcher::Watch {
public:
    explicit Watch(TFileWatcher& owner) : FOwner(owner), FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd < 0)
            throw Exception(std::string("cannot watch files for changes: ") + std::strerror(errno));
        FNotifier.emplace(FFd, QSocketNotifier::Read);
        QObject::connect(&*FNotifier, &QSocketNotifier::activated, [this] { ReadEvents(); });
        FQuiet.setSingleShot(true);
        FQuiet.setInterval(kQuietMs);
        QObject::connect(&FQuiet, &QTimer::timeout, [this] { FOwner.Changed(); });
    }

    ~Watch()
    {
        // The notifier goes before the descriptor it watches.
        FNotifier.reset();
        ::close(FFd);
    }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Watches `paths` in place of the files before; returns the first failure.
    std::string Set(const std::vector<std::string>& paths)
    {
        FQuiet.stop();
        std::vector<int> old;
        for (const Entry& entry : FEntries)
            old.insert(old.end(), {entry.file, entry.folder});
        FEntries.clear();
        // Setting a watch looks the path up, which blocks while its file
        // system does not answer: the watches are set on a thread of their
        // own, through a descriptor of its own (the watch's may be closed
        // and its number reused meanwhile). Files whose watches are not set
        // in time go unwatched: nothing is told of them.
        struct Adding {
            Adding(int watch, std::vector<std::string> named)
                : fd(::fcntl(watch, F_DUPFD_CLOEXEC, 0)), paths(std::move(named))
            {
            }
            ~Adding()
            {
                if (fd >= 0)
                    ::close(fd);
            }
            Adding(const Adding&) = delete;
            Adding& operator=(const Adding&) = delete;
            const int fd;
            const std::vector<std::string> paths;
        };
        const auto adding = std::make_shared<Adding>(FFd, paths);
        std::string failure;
        if (adding->fd < 0)
            failure = std::string("cannot watch files for changes: ") + std::strerror(errno);
        const std::optional<std::vector<std::pair<int, int>>> added =
            adding->fd < 0 ? std::nullopt : FAdding.AnswerWithin([adding] {
                std::vector<std::pair<int, int>> watches; // (folder, file) for each path
                for (const std::string& path : adding->paths) {
                    const std::string folder = ExtractFilePath(path);
                    watches.emplace_back(Add(adding->fd, folder.empty() ? "." : folder, kFolderEvents | IN_ONLYDIR),
                                         Add(adding->fd, path, kFileEvents));
                }
                return watches;
            }, kAddWithin);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            Entry entry{paths[i], ExtractFileName(paths[i]), -1, -1};
            if (added) {
                std::tie(entry.folder, entry.file) = (*added)[i];
                Noted(entry.folder, ExtractFilePath(paths[i]), failure);
                Noted(entry.file, paths[i], failure);
            }
            FEntries.push_back(std::move(entry));
        }
        // Watches of the files before that no file now needs; those that are
        // needed again were kept by the kernel, which gives one watch per file.
        for (const int wd : old)
            Release(wd);
        return failure;
    }

private:
    static constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
    static constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM;

    struct Entry {
        std::string path;
        std::string name; // in its folder, as the folder's events name it
        int file;         // the watch on the file, -1 while none
        int folder;       // the watch on its folder, -1 while none
    };

    // How long setting the watches is waited for: it takes microseconds.
    static constexpr std::chrono::milliseconds kAddWithin{100};

    // A watch on `path` through `fd`; for none, -errno.
    static int Add(int fd, const std::string& path, std::uint32_t events)
    {
        const int wd = ::inotify_add_watch(fd, path.c_str(), events);
        return wd < 0 ? -errno : wd;
    }

    // `wd` as Add gave it: a failure other than the file's or folder's
    // absence is noted, and -1 stands for none.
    static void Noted(int& wd, const std::string& path, std::string& failure)
    {
        if (wd >= 0)
            return;
        const int error = -wd;
        wd = -1;
        if (error != ENOENT && error != ENOTDIR && failure.empty())
            failure = (path.empty() ? std::string(".") : path) + ": cannot watch it for changes: " + std::strerror(error);
    }

    // Ends the watch `wd` unless a file still needs it.
    void Release(int wd)
    {
        if (wd < 0)
            return;
        const bool needed = std::any_of(FEntries.begin(), FEntries.end(),
                                        [&](const Entry& e) { return e.file == wd || e.folder == wd; });
        if (!needed)
            ::inotify_rm_watch(FFd, wd);
    }

    // Sets the file's watch on what its name stands for now.
    void Rewatch(Entry& entry)
    {
        const int old = entry.file;
        entry.file = std::max(Add(FFd, entry.path, kFileEvents), -1);
        if (old != entry.file)
            Release(old);
    }

    void ReadEvents()
    {
        alignas(inotify_event) char buffer[16 * 1024];
        bool changed = false;
        for (;;) {
            const ssize_t size = ::read(FFd, buffer, sizeof buffer);
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                break;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name(event->name, event->len ? ::strnlen(event->name, event->len) : 0);
                changed = Handle(*event, name) || changed;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        // Every change starts the quiet time again.
        if (changed)
            FQuiet.start();
    }

    // What one event means for the files watched; true for a change.
    bool Handle(const inotify_event& event, const std::string& name)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: anything may have happened to any file.
            for (Entry& entry : FEntries)
                Rewatch(entry);
            return !FEntries.empty();
        }
        bool changed = false;
        for (Entry& entry : FEntries) {
            if (event.wd == entry.file) {
                if (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE))
                    changed = true;
                if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // The file is gone from its name; another may stand there.
                    changed = true;
                    Rewatch(entry);
                } else if (event.mask & IN_IGNORED) {
                    entry.file = -1;
                }
            } else if (event.wd == entry.folder) {
                if (event.mask & IN_IGNORED) {
                    entry.folder = -1;
                } else if (name == entry.name && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
                    changed = true;
                    Rewatch(entry);
                } else if (name == entry.name && (event.mask & (IN_DELETE | IN_MOVED_FROM))) {
                    changed = true;
                }
            }
        }
        return changed;
    }

    TFileWatcher& FOwner;
    int FFd;
    std::optional<QSocketNotifier> FNotifier;
    QTimer FQuiet;
    std::vector<Entry> FEntries;
    BlockingCalls FAdding;
};

TFileWatcher::TFileWatcher(TDispatcher& dispatcher) : FDispatcher(dispatcher) {}

TFileWatcher::~TFileWatcher() = default;

void TFileWatcher::SetFiles(const std::vector<std::string>& paths)
{
    if (paths == FFiles)
        return;
    if (!FWatch && paths.empty())
        return;
    if (!FWatch)
        FWatch = std::make_unique<Watch>(*this);
    FFiles = paths;
    const std::string failure = FWatch->Set(paths);
    if (!failure.empty())
        throw Exception(failure);
}

void TFileWatcher::Changed()
{
    if (OnChange)
        FDispatcher.Dispatch(OnChange);
}
