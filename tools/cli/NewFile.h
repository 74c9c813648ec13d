#pragma once
// What the tools that write files share: a descriptor that closes itself,
// and a new file under a name of its own in a folder, made with O_EXCL so
// that it can never be something that was there before.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>

// A file descriptor, closed with its owner. -1 holds none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : FFd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.FFd, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(FFd, -1); }
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd = -1;
};

// `prefix` and six random letters or digits: a name for a file of the
// program's own, to be made with O_EXCL (or linked) and tried again when taken.
inline std::string TemporaryName(std::string_view prefix)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name(prefix);
    for (std::uint32_t bits = random(), i = 0; i < 6; ++i, bits /= std::uint32_t(kLetters.size()))
        name += kLetters[bits % kLetters.size()];
    return name;
}

// Makes a new, empty file in `folder` under a TemporaryName of `prefix`,
// open for reading and writing with the mode 0600; the name made is put in
// `name`. Returns -1 with errno set when no file could be made.
inline int MakeTemporaryFile(int folder, std::string_view prefix, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(prefix);
        const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}
