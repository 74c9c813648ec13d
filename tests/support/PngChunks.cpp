#include "PngChunks.h"

#include "ByteOrder.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "PixelSink.h"
#include "PngImage.h"

std::vector<PngChunk> PngChunks(const Bytes& png)
{
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = GetBe32(png, at);
        const auto type = png.begin() + std::ptrdiff_t(at + 4);
        chunks.push_back({at, length, std::string(type, type + 4)});
        at += 12 + length;
    }
    return chunks;
}

void DecodeThroughLibspng(const Bytes& png, TBitmap& out)
{
    MemorySource source(png);
    PngDecoder decoder(source, "t.png");
    BitmapSink sink(out);
    sink.Begin(decoder.Width(), decoder.Height());
    decoder.ReadRowsThroughLibspng(sink);
}
