#include "OutputFile.h"

#include "SysUtils.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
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
// A signal that ends the program while a named temporary file exists would
// leave it beside OUTPUT. Every signal whose default action ends the program
// gets a handler that removes the file and lets the signal end the program
// as it would have. A handler can reach nothing but static data and may call
// only async-signal-safe functions, so the folder's descriptor and the name
// are kept here, in storage that is there before any file is made; this is
// the program's one piece of state outside an object.
struct PendingRemoval {
    volatile std::sig_atomic_t armed = 0;
    int folder = -1;
    char name[64] = {};
};
PendingRemoval Pending;

// The signals whose default action ends the program (stopping or ignoring
// one leaves nothing behind), the real-time ones besides.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <typename Each>
void ForEachEndingSignal(Each&& each)
{
    for (const int signal : kEndingSignals)
        each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        each(signal);
}

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (Pending.armed)
        ::unlinkat(Pending.folder, Pending.name, 0);
    // SA_RESETHAND has restored the default action; the signal raised again
    // is delivered as the handler returns (a fault is simply met again).
    ::raise(signal);
}

// Installs the handler for the signals that are not ignored (a signal
// ignored when the program started, as nohup leaves SIGHUP, stays ignored).
void HandleEndingSignals()
{
    ForEachEndingSignal([](int signal) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            return;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    });
}

// Holds the signals that end the program back while it lives, so that a
// name is never made or renamed without the handler knowing of it, and an
// unnamed file's brief name never outlives the step that gives it OUTPUT's.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        // A fault is the program's own doing, never held: one met while held
        // would end the program at once.
        ForEachEndingSignal([&held](int signal) {
            if (signal != SIGILL && signal != SIGTRAP && signal != SIGBUS && signal != SIGFPE && signal != SIGSEGV &&
                signal != SIGSYS)
                sigaddset(&held, signal);
        });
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

namespace {

// Calls `read(buffer, size)`, a *listxattr or *getxattr call, until the
// buffer holds all it gives; nothing when it fails.
template <typename Read>
std::optional<std::vector<char>> ReadAttributeBytes(Read&& read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> bytes(static_cast<std::size_t>(size));
        const ssize_t n = read(bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(std::size_t(n));
            return bytes;
        }
        if (errno != ERANGE) // ERANGE: it grew between the two calls
            return std::nullopt;
    }
    return std::nullopt;
}

// Copies every extended attribute of the file `leaf` in `folder` onto `to`,
// its POSIX ACL (system.posix_acl_access) among them. The file is read
// through a descriptor where it can be opened for reading, through its name
// under /proc/self/fd otherwise. An attribute that cannot be set here (a
// security.* one without the privilege, any on a file system without them)
// is left out, as cp leaves it out; so are file capabilities, which like
// the set-ID bits would give the new picture powers.
void CopyExtendedAttributes(int folder, const std::string& leaf, int to)
{
    const UniqueFd from(::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + leaf;
    const std::optional<std::vector<char>> names = ReadAttributeBytes([&](char* out, std::size_t size) {
        return from ? ::flistxattr(from.Get(), out, size) : ::llistxattr(path.c_str(), out, size);
    });
    if (!names)
        return;
    for (const char* name = names->data(); name < names->data() + names->size(); name += std::strlen(name) + 1) {
        if (std::string_view(name) == "security.capability")
            continue;
        const std::optional<std::vector<char>> value = ReadAttributeBytes([&](char* out, std::size_t size) {
            return from ? ::fgetxattr(from.Get(), name, out, size) : ::lgetxattr(path.c_str(), name, out, size);
        });
        if (value)
            ::fsetxattr(to, name, value->data(), value->size(), 0);
    }
}

// Gives the unnamed file `fd` the name `name` in `folder`: through the empty
// path where this process may (CAP_DAC_READ_SEARCH), through its
// /proc/self/fd link otherwise. Returns 0 or the error.
int LinkUnnamed(int fd, int folder, const std::string& name)
{
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Copies the `size` bytes of `from` over the start of `to`. Returns 0 or the error.
int CopyBytes(int from, int to, off_t size)
{
    off_t in = 0, out = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(size - in), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break; // not between these two files: read and written below
        return errno;
    }
    std::vector<std::uint8_t> buffer(std::size_t(1) << 20);
    while (in < size) {
        const ssize_t got = ::pread(from, buffer.data(), std::min(buffer.size(), std::size_t(size - in)), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, std::size_t(got - done), out);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            done += put;
            out += put;
        }
        in += got;
    }
    return 0;
}

} // namespace

OutputFile::OutputFile(const std::string& name, OutputPlace place, Staging staging)
    : FName(name), FPlace(std::move(place))
{
    switch (FPlace.kind) {
    case OutputPlace::Descriptor: FFd = FPlace.descriptor; break;
    case OutputPlace::InPlace: FFd = FPlace.opened.Get(); break;
    case OutputPlace::NewFile:
    case OutputPlace::ReplacedFile: MakeTemporary(staging); return;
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
    if (!FTemporaryFd)
        return;
    if (FPlace.kind == OutputPlace::NewFile) {
        if (::fchmod(FTemporaryFd.Get(), NewMode()) != 0)
            Fail(errno);
        TakeName();
        return;
    }
    // Every name of a file with other links sees the new picture, and a
    // file keeps an owner or group that a new file could not be given: cp
    // keeps both by writing such a file in place.
    const bool linked = bool(FInPlaceFd);
    if (linked || !KeepOwner()) {
        if (CopyIntoPlace())
            return;
        if (linked)
            Fail(errno);
    }
    if (::fchmod(FTemporaryFd.Get(), NewMode()) != 0)
        Fail(errno);
    CopyExtendedAttributes(FPlace.folder.Get(), FPlace.leaf, FTemporaryFd.Get());
    TakeName();
}

// Gives the temporary file OUTPUT's name, replacing what held it. A folder
// that forbids the rename where the file itself may be written (a sticky
// /tmp, the file someone else's) has the file written in place instead.
void OutputFile::TakeName()
{
    const int folder = FPlace.folder.Get();
    const SignalsHeld held;
    if (FTemporary.empty()) {
        // A new name is linked to at once; a name to replace (or one that
        // came meanwhile) through a brief name of the file's own.
        if (FPlace.kind == OutputPlace::NewFile) {
            const int error = LinkUnnamed(FTemporaryFd.Get(), folder, FPlace.leaf);
            if (error == 0) {
                if (::close(FTemporaryFd.Release()) != 0)
                    Fail(errno);
                return;
            }
            if (error != EEXIST)
                Fail(error);
        }
        for (int attempt = 0; FTemporary.empty(); ++attempt) {
            const std::string name = TemporaryName(".seethrough-render-");
            const int error = LinkUnnamed(FTemporaryFd.Get(), folder, name);
            if (error == 0)
                FTemporary = name;
            else if (error != EEXIST || attempt == 100)
                Fail(error);
        }
    }
    // Closed before the rename, so that a failure of the last writes
    // replaces nothing; a second descriptor stays for writing it in place.
    UniqueFd kept(::fcntl(FTemporaryFd.Get(), F_DUPFD_CLOEXEC, 0));
    if (::close(FTemporaryFd.Release()) != 0)
        Fail(errno);
    if (::renameat(folder, FTemporary.c_str(), folder, FPlace.leaf.c_str()) != 0) {
        const int error = errno;
        if (FPlace.kind == OutputPlace::ReplacedFile && (error == EPERM || error == EACCES) && kept) {
            FTemporaryFd = std::move(kept);
            if (CopyIntoPlace())
                return;
        }
        Fail(error);
    }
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

void OutputFile::MakeTemporary(Staging staging)
{
    const int folder = FPlace.folder.Get();
    if (FPlace.kind == OutputPlace::ReplacedFile && FPlace.existing.st_nlink > 1) {
        // Written over at the end; refused now when it cannot be.
        FInPlaceFd = OpenReplacedFile();
        if (!FInPlaceFd)
            Fail(errno);
    }
    // An unnamed file is given its name through /proc/self/fd where this
    // process may not link it from its descriptor alone.
    if (staging == Staging::Unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        FTemporaryFd.Reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (FTemporaryFd) {
            FFd = FTemporaryFd.Get();
            return;
        }
    }
    HandleEndingSignals();
    const SignalsHeld held;
    std::string name;
    FTemporaryFd.Reset(MakeTemporaryFile(folder, ".seethrough-render-", name));
    if (!FTemporaryFd) {
        const int error = errno;
        // A file the folder lets no new file beside (a read-only folder) is
        // written in place when it may be, as cp writes it. A full disk
        // is no reason to: written in place, a failure would destroy it.
        if (FPlace.kind == OutputPlace::ReplacedFile && (error == EACCES || error == EPERM)) {
            if (UniqueFd file = OpenReplacedFile()) {
                FPlace.kind = OutputPlace::InPlace;
                FPlace.opened = std::move(file);
                FFd = FPlace.opened.Get();
                FInPlaceFd.Reset();
                return;
            }
        }
        Fail(std::string("cannot make a file in its folder: ") + std::strerror(error));
    }
    FTemporary = name;
    FFd = FTemporaryFd.Get();
    static_assert(sizeof Pending.name > sizeof ".seethrough-render-XXXXXX");
    std::memcpy(Pending.name, name.c_str(), name.size() + 1);
    Pending.folder = folder;
    Pending.armed = 1;
}

// A replaced file's mode, without set-user-ID, set-group-ID and sticky
// bits: a picture has no business running as anyone. A new name gets the
// usual mode of a new file.
mode_t OutputFile::NewMode() const
{
    if (FPlace.kind == OutputPlace::ReplacedFile)
        return FPlace.existing.st_mode & 0777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Gives the temporary file the replaced file's owner and group; where that
// is not permitted (not root, someone else's file or a group this user is
// not in), at least the group when this user is in it. Whether both were kept.
bool OutputFile::KeepOwner() const
{
    const int fd = FTemporaryFd.Get();
    if (::fchown(fd, FPlace.existing.st_uid, FPlace.existing.st_gid) == 0)
        return true;
    if (::fchown(fd, uid_t(-1), FPlace.existing.st_gid) != 0) {
        // Not in the group either: the file is this user's and group's.
    }
    return false;
}

UniqueFd OutputFile::OpenReplacedFile() const
{
    UniqueFd file(::openat(FPlace.folder.Get(), FPlace.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file && (::fstat(file.Get(), &st) != 0 || !SameFile(st, FPlace.existing))) {
        file.Reset();
        errno = ESTALE;
    }
    return file;
}

// Copies the temporary file over the bytes of the file to be replaced, the
// same file OUTPUT led to, and cuts it to their length; the file keeps its
// owner, mode, attributes and every link. False, with errno set, when the
// file cannot be opened for writing; a failure while writing throws.
bool OutputFile::CopyIntoPlace()
{
    UniqueFd file = FInPlaceFd ? std::move(FInPlaceFd) : OpenReplacedFile();
    if (!file)
        return false;
    struct stat written {};
    if (::fstat(FTemporaryFd.Get(), &written) != 0)
        Fail(errno);
    if (const int error = CopyBytes(FTemporaryFd.Get(), file.Get(), written.st_size))
        Fail(error);
    if (::ftruncate(file.Get(), written.st_size) != 0 || ::close(file.Release()) != 0)
        Fail(errno);
    FTemporaryFd.Reset();
    return true;
}
