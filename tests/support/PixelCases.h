#pragma once
// Small files of every kind, each with a pixel and the line that the pixel
// under the pointer is described by, for the render tool's --pixel and the
// window's tooltip alike. Every picture is shown over a texture of one grey
// pixel, kPixelTextureGrey in each channel.

#include "Encode.h"

#include <string>
#include <vector>

inline constexpr int kPixelTextureGrey = 100;

// The texture, a 1 x 1 bitmap.
Bytes PixelTexture();

struct PixelCase {
    const char* name;
    std::string file; // its extension chooses the reader
    Bytes bytes;
    bool colourKey;
    int x, y;
    std::string words;
};

std::vector<PixelCase> PixelCases();
