#pragma once
// Where readers take their bytes from: a picture file read as it is needed,
// or bytes already in memory; and a buffered reader that walks either.

#include "Exceptions.h"
#include "ReadLimits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// No picture within the pixel limit needs a file of more than 16 bytes a
// pixel (an uncompressed 16-bit RGBA PNG needs a little over 8); a larger
// file is refused before anything its size is allocated.
inline constexpr std::uint64_t kMaxPictureFileBytes = 16 * kMaxPicturePixels;

// Bytes that can be read at any offset. Readers never hold all of them: they
// read what the format says they need, when they need it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The size when the source was opened; nothing at or past it is read.
    virtual std::uint64_t Size() const = 0;
    // Reads up to `count` bytes at `offset`. Returns how many were read:
    // fewer only at Size() or where a file has shrunk since it was opened.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
    std::uint64_t Size() const override { return FBytes.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    std::span<const std::uint8_t> FBytes;
};

// `length` bytes of another source from `offset` on (an image inside an
// icon file), read as a source of its own.
class SubSource : public ByteSource {
public:
    SubSource(ByteSource& whole, std::uint64_t offset, std::uint64_t length)
        : FWhole(whole), FOffset(offset), FLength(length)
    {
    }
    std::uint64_t Size() const override { return FLength; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    ByteSource& FWhole;
    std::uint64_t FOffset;
    std::uint64_t FLength;
};

// What tells one version of a file from another without reading it: the
// same device, inode, size and modification and change times (to the
// nanosecond) as when it was read means the same bytes, once its times are
// older than the reading (SettledBefore). A file that is written to,
// replaced, renamed over or truncated changes at least one.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
    std::int64_t changed = 0;  // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

// A path that names no file to read as a picture: none there (ENOENT,
// ENOTDIR, ELOOP, ENAMETOOLONG), one not to be read (EACCES, EPERM), a
// folder or no regular file. It says what the path names now, and holds as
// long as its FileIdentity does (none, or the same); an error of the file
// system itself (EIO, ENOMEM, EMFILE, …) is an Exception that may pass.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A picture file open for reading. Closed when it goes.
class PictureFile : public ByteSource {
public:
    // Checks what the path names (links followed), then opens that file for
    // reading. Throws Exception naming the path when it cannot be opened
    // (EFOpenError where the path is the cause), when it is larger than
    // kMaxPictureFileBytes, or when it is not a regular file (EFOpenError):
    // a folder, a FIFO, a socket or a device is refused at once and never
    // opened for reading, even when the path is swapped for one while it is
    // being opened.
    explicit PictureFile(const std::string& path);
    ~PictureFile() override;
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    const std::string& Path() const { return FPath; }
    std::uint64_t Size() const override { return FSize; }
    // The identity of the file open now (FileIdentity), whatever the path
    // names meanwhile.
    FileIdentity Identity() const;
    // Throws Exception naming the path on a read error.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    std::string FPath;
    int FFd = -1;
    std::uint64_t FSize = 0;
};

// The identity of what `path` names now (links followed); none when it
// cannot be had (no file there) or names no regular file.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The wall clock as file systems take their times from it (the kernel's
// coarse real-time clock), in nanoseconds since the epoch.
std::int64_t FileClockNow();

// Whether `file`, its identity taken at or after `moment` (FileClockNow),
// differs from that of any version of the file written from `moment` on.
// A write stamps the file with the time of the file system's own clock cut
// to its granularity, so that a write soon after another may leave both
// times as they were: the identity tells the versions apart only when its
// times are older than `moment` by more than that granularity, which is
// known only to the file system. Racily clean, git calls the other case,
// and it compares the file's time with its index file's. Here the times
// themselves bound it: every time a file system stores is a whole number
// of its units, so a time with a fraction of a second is in units of at
// most the largest that divide that fraction; a time in whole seconds may
// be in FAT's units of 2 seconds. Times of another clock (a network file
// system's server behind ours) can still fool the rule.
bool SettledBefore(const FileIdentity& file, std::int64_t moment);

// Reads a source front to back through a small buffer. Take hands out the
// next bytes without copying them again; they stay valid until the next call.
class SourceReader {
public:
    // Fails with `fail(what)` when a Take runs past the end of the source.
    using FailFn = void (*)(const std::string& name, const char* what);

    SourceReader(ByteSource& source, std::uint64_t start, const std::string& name, FailFn fail);

    std::uint64_t Position() const { return FPosition; }
    std::uint64_t Remaining() const { return FSource.Size() - std::min(FPosition, FSource.Size()); }

    // The next `count` bytes, or fail(what) when the source ends before them.
    std::span<const std::uint8_t> Take(std::size_t count, const char* what);
    // The same, with nothing when the source ends before them.
    std::optional<std::span<const std::uint8_t>> TryTake(std::size_t count);
    void Skip(std::uint64_t count, const char* what);
    std::uint8_t U8(const char* what) { return Take(1, what)[0]; }
    std::uint16_t U16(const char* what);
    std::uint32_t U32(const char* what);

    // Copies up to `count` bytes into `out`; returns how many there were.
    std::size_t ReadSome(std::uint8_t* out, std::size_t count);

private:
    bool Fill(std::size_t count);
    [[noreturn]] void Fail(const char* what) const;

    ByteSource& FSource;
    const std::string& FName;
    FailFn FFail;
    std::vector<std::uint8_t> FBuffer;
    std::uint64_t FBufferStart = 0; // source offset of FBuffer[0]
    std::size_t FBufferEnd = 0;     // valid bytes in FBuffer
    std::uint64_t FPosition = 0;
};
