#pragma once
// The PNG stream's chunks, read one way for every part of the reader, and a
// PNG file decoded on two threads: one reads the image data, checks its
// chunks' CRCs and inflates it, the other undoes the row filters a
// cache-sized piece at a time and hands the pixels over, so that the picture
// takes little more than inflating its data does, and no more memory than
// one row (an interlaced picture: one copy of the picture at the file's own
// depth, since its pixels come pass by pass). It takes over from libspng once libspng has read
// and checked everything before the image data, and stops at the first
// chunk after the image data, which PngDecoder hands back to libspng; any
// fault in the image data is left to libspng, which then reads the file as
// it would have anyway (and says what is wrong).

#include "FileBytes.h"
#include "PixelSink.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

inline std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A 16-bit sample reduced to 8 bits by rounding, as libspng's 16-bit output
// is reduced everywhere in this reader.
inline std::uint8_t EightBitOf(std::uint32_t sample) { return std::uint8_t((sample * 255 + 32767) / 65535); }

// A palette picture with exactly one entry below full opacity is drawn with
// that entry as its transparent colour: whatever its alpha, it becomes 0.
inline std::uint8_t TransparentEntryAlpha(std::uint8_t alpha) { return alpha == 255 ? 255 : 0; }

// ---- chunks ----

struct PngChunkHeader {
    std::uint64_t at = 0; // of its length field
    std::uint32_t length = 0;
    std::array<char, 4> type{};

    bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
    std::string Type() const { return std::string(type.data(), 4); }
    // Where the next chunk starts.
    std::uint64_t End() const { return at + 12 + std::uint64_t(length); }
};

// Walks a PNG stream's chunks front to back: each chunk's header, then its
// data in pieces, then its CRC. A stream that ends early is an answer, not
// a failure: a header, a piece of data or a CRC that is not all there is
// reported as missing. A read error of the source is thrown as the source
// throws it. Nothing is checked but the CRCs, and those only when asked.
class PngChunkReader {
public:
    enum class Crc { Right, Wrong, Missing };

    // From the chunk at `start` (8: the first, after the signature). With
    // `sumCrcs`, each chunk's CRC is summed over the data read, for ReadCrc.
    PngChunkReader(ByteSource& source, std::uint64_t start, bool sumCrcs);

    std::uint64_t Position() const { return FIn.Position(); }

    // The next chunk's header, after what is left of the current chunk;
    // nothing when the stream ends before a whole header.
    std::optional<PngChunkHeader> Next();
    // The current chunk's data bytes not read yet.
    std::uint64_t DataLeft() const { return FDataLeft; }
    // The next up to `max` bytes of them (at most 64 KiB); nothing when the
    // stream ends first. Valid until the next call.
    std::optional<std::span<const std::uint8_t>> Data(std::size_t max);
    // The current chunk's CRC, once its data has been read: Right without
    // `sumCrcs` whenever it is there.
    Crc ReadCrc();

private:
    const std::string FName;
    SourceReader FIn;
    bool FSumCrcs;
    std::uint64_t FDataLeft = 0;
    bool FInChunk = false;  // a header has been read, and the CRC not yet
    bool FEnded = false;    // the stream ended inside what was read last
    std::uint32_t FCrc = 0; // of the type and the data read so far
};

// True when the stream, from the chunk at `start` on, holds an IEND chunk
// whole.
bool EndChunkWhole(ByteSource& source, std::uint64_t start);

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

// The image data when it was decoded whole: every pixel was delivered as
// straight B,G,R,A as libspng gives them (16-bit samples rounded to 8 bits,
// a tRNS colour with alpha 0), every IDAT chunk's CRC and the zlib stream's
// checksum are right, and the stream ended with the image's last byte and
// its last IDAT chunk. What follows is not read here. Nothing when the file
// is not of that kind or its image data is not right; rows may have been
// delivered then, and must all be delivered again. A read error of the
// source is thrown.
std::optional<PngImageData> DecodePngPipelined(ByteSource& source, const PngFormat& format, PixelSink& sink);

// Hands a picture held as the file's samples (rows of `rowBytes` bytes,
// unfiltered, not interlaced, samples big-endian as stored) to the sink as
// the two-thread decoder does; false for a palette index past the palette.
bool DeliverPngSamples(const PngFormat& format, const std::uint8_t* samples, std::size_t rowBytes, PixelSink& sink);
