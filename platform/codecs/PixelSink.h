#pragma once
// How readers hand over a picture: every pixel, as runs of 4-byte B,G,R,A
// pixels within a row. Rows may come in any order (bottom-up bitmaps,
// interlaced files), the runs of one row from left to right. A pixel comes
// once, or again when a reader starts over another way (the PNG reader after
// its faster way failed): then the last time counts. A
// reader never holds more of a picture than a few rows; what the pixels
// become is the sink's business: a plain bitmap keeps them, the display
// draws them straight onto the backdrop.

#include <cstdint>

// Thrown by a sink's Put to stop the reader that calls it (a display that is
// no longer wanted). It is no fault of the file: readers let it pass as it is,
// and never read the file again another way because of it.
class ReadingStopped {};

class PixelSink {
public:
    virtual ~PixelSink() = default;
    // Pixels [x, x + count) of row y (0 = top). The sink may change them.
    virtual void Put(int y, int x, std::uint8_t* pixels, int count) = 0;
    // Memory for the whole of row y where the sink keeps it, so that a reader
    // that decodes whole rows can decode straight into it and then Put it
    // (the sink then works in place); nullptr where it does not, or would
    // rather take the reader's own pieces.
    virtual std::uint8_t* RowMemory(int /*y*/) { return nullptr; }
    // The same for a reader that gathers each row over several passes
    // before it Puts any of it (an interlaced picture): the sink's own row
    // wherever it keeps one, nullptr where it keeps none. A sink keeps every
    // row or none. What a reader leaves there counts only once it is Put, so
    // that a file that fails meanwhile hands over nothing.
    virtual std::uint8_t* GatherMemory(int y) { return RowMemory(y); }
    // Throws ReadingStopped when the reader should stop, as Put then does:
    // asked by a reader that goes on a while without a Put (an interlaced
    // picture, gathered pass by pass before any of it is handed over).
    virtual void CheckStopped() {}
};

// Pieces of at most this many pixels go to a sink at once: a bounded piece
// of a row stays in the processor's cache while it is decoded, converted and
// drawn, however wide the picture.
inline constexpr int kPiecePixels = 8192;
