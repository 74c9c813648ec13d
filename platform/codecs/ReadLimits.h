#pragma once
// The one pixel limit every picture reader checks a header against.

#include "Exceptions.h"

#include <cstdint>
#include <string>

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
    // The most memory, in bytes, a reading may take: what its caller keeps
    // of the picture and what its reader holds besides
    // (PictureDecoder::ReadingMemory), checked by the caller with
    // CheckReadingMemory once the headers are read. No limit by default.
    std::uint64_t maxBytes = UINT64_MAX;
};

// Throws EInvalidGraphic unless width × height fits the limits' pixel count.
void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height,
                      const ReadLimits& limits);

// A reading refused for the memory its limits allow: the limits' doing
// rather than the file's, which a reading with more memory may read.
class EMemoryLimit : public Exception {
public:
    using Exception::Exception;
};

// Throws EMemoryLimit unless `keptBytes` (what the caller keeps of a
// picture of width × height) and `readerBytes` (what its reader holds
// besides) fit in the limits' memory.
void CheckReadingMemory(const std::string& name, std::uint64_t width, std::uint64_t height, std::uint64_t keptBytes,
                        std::uint64_t readerBytes, const ReadLimits& limits);

// The bytes a reading may take when it may have a `1 / share` part of the
// memory the system has available (`memAvailable` bytes, as MemAvailable
// gives it) and no more than `mostBytes`; 1 GiB, or `mostBytes` when that
// is less, where the memory available is not known (0).
std::uint64_t MemoryBudget(std::uint64_t memAvailable, std::uint64_t share, std::uint64_t mostBytes = UINT64_MAX);

// The most pixels of a picture whose memory, at `bytesPerPixel` a pixel,
// fits in a `1 / share` part of the memory the system has available
// (`memAvailable` bytes, as MemAvailable gives it) and in `mostBytes`.
// Where the memory available is not known (0), the picture may take 1 GiB,
// or `mostBytes` when that is less. Never more than the pixel limit.
std::uint64_t PixelBudget(std::uint64_t memAvailable, std::uint64_t share, std::uint64_t bytesPerPixel,
                          std::uint64_t mostBytes = UINT64_MAX);
