#pragma once
// Common types of the picture encoders.

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A picture to encode: width × height pixels, rows top first, 4 bytes each
// in the order R, G, B, A.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

#include <array>
#include <functional>

// Builds a picture from a function of the pixel position giving {R, G, B, A}.
Rgba MakeRgba(int width, int height, const std::function<std::array<std::uint8_t, 4>(int x, int y)>& pixel);

// Appends a little-endian 16- or 32-bit value (the byte order of BMP and ICO files).
void Put16(Bytes& out, std::uint32_t v);
void Put32(Bytes& out, std::uint32_t v);
