/*
 * Fills a picture by calling the given function for each pixel, row by row from the top, and
 * appends integers low byte first; Put32 is two Put16 calls, the low half before the high.
 */
#include "Encode.h"

Rgba MakeRgba(int width, int height, const std::function<std::array<std::uint8_t, 4>(int x, int y)>& pixel)
{
    Rgba picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    std::uint8_t* out = picture.pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, out += 4) {
            const auto p = pixel(x, y);
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        }
    return picture;
}

void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
