#pragma once
// A PNG file that is not interlaced, decoded on two threads: one reads the
// image data, checks its chunks' CRCs and inflates it, the other undoes the
// row filters a cache-sized piece at a time and hands the pixels over, so
// that the picture takes little more than inflating its data does, and no
// more memory than one row. It takes over from libspng once libspng has read
// and checked everything before the image data, and only where the image
// data is followed straight by IEND or the end of the file; anything else,
// and any fault at all, is left to libspng, which then reads the file as it
// would have anyway (and says what is wrong).

#include "FileBytes.h"
#include "PixelSink.h"

#include <array>
#include <cstdint>

// The picture as libspng has read it from the chunks before the image data.
struct PngFormat {
    int width = 0;
    int height = 0;
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 0;
    // A tRNS colour of a grey or RGB picture, as stored (grey in `key[0]`).
    bool hasKey = false;
    std::array<std::uint16_t, 3> key{};
    // A palette picture's colours as B,G,R,A (alpha from tRNS).
    int paletteSize = 0;
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
};

// True when the file was decoded whole: every pixel was delivered as
// straight B,G,R,A as libspng gives them (16-bit samples rounded to 8 bits,
// a tRNS colour with alpha 0), every chunk's CRC and the image data's
// checksum are right, and the file holds its IEND chunk whole or ends before
// it does (a missing or cut IEND, which PngDecoder accepts). False when the
// file is not of that kind or anything failed; rows may have been delivered
// then, and must all be delivered again.
bool DecodePngPipelined(ByteSource& source, const PngFormat& format, PixelSink& sink);
