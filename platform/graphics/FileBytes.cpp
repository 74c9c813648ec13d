/*
 * Opens a picture file, checks it through the open descriptor, and reads it in bounded steps. The
 * PictureFile constructor fixes the size, each Read moves FDone towards that size, and
 * ReadPictureFile joins the two to return the whole content. Faults found here leave through Fail,
 * which puts the path before the message.
 */
#include "FileBytes.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Exception(DisplayText(path) + ": " + what);
}

} // namespace

PictureFile::PictureFile(const std::string& path) : FPath(path)
{
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    FFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        Fail(path, std::string("cannot open the file: ") + std::strerror(errno));
    // The constructor throws from here on, and a throwing constructor runs no
    // destructor: the descriptor is closed on the way out by hand.
    try {
        struct stat st {};
        // fstat asks about the open descriptor, not the path, so the checks hold for the very file
        // Read will use, even if the path is renamed meanwhile.
        if (::fstat(FFd, &st) != 0)
            Fail(path, std::string("cannot read the file: ") + std::strerror(errno));
        if (S_ISDIR(st.st_mode))
            Fail(path, "is a folder, not a picture file");
        if (!S_ISREG(st.st_mode))
            Fail(path, "is not a regular file");
        if (std::uint64_t(st.st_size) > MaxPictureFileBytes)
            Fail(path, "the file is too large to be a picture (" + std::to_string(st.st_size) + " bytes)");
        FSize = std::uint64_t(st.st_size);
    } catch (...) {
        ::close(FFd);
        throw;
    }
}

PictureFile::~PictureFile()
{
    ::close(FFd);
}

std::size_t PictureFile::Read(std::uint8_t* out, std::size_t count)
{
    // FDone never passes FSize, so the difference cannot wrap: with FSize 100 and FDone 90, a
    // request for 64 becomes 10, and the next one 0.
    count = std::size_t(std::min<std::uint64_t>(count, FSize - FDone));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(FFd, out + done, count - done);
        if (n < 0) {
            // A signal arrived before any byte was transferred; the same read is tried again.
            if (errno == EINTR)
                continue;
            Fail(FPath, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0)
            break; // the file shrank while being read
        done += std::size_t(n);
    }
    FDone += done;
    return done;
}

std::vector<std::uint8_t> ReadPictureFile(const std::string& path)
{
    PictureFile file(path);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(file.Size()));
    } catch (const std::bad_alloc&) {
        Fail(path, "not enough memory to read the file (" + std::to_string(file.Size()) + " bytes)");
    }
    // Read returns less than Size() when the file has shrunk; this cuts off the zero bytes left at
    // the end.
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}
