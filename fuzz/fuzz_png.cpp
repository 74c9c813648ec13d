// The PNG reader on arbitrary bytes: it must either decode a picture and draw
// it, or throw an Exception.

#include "Exceptions.h"
#include "Graphics.h"
#include "PngImage.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
