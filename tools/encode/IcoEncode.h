#pragma once
// Writes Windows icon files.

#include "Encode.h"

struct IcoEntry {
    Rgba picture;
    // 32 keeps the picture's alpha; 24, 8, 4 or 1 store colours only (with a
    // palette of the picture's colours for 8 and below).
    int bitsPerPixel = 32;
    // Stored as a PNG stream instead of a DIB.
    bool png = false;
    // The AND mask, one byte per pixel, 1 = transparent; empty means "where A is 0".
    std::vector<std::uint8_t> mask;
};

Bytes EncodeIco(const std::vector<IcoEntry>& entries);
