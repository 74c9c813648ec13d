#pragma once
// The small types readers and the bitmap model share: colours, rectangles
// and the pixel formats a file may be stored in.

#include <cstdint>

// A colour as 0x00BBGGRR.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
// What Pixels answers outside the bitmap; equal to no colour of a pixel.
inline constexpr TColor clInvalid = 0xFFFFFFFF;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// The pixel format a bitmap file was stored in. Storage is always 32-bit
// B,G,R,A whatever the format; only pf32bit bitmaps carry a fourth byte of the
// file's own (for the others it is 0). pfCustom: 32-bit bit fields without
// an alpha mask.
enum TPixelFormat { pf1bit, pf2bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
