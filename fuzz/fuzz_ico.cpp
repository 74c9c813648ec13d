// The icon reader on arbitrary bytes: it must either choose and decode an
// image, which a bitmap can then take over, or throw an Exception.

#include "Exceptions.h"
#include "Graphics.h"
#include "Icon.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {
// Chosen entries of more pixels are refused (see fuzz_png.cpp).
constexpr TReadLimits kFuzzLimits{std::uint64_t(1) << 20};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TIcon icon;
    try {
        icon.LoadFromBytes(std::span<const std::uint8_t>(data, size), "fuzz.ico", kFuzzLimits);
    } catch (const Exception&) {
        return 0;
    }
    TBitmap bitmap;
    bitmap.Assign(icon);
    if (bitmap.Width() != icon.Width() || bitmap.Height() != icon.Height() || bitmap.AlphaFormat() != afDefined)
        std::abort();
    return 0;
}
