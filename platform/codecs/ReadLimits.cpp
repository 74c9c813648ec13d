#include "ReadLimits.h"

#include "ReadFailures.h"

#include <algorithm>

void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height,
                      const ReadLimits& limits)
{
    if (width != 0 && height > limits.maxPixels / width)
        throw EInvalidGraphic(name + ": " + format + " picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is larger than the limit of " +
                        std::to_string(limits.maxPixels) + " pixels");
}

std::uint64_t PixelBudget(std::uint64_t memAvailable, std::uint64_t share, std::uint64_t bytesPerPixel,
                          std::uint64_t mostBytes)
{
    constexpr std::uint64_t unknown = std::uint64_t(1) << 30;
    const std::uint64_t bytes = memAvailable == 0 ? std::min(unknown, mostBytes) : std::min(memAvailable / share, mostBytes);
    return std::min(bytes / bytesPerPixel, kMaxPicturePixels);
}
