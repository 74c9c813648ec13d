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

// One 4 x 1 picture saved twice in files of the same size: red in 24 bits
// (its pixels after a gap), then blue in 32 bits with a fourth byte of 64.
Bytes RedIn24Bits();
Bytes BlueIn32Bits();

// Writes `bytes` over the file at `path` in place (the same inode), later
// than the write before, as an editor saving it again would; with
// `keepModified` the modification time is then set back to what it was, as
// `touch -r` or a copy that keeps times would.
void SaveAgainInPlace(const std::string& path, const Bytes& bytes, bool keepModified);
