#pragma once
// The pixel loops every display runs, over rows of 4-byte B,G,R,A pixels.
// Built with full optimisation; see PixelOps.cpp.

#include <cstddef>
#include <cstdint>

// x / 255, rounded to nearest, exact for 0 <= x <= 255 * 255.
constexpr std::uint32_t Div255(std::uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Multiplies B, G and R of each pixel by its fourth byte / 255, rounded.
void PremultiplyRow(std::uint8_t* row, std::size_t count);

// Premultiplied source-over onto a separate background, per byte and
// rounded: dst = src + background * (255 - a) / 255.
void BlendRowOver(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* background, std::size_t count);
// The same with the source in `row` itself, which gets the result.
void BlendRowOverInPlace(std::uint8_t* row, const std::uint8_t* background, std::size_t count);
