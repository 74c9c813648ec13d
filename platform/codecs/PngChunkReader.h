#pragma once
// A PNG stream's chunks, read one way for every part of the PNG reader:
// each chunk's header, then its data in pieces, then its CRC.

#include "FileBytes.h"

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

struct PngChunkHeader {
    std::uint64_t at = 0; // of its length field
    std::uint32_t length = 0;
    std::array<char, 4> type{};

    bool Is(const char* name) const { return std::memcmp(type.data(), name, 4) == 0; }
    std::string Type() const { return std::string(type.data(), 4); }
    // Where the next chunk starts.
    std::uint64_t End() const { return at + 12 + std::uint64_t(length); }
};

// The most data bytes of a chunk that PngChunkReader::Data hands out at once.
inline constexpr std::size_t kPngChunkPieceBytes = std::size_t(64) << 10;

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
    // The next up to `max` bytes of them (at most kPngChunkPieceBytes); nothing when the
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
