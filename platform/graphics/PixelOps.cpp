#include "PixelOps.h"

// Plain loops written so that the compiler vectorises them: no branches in
// the blend, fixed-width integer arithmetic, no aliasing between rows.

void PremultiplyRow(std::uint8_t* __restrict row, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = row + i * 4;
        const std::uint32_t a = p[3];
        p[0] = std::uint8_t(Div255(p[0] * a));
        p[1] = std::uint8_t(Div255(p[1] * a));
        p[2] = std::uint8_t(Div255(p[2] * a));
    }
}

void BlendRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t count)
{
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const std::uint32_t inv = 255u - src[i + 3];
        for (std::size_t c = 0; c < 4; ++c) {
            const std::uint32_t v = src[i + c] + Div255(dst[i + c] * inv);
            dst[i + c] = std::uint8_t(v > 255 ? 255 : v);
        }
    }
}

void KeyedCopyRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t count,
                  std::uint32_t key)
{
    const std::uint8_t kb = std::uint8_t(key >> 16), kg = std::uint8_t(key >> 8), kr = std::uint8_t(key);
    for (std::size_t i = 0; i < count * 4; i += 4) {
        const bool isKey = src[i] == kb && src[i + 1] == kg && src[i + 2] == kr;
        if (!isKey) {
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i + 2];
            dst[i + 3] = src[i + 3];
        }
    }
}

std::size_t CountZeroAlpha(const std::uint8_t* __restrict row, std::size_t count)
{
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < count; ++i)
        zeros += row[i * 4 + 3] == 0;
    return zeros;
}
