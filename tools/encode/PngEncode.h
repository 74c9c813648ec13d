#pragma once
// Writes PNG files: whole pictures through libspng, and pictures of any width
// in pieces of rows through zlib.

#include "Encode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct PngOptions {
    enum ColourType { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, RgbAlpha = 6 };
    ColourType colourType = RgbAlpha;
    int bitDepth = 8;
    bool interlaced = false;
    // Grey and Rgb: the tRNS colour, R, G, B at the file's bit depth (grey uses
    // the first). Palette images take their tRNS from the pixels' alpha.
    std::optional<std::array<std::uint16_t, 3>> transparentColour;
};

// Palette images get a palette of the picture's distinct R,G,B,A values, in
// order of first appearance, with a tRNS chunk up to the last entry that is
// not fully opaque (none when all are). Samples at depths other than 8 are
// taken from the 8-bit values: the top bits below 8, v × 257 at 16.
Bytes EncodePng(const Rgba& picture, const PngOptions& options = {});

// A picture given as the file's own samples, for files that 8-bit R,G,B,A
// cannot describe (16-bit samples, grey at low depths, chosen palettes).
struct PngSamples {
    int width = 0;
    int height = 0;
    // Per pixel, rows top first: the colour type's channels (grey 1, grey+alpha
    // 2, RGB 3, RGBA 4) at the file's bit depth, or one palette index.
    std::vector<std::uint16_t> samples;
    // Palette images: the PLTE entries, R, G, B.
    std::vector<std::array<std::uint8_t, 3>> palette;
    // Palette images: the tRNS chunk's alpha values as written (may be shorter
    // than the palette); empty: no tRNS chunk.
    std::vector<std::uint8_t> paletteAlpha;
};

// Uses options' colour type, depth, interlace and transparentColour.
Bytes EncodePngSamples(const PngSamples& picture, const PngOptions& options);

// A picture handed to the PNG writer in pieces of rows: 8-bit samples of a
// colour type without a palette (Grey, GreyAlpha, Rgb or RgbAlpha).
struct PngPieces {
    int width = 0;
    int height = 0;
    PngOptions::ColourType colourType = PngOptions::Rgb;
    // Fills `out` with `count` pixels of row `y` (rows top first) from column
    // `x` on, the colour type's channels a pixel. May throw.
    std::function<void(int y, int x, int count, std::uint8_t* out)> read;
    // The most pixels read, filtered and compressed at a time.
    int piecePixels = 16384;
};

// Writes the picture as a PNG file, handing the file's bytes to `write` a
// chunk at a time. The writer holds a few pieces and never a whole row, so
// that a picture thousands of megapixels wide costs no more than one narrow;
// each row gets the filter with the smallest sum of absolute differences,
// found in a first pass over its pieces. Not interlaced. An exception from
// `read` or `write` comes out as it was thrown; EOutOfMemory when zlib
// cannot have its memory, Exception for a picture the format cannot hold.
using PngWrite = std::function<void(const std::uint8_t* data, std::size_t size)>;
void WritePngInPieces(const PngPieces& picture, const PngWrite& write);
