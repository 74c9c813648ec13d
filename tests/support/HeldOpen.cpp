/*
 * Takes a write lease on a file in the constructor and gives it back in the destructor, with SIGIO
 * ignored for as long as the lease is held.
 */
#include "HeldOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

HeldOpen::HeldOpen(const std::string& path)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &FBefore);
    FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0 || ::fcntl(FFd, F_SETLEASE, F_WRLCK) != 0) {
        // Copied first: close and sigaction may overwrite errno.
        const std::string why = std::strerror(errno);
        if (FFd >= 0)
            ::close(FFd);
        ::sigaction(SIGIO, &FBefore, nullptr);
        throw std::runtime_error(path + ": cannot hold its opening: " + why);
    }
}

HeldOpen::~HeldOpen()
{
    ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    ::close(FFd);
    ::sigaction(SIGIO, &FBefore, nullptr);
}
