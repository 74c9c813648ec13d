#pragma once
// Reading bitmaps back in tests: one pixel or all of them, rows top first,
// each in the form the test writes its expected values in.

#include "Graphics.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// The forms of a pixel, made from the four bytes a bitmap stores for it
// (B, G, R, A; the fourth byte as it is, whatever the pixel format).
std::uint32_t AsArgb(const std::uint8_t* stored);              // 0xAARRGGBB
std::array<std::uint8_t, 4> AsBgra(const std::uint8_t* stored); // the bytes as stored
std::array<std::uint8_t, 4> AsRgba(const std::uint8_t* stored);
std::array<std::uint8_t, 3> AsRgb(const std::uint8_t* stored);

using PixelForm = decltype(&AsArgb);

// The pixel at (x, y), as 0xAARRGGBB unless another form is given.
template <class Form = PixelForm>
auto PixelAt(const TBitmap& bitmap, int x, int y, Form form = AsArgb)
{
    return form(bitmap.ScanLine(y) + std::ptrdiff_t(x) * 4);
}

// Every pixel, rows top first, in the same forms.
template <class Form = PixelForm>
auto PixelsOf(const TBitmap& bitmap, Form form = AsArgb)
{
    std::vector<std::invoke_result_t<Form, const std::uint8_t*>> pixels;
    pixels.reserve(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* p = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += 4)
            pixels.push_back(form(p));
    }
    return pixels;
}
