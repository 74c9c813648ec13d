#pragma once
// Address-space caps for the tests of what a picture may cost in memory: a
// child process caps itself (RLIMIT_AS) and then reads, and whatever needs
// more than the cap fails there as it would on a machine without the memory.

#include <cstdint>

// Whether this build runs under the address sanitizer, whose shadow memory
// never fits under such a cap: the tests that set one skip themselves.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The address space this process has mapped now, in bytes.
std::uint64_t AddressSpaceInUse();

// Caps this process's address space at `bytes` (meant for a child of the
// test, see RunInChild); false when the cap could not be set.
bool CapAddressSpace(std::uint64_t bytes);
