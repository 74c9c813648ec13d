// The BMP reader on arbitrary bytes: it must either decode a picture whose
// rows can all be read or throw an Exception.

#include "BmpReader.h"
#include "Exceptions.h"
#include "Graphics.h"

#include <cstdint>
#include <span>

namespace {

// An RLE file of a few bytes may legally describe hundreds of millions of
// pixels; decoding those takes seconds and teaches the fuzzer nothing (the
// viewer's own limit is covered by the tests). The reader refuses more than
// this.
constexpr TReadLimits kFuzzLimits{std::uint64_t(1) << 16};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TBitmap bitmap;
    try {
        ReadBmp(std::span<const std::uint8_t>(data, size), "fuzz.bmp", bitmap, kFuzzLimits);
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
