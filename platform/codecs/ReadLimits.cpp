/*
 * Holds a header's claimed size to the caller's limits by throwing, and works out such limits from
 * the memory available.
 */
#include "ReadLimits.h"

#include "ReadFailures.h"

#include <algorithm>

void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height,
                      const ReadLimits& limits)
{
    // Dividing keeps width × height from overflowing: with maxPixels 10 and width 3, a height of 4
    // exceeds 10 / 3 = 3. A zero width passes.
    if (width != 0 && height > limits.maxPixels / width)
        throw EInvalidGraphic(name + ": " + format + " picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is larger than the limit of " +
                        std::to_string(limits.maxPixels) + " pixels");
}

void CheckReadingMemory(const std::string& name, std::uint64_t width, std::uint64_t height, std::uint64_t keptBytes,
                        std::uint64_t readerBytes, const ReadLimits& limits)
{
    // A sum past 64 bits stays at UINT64_MAX, since a wrapped one could seem to fit.
    const std::uint64_t total = keptBytes > UINT64_MAX - readerBytes ? UINT64_MAX : keptBytes + readerBytes;
    if (total <= limits.maxBytes)
        return;
    const auto mib = [](std::uint64_t bytes) { return std::to_string((bytes + (std::uint64_t(1) << 20) - 1) >> 20); };
    throw EMemoryLimit(name + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels takes " + mib(total) + " MiB to read, more than the " + mib(limits.maxBytes) +
                    " MiB it may have");
}

std::uint64_t MemoryBudget(std::uint64_t memAvailable, std::uint64_t share, std::uint64_t mostBytes)
{
    constexpr std::uint64_t unknown = std::uint64_t(1) << 30;
    // `share` divides, so it must not be 0 once the memory is known.
    return memAvailable == 0 ? std::min(unknown, mostBytes) : std::min(memAvailable / share, mostBytes);
}

std::uint64_t PixelBudget(std::uint64_t memAvailable, std::uint64_t share, std::uint64_t bytesPerPixel,
                          std::uint64_t mostBytes)
{
    // 8 GiB, share 4, 4 bytes a pixel: 2^31 / 4 = 2^29, cut to 2^28.
    return std::min(MemoryBudget(memAvailable, share, mostBytes) / bytesPerPixel, kMaxPicturePixels);
}
