#pragma once
// What all picture readers share: the one pixel limit and the form of their
// messages.

#include "Exceptions.h"
#include "SysUtils.h"

#include <cstdint>
#include <new>
#include <string>

// No reader makes a picture of more pixels than this (1 GiB of 32-bit pixels);
// a header claiming more is refused before anything that size is allocated.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t(1) << 28;

// Throws "<name>: bad <format>: <what>".
[[noreturn]] void FailRead(const std::string& name, const char* format, const std::string& what);

// Runs `read`, turning a failed allocation into a message that names the
// file, since the message of the allocation itself cannot.
template <class Read>
void ReadNamed(const std::string& name, Read&& read);

// Throws unless width × height fits the pixel limit.
void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height);

template <class Read>
void ReadNamed(const std::string& name, Read&& read)
{
    try {
        read();
    } catch (const EOutOfMemory& e) {
        throw Exception(DisplayText(name) + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw Exception(DisplayText(name) + ": out of memory while reading the picture");
    }
}
