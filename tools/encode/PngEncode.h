#pragma once
// Writes PNG files through libspng.

#include "Encode.h"

#include <array>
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
