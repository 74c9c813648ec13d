#include "FileBytes.h"

#include "Exceptions.h"
#include "ReadFailures.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Exception(path + ": " + what);
}

// An open that failed: for what the path names (EFOpenError), or for a
// passing want of the system's (descriptors, memory, an I/O error).
[[noreturn]] void FailOpen(const std::string& path, int error)
{
    const std::string what = path + ": cannot open the file: " + std::strerror(error);
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
    case ENXIO:
        throw EFOpenError(what);
    default:
        throw Exception(what);
    }
}

// What one refill of a SourceReader asks for at the least: large enough that
// the system calls cost nothing next to the decoding, small enough to stay
// in the processor's cache.
constexpr std::size_t kReadAhead = 64 * 1024;

} // namespace

// ---- MemorySource, SubSource ----

std::size_t MemorySource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    if (offset >= FBytes.size())
        return 0;
    const std::size_t n = std::size_t(std::min<std::uint64_t>(count, FBytes.size() - offset));
    std::memcpy(out, FBytes.data() + offset, n);
    return n;
}

std::size_t SubSource::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    if (offset >= FLength)
        return 0;
    return FWhole.ReadAt(FOffset + offset, out, std::size_t(std::min<std::uint64_t>(count, FLength - offset)));
}

// ---- PictureFile ----

namespace {

// Opening a device or a FIFO for reading can have effects of its own (a tape
// rewinds, a modem line is taken, a FIFO's blocked writer is released), so
// only a regular file is ever opened for reading. The path is first opened
// without opening the file itself (O_PATH, following links as any open
// does), what that names is checked, and only then is that same file opened
// for reading through its descriptor's entry in /proc/self/fd, so that a
// path swapped for a FIFO in between changes nothing.
void CheckRegularFile(const std::string& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        throw EFOpenError(path + ": is a folder, not a picture file");
    // A socket cannot be opened at all; it is refused with what opening it
    // says.
    if (S_ISSOCK(st.st_mode))
        FailOpen(path, ENXIO);
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(path + ": is not a regular file");
    if (std::uint64_t(st.st_size) > kMaxPictureFileBytes)
        Fail(path, "the file is too large to be a picture (" + std::to_string(st.st_size) + " bytes)");
}

// Closes a descriptor when it goes, unless it was released.
class Descriptor {
public:
    explicit Descriptor(int fd) : FFd(fd) {}
    ~Descriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return FFd; }
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd;
};

} // namespace

PictureFile::PictureFile(const std::string& path) : FPath(path)
{
    const Descriptor named(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (named.Get() < 0)
        FailOpen(path, errno);
    struct stat st {};
    if (::fstat(named.Get(), &st) != 0)
        Fail(path, std::string("cannot open the file: ") + std::strerror(errno));
    CheckRegularFile(path, st);
    // The descriptor's entry names the file it holds, whatever the path
    // names now. Without /proc nothing can be reopened that way: the path is
    // opened again then, not blocking and not taking a terminal, and must
    // still name the file that was checked.
    const std::string entry = "/proc/self/fd/" + std::to_string(named.Get());
    int fd = ::open(entry.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    int error = errno;
    if (fd < 0 && error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        error = errno;
    }
    Descriptor opened(fd);
    if (opened.Get() < 0)
        FailOpen(path, error);
    struct stat now {};
    if (::fstat(opened.Get(), &now) != 0)
        Fail(path, std::string("cannot read the file: ") + std::strerror(errno));
    CheckRegularFile(path, now);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        Fail(path, "the file was replaced while it was being opened");
    FSize = std::uint64_t(now.st_size);
    FFd = opened.Release();
    // Readers go through a picture file front to back.
    ::posix_fadvise(FFd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

PictureFile::~PictureFile()
{
    ::close(FFd);
}

std::size_t PictureFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    if (offset >= FSize)
        return 0;
    count = std::size_t(std::min<std::uint64_t>(count, FSize - offset));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(FFd, out + done, count - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(FPath, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0)
            break; // the file shrank while being read
        done += std::size_t(n);
    }
    return done;
}

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t Nanoseconds(const struct timespec& t)
{
    return std::int64_t(t.tv_sec) * kSecond + t.tv_nsec;
}

FileIdentity IdentityFrom(const struct stat& st)
{
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                        Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// The coarsest units the file system may have stored `time` in.
std::int64_t UnitsAtMost(std::int64_t time)
{
    const std::int64_t fraction = (time % kSecond + kSecond) % kSecond;
    return fraction == 0 ? 2 * kSecond : std::gcd(fraction, kSecond);
}

} // namespace

FileIdentity PictureFile::Identity() const
{
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        Fail(FPath, std::string("cannot read the file: ") + std::strerror(errno));
    return IdentityFrom(st);
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return IdentityFrom(st);
}

std::int64_t FileClockNow()
{
    // Files are stamped from the coarse clock, which may lag the fine one
    // by a tick: a write after this moment is never stamped before it.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now);
}

bool SettledBefore(const FileIdentity& file, std::int64_t moment)
{
    // A write from `moment` on is stamped at least `moment` cut to the
    // file system's units, which is later than `moment` less one unit.
    return std::ranges::all_of(std::array{file.modified, file.changed},
                               [moment](std::int64_t time) { return time <= moment - UnitsAtMost(time); });
}

// ---- SourceReader ----

SourceReader::SourceReader(ByteSource& source, std::uint64_t start, const std::string& name, FailFn fail)
    : FSource(source), FName(name), FFail(fail), FBufferStart(start), FPosition(start)
{
}

void SourceReader::Fail(const char* what) const
{
    FFail(FName, what);
    throw EInvalidGraphic(FName + ": " + what + " runs past the end of the file");
}

bool SourceReader::Fill(std::size_t count)
{
    // Keep the bytes from the position on, then read after them.
    const std::uint64_t bufferEnd = FBufferStart + FBufferEnd;
    std::size_t kept = 0;
    if (FPosition >= FBufferStart && FPosition < bufferEnd) {
        kept = std::size_t(bufferEnd - FPosition);
        std::memmove(FBuffer.data(), FBuffer.data() + (FPosition - FBufferStart), kept);
    }
    FBufferStart = FPosition;
    FBufferEnd = kept;
    const std::size_t wanted = std::max(count, std::size_t(std::min<std::uint64_t>(kReadAhead, Remaining())));
    if (FBuffer.size() < wanted)
        FBuffer.resize(wanted);
    while (FBufferEnd < count) {
        const std::size_t n =
            FSource.ReadAt(FBufferStart + FBufferEnd, FBuffer.data() + FBufferEnd, wanted - FBufferEnd);
        if (n == 0)
            return false;
        FBufferEnd += n;
    }
    return true;
}

std::span<const std::uint8_t> SourceReader::Take(std::size_t count, const char* what)
{
    const auto part = TryTake(count);
    if (!part)
        Fail(what);
    return *part;
}

std::optional<std::span<const std::uint8_t>> SourceReader::TryTake(std::size_t count)
{
    const bool buffered = FPosition >= FBufferStart && FPosition - FBufferStart + count <= FBufferEnd;
    if (!buffered && (count > Remaining() || !Fill(count)))
        return std::nullopt;
    const std::span<const std::uint8_t> part(FBuffer.data() + (FPosition - FBufferStart), count);
    FPosition += count;
    return part;
}

void SourceReader::Skip(std::uint64_t count, const char* what)
{
    if (count > Remaining())
        Fail(what);
    FPosition += count;
}

std::uint16_t SourceReader::U16(const char* what)
{
    const auto b = Take(2, what);
    return std::uint16_t(b[0] | (b[1] << 8));
}

std::uint32_t SourceReader::U32(const char* what)
{
    const auto b = Take(4, what);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
           (std::uint32_t(b[3]) << 24);
}

std::size_t SourceReader::ReadSome(std::uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const bool buffered = FPosition >= FBufferStart && FPosition < FBufferStart + FBufferEnd;
        if (!buffered) {
            if (Remaining() == 0)
                break;
            // Large reads go straight to their destination.
            if (count - done >= kReadAhead) {
                const std::size_t n = FSource.ReadAt(FPosition, out + done, count - done);
                if (n == 0)
                    break;
                done += n;
                FPosition += n;
                continue;
            }
            if (!Fill(1))
                break;
        }
        const std::size_t run =
            std::min<std::size_t>(count - done, std::size_t(FBufferStart + FBufferEnd - FPosition));
        std::memcpy(out + done, FBuffer.data() + (FPosition - FBufferStart), run);
        done += run;
        FPosition += run;
    }
    return done;
}
