#pragma once
// The pixel under the pointer: what the file holds there, how the display
// drew it and what the screen shows, in one line. Nothing of this is kept
// while a picture is only looked at: a record is read from the file again
// when a pixel is first asked about, and dropped with the display.

#include "Display.h"
#include "FileValues.h"
#include "Graphics.h"
#include "PictureFormats.h"
#include "PixelBuffer.h"
#include "ReadLimits.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// Every pixel of one picture as its reader decodes it for drawing (B,G,R,A)
// and as its file holds it, with the display's decisions.
class PixelRecord {
public:
    // Reads the file at `path` (shown as `format`) again, for the
    // display `shown` made of it. Throws the reader's message naming the file,
    // an Exception when the file is no longer the picture shown (its size
    // differs, or its identity from the one the display read), and
    // ReadingStopped within a piece of a row once `stop` is requested.
    PixelRecord(const std::string& path, const PictureFormat& format, const ShownPicture& shown,
                const ReadLimits& limits = {}, std::stop_token stop = {});

    int Width() const { return FDecoded.Width(); }
    int Height() const { return FDecoded.Height(); }

    // "x 3, y 1: " what the file holds at (x, y) "; " how it was drawn
    // "; on screen (r, g, b)", `screen` being the composed pixel (B, G, R).
    // (x, y) must lie in the picture.
    std::string Words(int x, int y, const std::uint8_t* screen) const;

private:
    class Decoded;
    class Values;
    const std::uint8_t* ValueAt(int x, int y) const;
    std::string DrawnWords(int x, int y) const;

    ShownPicture FShown;
    PixelBuffer FDecoded;
    // What the file holds, FValueBytes bytes a pixel, as its reader's
    // explainer reads them.
    int FValueBytes = 0;
    std::vector<std::uint8_t> FValues;
    std::unique_ptr<const FileValueExplainer> FExplainer;
};

// The words for pixel (x, y) of the picture `composed`, of which `record`
// was read.
std::string PixelWords(const PixelRecord& record, const TBitmap& composed, int x, int y);

// The most bytes a record takes per pixel (4 decoded, 8 for a 16-bit RGBA
// PNG's samples, 1 for an icon's mask bit besides).
inline constexpr std::uint64_t kRecordBytesPerPixel = 13;

// The most pixels of a picture whose record is read: the record takes at
// most half the memory the system has available (`memAvailable` in bytes, 0
// when unknown: then 1 GiB).
std::uint64_t RecordPixels(std::uint64_t memAvailable);

// The limits a record is read within: RecordPixels, and the same memory
// for the record and what its two readers hold besides.
ReadLimits RecordLimits(std::uint64_t memAvailable);
