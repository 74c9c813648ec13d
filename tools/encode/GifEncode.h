#pragma once
// Writes GIF files through giflib.

#include "Encode.h"

#include <array>

using GifColours = std::vector<std::array<std::uint8_t, 3>>; // R, G, B

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indices; // width × height, rows top first
    GifColours localColours;           // empty: the global table is used
    int transparentIndex = -1;         // -1: no graphic control extension
    bool interlaced = false;
};

struct GifFile {
    int screenWidth = 0, screenHeight = 0;
    GifColours globalColours;
    std::vector<GifFrame> frames;
};

Bytes EncodeGif(const GifFile& file);
