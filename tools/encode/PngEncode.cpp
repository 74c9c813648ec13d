/*
 * Writes PNG files in two ways. EncodePng converts RGBA pixels to samples, building a palette if
 * asked, and EncodePngSamples packs them and has libspng produce the whole file in memory.
 * WritePngInPieces makes 8-bit files itself for pictures too wide to hold by the row: it reads
 * pieces through a callback, picks one filter per row by Cost, and feeds the filtered bytes to
 * ImageData, which compresses them and sends out IDAT chunks as they fill. Failures are reported
 * by exceptions on both paths.
 */
#include "PngEncode.h"

#include "Exceptions.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngEncoder = std::unique_ptr<spng_ctx, SpngFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

void Check(int error, const char* step)
{
    if (error != 0)
        throw Exception(std::string("PNG encoder: ") + step + ": " + spng_strerror(error));
}

// Samples per pixel, which is also bytes per pixel at 8 bits. A palette pixel is one index.
int Channels(PngOptions::ColourType type)
{
    switch (type) {
    case PngOptions::Grey: return 1;
    case PngOptions::GreyAlpha: return 2;
    case PngOptions::Rgb: return 3;
    case PngOptions::RgbAlpha: return 4;
    case PngOptions::Palette: return 1;
    }
    return 1;
}

// Rows as libspng takes them in its PNG format: samples packed most
// significant first below 8 bits, bytes at 8, host-endian 16-bit words at 16.
Bytes PackRows(const PngSamples& picture, int channels, int depth)
{
    const std::size_t perRow = std::size_t(picture.width) * std::size_t(channels);
    // Each row starts on a byte boundary. Five one-channel pixels at depth 2 are 10 bits, and (10
    // + 7) / 8 gives 2 bytes.
    const std::size_t rowBytes = (perRow * std::size_t(depth) + 7) / 8;
    // The depths below 8 OR their samples in, so the bytes must start at 0.
    Bytes rows(rowBytes * std::size_t(picture.height), 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint16_t* in = picture.samples.data() + perRow * std::size_t(y);
        std::uint8_t* out = rows.data() + rowBytes * std::size_t(y);
        for (std::size_t i = 0; i < perRow; ++i) {
            if (depth == 16) {
                const std::uint16_t v = in[i];
                std::memcpy(out + i * 2, &v, 2);
            } else if (depth == 8) {
                out[i] = std::uint8_t(in[i]);
            } else {
                const std::size_t bit = i * std::size_t(depth);
                const int shift = 8 - depth - int(bit % 8);
                // The mask keeps an oversized sample from spilling into its neighbours. At depth
                // 2, sample 1 starts at bit 2 and is shifted by 8 - 2 - 2 = 4.
                out[bit / 8] |= std::uint8_t((in[i] & ((1u << depth) - 1)) << shift);
            }
        }
    }
    return rows;
}

} // namespace

Bytes EncodePngSamples(const PngSamples& picture, const PngOptions& options)
{
    const int channels = Channels(options.colourType);
    // PackRows reads width * height * channels samples without checking, so the exact count is
    // settled here.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.samples.size() != std::size_t(picture.width) * std::size_t(picture.height) * std::size_t(channels))
        throw Exception("PNG encoder: samples do not match the picture size");

    SpngEncoder ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        throw Exception("PNG encoder: out of memory");
    Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "buffer");

    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(picture.width);
    ihdr.height = std::uint32_t(picture.height);
    ihdr.bit_depth = std::uint8_t(options.bitDepth);
    ihdr.color_type = std::uint8_t(options.colourType);
    ihdr.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
    Check(spng_set_ihdr(ctx.get(), &ihdr), "IHDR");

    if (options.colourType == PngOptions::Palette) {
        spng_plte plte{};
        // A PNG palette holds at most 256 entries, the size of the array filled here; further ones
        // are not copied.
        plte.n_entries = std::uint32_t(std::min<std::size_t>(picture.palette.size(), 256));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            plte.entries[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2], 255};
        Check(spng_set_plte(ctx.get(), &plte), "PLTE");
        // The alpha list may be shorter than the palette: PNG treats the entries it leaves out as
        // opaque.
        if (!picture.paletteAlpha.empty()) {
            spng_trns trns{};
            trns.n_type3_entries = std::uint32_t(std::min<std::size_t>(picture.paletteAlpha.size(), 256));
            std::copy_n(picture.paletteAlpha.begin(), trns.n_type3_entries, trns.type3_alpha);
            Check(spng_set_trns(ctx.get(), &trns), "tRNS");
        }
    } else if (options.transparentColour) {
        // Grey pictures use gray and RGB ones use red, green and blue, so c[0] is stored in both
        // places and the colour type decides which counts.
        spng_trns trns{};
        const auto& c = *options.transparentColour;
        trns.gray = c[0];
        trns.red = c[0];
        trns.green = c[1];
        trns.blue = c[2];
        Check(spng_set_trns(ctx.get(), &trns), "tRNS");
    }

    Bytes rows = PackRows(picture, channels, options.bitDepth);
    // SPNG_FMT_PNG means the rows are already in the layout IHDR describes. Finalizing ends the
    // file, so the buffer fetched next is complete.
    Check(spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "image");

    std::size_t length = 0;
    int error = 0;
    // libspng hands this malloc'd buffer over to the caller. The unique_ptr frees it even if the
    // check or the copy below throws.
    std::unique_ptr<void, MallocFree> buffer(spng_get_png_buffer(ctx.get(), &length, &error));
    Check(error, "output");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return Bytes(bytes, bytes + length);
}

Bytes EncodePng(const Rgba& picture, const PngOptions& options)
{
    PngSamples samples{picture.width, picture.height, {}, {}, {}};
    const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
    const int depth = options.bitDepth;
    const auto sample = [depth](std::uint8_t v) -> std::uint16_t {
        // Multiplying by 257 repeats the byte, so 0xAB becomes 0xABAB and 255 becomes 65535. Lower
        // depths keep the top bits: 200 at depth 2 is 200 >> 6 = 3.
        return depth == 16 ? std::uint16_t(v * 257) : std::uint16_t(v >> (8 - std::min(depth, 8)));
    };

    if (options.colourType == PngOptions::Palette) {
        std::vector<std::array<std::uint8_t, 4>> entries;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = picture.pixels.data() + i * 4;
            const std::array<std::uint8_t, 4> rgba{p[0], p[1], p[2], p[3]};
            // Alpha is part of the comparison, so one colour with two alphas takes two entries.
            // The search is linear, over at most 2^depth entries.
            auto found = std::find(entries.begin(), entries.end(), rgba);
            if (found == entries.end()) {
                if (entries.size() >= (std::size_t(1) << depth))
                    throw Exception("PNG encoder: too many colours for a " + std::to_string(depth) + "-bit palette");
                entries.push_back(rgba);
                // push_back may have moved the entries, so the iterator is taken anew before the
                // index is computed from it.
                found = entries.end() - 1;
            }
            samples.samples.push_back(std::uint16_t(found - entries.begin()));
        }
        // Ends just past the last entry that is not opaque. Alphas 255, 0, 255 give 2, so 255, 0
        // is stored; with only opaque entries it stays 0 and no tRNS chunk is written.
        std::size_t alphaCount = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            samples.palette.push_back({entries[i][0], entries[i][1], entries[i][2]});
            if (entries[i][3] != 255)
                alphaCount = i + 1;
        }
        for (std::size_t i = 0; i < alphaCount; ++i)
            samples.paletteAlpha.push_back(entries[i][3]);
        return EncodePngSamples(samples, options);
    }

    const int channels = Channels(options.colourType);
    samples.samples.reserve(count * std::size_t(channels));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        switch (options.colourType) {
        case PngOptions::Grey: samples.samples.push_back(sample(p[0])); break;
        case PngOptions::GreyAlpha:
            samples.samples.push_back(sample(p[0]));
            samples.samples.push_back(sample(p[3]));
            break;
        case PngOptions::Rgb:
        case PngOptions::RgbAlpha:
            // channels is 3 for Rgb, so A is dropped, and 4 for RgbAlpha.
            for (int c = 0; c < channels; ++c)
                samples.samples.push_back(sample(p[c]));
            break;
        case PngOptions::Palette: break;
        }
    }
    return EncodePngSamples(samples, options);
}

// ---- the writer in pieces ----
//
// libspng's progressive encoder takes whole rows and keeps several of its own
// (the row, the one before it, the filtered candidates), which for a picture
// 2^28 pixels wide is gigabytes beside the picture itself. This writer reads
// each row in pieces instead, keeping the last pixel of the piece before for
// the filters that look left, and hands each filtered piece to zlib at once.

namespace {

// The values are PNG's filter type bytes. They also index the cost array, and the one-byte
// underlying type lets a Filter be written to the stream directly.
enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };
constexpr int kFilters = 5;

// Filters `count` bytes of a row: `row` and `above` point at the piece's
// first byte, with the `left` bytes of the pixel before it in front (zeros
// left of the picture). One loop per filter, so that each vectorises.
void FilterPiece(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t count,
                 std::size_t left, std::uint8_t* out)
{
    switch (filter) {
    case None: std::copy_n(row, count, out); return;
    case Sub:
        // Differences wrap modulo 256, which the decoder undoes by adding modulo 256: 3 - 5 is
        // stored as 254. The same holds for the filters below.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(row[i] - row[i - left]);
        return;
    case Up:
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(row[i] - above[i]);
        return;
    case Average:
        // The operands are promoted to int, so the sum keeps its ninth bit before it is halved.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(row[i] - ((row[i - left] + above[i]) >> 1));
        return;
    case Paeth:
        for (std::size_t i = 0; i < count; ++i) {
            const int a = row[i - left], b = above[i], c = above[i - left];
            // Distances from the estimate a + b - c to each neighbour, with the common terms
            // cancelled. For a = 10, b = 20, c = 12 the estimate is 18 and the distances are 8, 2
            // and 6, so b is predicted. Ties must go to a, then b, as decoders do the same.
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            out[i] = std::uint8_t(row[i] - predicted);
        }
        return;
    }
}

// How well filtered bytes compress, as libpng guesses it: the sum of their
// sizes taken as signed, small either side of 0 being best.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t count)
{
    // Byte 254 counts as 2 and byte 128 as 128. 64 bits leave room for the sum over very wide
    // rows.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += std::uint64_t(std::abs(int(std::int8_t(filtered[i]))));
    return sum;
}

// PNG stores integers high byte first, unlike Put32.
void PutBig32(Bytes& out, std::uint32_t v)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(v >> shift));
}

// Hands one chunk to `write`: length, type, data and CRC.
void WriteChunk(const PngWrite& write, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    Bytes chunk;
    chunk.reserve(size + 12);
    PutBig32(chunk, std::uint32_t(size));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data, data + size);
    // The CRC covers the type and the data but not the length, hence the offset of 4 and size + 4.
    const uLong crc = ::crc32(::crc32(0, nullptr, 0), chunk.data() + 4, uInt(size + 4));
    PutBig32(chunk, std::uint32_t(crc));
    write(chunk.data(), chunk.size());
}

// zlib's deflate, its output cut into IDAT chunks of a fixed size.
class ImageData {
public:
    // Keeps a reference to write, which must outlive this object. The output buffer is set up
    // here, so Deflate has room from its first call.
    explicit ImageData(const PngWrite& write) : FWrite(write), FOut(kChunkSize)
    {
        const int result = ::deflateInit(&FStream, Z_DEFAULT_COMPRESSION);
        if (result == Z_MEM_ERROR)
            throw EOutOfMemory("PNG encoder: out of memory");
        if (result != Z_OK)
            throw Exception("PNG encoder: zlib cannot start");
        StartChunk();
    }
    ~ImageData() { ::deflateEnd(&FStream); }
    // A copy would share zlib's internal state, and both destructors would free it.
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    void Add(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0) {
            // avail_in is a 32-bit count, so larger input is handed over in steps of at most 1
            // GiB.
            const std::size_t step = std::min<std::size_t>(size, 1u << 30);
            FStream.next_in = const_cast<Bytef*>(data);
            FStream.avail_in = uInt(step);
            // Returns only when zlib has taken the whole step, so the caller may reuse its buffer
            // as soon as Add returns.
            Deflate(Z_NO_FLUSH);
            data += step;
            size -= step;
        }
    }

    // Ends the compressed stream and writes what is left of it.
    void Finish()
    {
        FStream.next_in = nullptr;
        FStream.avail_in = 0;
        Deflate(Z_FINISH);
        // Deflate has already sent the full chunks. This sends the partly filled one, if it holds
        // anything.
        if (FStream.avail_out < kChunkSize)
            WriteChunk(FWrite, "IDAT", FOut.data(), kChunkSize - FStream.avail_out);
    }

private:
    static constexpr uInt kChunkSize = 1u << 16;

    void StartChunk()
    {
        FStream.next_out = FOut.data();
        FStream.avail_out = kChunkSize;
    }

    void Deflate(int flush)
    {
        for (;;) {
            const int result = ::deflate(&FStream, flush);
            // Z_BUF_ERROR is let through: it only means that no progress was possible, as when a
            // chunk filled up just as the input ran out.
            if (result == Z_STREAM_ERROR)
                throw Exception("PNG encoder: zlib failed");
            // Tested before the end conditions, because a full buffer may mean that zlib holds
            // more output even with its input used up. Another round with an empty buffer settles
            // it.
            if (FStream.avail_out == 0) {
                WriteChunk(FWrite, "IDAT", FOut.data(), kChunkSize);
                StartChunk();
                continue;
            }
            // Finishing lasts until zlib reports the end of the stream; otherwise it is enough
            // that the input is consumed.
            if (flush == Z_FINISH ? result == Z_STREAM_END : FStream.avail_in == 0)
                return;
        }
    }

    const PngWrite& FWrite;
    z_stream FStream{};
    Bytes FOut;
};

} // namespace

// The read callback must give the same pixels each time it is asked. Below the top row the row
// above is read along with the current one, and a row wider than one piece is gone through twice,
// once to choose the filter and once to write. Only two pieces, their filtered copy and the
// compressor's buffers are held, whatever the picture's size.
void WritePngInPieces(const PngPieces& picture, const PngWrite& write)
{
    if (picture.colourType == PngOptions::Palette)
        throw Exception("PNG encoder: a palette picture cannot be written in pieces");
    if (picture.width <= 0 || picture.height <= 0)
        throw Exception("PNG encoder: the picture has no pixels");
    if (picture.piecePixels <= 0)
        throw Exception("PNG encoder: pieces must hold pixels");
    const int channels = Channels(picture.colourType);
    // Clamped so that a narrow picture fits in one piece, which then needs just one pass.
    const int piece = std::min(picture.width, picture.piecePixels);
    const std::size_t pieceBytes = std::size_t(piece) * std::size_t(channels);
    const std::size_t left = std::size_t(channels); // the pixel before a piece

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    write(kSignature, sizeof kSignature);
    Bytes header;
    PutBig32(header, std::uint32_t(picture.width));
    PutBig32(header, std::uint32_t(picture.height));
    // Bit depth 8, the colour type, then 0 for the compression method, the filter method and no
    // interlacing.
    header.insert(header.end(), {8, std::uint8_t(picture.colourType), 0, 0, 0});
    WriteChunk(write, "IHDR", header.data(), header.size());

    // A piece of this row and the same piece of the row above, each after
    // the pixel before it (zeros left of the picture and above its top row).
    Bytes row(left + pieceBytes), above(left + pieceBytes), filtered(pieceBytes);
    // Visits the pieces of row y; `use` sees each after its pixel before.
    const auto eachPiece = [&](int y, const auto& use) {
        // PNG takes the pixel left of the picture as zero. This also clears what the previous row
        // or pass left here.
        std::fill_n(row.begin(), left, 0);
        std::fill_n(above.begin(), left, 0);
        for (int x = 0; x < picture.width; x += piece) {
            const int count = std::min(piece, picture.width - x);
            const std::size_t bytes = std::size_t(count) * std::size_t(channels);
            if (x > 0) {
                // Saves the last pixel of the piece before, and must run before read overwrites
                // it. Only the last piece can be short, so that pixel ends a full one: with RGB
                // and 100-pixel pieces, it is bytes 300 to 302.
                std::copy_n(row.begin() + std::ptrdiff_t(pieceBytes), left, row.begin());
                std::copy_n(above.begin() + std::ptrdiff_t(pieceBytes), left, above.begin());
            }
            picture.read(y, x, count, row.data() + left);
            if (y > 0)
                picture.read(y - 1, x, count, above.data() + left);
            else
                std::fill(above.begin(), above.end(), 0);
            use(bytes);
        }
    };

    ImageData data(write);
    for (int y = 0; y < picture.height; ++y) {
        // A PNG row has a single filter byte, so costs are added up over all its pieces before one
        // filter is chosen.
        std::array<std::uint64_t, kFilters> cost{};
        eachPiece(y, [&](std::size_t bytes) {
            for (int f = 0; f < kFilters; ++f) {
                FilterPiece(Filter(f), row.data() + left, above.data() + left, bytes, left, filtered.data());
                cost[std::size_t(f)] += Cost(filtered.data(), bytes);
            }
        });
        // Equal costs go to the lowest filter number, so a row of zeros uses None.
        const Filter filter = Filter(std::min_element(cost.begin(), cost.end()) - cost.begin());
        // The filter byte goes before the row's data in the compressed stream.
        data.Add(reinterpret_cast<const std::uint8_t*>(&filter), 1);
        // A row of one piece is still in the buffers; wider rows are read again.
        const bool wholeRow = piece == picture.width;
        const auto emit = [&](std::size_t bytes) {
            // filtered holds the last filter tried, not the chosen one, so the piece is filtered
            // again.
            FilterPiece(filter, row.data() + left, above.data() + left, bytes, left, filtered.data());
            data.Add(filtered.data(), bytes);
        };
        // With one piece, pieceBytes is the whole row, and row and above still hold what the first
        // pass read.
        if (wholeRow)
            emit(pieceBytes);
        else
            eachPiece(y, emit);
    }
    // Must come before IEND: it sends the remaining compressed data, and IEND has to be the last
    // chunk.
    data.Finish();
    WriteChunk(write, "IEND", nullptr, 0);
}
