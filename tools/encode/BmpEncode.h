#pragma once
// Writes Windows bitmap files.

#include "Encode.h"

#include <array>
#include <cstdint>
#include <optional>

struct BmpOptions {
    // 24 or 32 (BI_RGB, the fourth byte taken from A), 16 (5-5-5), or 1, 2, 4
    // or 8 with a palette made of the picture's colours (alpha ignored; at
    // most 2^bits).
    int bitsPerPixel = 24;
    bool topDown = false;
    // The info header's size: 40, or 12, 16, 52, 56, 64, 108 or 124.
    int headerSize = 40;
    // 4 and 8 bits: run-length encoded (BI_RLE4, BI_RLE8).
    bool rle = false;
    // 16 and 32 bits: pixels packed by these R, G, B, A masks with
    // BI_BITFIELDS (a 40-byte header is followed by R, G, B, and by A too
    // when it is not 0, which makes the compression BI_ALPHABITFIELDS).
    std::optional<std::array<std::uint32_t, 4>> bitFields;
};

Bytes EncodeBmp(const Rgba& picture, const BmpOptions& options = {});

// The pieces of a BMP file, written exactly as given: for files EncodeBmp
// would not make (odd palettes, offsets, hand-made RLE codes, bad fields).
struct BmpParts {
    int headerSize = 40;
    std::int32_t width = 0;
    std::int32_t height = 0; // as stored: negative for top-down
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    // Written where the header version keeps them: inside headers of 52
    // bytes and more (R, G, B; A too from 56), or after a 40-byte header.
    std::array<std::uint32_t, 4> masks{};
    int masksAfterHeader = 0; // 0, 3 or 4; 40-byte headers only
    // B, G, R; 4 bytes each (a zero added) except after a 12-byte header.
    std::vector<std::array<std::uint8_t, 3>> palette;
    Bytes pixels; // the pixel data as stored
    // Default: right after the palette.
    std::optional<std::uint32_t> pixelOffset;
};

Bytes BuildBmp(const BmpParts& parts);
// The same without the 14-byte file header, as icon files hold it.
Bytes BuildDib(const BmpParts& parts);

// An 8-bit BI_RLE8 bitmap of width x height whose data ends it at once (an
// end-of-bitmap code): a few bytes that read whole into a bitmap of that
// size, every pixel palette entry 0, `colour` (B, G, R).
Bytes EndedRle8Bmp(std::int32_t width, std::int32_t height, std::array<std::uint8_t, 3> colour = {10, 20, 30});

// The picture's distinct R, G, B colours in order of first appearance, and
// the index of each pixel's colour into them.
struct IndexedPicture {
    std::vector<std::array<std::uint8_t, 3>> palette; // B, G, R
    std::vector<std::uint8_t> indices;
};
IndexedPicture IndexColours(const Rgba& picture, int bitsPerPixel);

// Colour rows as stored in a BI_RGB DIB, bottom row first unless topDown.
Bytes PackRows(const Rgba& picture, int bitsPerPixel, bool topDown);
