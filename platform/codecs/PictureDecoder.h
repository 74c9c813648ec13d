#pragma once
// What every picture reader offers the display: the picture's size, what
// the fourth byte of its pixels holds (which decides how they are drawn),
// the pixels themselves, and in a few words what the reader found.

#include "FileValues.h"
#include "PixelSink.h"

#include <cstdint>
#include <string>

// What the fourth byte of the pixels a reader delivers holds.
enum class FourthByteKind {
    Opaque,        // 255 throughout: an opaque picture
    Unused,        // 0 throughout, carrying nothing: an opaque picture the colour key may apply to
    Raw,           // the file's own byte, alpha or nothing: the display's alpha rule decides
    Straight,      // alpha, the colour bytes not premultiplied
    Premultiplied, // alpha, the colour bytes premultiplied by it
};

// Whether the sink a reading hands its pixels or values to keeps whole rows
// of its own that the reader may decode into (PixelSink::RowMemory,
// FileValueSink::ValueMemory), or only takes pieces.
enum class SinkRows { Kept, Handed };

// A picture file opened by its reader: the headers have been read and
// checked, and the pixels are read when asked for. The source it was opened
// on must outlive it.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual FourthByteKind FourthByte() const = 0;
    // Whether some pixel's fourth byte is not 0, asked only of a picture
    // whose fourth byte is Raw (every other kind says by its kind what the
    // byte holds, and answers false). Reads the rows up to the first such
    // pixel; ReadRows still delivers them all.
    virtual bool HasNonZeroFourthByte() { return false; }
    // Delivers every pixel of the picture, B,G,R and the fourth byte.
    virtual void ReadRows(PixelSink& sink) = 0;
    // In a few words, what the file is and what the reader found of its
    // transparency ("PNG: one transparent colour"), once the rows are read.
    // A picture whose fourth byte is Unused or Raw, whose transparency the
    // display decides, says only what it is ("24-bit bitmap").
    virtual std::string Described() const = 0;
    // Delivers what the file holds at every pixel, in its own terms, with
    // the reader's explainer of those values, on a decoder whose rows have
    // not been read (a second decoder of the same file when both are
    // wanted). A reader that cannot throws Exception.
    virtual void ReadFileValues(FileValueSink& sink);
    // The memory, in bytes, that reading the pixels or the values into a
    // sink whose rows are as `rows` says holds beyond the sink's own and a
    // few rows, as the headers tell it: an interlaced PNG put together at
    // its own depth for a sink that keeps no rows. Most readers hold no more.
    virtual std::uint64_t ReadingMemory(SinkRows /*rows*/) const { return 0; }
};
