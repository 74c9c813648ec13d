#pragma once
// What a picture file holds at each of its pixels, in the file's own terms:
// a palette index, the samples at the file's depth, the stored bytes, an
// icon's mask bit. Readers deliver these apart from the pixels they decode
// for drawing, when asked, so that one pixel can be explained.

#include "PixelTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How the values of one picture are laid out, and what is needed to read
// them: the tables the file's values refer to.
struct FileValueFormat {
    enum class Kind {
        BitmapIndex,  // 1 byte: a palette index (1-, 2-, 4- and 8-bit bitmaps)
        BitmapFields, // 2 or 4 bytes, little-endian: a pixel split by `masks` (16-bit, 32-bit bit fields)
        BitmapBgr,    // 3 bytes: blue, green, red as stored (24-bit)
        BitmapBgra,   // 4 bytes: blue, green, red and the fourth byte as stored (32-bit)
        PngSamples,   // the samples of `colourType`, 1 byte each up to 8 bits, 2 (host order) for 16
        GifIndex,     // 1 byte: a colour index; pixels outside `frame` have none
    };
    Kind kind = Kind::BitmapBgr;
    // Bytes per pixel in the values delivered, the mask byte included.
    int bytes = 0;
    // Bits per pixel of a bitmap, bits per sample of a PNG.
    int bitDepth = 0;
    // PNG: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA.
    int colourType = 0;
    // Colours of a palette as B,G,R,A: for a PNG the alpha its tRNS chunk
    // gives the entry, for the others 255.
    std::vector<std::array<std::uint8_t, 4>> palette;
    // PNG: the tRNS colour of a grey (`key[0]`) or RGB picture, at the
    // file's depth.
    bool hasKey = false;
    std::array<std::uint16_t, 3> key{};
    // Bit fields: the red, green, blue and alpha masks.
    std::array<std::uint32_t, 4> masks{};
    // GIF: where the first image lies on the screen, and its transparent
    // index (-1 for none).
    TRect frame;
    int transparentIndex = -1;
    // Icon entries whose mask decides: one byte more per pixel, the AND bit.
    bool andMask = false;
    // Icons: which entry the values are of ("entry 2, 32 × 32").
    std::string entry;
};

// Takes the values of one picture: Start once, then every pixel once, as
// runs within a row (rows in any order). The sink may throw ReadingStopped
// to stop the reader.
class FileValueSink {
public:
    virtual ~FileValueSink() = default;
    virtual void Start(const FileValueFormat& format) = 0;
    // `count` pixels from (x, y) on, format.bytes bytes each.
    virtual void PutValues(int y, int x, const std::uint8_t* values, int count) = 0;
};
