#include "FileBytes.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

struct Fd {
    int fd;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Exception(DisplayText(path) + ": " + what);
}

} // namespace

std::vector<std::uint8_t> ReadPictureFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        Fail(path, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        Fail(path, std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        Fail(path, "is a folder, not a picture file");
    if (!S_ISREG(st.st_mode))
        Fail(path, "is not a regular file");

    if (std::uint64_t(st.st_size) > MaxPictureFileBytes)
        Fail(path, "the file is too large to be a picture (" + std::to_string(st.st_size) + " bytes)");

    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        Fail(path, "not enough memory to read the file (" + std::to_string(st.st_size) + " bytes)");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, std::string("cannot read the file: ") + std::strerror(errno));
        }
        if (n == 0)
            break; // the file shrank while being read
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}
