// The GIF reader on arbitrary bytes: it must either read the first image,
// placed within the logical screen, and deliver every pixel of the screen,
// or throw an Exception.

#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifDecoder.h"
#include "PictureCheck.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {
// Screens and images of more pixels are refused (see fuzz_png.cpp).
constexpr ReadLimits kFuzzLimits{std::uint64_t(1) << 20};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemorySource source(std::span<const std::uint8_t>(data, size));
    try {
        GifDecoder gif(source, "fuzz.gif", true, kFuzzLimits);
        // The first image lies within the logical screen.
        const TRect r = FrameRectOf(gif);
        if (r.Left < 0 || r.Top < 0 || r.Right > gif.Width() || r.Bottom > gif.Height() || r.Width() < 0 ||
            r.Height() < 0)
            std::abort();
        ReadAndCheck(gif);
    } catch (const Exception&) {
    }
    return 0;
}
