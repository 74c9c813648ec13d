/*
 * Lists, builds, replaces and re-checksums the chunks of a PNG in memory, and decodes one through
 * libspng. An offset `at` is that of a chunk's length field: the type follows at + 4, the data at
 * + 8 and the CRC at + 8 + length.
 */
#include "PngChunks.h"

#include "ByteOrder.h"
#include "DecoderProbes.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "PixelSink.h"
#include "PngDecoder.h"
#include "PngPipeline.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

std::vector<PngChunk> PngChunks(const Bytes& png)
{
    MemorySource source(png);
    PngChunkReader in(source, 8, false);
    std::vector<PngChunk> chunks;
    while (const auto chunk = in.Next())
        chunks.push_back({std::size_t(chunk->at), chunk->length, chunk->Type()});
    return chunks;
}

Bytes PngChunkBytes(const std::string& type, const Bytes& data)
{
    Bytes out(12 + data.size());
    PutBe32(out, 0, std::uint32_t(data.size()));
    std::copy(type.begin(), type.begin() + 4, out.begin() + 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    // Comes last: it finds the CRC's place from the length field and sums the type and data
    // already written.
    FixPngCrc(out, 0);
    return out;
}

void FixPngCrc(Bytes& png, std::size_t at)
{
    // The length is taken from the file unchecked, so the whole chunk must lie inside `png`.
    const std::uint32_t length = GetBe32(png, at);
    PutBe32(png, at + 8 + length, std::uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4))));
}

Bytes WithPngChunk(const Bytes& png, const std::string& type, const Bytes& data)
{
    // Replaces the first chunk of the type only; later ones are copied with the rest.
    for (const PngChunk& chunk : PngChunks(png)) {
        if (chunk.type != type)
            continue;
        Bytes out(png.begin(), png.begin() + std::ptrdiff_t(chunk.at));
        const Bytes replaced = PngChunkBytes(type, data);
        out.insert(out.end(), replaced.begin(), replaced.end());
        out.insert(out.end(), png.begin() + std::ptrdiff_t(chunk.Crc() + 4), png.end());
        return out;
    }
    throw std::invalid_argument("no " + type + " chunk");
}

void DecodeThroughLibspng(const Bytes& png, TBitmap& out)
{
    MemorySource source(png);
    PngDecoder decoder(source, "t.png");
    BitmapSink sink(out);
    sink.Begin(decoder.Width(), decoder.Height());
    ReadRowsThroughLibspng(decoder, sink);
}
