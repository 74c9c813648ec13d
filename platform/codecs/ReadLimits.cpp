#include "ReadLimits.h"

#include "Exceptions.h"

void CheckPictureSize(const std::string& name, const char* format, std::uint64_t width, std::uint64_t height,
                      const ReadLimits& limits)
{
    if (width != 0 && height > limits.maxPixels / width)
        throw Exception(name + ": " + format + " picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels is larger than the limit of " +
                        std::to_string(limits.maxPixels) + " pixels");
}
