/*
 * Builds a PNG in memory from rows that a callback supplies, holding at most 1 MiB of raw pixels
 * at a time. Each piece goes through a single zlib stream, whose output is cut into IDAT chunks
 * appended to the same byte vector as the header. The order is fixed: signature, IHDR, the rows
 * from top to bottom, Finish, then IEND.
 */
#include "PngStream.h"

#include "Exceptions.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

void PutBig32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void PutChunk(Bytes& out, const char* type, const std::uint8_t* data, std::size_t size)
{
    PutBig32(out, std::uint32_t(size));
    // An index rather than a pointer, since the inserts may reallocate `out`. The CRC starts here:
    // it covers type and data but not the length before them.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBig32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Deflates what it is given into IDAT chunks of `out`.
class IdatWriter {
public:
    explicit IdatWriter(Bytes& out) : FOut(out), FBuffer(1 << 18)
    {
        if (deflateInit(&FStream, Z_DEFAULT_COMPRESSION) != Z_OK)
            throw Exception("zlib: cannot start deflating");
    }
    ~IdatWriter() { deflateEnd(&FStream); }

    void Write(const std::uint8_t* data, std::size_t size) { Run(data, size, Z_NO_FLUSH); }
    void Finish() { Run(nullptr, 0, Z_FINISH); }

private:
    void Run(const std::uint8_t* data, std::size_t size, int flush)
    {
        FStream.next_in = const_cast<std::uint8_t*>(data);
        FStream.avail_in = uInt(size);
        int rc = Z_OK;
        // Each turn empties the buffer into one chunk of at most 256 KiB. A write ends once its
        // input is consumed, though zlib may still hold output back; finishing has no input, so it
        // repeats until zlib reports the stream's end.
        do {
            FStream.next_out = FBuffer.data();
            FStream.avail_out = uInt(FBuffer.size());
            rc = deflate(&FStream, flush);
            if (rc == Z_STREAM_ERROR)
                throw Exception("zlib: deflate failed");
            const std::size_t made = FBuffer.size() - FStream.avail_out;
            if (made > 0)
                PutChunk(FOut, "IDAT", FBuffer.data(), made);
        } while (FStream.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }

    Bytes& FOut;
    std::vector<std::uint8_t> FBuffer;
    z_stream FStream{};
};

} // namespace

Bytes EncodeRgbaPngRows(std::uint32_t width, std::uint32_t height, int bitDepth, const RowFill& fill)
{
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {std::uint8_t(bitDepth), 6, 0, 0, 0});
    PutChunk(out, "IHDR", header.data(), header.size());

    // 64-bit, as width * 8 can exceed 32 bits. A row of 300000 pixels at 16 bits takes 2400000
    // bytes, filled as 1048576, 1048576 and 302848.
    const std::uint64_t rowBytes = std::uint64_t(width) * 4 * std::uint64_t(bitDepth / 8);
    std::vector<std::uint8_t> piece(std::size_t(1) << 20);
    IdatWriter idat(out);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t filter = 0;
        idat.Write(&filter, 1);
        for (std::uint64_t offset = 0; offset < rowBytes; offset += piece.size()) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(piece.size(), rowBytes - offset));
            fill(y, offset, piece.data(), count);
            idat.Write(piece.data(), count);
        }
    }
    idat.Finish();
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}
