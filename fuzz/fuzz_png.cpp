// The PNG reader on arbitrary bytes: it must either decode a picture and draw
// it, or throw an Exception.

#include "Exceptions.h"
#include "Graphics.h"
#include "PngImage.h"

#include <cstdint>
#include <span>

namespace {
// Headers claiming more pixels than this are skipped: the reader's limit is
// far higher, and allocating up to it on every such input would only measure
// memory. The unit tests cover the limit itself.
constexpr std::uint64_t MaxFuzzPixels = std::uint64_t(1) << 20;

std::uint32_t BigEndian(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 24 && std::uint64_t(BigEndian(data + 16)) * BigEndian(data + 20) > MaxFuzzPixels)
        return 0;
    TPngImage image;
    try {
        image.LoadFromBytes(std::span<const std::uint8_t>(data, size), "fuzz.png");
    } catch (const Exception&) {
        return 0;
    }
    // Drawing reads every pixel; a small canvas keeps large pictures cheap
    // while the overlapping corner is still blended or copied.
    TBitmap canvas;
    canvas.SetSize(16, 16);
    canvas.Canvas().Draw(0, 0, image);
    canvas.Canvas().Draw(16 - image.Width(), 16 - image.Height(), image);
    return 0;
}
