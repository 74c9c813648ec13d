#pragma once
// The PNG reader, on libspng.

#include "FileBytes.h"
#include "PictureDecoder.h"
#include "PixelSink.h"
#include "PixelTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The three ways a PNG file is drawn.
enum class PngTransparency {
    None,   // no alpha channel, no tRNS chunk: an opaque copy
    Colour, // one transparent colour (tRNS colour, or exactly one palette entry below full opacity)
    Alpha,  // per-pixel alpha
};

// In a few words: "opaque", "one transparent colour" or "alpha channel".
std::string PngTransparencyWords(PngTransparency transparency);

// A PNG stream read up to its image data: its header and the chunks before
// the image data have been read and checked. The rest is read by ReadRows.
// The source must outlive it.
class PngDecoder : public PictureDecoder {
public:
    // Throws Exception "<name>: bad PNG: <fault>".
    PngDecoder(ByteSource& source, const std::string& name, const ReadLimits& limits = {});
    ~PngDecoder() override;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    int Width() const override;
    int Height() const override;
    PngTransparency Transparency() const;
    // Opaque for None, Straight otherwise.
    FourthByteKind FourthByte() const override;

    // Delivers every pixel as straight (not premultiplied) B,G,R,A: alpha 255
    // everywhere for None, 0 or 255 for Colour, the file's alpha for Alpha;
    // then reads on to the end of the file's last chunk. A file that ends
    // before its IEND chunk is whole is read only when its image data is
    // whole (every row, the zlib stream's checksum, the CRCs of its chunks).
    void ReadRows(PixelSink& sink) override;
    // "PNG: " and its transparency's words.
    std::string Described() const override;
    // The samples at the file's depth, read as ReadRows reads the pixels
    // (on a decoder whose rows have not been read): on two threads, or by
    // libspng where that way fails.
    void ReadFileValues(FileValueSink& sink) override;
    // An interlaced picture's samples at the file's depth, for a sink that
    // keeps no rows; nothing else on the two-thread way (libspng's, which
    // reads a file that way refuses, holds a palette picture's whatever
    // the sink: a byte a pixel at most).
    std::uint64_t ReadingMemory(SinkRows rows) const override;

private:
    friend void ReadRowsThroughLibspng(PngDecoder& png, PixelSink& sink);
    friend void ReadFileValuesThroughLibspng(PngDecoder& png, FileValueSink& sink);
    // The same as ReadRows, all of it done by libspng on this thread (what
    // ReadRows falls back to, and what it must agree with).
    void ReadRowsThroughLibspng(PixelSink& sink);
    // The same as ReadFileValues, by libspng.
    void ReadFileValuesThroughLibspng(FileValueSink& sink);

    struct State;
    std::unique_ptr<State> FState;
};
