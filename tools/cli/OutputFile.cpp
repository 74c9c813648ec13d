#include "OutputFile.h"

#include "SysUtils.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// OUTPUT as messages name it.
std::string OutputLabel(const std::string& output)
{
    return output == "-" ? "standard output" : output;
}

// ---- removing the temporary file on a signal ----
//
// SIGINT, SIGTERM and SIGHUP while OUTPUT is written would leave the
// temporary file beside it. Their handler removes it and lets the signal end
// the program as it would have. A handler can reach nothing but static data
// and may call only async-signal-safe functions, so the folder's descriptor
// and the name are kept here, in storage that is there before any file is
// made; this is the program's one piece of state outside an object.
struct PendingRemoval {
    volatile std::sig_atomic_t armed = 0;
    int folder = -1;
    char name[64] = {};
};
PendingRemoval Pending;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (Pending.armed)
        ::unlinkat(Pending.folder, Pending.name, 0);
    // SA_RESETHAND has restored the default action; the signal raised again
    // is delivered as the handler returns.
    ::raise(signal);
}

// Installs the handler for the signals that are not ignored (a signal
// ignored when the program started, as nohup leaves SIGHUP, stays ignored).
void HandleCleanedSignals()
{
    for (const int signal : kCleanedSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// Holds the cleaned signals back while it lives, so that a file is never made
// or renamed without the handler knowing of it.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kCleanedSignals)
            sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &FBefore);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &FBefore, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t FBefore;
};

// ---- where OUTPUT leads ----

// The names of a path in order; a trailing separator adds ".", so that the
// name must then be a folder.
std::vector<std::string> NamesOf(std::string_view path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find(PathDelim, start), path.size());
        if (slash > start)
            names.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!path.empty() && path.back() == PathDelim)
        names.emplace_back(".");
    return names;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What stat(2) says of the file `path` leads to, when it leads to one.
std::optional<struct stat> StatOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::optional(st) : std::nullopt;
}

// Finds what `name` leads to the way the kernel does, one name at a time
// from the descriptor of the folder it is in: a link's text is read and its
// names walked from the link's own folder, so that no length of the joined
// texts limits the chain. Failures are OutputFailure naming `label`.
class OutputWalk {
public:
    explicit OutputWalk(std::string label) : FLabel(std::move(label)) {}

    OutputPlace Find(const std::string& name) const
    {
        OutputPlace place;
        if (name == "-") {
            place.kind = OutputPlace::Descriptor;
            place.descriptor = STDOUT_FILENO;
            return place;
        }
        std::vector<std::string> pending; // the names still to walk, the next last
        const auto push = [&pending](std::string_view path) {
            const std::vector<std::string> names = NamesOf(path);
            pending.insert(pending.end(), names.rbegin(), names.rend());
        };
        const auto openFolder = [this](int from, const std::string& folder, int flags) {
            UniqueFd fd(::openat(from, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | flags));
            if (!fd)
                Fail(errno);
            return fd;
        };
        UniqueFd folder = openFolder(AT_FDCWD, name.starts_with(PathDelim) ? "/" : ".", 0);
        push(name);
        for (int links = 0;;) {
            if (pending.empty())
                Fail(EISDIR); // the name ends at a folder: "/", "..", "photos/"
            const std::string part = std::move(pending.back());
            pending.pop_back();
            const bool last = pending.empty();
            if (part == "." || part == "..") {
                folder = openFolder(folder.Get(), part, 0);
                continue;
            }
            struct stat st {};
            if (::fstatat(folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || !last)
                    Fail(errno);
                place.kind = OutputPlace::NewFile;
                place.folder = std::move(folder);
                place.leaf = part;
                return place;
            }
            if (S_ISLNK(st.st_mode)) {
                if (++links > 40)
                    Fail(ELOOP);
                if (IsDescriptorLink(folder.Get())) {
                    if (last)
                        return Descriptor(folder.Get(), part);
                    folder = openFolder(folder.Get(), part, 0); // the kernel follows it
                    continue;
                }
                const std::string target = ReadLink(folder.Get(), part);
                if (target.starts_with(PathDelim))
                    folder = openFolder(AT_FDCWD, "/", 0);
                push(target);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                folder = openFolder(folder.Get(), part, O_NOFOLLOW);
                continue;
            }
            if (!last)
                Fail(ENOTDIR);
            if (S_ISREG(st.st_mode)) {
                place.kind = OutputPlace::ReplacedFile;
                place.folder = std::move(folder);
                place.leaf = part;
                place.existing = st;
                return place;
            }
            // A device, a FIFO or a socket: written as it is, never replaced
            // (renaming over /dev/null would put a regular file in its place).
            place.kind = OutputPlace::InPlace;
            place.opened.Reset(::openat(folder.Get(), part.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
            if (!place.opened)
                Fail(errno);
            return place;
        }
    }

private:
    [[noreturn]] void Fail(int error) const
    {
        throw OutputFailure(FLabel + ": cannot write the file: " + std::strerror(error));
    }

    std::string ReadLink(int folder, const std::string& link) const
    {
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = ::readlinkat(folder, link.c_str(), target.data(), target.size());
            if (n < 0)
                Fail(errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                return target;
            }
            target.resize(target.size() * 2);
        }
    }

    // Whether the links of the folder are the kernel's descriptor links
    // (/proc/self/fd/1, /proc/1234/cwd): links on /proc other than those of
    // its top folder (/proc/self), whose text names no file to be found.
    static bool IsDescriptorLink(int folder)
    {
        struct statfs fs {};
        struct stat st {};
        constexpr ino_t kProcRoot = 1;
        return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC && ::fstat(folder, &st) == 0 &&
               st.st_ino != kProcRoot;
    }

    // A descriptor link as OUTPUT. One of this process's own descriptors is
    // written as it is open, at its offset and in its mode (appending when
    // the shell opened it with >>), as "-" is; reopening it would start a new
    // file at offset 0. Anything else such a link reaches is opened through
    // the link and written in place, as a device is.
    OutputPlace Descriptor(int folder, const std::string& link) const
    {
        OutputPlace place;
        const bool number = !link.empty() && link.size() < 10 && std::all_of(link.begin(), link.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (number && IsOwnDescriptorFolder(folder)) {
            const int fd = std::stoi(link);
            // Our own folder descriptor took a number the caller left free.
            const int flags = fd == folder ? -1 : ::fcntl(fd, F_GETFL);
            if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
                Fail(EBADF);
            place.kind = OutputPlace::Descriptor;
            place.descriptor = fd;
            return place;
        }
        place.kind = OutputPlace::InPlace;
        place.opened.Reset(::openat(folder, link.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!place.opened)
            Fail(errno);
        return place;
    }

    static bool IsOwnDescriptorFolder(int folder)
    {
        struct stat st {};
        if (::fstat(folder, &st) != 0)
            return false;
        for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
            struct stat ownSt {};
            if (::stat(own, &ownSt) == 0 && SameFile(st, ownSt))
                return true;
        }
        return false;
    }

    std::string FLabel;
};

} // namespace

OutputPlace FindOutputPlace(const std::string& output)
{
    return OutputWalk(OutputLabel(output)).Find(output);
}

bool IsSameFile(const OutputPlace& place, const std::string& path)
{
    struct stat st {};
    switch (place.kind) {
    case OutputPlace::NewFile: return false; // a missing file is nothing that exists
    case OutputPlace::ReplacedFile: st = place.existing; break;
    case OutputPlace::InPlace:
        if (::fstat(place.opened.Get(), &st) != 0)
            return false;
        break;
    case OutputPlace::Descriptor:
        if (::fstat(place.descriptor, &st) != 0)
            return false;
        break;
    }
    const std::optional<struct stat> pathSt = StatOf(path);
    return pathSt && SameFile(*pathSt, st);
}

// ---- writing OUTPUT ----

OutputFile::OutputFile(const std::string& name, OutputPlace place) : FName(name), FPlace(std::move(place))
{
    switch (FPlace.kind) {
    case OutputPlace::Descriptor: FFd = FPlace.descriptor; break;
    case OutputPlace::InPlace: FFd = FPlace.opened.Get(); break;
    case OutputPlace::NewFile:
    case OutputPlace::ReplacedFile: MakeTemporary(); return;
    }
    // PNG data would garble a terminal and could act on it.
    if (::isatty(FFd))
        Fail("is a terminal; PNG data is not written to one (redirect it to a file or a pipe)");
}

OutputFile::~OutputFile()
{
    if (!FTemporary.empty()) {
        const SignalsHeld held;
        ::unlinkat(FPlace.folder.Get(), FTemporary.c_str(), 0);
        Pending.armed = 0;
    }
}

bool OutputFile::IsStandardOutput() const
{
    return FPlace.kind == OutputPlace::Descriptor && FFd == STDOUT_FILENO;
}

std::string OutputFile::Label() const
{
    return OutputLabel(FName);
}

void OutputFile::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(FFd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(n < 0 ? errno : EIO);
        data += n;
        size -= std::size_t(n);
    }
}

void OutputFile::Finish()
{
    struct stat st {};
    if (FPlace.kind == OutputPlace::InPlace && ::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t end = ::lseek(FFd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(FFd, end) != 0)
            Fail(errno);
    }
    if (FTemporary.empty())
        return;
    if (::fchmod(FTemporaryFd.Get(), NewMode()) != 0 || ::close(FTemporaryFd.Release()) != 0)
        Fail(errno);
    const SignalsHeld held;
    if (::renameat(FPlace.folder.Get(), FTemporary.c_str(), FPlace.folder.Get(), FPlace.leaf.c_str()) != 0)
        Fail(errno);
    FTemporary.clear();
    Pending.armed = 0;
}

void OutputFile::Fail(int error) const
{
    Fail(std::string("cannot write the file: ") + std::strerror(error));
}

void OutputFile::Fail(const std::string& what) const
{
    throw OutputFailure(Label() + ": " + what);
}

void OutputFile::MakeTemporary()
{
    HandleCleanedSignals();
    const SignalsHeld held;
    std::string name;
    FTemporaryFd.Reset(MakeTemporaryFile(FPlace.folder.Get(), ".seethrough-render-", name));
    if (!FTemporaryFd)
        Fail(errno);
    FTemporary = name;
    FFd = FTemporaryFd.Get();
    static_assert(sizeof Pending.name > sizeof ".seethrough-render-XXXXXX");
    std::memcpy(Pending.name, name.c_str(), name.size() + 1);
    Pending.folder = FPlace.folder.Get();
    Pending.armed = 1;
}

// A replaced file's mode, without set-user-ID, set-group-ID and sticky
// bits: the new file is this user's, and must not run as the old one's
// owner. A new name gets the usual mode of a new file.
mode_t OutputFile::NewMode() const
{
    if (FPlace.kind == OutputPlace::ReplacedFile)
        return FPlace.existing.st_mode & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
