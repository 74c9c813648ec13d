#pragma once
// What all picture readers share: the one pixel limit and the form of their
// messages.

#include "Exceptions.h"
#include "SysUtils.h"

#include <cstdint>
#include <new>
#include <string>
#include <type_traits>

// No reader makes a picture of more pixels than this (1 GiB of 32-bit pixels);
// a header claiming more is refused before anything that size is allocated.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 28;

// What a reader may make of a file, given to every reader and picture
// loader (the defaults are the viewer's own): each checks a header against
// it before anything of the size the header claims is allocated. Callers
// that must stay small (the fuzz targets) pass less.
struct ReadLimits {
    // The most pixels of a picture: a bitmap, a PNG image, a GIF's logical
    // screen and its first image, an icon's chosen entry.
    std::uint64_t maxPixels = kMaxPicturePixels;
};

// Throws "<name>: bad <format>: <what>".
[[noreturn]] void FailRead(const std::string& name, const char* format, const std::string& what);

// Runs `read` and returns what it returns, turning a failed allocation into
// a message that names the file, since the message of the allocation itself
// cannot.
template <class Read>
std::invoke_result_t<Read&> ReadNamed(const std::string& name, Read&& read);

// Throws unless width × height fits the limits' pixel count.
void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height,
                      const ReadLimits& limits);

template <class Read>
std::invoke_result_t<Read&> ReadNamed(const std::string& name, Read&& read)
{
    try {
        return read();
    } catch (const EOutOfMemory& e) {
        throw Exception(name + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw Exception(name + ": out of memory while reading the picture");
    }
}
