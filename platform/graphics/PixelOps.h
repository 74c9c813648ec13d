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

// Premultiplied source-over: d = s + d * (255 - a) / 255, rounded, per byte.
void BlendRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t count);

// The same over a separate background: dst = src + background * (255 - a) / 255.
void BlendRowOver(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* background, std::size_t count);

// Copies the pixels whose B, G, R differ from `key` (0x00BBGGRR); pixels of
// the key colour leave the destination as it is.
void KeyedCopyRow(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, std::uint32_t key);

// Counts the pixels whose fourth byte is 0.
std::size_t CountZeroAlpha(const std::uint8_t* row, std::size_t count);
