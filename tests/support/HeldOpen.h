#pragma once
// A file whose opening by anyone else does not return while this object
// holds it: a write lease, which the kernel makes every other open wait on
// until the lease is given up (or /proc/sys/fs/lease-break-time has passed,
// 45 s by default). A read that blocks in the kernel, as one on a file system
// that does not answer, made without privileges (the file must be ours).

#include <csignal>
#include <string>

class HeldOpen {
public:
    // Throws std::runtime_error naming the file when the lease cannot be had.
    explicit HeldOpen(const std::string& path);
    // Gives the lease up: the waiting opens go on.
    ~HeldOpen();
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    int FFd = -1;
    // The kernel tells the holder of an open waiting by SIGIO, whose default
    // ends the process: it is ignored while the lease is held.
    struct sigaction FBefore {};
};
