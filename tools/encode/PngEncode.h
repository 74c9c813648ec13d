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
// not fully opaque (none when all are).
Bytes EncodePng(const Rgba& picture, const PngOptions& options = {});
