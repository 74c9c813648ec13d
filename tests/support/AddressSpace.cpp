/*
 * Measures and caps the process's address space through Linux's /proc and setrlimit.
 */
#include "AddressSpace.h"

#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

std::uint64_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first field is the total mapped size, counted in pages.
    statm >> pages;
    return pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

bool CapAddressSpace(std::uint64_t bytes)
{
    // Soft and hard limit alike, so an unprivileged process cannot raise the cap again.
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}
