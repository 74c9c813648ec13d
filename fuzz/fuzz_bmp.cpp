// The BMP reader on arbitrary bytes: it must either decode a picture whose
// rows can all be read or throw an Exception.

#include "BmpReader.h"
#include "Exceptions.h"
#include "Graphics.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// The pixel count the info header claims, read loosely (0 when too short).
std::uint64_t ClaimedPixels(const std::uint8_t* data, std::size_t size)
{
    const auto u16 = [&](std::size_t at) { return std::uint32_t(data[at] | (data[at + 1] << 8)); };
    const auto i32 = [&](std::size_t at) { return std::int32_t(u16(at) | (u16(at + 2) << 16)); };
    if (size < 26)
        return 0;
    if (u16(14) == 12)
        return std::uint64_t(u16(18)) * u16(20);
    return std::uint64_t(std::llabs(i32(18))) * std::uint64_t(std::llabs(i32(22)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An RLE file of a few bytes may legally describe hundreds of millions of
    // pixels; decoding those takes seconds and teaches the fuzzer nothing
    // (the pixel limit itself is covered by the tests).
    if (ClaimedPixels(data, size) > (std::uint64_t(1) << 16))
        return 0;
    TBitmap bitmap;
    try {
        ReadBmp(std::span<const std::uint8_t>(data, size), "fuzz.bmp", bitmap);
    } catch (const Exception&) {
        return 0;
    }
    // Read every row back, as drawing would.
    volatile unsigned sum = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width() * 4; ++x)
            sum = sum + row[x];
    }
    return 0;
}
