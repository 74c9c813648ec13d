// The GIF reader on arbitrary bytes: it must either read the first image and
// draw it at its place, or throw an Exception.

#include "Exceptions.h"
#include "GifImage.h"
#include "Graphics.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {
// Screens and images of more pixels are refused (see fuzz_png.cpp).
constexpr TReadLimits kFuzzLimits{std::uint64_t(1) << 20};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TGIFImage image;
    try {
        image.LoadFromBytes(std::span<const std::uint8_t>(data, size), "fuzz.gif", kFuzzLimits);
    } catch (const Exception&) {
        return 0;
    }
    // The frame lies within the logical screen.
    const TRect r = image.FrameRect();
    if (r.Left < 0 || r.Top < 0 || r.Right > image.Width() || r.Bottom > image.Height() ||
        r.Width() != image.Frame().Width() || r.Height() != image.Frame().Height())
        std::abort();
    TBitmap canvas;
    canvas.SetSize(16, 16);
    canvas.Canvas().Draw(0, 0, image);
    canvas.Canvas().Draw(16 - image.Width(), 16 - image.Height(), image);
    return 0;
}
