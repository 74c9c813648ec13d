#pragma once
// Writes Windows icon files.

#include "Encode.h"

#include <cstdint>
#include <optional>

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

// A directory whose entries describe their images truthfully.
Bytes EncodeIco(const std::vector<IcoEntry>& entries);

// One entry's image as the file stores it: a DIB (40-byte header with the
// height doubled, palette, colour rows, AND mask) or a PNG stream.
Bytes EncodeIcoImage(const IcoEntry& entry);

// A directory entry written exactly as given, for directories EncodeIco
// would not make (sizes that differ from the image, offsets out of place).
struct IcoDirectoryEntry {
    int width = 0;  // 256 is written as 0
    int height = 0;
    int bitsPerPixel = 0;
    Bytes image;
    // Default: the images follow the directory in order.
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> size; // default: the image's size
};

// `type` 1 is an icon, 2 a cursor.
Bytes BuildIco(const std::vector<IcoDirectoryEntry>& entries, int type = 1);
