#pragma once
// A PNG file decoded on two threads: one reads the image data, checks its
// chunks' CRCs and inflates it, the other undoes the row filters a
// cache-sized piece at a time and hands the pixels over, so that the picture
// takes little more than inflating its data does, and no more memory than
// one row (an interlaced picture, whose pixels come pass by pass, is
// gathered in the sink's own rows, or where the sink keeps none in one copy
// of the picture at the file's own depth). It takes over from libspng
// once libspng has read and checked everything before the image data, and
// stops at the first chunk after the image data, which PngDecoder hands
// back to libspng; any
// fault in the image data is left to libspng, which then reads the file as
// it would have anyway (and says what is wrong).

#include "FileBytes.h"
#include "PixelSink.h"
#include "PngChunkReader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

// A 16-bit sample reduced to 8 bits by rounding, as libspng's 16-bit output
// is reduced everywhere in this reader.
inline std::uint8_t EightBitOf(std::uint32_t sample) { return std::uint8_t((sample * 255 + 32767) / 65535); }

// A palette picture with exactly one entry below full opacity is drawn with
// that entry as its transparent colour: whatever its alpha, it becomes 0.
inline std::uint8_t TransparentEntryAlpha(std::uint8_t alpha) { return alpha == 255 ? 255 : 0; }

// ---- the two-thread decoder ----

// The inflated image data passes between the two threads through a ring of
// this many bytes; rows may be wider.
inline constexpr std::size_t kPngRingBytes = std::size_t(2) << 20;

// The picture as libspng has read it from the chunks before the image data.
struct PngFormat {
    int width = 0;
    int height = 0;
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 0;
    bool interlaced = false; // Adam7
    // A tRNS colour of a grey or RGB picture, as stored (grey in `key[0]`).
    bool hasKey = false;
    std::array<std::uint16_t, 3> key{};
    // A palette picture's colours as B,G,R,A (alpha from tRNS).
    int paletteSize = 0;
    std::array<std::array<std::uint8_t, 4>, 256> palette{};
};

// Where the image data of a file decoded whole lay: from the header of its
// first IDAT chunk to the end of its last.
struct PngImageData {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Takes a picture's samples as the file stores them, unfiltered (samples
// big-endian, those below 8 bits packed), a piece of a row at a time:
// `count` pixels of row y from column x on, from the first bit of
// `samples`. The pieces of a row come left to right, each starting on a
// byte; an interlaced picture's rows come once all its passes are read.
class PngSampleSink {
public:
    virtual ~PngSampleSink() = default;
    // False when the samples cannot stand for a picture (a palette index
    // past the palette): the decoder stops as for a fault of the data.
    virtual bool Take(int y, int x, const std::uint8_t* samples, int count) = 0;
    // Throws ReadingStopped when the reading should stop.
    virtual void CheckStopped() {}

    // A sink that keeps whole rows in a form of its own, GatheredBytes() a
    // pixel, gives row y's memory here (nullptr where it keeps none). An
    // interlaced picture's passes are then converted to that form and
    // gathered there, and each row is handed over with TakeGathered once all
    // of the image data has been read and found right; the picture is then
    // never held at the file's depth besides.
    virtual std::uint8_t* GatherMemory(int /*y*/) { return nullptr; }
    virtual int GatheredBytes() const { return 0; }
    // `count` pixels of samples, as for Take, in the sink's form at `out`;
    // false as for Take.
    virtual bool Convert(const std::uint8_t* /*samples*/, std::uint8_t* /*out*/, int /*count*/) { return false; }
    // Pixels [x, x + count) of row y, gathered in its GatherMemory.
    virtual void TakeGathered(int /*y*/, int /*x*/, int /*count*/) {}
};

// The image data when it was decoded whole: every pixel's samples were
// delivered, every IDAT chunk's CRC and the zlib stream's checksum are
// right, and the stream ended with the image's last byte and its last IDAT
// chunk. What follows is not read here. Nothing when the file is not of
// that kind or its image data is not right; rows may have been delivered
// then, and must all be delivered again. A read error of the source is
// thrown.
std::optional<PngImageData> DecodePngSamplesPipelined(ByteSource& source, const PngFormat& format,
                                                      PngSampleSink& sink);

// The same, every pixel delivered as straight B,G,R,A as libspng gives them
// (16-bit samples rounded to 8 bits, a tRNS colour with alpha 0).
std::optional<PngImageData> DecodePngPipelined(ByteSource& source, const PngFormat& format, PixelSink& sink);

// Hands a picture held as the file's samples (rows of `rowBytes` bytes,
// unfiltered, not interlaced, as stored) to the sink as the two-thread
// decoder does; false for a palette index past the palette. The sink may
// stop it between pieces.
bool DeliverPngSamples(const PngFormat& format, const std::uint8_t* samples, std::size_t rowBytes,
                       PngSampleSink& sink);
bool DeliverPngSamples(const PngFormat& format, const std::uint8_t* samples, std::size_t rowBytes, PixelSink& sink);

// The memory an interlaced picture's samples take at the file's depth, as
// the decoders hold them for a sink that keeps no rows of its own; 0 for a
// picture that is not interlaced.
std::uint64_t InterlacedSampleBytes(const PngFormat& format);
