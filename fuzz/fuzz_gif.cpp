// The GIF reader on arbitrary bytes: it must either read the first image and
// draw it at its place, or throw an Exception.

#include "Exceptions.h"
#include "GifImage.h"
#include "Graphics.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Screens of more than 2^20 pixels are skipped (see fuzz_png.cpp); the
    // first image's own size is read only by the reader.
    if (size >= 10 && std::uint32_t(data[6] | data[7] << 8) * std::uint32_t(data[8] | data[9] << 8) > (1u << 20))
        return 0;
    TGIFImage image;
    try {
        image.LoadFromBytes(std::span<const std::uint8_t>(data, size), "fuzz.gif");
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
