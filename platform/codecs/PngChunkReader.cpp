#include "PngChunkReader.h"

#include <zlib.h>

#include <algorithm>

namespace {

void NeverFails(const std::string&, const char*) {}

} // namespace

PngChunkReader::PngChunkReader(ByteSource& source, std::uint64_t start, bool sumCrcs)
    : FIn(source, start, FName, NeverFails), FSumCrcs(sumCrcs)
{
}

std::optional<PngChunkHeader> PngChunkReader::Next()
{
    if (FEnded)
        return std::nullopt;
    if (FInChunk) {
        // The rest of the chunk is skipped unread; a source that ends
        // inside it ends the stream.
        const std::uint64_t rest = FDataLeft + 4;
        FEnded = rest > FIn.Remaining();
        if (FEnded)
            return std::nullopt;
        FIn.Skip(rest, "");
        FInChunk = false;
        FDataLeft = 0;
    }
    PngChunkHeader chunk;
    chunk.at = FIn.Position();
    const auto header = FIn.TryTake(8);
    FEnded = !header;
    if (FEnded)
        return std::nullopt;
    chunk.length = BigEndian32(header->data());
    std::memcpy(chunk.type.data(), header->data() + 4, 4);
    FInChunk = true;
    FDataLeft = chunk.length;
    if (FSumCrcs)
        FCrc = std::uint32_t(crc32(0, header->data() + 4, 4));
    return chunk;
}

std::optional<std::span<const std::uint8_t>> PngChunkReader::Data(std::size_t max)
{
    const std::size_t count = std::size_t(std::min<std::uint64_t>({FDataLeft, max, kPngChunkPieceBytes}));
    const auto piece = FEnded ? std::nullopt : FIn.TryTake(count);
    FEnded = !piece;
    if (FEnded)
        return std::nullopt;
    FDataLeft -= count;
    if (FSumCrcs)
        FCrc = std::uint32_t(crc32(FCrc, piece->data(), uInt(count)));
    return piece;
}

PngChunkReader::Crc PngChunkReader::ReadCrc()
{
    const auto stored = FEnded || !FInChunk || FDataLeft > 0 ? std::nullopt : FIn.TryTake(4);
    FEnded = !stored;
    FInChunk = false;
    if (FEnded)
        return Crc::Missing;
    return !FSumCrcs || BigEndian32(stored->data()) == FCrc ? Crc::Right : Crc::Wrong;
}

bool EndChunkWhole(ByteSource& source, std::uint64_t start)
{
    PngChunkReader in(source, start, false);
    while (const auto chunk = in.Next()) {
        if (!chunk->Is("IEND"))
            continue;
        while (in.DataLeft() > 0)
            if (!in.Data(in.DataLeft()))
                return false;
        return in.ReadCrc() == PngChunkReader::Crc::Right;
    }
    return false;
}
