#include "PixelOps.h"

#include <cstring>

// Plain loops written so that the compiler vectorises them: no branches in
// the blend, fixed-width integer arithmetic, no aliasing between rows.
//
// The premultiply and the blend work on whole pixels as 32-bit words, two
// bytes at a time in 16-bit lanes (bytes 0 and 2, then 1 and 3): a byte times
// a byte plus 128 fits a lane, so Div255 runs on both lanes at once with the
// same result as byte by byte. Word loops vectorise into plain 32-bit lane
// arithmetic; byte loops over interleaved pixels need shuffles and run several
// times slower. Each has an AVX2 version chosen at run time, and the binary
// still runs on any x86-64.

// Clang 14 names the run-time dispatcher of a target_clones function apart
// from the function, so callers in other files fail to link; clang builds
// (the fuzz targets) take the plain version.
#if defined(__clang__)
#define ST_PIXEL_LOOP
#else
#define ST_PIXEL_LOOP __attribute__((target_clones("avx2", "default")))
#endif

namespace {
// Div255 of the two 16-bit lanes 0x00XX00YY of `lanes` (each at most 255 * 255).
inline std::uint32_t Div255Lanes(std::uint32_t lanes)
{
    lanes += 0x00800080u;
    return ((lanes + ((lanes >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}
// Premultiplied source-over of one pixel `s` onto `d`.
inline std::uint32_t BlendPixel(std::uint32_t s, std::uint32_t d)
{
    const std::uint32_t inv = 255u - (s >> 24);
    std::uint32_t even = Div255Lanes((d & 0x00FF00FFu) * inv) + (s & 0x00FF00FFu);
    std::uint32_t odd = Div255Lanes(((d >> 8) & 0x00FF00FFu) * inv) + ((s >> 8) & 0x00FF00FFu);
    // A lane above 255 (only from pixels whose colour exceeds their alpha)
    // saturates at 255.
    even |= ((even >> 8) & 0x00010001u) * 0xFFu;
    odd |= ((odd >> 8) & 0x00010001u) * 0xFFu;
    return (even & 0x00FF00FFu) | ((odd & 0x00FF00FFu) << 8);
}
} // namespace

ST_PIXEL_LOOP
void PremultiplyRow(std::uint8_t* __restrict row, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t px;
        std::memcpy(&px, row + i * 4, 4);
        const std::uint32_t a = px >> 24;
        const std::uint32_t br = Div255Lanes((px & 0x00FF00FFu) * a);
        const std::uint32_t g = Div255Lanes(((px >> 8) & 0xFFu) * a);
        px = (px & 0xFF000000u) | br | (g << 8);
        std::memcpy(row + i * 4, &px, 4);
    }
}

ST_PIXEL_LOOP
void BlendRowOver(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src,
                  const std::uint8_t* __restrict background, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t s, d;
        std::memcpy(&s, src + i * 4, 4);
        std::memcpy(&d, background + i * 4, 4);
        d = BlendPixel(s, d);
        std::memcpy(dst + i * 4, &d, 4);
    }
}

ST_PIXEL_LOOP
void BlendRowOverInPlace(std::uint8_t* __restrict row, const std::uint8_t* __restrict background, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t s, d;
        std::memcpy(&s, row + i * 4, 4);
        std::memcpy(&d, background + i * 4, 4);
        d = BlendPixel(s, d);
        std::memcpy(row + i * 4, &d, 4);
    }
}
