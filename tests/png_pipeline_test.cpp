// PNG files built chunk by chunk, so that the row filters, the split of the
// zlib stream over IDAT chunks and every fault are exactly as chosen. The
// readers must give the pixels the samples say, and for anything unusual or
// damaged exactly what libspng itself makes of the same bytes.

#include "ByteOrder.h"
#include "Decode.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "Pixels.h"
#include "PixelSink.h"
#include "PngChunks.h"
#include "PngDecoder.h"
#include "PngPipeline.h"
#include "TempDir.h"
#include "ZlibStreamInflater.h"

#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // R, G, B, A
using Pixels = std::vector<Pixel>;

// ---- pictures as raw samples ----

// A picture as the bytes of its rows before filtering, rows top first: by
// default 8-bit RGB (3 channels) or RGBA (4).
struct Raw {
    // Rows lie one after another with no gap and no filter byte, each RowBytes() long, so row y
    // starts at y * RowBytes(). The other helpers here count on samples holding height such rows.
    int width = 0;
    int height = 0;
    int channels = 4; // samples a pixel: 1 grey or palette, 2 grey + alpha, 3 RGB, 4 RGBA
    Bytes samples;
    int bitDepth = 8;
    // Sets the colour type to 3 whatever channels says; an indexed picture keeps channels at 1,
    // since a pixel is one index.
    bool palette = false;

    // The table is indexed by channels: 1 gives type 0 (grey), 2 gives 4 (grey with alpha), 3
    // gives 2 (RGB) and 4 gives 6 (RGBA). Slot 0 merely fills the place of a channel count that no
    // picture has.
    int ColourType() const
    {
        static constexpr int Types[5] = {0, 0, 4, 2, 6};
        return palette ? 3 : Types[channels];
    }
    // Rounds up to whole bytes, as a PNG row ends on a byte boundary. 13 pixels of 1-bit grey are
    // 13 bits, (13 + 7) / 8 = 2 bytes, the last three bits being padding.
    std::size_t RowBytes() const { return (std::size_t(width) * std::size_t(channels * bitDepth) + 7) / 8; }
    // The bytes the filters reach back.
    std::size_t Bpp() const { return std::size_t(std::max(1, channels * bitDepth / 8)); }
    // 8-bit RGB and RGBA: the pixels the samples are.
    Pixels Expected() const
    {
        // Steps through the samples a pixel at a time and reads three colour bytes at each step,
        // so it holds for channels 3 and 4 at 8 bits. Grey, palette and 16-bit pictures get their
        // expected pixels from Make instead.
        Pixels pixels;
        for (std::size_t i = 0; i < samples.size(); i += std::size_t(channels))
            pixels.push_back({samples[i], samples[i + 1], samples[i + 2],
                              channels == 4 ? samples[i + 3] : std::uint8_t(255)});
        return pixels;
    }
};

// Samples from a generator of no visible pattern.
Raw Noise(int width, int height, int channels, std::uint32_t seed)
{
    // The members left out keep their defaults, 8 bits and no palette, so RowBytes() on the next
    // line is width * channels.
    Raw raw{width, height, channels, {}};
    raw.samples.resize(raw.RowBytes() * std::size_t(height));
    for (std::uint8_t& s : raw.samples) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same picture on every run and
        // platform. The sample is taken from the top byte because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        s = std::uint8_t(seed >> 24);
    }
    return raw;
}

// ---- the row filters, forwards ----

// What the filters met on the way, so that a fixture can be seen to reach
// each of Paeth's predictors and Average's rounding of an odd sum above 255.
struct FilterCoverage {
    // Counters that PaethPredictor and Filter add to and never reset, so one object can gather the
    // coverage of several pictures.
    int paethLeft = 0, paethAbove = 0, paethUpperLeft = 0;
    int averageOddSumOver255 = 0;
};

// Picks whichever of left (a), above (b) and upper left (c) lies nearest to a + b - c. With a =
// 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned. The
// coverage pointer may be null, and then nothing is counted.
int PaethPredictor(int a, int b, int c, FilterCoverage* coverage)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties go to a first, then to b, the order the PNG standard fixes. A decoder undoes the filter
    // by making the same choice, so another order here would give files that decode to other
    // samples.
    if (pa <= pb && pa <= pc) {
        if (coverage)
            ++coverage->paethLeft;
        return a;
    }
    if (pb <= pc) {
        if (coverage)
            ++coverage->paethAbove;
        return b;
    }
    if (coverage)
        ++coverage->paethUpperLeft;
    return c;
}

// The image data before compression: each row's filter type, then its
// filtered bytes; row y takes types[y % types.size()].
Bytes Filter(const Raw& raw, const std::vector<int>& types, FilterCoverage* coverage = nullptr)
{
    const std::size_t rowBytes = raw.RowBytes();
    const std::size_t bpp = raw.Bpp();
    Bytes out;
    out.reserve((rowBytes + 1) * std::size_t(raw.height));
    for (int y = 0; y < raw.height; ++y) {
        // The types repeat down the picture, so the list must not be empty: the remainder would
        // divide by zero.
        const int type = types[std::size_t(y) % types.size()];
        // Predictions are made from the unfiltered samples, not from the bytes already written to
        // the output. A decoder has restored those neighbours by the time it reaches this byte, so
        // both sides predict from the same values.
        const std::uint8_t* row = raw.samples.data() + std::size_t(y) * rowBytes;
        const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        out.push_back(std::uint8_t(type));
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Neighbours outside the picture count as zero: those left of the first pixel, and the
            // whole row above row 0. In a first row Up therefore changes nothing, and Paeth comes
            // down to the left neighbour, as b and c are both 0.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3:
                // The sum is formed in int, so it can exceed 255 without loss, and the half is
                // rounded down: 200 and 101 give 301 / 2 = 150. Adding in eight bits would give 45
                // / 2 = 22.
                predicted = (a + b) / 2;
                if (coverage && (a + b) % 2 == 1 && a + b > 255)
                    ++coverage->averageOddSumOver255;
                break;
            case 4: predicted = PaethPredictor(a, b, c, coverage); break;
            // Type 0 lands here and leaves the prediction at 0, so the bytes go out as they are.
            default: break;
            }
            // The difference is kept modulo 256. A sample of 3 predicted as 5 is stored as 254,
            // and adding 5 back gives 259, which is 3 again in a byte.
            out.push_back(std::uint8_t(row[i] - predicted));
        }
    }
    return out;
}

// ---- zlib streams and chunks ----

Bytes Compress(const Bytes& data, int level = 9)
{
    // compressBound gives the largest size the result can have. compress2 takes size as the room
    // available and replaces it with the length really written, which the resize below then trims
    // to.
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes Ihdr(int width, int height, int bitDepth, int colourType)
{
    // The last three of the 13 bytes stay zero: the compression method, the filter method and no
    // interlacing.
    Bytes data(13, 0);
    PutBe32(data, 0, std::uint32_t(width));
    PutBe32(data, 4, std::uint32_t(height));
    data[8] = std::uint8_t(bitDepth);
    data[9] = std::uint8_t(colourType);
    return PngChunkBytes("IHDR", data);
}

// The stream cut at the given offsets, in order; a repeated offset makes an
// empty piece.
std::vector<Bytes> SplitAt(const Bytes& stream, const std::vector<std::size_t>& cuts)
{
    // The cuts must not descend or pass the end of the stream. Each cut closes one piece, so n
    // cuts give n + 1 pieces, and joined in order they are the stream again. A cut at 0 makes the
    // first piece empty, a cut at the stream's size the last one.
    std::vector<Bytes> pieces;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        pieces.emplace_back(stream.begin() + std::ptrdiff_t(from), stream.begin() + std::ptrdiff_t(cut));
        from = cut;
    }
    pieces.emplace_back(stream.begin() + std::ptrdiff_t(from), stream.end());
    return pieces;
}

std::vector<Bytes> SplitEvery(const Bytes& stream, std::size_t piece)
{
    // The piece size must be above zero, or the loop would never advance. Since a cut has to lie
    // before the end, a length that divides evenly gets no empty last piece: 80 bytes in pieces of
    // 40 have the single cut 40.
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < stream.size(); at += piece)
        cuts.push_back(at);
    return SplitAt(stream, cuts);
}

// What Assemble turns into a file. before and after hold finished chunks with their length, type
// and CRC, while idat holds bare data that Assemble wraps, so pieces of a stream can go in
// directly.
struct PngParts {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = 6;
    std::vector<Bytes> before; // whole chunks between IHDR and the image data
    std::vector<Bytes> idat;   // the data of each IDAT chunk
    std::vector<Bytes> after;  // whole chunks between the image data and IEND
};

// Nothing is checked for order, position or sense, which lets a test place a chunk where the
// format forbids it.
Bytes Assemble(const PngParts& parts)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto append = [&out](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    append(Ihdr(parts.width, parts.height, parts.bitDepth, parts.colourType));
    for (const Bytes& c : parts.before)
        append(c);
    // Every piece gets a CRC made over the data it is given, so a stream damaged before this step
    // still sits in chunks whose checksums are right, and the reader meets the fault in the stream
    // itself.
    for (const Bytes& d : parts.idat)
        append(PngChunkBytes("IDAT", d));
    for (const Bytes& c : parts.after)
        append(c);
    append(PngChunkBytes("IEND", {}));
    return out;
}

PngParts Parts(const Raw& raw, std::vector<Bytes> idat)
{
    // The values are matched to the members of PngParts by position, so the order here must follow
    // the declaration. The two empty lists are the chunks before and after the image data.
    return {raw.width, raw.height, raw.bitDepth, raw.ColourType(), {}, std::move(idat), {}};
}

// With the default piece of 1 MiB a small picture ends up in a single IDAT chunk; tests that care
// about chunk boundaries pass a smaller piece.
Bytes Png(const Raw& raw, const std::vector<int>& filters, std::size_t idatPiece = 1 << 20)
{
    return Assemble(Parts(raw, SplitEvery(Compress(Filter(raw, filters)), idatPiece)));
}

// ---- what the readers and libspng make of a file ----

// Pixels when the file was accepted, else the message.
struct Outcome {
    // One of the two is left empty, depending on whether the file was accepted. The comparison
    // takes in both, so a refusal has to match the expected message word for word.
    Pixels pixels;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest prints a failed comparison through this operator. Only the first eight pixels are
// shown, as some pictures here have two million, and the samples are cast to int so that they
// appear as numbers and not as characters.
std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    if (!o.error.empty())
        return os << "refused: " << o.error;
    os << "accepted, " << o.pixels.size() << " pixels:";
    for (std::size_t i = 0; i < o.pixels.size() && i < 8; ++i)
        os << " (" << int(o.pixels[i][0]) << "," << int(o.pixels[i][1]) << "," << int(o.pixels[i][2]) << ","
           << int(o.pixels[i][3]) << ")";
    return os;
}

Outcome Read(const Bytes& file)
{
    try {
        // The bitmap is made inside the try block, so rows decoded before a fault go with it and a
        // refused file yields an empty pixel list. Errors not of type Exception pass through and
        // fail the test.
        TBitmap bitmap;
        DecodePng(file, "t.png", bitmap);
        return {PixelsOf(bitmap, AsRgba), {}};
    } catch (const Exception& e) {
        return {{}, e.Message()};
    }
}

// The reader with all of the decoding left to libspng, as for interlaced
// files and after any fault of the two-thread path.
Outcome ReadThroughLibspng(const Bytes& file)
{
    // Takes the same form as Read, so that the results of both paths can be held against one
    // expected Outcome.
    try {
        TBitmap bitmap;
        DecodeThroughLibspng(file, bitmap);
        return {PixelsOf(bitmap, AsRgba), {}};
    } catch (const Exception& e) {
        return {{}, e.Message()};
    }
}

// libspng on its own, set up as the reader sets it up: CRC faults are errors
// in critical chunks and drop an ancillary one, tRNS applies, 8-bit R,G,B,A
// out, then the chunks after the image.
Outcome Libspng(const Bytes& file)
{
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    int error = spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    if (error == 0)
        error = spng_set_png_buffer(ctx.get(), file.data(), file.size());
    std::size_t size = 0;
    if (error == 0)
        error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    Bytes out(size);
    if (error == 0)
        error = spng_decode_image(ctx.get(), out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (error == 0)
        error = spng_decode_chunks(ctx.get());
    if (error != 0)
        return {{}, std::string("t.png: bad PNG: ") + spng_strerror(error)};
    Pixels pixels;
    for (std::size_t i = 0; i < out.size(); i += 4)
        pixels.push_back({out[i], out[i + 1], out[i + 2], out[i + 3]});
    return {pixels, {}};
}

// ---- fixtures ----

Raw Small(int channels) { return Noise(7, 6, channels, channels == 4 ? 7u : 3u); }
// The first row Paeth, and every type after another one.
const std::vector<int> MixedFilters = {4, 3, 0, 1, 2, 4, 3};

// ---- finding and damaging chunks ----

// The n-th IDAT chunk.
PngChunk Idat(const Bytes& png, std::size_t n)
{
    // n counts from zero, over the IDAT chunks alone. Asking for one that does not exist throws
    // from at() rather than giving some other chunk.
    std::vector<PngChunk> idat;
    for (const PngChunk& c : PngChunks(png))
        if (c.type == "IDAT")
            idat.push_back(c);
    return idat.at(n);
}

// The length must not exceed the file's size, as the end iterator is formed without a check.
Bytes Cut(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)); }

Bytes Joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The offset should be the start of a chunk, such as PngChunk::at, for the chunks around the new
// one to stay whole.
Bytes Inserted(Bytes file, std::size_t at, const Bytes& chunk)
{
    file.insert(file.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    return file;
}

// Changes the lowest bit of one byte in a copy. In a stored checksum this is enough to make it
// wrong, while every length and offset in the file stays the same.
Bytes Flipped(Bytes bytes, std::size_t at)
{
    bytes[at] ^= 0x01;
    return bytes;
}

// The zlib stream's header rewritten to name a window of 256 bytes.
Bytes WithSmallWindowHeader(Bytes stream)
{
    // The low half of the first byte, 8, names deflate. The high half is the base-two logarithm of
    // the window size less 8, so 0 there means 256 bytes.
    stream[0] = 0x08;
    // Keeps the three upper bits, the level and dictionary flags, and clears the five check bits,
    // which no longer fit the changed first byte.
    stream[1] = std::uint8_t(stream[1] & 0xE0);
    // The two bytes read as one big-endian number must be a multiple of 31. With 0xC0 left in the
    // second byte the number is 2240, whose remainder is 8, so 23 is added and 2263 = 73 * 31. The
    // outer remainder turns a correction of 31 into 0 when the number divides already.
    stream[1] = std::uint8_t(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);
    return stream;
}

Bytes Be32(std::uint32_t v)
{
    Bytes b(4);
    PutBe32(b, 0, v);
    return b;
}

// ---- pictures of the other colour types and depths ----

// A picture of any colour type and depth, from a generator that gives each
// pixel's samples at the file's depth and the pixel they stand for.
struct Sampled {
    // Values at the file's own depth, not scaled: 0 to 3 for a 2-bit sample, for instance. They
    // must fit the depth, because Make shifts them into place without masking.
    std::vector<std::uint16_t> samples;
    Pixel pixel;
};

// The raw rows to encode, with the pixels a reader should give for them. The expected pixels come
// from the generator and not from the packed bytes, so a mistake in packing shows up as a
// difference.
struct Built {
    Raw raw;
    Pixels expected;
};

// Calls generate once for each pixel, rows top first, handing it the random function. It packs the
// returned samples at the given depth and collects the returned pixel, so the two lists stay in
// step.
template <class Generate>
Built Make(int width, int height, int channels, int bitDepth, bool palette, Generate&& generate)
{
    Built b{{width, height, channels, {}, bitDepth, palette}, {}};
    const std::size_t rowBytes = b.raw.RowBytes();
    // The rows must start as zeros, as samples of 8 bits and less are put in with a bitwise OR.
    b.raw.samples.assign(rowBytes * std::size_t(height), 0);
    // The seed comes from the picture's size and format, so a case has the same content on every
    // run.
    std::uint32_t state = std::uint32_t(width * 31 + height * 7 + bitDepth + channels);
    const auto random = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, the least random ones, and gives a value from 0 to below - 1;
        // below must not be zero.
        return (state >> 8) % below;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.raw.samples.data() + std::size_t(y) * rowBytes;
        // Starts again for each row, as a row begins on a new byte even when the one before left
        // bits over.
        std::size_t bit = 0;
        for (int x = 0; x < width; ++x) {
            const Sampled s = generate(random);
            for (const std::uint16_t v : s.samples) {
                if (bitDepth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[bit / 8] = std::uint8_t(v >> 8);
                    row[bit / 8 + 1] = std::uint8_t(v);
                } else {
                    // The first sample goes into the highest bits of a byte. At 2 bits the third
                    // sample has bit = 4 and is shifted by 8 - 2 - 4 = 2, into bits 3 and 2. At 8
                    // bits the shift is 0 and the sample fills the byte.
                    row[bit / 8] |= std::uint8_t(v << (8 - bitDepth - bit % 8));
                }
                bit += std::size_t(bitDepth);
            }
            b.expected.push_back(s.pixel);
        }
    }
    return b;
}

// A 16-bit sample that stands for the 8-bit `v` both rounded (within 128 of
// v × 257) and cut to its high byte, as libspng's own 8-bit output does.
template <class Random>
std::uint16_t Wide(std::uint8_t v, Random& random)
{
    // The limits of 128 keep the rounding right; those of -v and 255 - v keep the high byte equal
    // to v. For v = 10 the offsets run from -10 to 128, giving 2560 to 2698, and for v = 200 from
    // -128 to 55, giving 51272 to 51455, the last value whose high byte is 200.
    const int low = std::max(-int(v), -128), high = std::min(255 - int(v), 128);
    // The + 1 makes both ends of the range reachable.
    return std::uint16_t(int(v) * 257 + low + int(random(std::uint32_t(high - low + 1))));
}

} // namespace

TEST(PngPipeline, every_filter_type_on_rgb_and_rgba_rows_gives_the_samples_back)
{
    struct Case {
        const char* name;
        Raw raw;
        std::vector<int> filters; // by row, repeated
    };
    // Up, Average and Paeth each open some picture, because in a first row they have no row above
    // to read. The later rows then mix the types, so a row is predicted from rows that were
    // themselves stored under other filters.
    const Case cases[] = {
        {"RGBA, first row Up", Noise(5, 6, 4, 1), {2, 0, 1, 2, 3, 4}},
        {"RGBA, first row Average", Noise(5, 6, 4, 2), {3, 4, 3, 2, 1, 0}},
        {"RGBA, first row Paeth", Noise(5, 6, 4, 3), {4, 1, 4, 3, 0, 2}},
        {"RGB, first row Up", Noise(5, 6, 3, 4), {2, 0, 1, 2, 3, 4}},
        {"RGB, first row Average", Noise(5, 6, 3, 5), {3, 4, 3, 2, 1, 0}},
        {"RGB, first row Paeth", Noise(5, 6, 3, 6), {4, 1, 4, 3, 0, 2}},
        {"RGB, first row Sub", Noise(5, 6, 3, 7), {1, 3, 4, 4, 3, 2}},
        {"a single Paeth row", Noise(9, 1, 4, 8), {4}},
        {"a single Average row", Noise(9, 1, 3, 9), {3}},
        {"one pixel wide", Noise(1, 5, 4, 10), {4, 3, 4, 1, 2}},
        // Rows of several pieces of 8192 pixels: the filters reach back
        // across the pieces' edges, to the left and to the upper left.
        {"RGB rows of 16387 pixels", Noise(16387, 5, 3, 11), {4, 3, 1, 4, 3}},
        {"RGBA rows of 8193 pixels", Noise(8193, 4, 4, 12), {1, 4, 3, 4}},
    };
    FilterCoverage coverage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(Png(c.raw, c.filters)), (Outcome{c.raw.Expected(), {}}));
        // Filtered a second time only for the counters; the bytes are dropped. Counting over all
        // cases is enough, as the checks below ask that each branch was met somewhere.
        Filter(c.raw, c.filters, &coverage);
    }
    // The fixtures reach every branch the filters have.
    EXPECT_GT(coverage.paethLeft, 0);
    EXPECT_GT(coverage.paethAbove, 0);
    EXPECT_GT(coverage.paethUpperLeft, 0);
    // Odd sums above 255 tell a right Average from two wrong ones: one that loses the ninth bit of
    // the sum and one that rounds up. For 200 and 101 the right answer is 150, the others would be
    // 22 and 151.
    EXPECT_GT(coverage.averageOddSumOver255, 0);
}

TEST(PngPipeline, the_zlib_stream_may_be_split_over_idat_chunks_anywhere)
{
    for (const int channels : {3, 4}) {
        const Raw raw = Small(channels);
        const Bytes stream = Compress(Filter(raw, MixedFilters));
        // The trailer is the last four bytes of the stream, so cuts at n - 4 and beyond fall
        // before or inside it. The noise hardly shrinks from its 132 bytes or more, which keeps n
        // / 3 well above the fixed cuts of the last case and the cuts in order.
        const std::size_t n = stream.size();
        struct Case {
            const char* name;
            std::vector<Bytes> idat;
        };
        const Case cases[] = {
            {"one byte a chunk", SplitEvery(stream, 1)},
            {"a chunk boundary inside the zlib header", SplitAt(stream, {1})},
            {"chunk boundaries inside the Adler-32 trailer", SplitAt(stream, {n - 3, n - 1})},
            {"the trailer alone in the last chunk", SplitAt(stream, {n - 4})},
            {"an empty IDAT in the middle", SplitAt(stream, {n / 2, n / 2})},
            {"an empty first IDAT", SplitAt(stream, {0})},
            {"odd places and an empty one", SplitAt(stream, {1, 2, 7, 7, n / 3, n - 2})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (channels == 3 ? ", RGB" : ", RGBA"));
            // Every split is of the same stream, so the expected pixels do not change from case to
            // case.
            EXPECT_EQ(Read(Assemble(Parts(raw, c.idat))), (Outcome{raw.Expected(), {}}));
        }
    }
}

TEST(PngPipeline, pictures_larger_than_the_ring_are_decoded_whole)
{
    // Grey rows one byte wider than the ring between the two threads, that
    // compress to little.
    Raw wide{int(kPngRingBytes) + 1, 2, 1, {}};
    Pixels wideExpected;
    for (int y = 0; y < wide.height; ++y)
        for (int x = 0; x < wide.width; ++x) {
            // The value changes once in a thousand pixels, so after the Sub and Paeth filters
            // nearly all bytes are zero. It is cut to a byte, so it wraps from 255 to 0 along the
            // row.
            const std::uint8_t g = std::uint8_t(x / 1000 + y * 90);
            wide.samples.push_back(g);
            wideExpected.push_back({g, g, g, 255});
        }
    // One 8-bit channel makes a byte a pixel, so a width of one more than the ring gives a row
    // that can never lie in the ring as a whole, even without its filter byte.
    ASSERT_EQ(wide.RowBytes(), kPngRingBytes + 1);
    const Bytes wideFile = Png(wide, {1, 4});
    // Shows that the file is far smaller than the rows it unpacks to, so a little input must fill
    // the ring many bytes at a time.
    EXPECT_LT(wideFile.size(), std::size_t(100000));
    EXPECT_EQ(Read(wideFile), (Outcome{wideExpected, {}}));

    // 8 MiB of image data that hardly compresses, in IDAT chunks of odd size.
    const Raw large = Noise(2048, 1024, 4, 99);
    // 2048 * 1024 pixels of four bytes. The piece size of 100003 is no multiple of the row's 8192
    // bytes, so chunk edges and row edges do not run together.
    EXPECT_EQ(Read(Png(large, MixedFilters, 100003)), (Outcome{large.Expected(), {}}));
}

TEST(PngPipeline, the_chunk_reader_answers_a_cut_stream_and_a_wrong_crc_without_failing)
{
    using namespace std::string_literals;
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The offsets used in the cases come from this layout: 8 bytes of signature, then tEXt with 8
    // of header, 3 of data and 4 of CRC, which ends at 23, then the 12 bytes of IEND.
    const Bytes whole = Joined(Joined(signature, PngChunkBytes("tEXt", {'a', 0, 'b'})), PngChunkBytes("IEND", {}));
    // What the reader makes of the stream: each chunk's type, then its data
    // and its CRC, "?" where the stream ended.
    const auto walk = [](const Bytes& bytes) {
        MemorySource source(bytes);
        // Eight is the length of the signature, so the first chunk met is tEXt.
        PngChunkReader in(source, 8, true);
        std::string seen;
        // Next gives nothing both at a clean end and inside a cut header, so the text has no mark
        // for either. That is why the case cut in IEND's header expects tEXt alone.
        while (const auto chunk = in.Next()) {
            seen += chunk->Type() + ":";
            while (in.DataLeft() > 0) {
                // Data is asked for in pairs so that the three bytes of tEXt take two calls. With
                // the file cut after two of them the first call succeeds and the second ends the
                // walk with a question mark.
                const auto data = in.Data(2);
                if (!data)
                    return seen + "?";
                seen += std::string(data->begin(), data->end());
            }
            // Read once DataLeft() has come down to zero, as the CRC lies right behind the data.
            const PngChunkReader::Crc crc = in.ReadCrc();
            seen += crc == PngChunkReader::Crc::Right ? " right " : crc == PngChunkReader::Crc::Wrong ? " wrong " : "?";
        }
        return seen;
    };
    struct Case {
        const char* name;
        Bytes file;
        std::string seen;
    };
    // The text needs the s suffix, since the data holds a zero byte at which a plain literal would
    // end. Flipping at 8 + 8 + 3 = 19 hits the first byte of tEXt's CRC, and a cut at 8 + 15 + 5 =
    // 28 leaves five of the eight bytes of IEND's header.
    const Case cases[] = {
        {"whole", whole, "tEXt:a\0b right IEND: right "s},
        {"a wrong CRC", Flipped(whole, 8 + 8 + 3), "tEXt:a\0b wrong IEND: right "s},
        {"cut inside the data", Cut(whole, 8 + 8 + 2), "tEXt:a\0?"s},
        {"cut inside the CRC", Cut(whole, 8 + 8 + 3 + 2), "tEXt:a\0b?"s},
        {"cut inside a header", Cut(whole, 8 + 15 + 5), "tEXt:a\0b right "s},
        {"cut inside IEND's CRC", Cut(whole, whole.size() - 1), "tEXt:a\0b right IEND:?"s},
        {"no chunk at all", signature, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.file), c.seen);
    }
}

TEST(PngPipeline, the_two_threads_stop_at_the_first_chunk_after_the_image_data)
{
    const Raw raw = Small(4);
    // Pieces of 40 bytes make several IDAT chunks, so the pipeline has to pass from one to the
    // next before it meets the end of the image data.
    PngParts parts = Parts(raw, SplitEvery(Compress(Filter(raw, MixedFilters)), 40));
    parts.before = {PngChunkBytes("gAMA", Be32(45455))};
    parts.after = {PngChunkBytes("tEXt", {'a', 0, 'b'}), PngChunkBytes("tIME", {0x07, 0xea, 12, 21, 10, 0, 0})};
    const Bytes file = Assemble(parts);
    const std::vector<PngChunk> chunks = PngChunks(file);
    // IHDR and gAMA come first, which puts the first IDAT at index 2. From the back, tEXt is
    // third, before tIME and IEND.
    ASSERT_EQ(chunks[2].type, "IDAT");
    const PngChunk& text = chunks[chunks.size() - 3];
    ASSERT_EQ(text.type, "tEXt");

    // Here the test calls the pipeline directly and describes the picture by hand, so these values
    // must agree with what Assemble wrote into IHDR.
    PngFormat format;
    format.width = raw.width;
    format.height = raw.height;
    format.colourType = 6;
    format.bitDepth = 8;
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the whole file" : "cut inside the tEXt chunk");
        // Keeps the header of the tEXt chunk and one byte of its data. The decoding has to succeed
        // all the same, which shows that it needs nothing beyond the point where the image data is
        // known to be over.
        const Bytes bytes = whole ? file : Cut(file, text.Data() + 1);
        MemorySource source(bytes);
        TBitmap bitmap;
        BitmapSink sink(bitmap);
        sink.Begin(raw.width, raw.height);
        const std::optional<PngImageData> data = DecodePngPipelined(source, format, sink);
        // Stops the test here if there is no result, since the lines below dereference it.
        ASSERT_TRUE(data.has_value());
        // Both are offsets in the file: begin is where the first IDAT chunk starts, its length
        // field included, and end is where the first chunk that is not IDAT starts.
        EXPECT_EQ(data->begin, chunks[2].at);
        EXPECT_EQ(data->end, text.at);
        EXPECT_EQ(PixelsOf(bitmap, AsRgba), raw.Expected());
    }
}

TEST(PngPipeline, a_file_on_disk_is_read_through_the_file_source)
{
    TempDir dir;
    // 6 MB of RGB (no alpha, so the image holds the samples as they are).
    const Raw large = Noise(2000, 1000, 3, 5);
    const Bytes file = Png(large, MixedFilters, 65537);
    PictureFile onDisk(dir.Write("large.png", file));
    PngDecoder image(onDisk, "large.png");
    EXPECT_EQ(image.Transparency(), PngTransparency::None);
    EXPECT_EQ(PixelsOf(*DecodeToBitmap(image), AsRgba), large.Expected());

    // A fault in the last chunk of image data, met after most of the rows.
    Bytes damaged = file;
    // IEND without data takes 12 bytes, so one byte further back is the last byte of the IDAT's
    // CRC.
    damaged[damaged.size() - 12 - 1] ^= 1; // the last IDAT's CRC
    const std::string path = dir.Write("damaged.png", damaged);
    // Opening, constructing and decoding all stand in the try block, so the fault may surface in
    // any of them. The decoder is given the path as its name, which is why the message has to
    // begin with it.
    try {
        PictureFile damagedFile(path);
        PngDecoder refused(damagedFile, path);
        DecodeToBitmap(refused);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), path + ": bad PNG: invalid chunk checksum");
    }
}

TEST(PngPipeline, unusual_and_damaged_files_get_what_libspng_makes_of_them)
{
    const Raw raw = Small(4);
    const Bytes filtered = Filter(raw, MixedFilters);
    const Bytes stream = Compress(filtered);
    const std::size_t n = stream.size();
    const std::vector<Bytes> thirds = SplitAt(stream, {n / 3, 2 * n / 3});
    const Bytes good = Assemble(Parts(raw, thirds));
    const Outcome pixels{raw.Expected(), {}};
    const auto refused = [](const char* fault) { return Outcome{{}, std::string("t.png: bad PNG: ") + fault}; };

    // RGB with a tRNS colour that two of its pixels have.
    Raw keyed = Small(3);
    for (const std::size_t pixel : {std::size_t(0), std::size_t(17)})
        std::memcpy(&keyed.samples[pixel * 3], "\x01\x02\x03", 3);
    PngParts keyedParts = Parts(keyed, {Compress(Filter(keyed, MixedFilters))});
    keyedParts.before = {PngChunkBytes("tRNS", {0, 1, 0, 2, 0, 3})};
    Pixels keyedPixels = keyed.Expected();
    keyedPixels[0][3] = keyedPixels[17][3] = 0;

    // The same, its tRNS failing its CRC: drawn without it.
    PngParts badKeyParts = keyedParts;
    badKeyParts.before[0] = Flipped(badKeyParts.before[0], badKeyParts.before[0].size() - 1);

    PngParts text = Parts(raw, thirds);
    text.before = {PngChunkBytes("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'})};
    PngParts badText = text;
    badText.before[0] = Flipped(badText.before[0], badText.before[0].size() - 1);
    PngParts gamma = Parts(raw, thirds);
    gamma.after = {PngChunkBytes("gAMA", Be32(45455))};
    PngParts palette = Parts(raw, thirds);
    palette.before = {PngChunkBytes("PLTE", {1, 2, 3, 4, 5, 6})};
    PngParts badPalette = palette;
    badPalette.before[0] = Flipped(badPalette.before[0], badPalette.before[0].size() - 1);
    PngParts critical = Parts(raw, thirds);
    critical.before = {PngChunkBytes("ABCD", {1, 2})};
    PngParts extraBytes = Parts(raw, thirds);
    extraBytes.idat.back().insert(extraBytes.idat.back().end(), {0, 0, 0});

    Bytes moreRows = filtered;
    moreRows.resize(moreRows.size() + raw.RowBytes() + 1, 0);
    const Bytes fewerRows = Cut(filtered, filtered.size() - raw.RowBytes() - 1);
    Bytes badFilter = filtered;
    badFilter[3 * (raw.RowBytes() + 1)] = 5;

    // Rows 0 and 2 alike, unfiltered: the stream copies row 0 from 802
    // bytes back, beyond the window its rewritten header names.
    Raw repeated = Noise(100, 3, 4, 21);
    std::memcpy(&repeated.samples[2 * repeated.RowBytes()], repeated.samples.data(), repeated.RowBytes());
    const Bytes repeatedStream = Compress(Filter(repeated, {0}));

    // Chunks between the image data and IEND, where ImageMagick writes its
    // dates.
    const auto after = [&](std::vector<Bytes> chunks) {
        PngParts p = Parts(raw, thirds);
        p.after = std::move(chunks);
        return Assemble(p);
    };
    const Bytes date = PngChunkBytes("tEXt", {'d', 'a', 't', 'e', 0, '2', '0', '2', '6'});
    const Bytes withText = after({date});
    Bytes badTextCrc = withText;
    badTextCrc[withText.size() - 12 - 1] ^= 1;

    Bytes iendWithData = Cut(good, good.size() - 12);
    iendWithData = Joined(iendWithData, PngChunkBytes("IEND", {0, 0, 0, 0}));
    // Without IEND, the image data as in other rows.
    const auto noEnd = [](const Bytes& file) { return Cut(file, file.size() - 12); };
    const Bytes withGamma = Assemble(gamma);

    struct Case {
        const char* name;
        Bytes file;
        Outcome expected;
        std::optional<Outcome> libspngAlone = std::nullopt; // when not `expected`
    };
    const Case cases[] = {
        {"tEXt before the image data", Assemble(text), pixels},
        {"gAMA after the image data", Assemble(gamma), pixels},
        {"a suggested palette before the image data", Assemble(palette), pixels},
        {"RGB with a tRNS colour: that colour alpha 0", Assemble(keyedParts), {keyedPixels, {}}},
        {"bytes after IEND", Joined(good, {0, 1, 2, 3, 'x'}), pixels},
        {"tEXt after the image data", withText, pixels},
        {"tEXt, zTXt and tIME after the image data",
         after({date, PngChunkBytes("zTXt", {'k', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1}),
                PngChunkBytes("tIME", {0x07, 0xea, 12, 21, 10, 0, 0})}),
         pixels},
        // A chunk that fails its CRC is dropped when it is ancillary and
        // refused when it is critical.
        {"tEXt after the image data fails its CRC", badTextCrc, pixels},
        {"no IEND after a tEXt failing its CRC after the image data", noEnd(badTextCrc), pixels,
         refused("end of stream")},
        {"tEXt before the image data fails its CRC", Assemble(badText), pixels},
        {"RGB whose tRNS fails its CRC: no colour transparent", Assemble(badKeyParts), {keyed.Expected(), {}}},
        {"a suggested palette that fails its CRC", Assemble(badPalette), refused("invalid chunk checksum")},
        {"tEXt after the image data without a keyword", after({PngChunkBytes("tEXt", {0, 'x'})}), pixels},
        {"an unknown critical chunk after the image data", after({PngChunkBytes("ABCD", {1, 2})}),
         refused("unknown critical chunk")},
        {"an unknown ancillary chunk after the image data", after({PngChunkBytes("abCD", {1, 2})}), pixels},
        {"a second IHDR after the image data", after({Ihdr(raw.width, raw.height, 8, 6)}),
         refused("invalid chunk position")},
        {"PLTE after the image data", after({PngChunkBytes("PLTE", {1, 2, 3})}), pixels},
        {"tRNS after the image data", after({PngChunkBytes("tRNS", {0, 1})}), pixels},
        {"IDAT after a tEXt after the image data", after({date, PngChunkBytes("IDAT", {})}),
         refused("invalid chunk position")},
        {"IEND after a tEXt after the image data with data", Joined(Cut(withText, withText.size() - 12),
                                                                    PngChunkBytes("IEND", {0})),
         refused("invalid chunk length")},
        {"cut inside a tEXt chunk after the image data", Cut(withText, withText.size() - 12 - 3), pixels,
         refused("end of stream")},
        {"no IEND after a tEXt chunk after the image data", noEnd(withText), pixels, refused("end of stream")},
        {"tEXt between two IDAT chunks", Inserted(good, Idat(good, 1).at, PngChunkBytes("tEXt", {'a', 0, 'b'})),
         refused("IDAT stream too short")},
        {"an empty IDAT after the end of the zlib stream", Assemble(Parts(raw, SplitAt(stream, {n / 2, n}))), pixels},
        {"an unknown critical chunk", Assemble(critical), refused("unknown critical chunk")},
        {"bytes after the end of the zlib stream in the last IDAT", Assemble(extraBytes), pixels},
        {"a zlib stream holding a row more than the image", Assemble(Parts(raw, {Compress(moreRows)})), pixels},
        {"a zlib stream ending a row early", Assemble(Parts(raw, {Compress(fewerRows)})),
         refused("IDAT stream too short")},
        {"filter type 5", Assemble(Parts(raw, {Compress(badFilter)})), refused("invalid scanline filter")},
        {"a zlib header naming a window smaller than the stream uses",
         Assemble(Parts(repeated, {WithSmallWindowHeader(repeatedStream)})), {repeated.Expected(), {}}},
        {"the middle IDAT fails its CRC", Flipped(good, Idat(good, 1).at + 8 + Idat(good, 1).length),
         refused("invalid chunk checksum")},
        {"a zlib stream without its Adler-32", Assemble(Parts(raw, {Cut(stream, n - 4)})), pixels},
        {"a wrong Adler-32", Assemble(Parts(raw, SplitAt(Flipped(stream, n - 1), {n / 3, 2 * n / 3}))),
         refused("IDAT stream error")},
        {"IEND fails its CRC", Flipped(good, good.size() - 1), refused("invalid chunk checksum")},
        {"IEND with data", iendWithData, refused("invalid chunk length")},
        {"cut in the middle of an IDAT", Cut(good, Idat(good, 1).at + 8 + Idat(good, 1).length / 2),
         refused("end of stream")},
        {"cut in the last IDAT's CRC", Cut(good, good.size() - 12 - 2), refused("end of stream")},
        // With the image data whole, a missing or cut IEND leaves the
        // picture whole, and it is shown; libspng on its own refuses it,
        // but for a cut in IEND's CRC, which it never reads.
        {"cut right after the image data", noEnd(good), pixels, refused("end of stream")},
        {"cut inside IEND", Cut(good, good.size() - 2), pixels},
        {"cut inside IEND's type", Cut(good, good.size() - 6), pixels, refused("end of stream")},
        {"no IEND after a gAMA chunk after the image data", noEnd(withGamma), pixels, refused("end of stream")},
        {"cut inside a gAMA chunk after the image data", Cut(withGamma, withGamma.size() - 12 - 6), pixels,
         refused("end of stream")},
        {"no IEND, the Adler-32 alone in the last IDAT", noEnd(Assemble(Parts(raw, SplitAt(stream, {n - 4})))),
         pixels, refused("end of stream")},
        {"no IEND after an empty IDAT after the end of the zlib stream",
         noEnd(Assemble(Parts(raw, SplitAt(stream, {n / 2, n})))), pixels, refused("end of stream")},
        {"no IEND, bytes after the end of the zlib stream in the last IDAT", noEnd(Assemble(extraBytes)), pixels,
         refused("end of stream")},
        // The picture is not known whole without its last IDAT's CRC or the
        // zlib stream's checksum.
        {"no IEND, cut in the bytes after the end of the zlib stream", Cut(Assemble(extraBytes),
                                                                           Assemble(extraBytes).size() - 12 - 5),
         refused("end of stream")},
        {"no IEND, the last IDAT fails its CRC", noEnd(Flipped(good, good.size() - 12 - 1)),
         refused("invalid chunk checksum")},
        {"no IEND after a zlib stream without its Adler-32", noEnd(Assemble(Parts(raw, {Cut(stream, n - 4)}))),
         refused("end of stream")},
        {"no IEND after a wrong Adler-32", noEnd(Assemble(Parts(raw, {Flipped(stream, n - 1)}))),
         refused("IDAT stream error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome read = Read(c.file);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(ReadThroughLibspng(c.file), c.expected) << "the reader on libspng's path";
        EXPECT_EQ(Libspng(c.file), c.libspngAlone.value_or(c.expected)) << "libspng alone";
        // The file's own values, read as the pixels are, as libspng gives them.
        EXPECT_EQ(ReadPngValues(c.file), ReadPngValues(c.file, true)) << "the file's own values";
    }
}

TEST(PngPipeline, a_palette_longer_than_the_depth_allows_is_cut_to_it_as_libpng_cuts_it)
{
    // libpng keeps the first 2^depth entries of a longer palette, drops a
    // tRNS chunk longer than the palette it keeps (as libspng does), and
    // refuses a palette it cannot read as one. libspng alone refuses a
    // palette longer than the depth allows.
    const auto entries = [](int count) {
        Bytes plte;
        for (int i = 0; i < count; ++i)
            for (const int sample : {i * 10 + 1, i + 2, 255 - i})
                plte.push_back(std::uint8_t(sample));
        return plte;
    };
    struct Indexed {
        Built picture;
        std::vector<std::uint16_t> indices;
    };
    // Indices below `count` of 13 x 7 pixels, drawn with entries(...) and
    // `alpha` from a tRNS chunk.
    const auto indexed = [](int bits, int count, const Bytes& alpha) {
        Indexed p;
        p.picture = Make(13, 7, 1, bits, true, [&](auto& random) {
            const std::uint16_t i = std::uint16_t(random(std::uint32_t(count)));
            p.indices.push_back(i);
            const std::uint8_t a = i < alpha.size() ? alpha[i] : 255;
            return Sampled{{i}, {std::uint8_t(i * 10 + 1), std::uint8_t(i + 2), std::uint8_t(255 - i), a}};
        });
        return p;
    };
    const auto refused = [](const char* fault) { return Outcome{{}, std::string("t.png: bad PNG: ") + fault}; };
    Bytes badCrc = PngChunkBytes("PLTE", entries(3));
    badCrc.back() ^= 1;
    Bytes oddLength = entries(3);
    oddLength.push_back(7);

    struct Case {
        const char* name;
        Indexed picture;
        std::vector<Bytes> before;
        std::optional<Outcome> refusedAs = std::nullopt; // else accepted
        bool libspngAccepts = false;                     // on its own
    };
    const Case cases[] = {
        {"1-bit, 3 entries", indexed(1, 2, {}), {PngChunkBytes("PLTE", entries(3))}},
        {"2-bit, 5 entries", indexed(2, 4, {}), {PngChunkBytes("PLTE", entries(5))}},
        {"4-bit, 17 entries", indexed(4, 16, {}), {PngChunkBytes("PLTE", entries(17))}},
        {"8-bit, 256 entries", indexed(8, 256, {}), {PngChunkBytes("PLTE", entries(256))}, {}, true},
        {"1-bit, 3 entries, a tRNS of 2 applies", indexed(1, 2, {0, 128}),
         {PngChunkBytes("PLTE", entries(3)), PngChunkBytes("tRNS", {0, 128})}},
        {"1-bit, 3 entries, a tRNS of 3 is dropped", indexed(1, 2, {}),
         {PngChunkBytes("PLTE", entries(3)), PngChunkBytes("tRNS", {0, 128, 9})}},
        {"8-bit, 4 entries, a tRNS of 5 is dropped", indexed(8, 4, {}),
         {PngChunkBytes("PLTE", entries(4)), PngChunkBytes("tRNS", {0, 1, 2, 3, 4})}, {}, true},
        {"1-bit, 257 entries", indexed(1, 2, {}), {PngChunkBytes("PLTE", entries(257))},
         refused("invalid chunk length")},
        {"1-bit, a length not a multiple of 3", indexed(1, 2, {}), {PngChunkBytes("PLTE", oddLength)},
         refused("invalid chunk length")},
        {"1-bit, 3 entries failing their CRC", indexed(1, 2, {}), {badCrc}, refused("invalid chunk length")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngParts parts = Parts(c.picture.picture.raw, {Compress(Filter(c.picture.picture.raw, MixedFilters))});
        parts.before = c.before;
        const Bytes file = Assemble(parts);
        const Outcome expected = c.refusedAs.value_or(Outcome{c.picture.picture.expected, {}});
        EXPECT_EQ(Read(file), expected);
        EXPECT_EQ(ReadThroughLibspng(file), expected) << "the reader on libspng's path";
        if (c.refusedAs || c.libspngAccepts)
            EXPECT_EQ(Libspng(file), expected) << "libspng alone";
        else
            EXPECT_EQ(Libspng(file), refused("invalid chunk length")) << "libspng alone";
        const PngValues values{c.refusedAs ? std::vector<std::uint16_t>{} : c.picture.indices,
                               c.refusedAs ? c.refusedAs->error : ""};
        EXPECT_EQ(ReadPngValues(file), values) << "the file's own values";
        EXPECT_EQ(ReadPngValues(file, true), values) << "the file's own values, by libspng";
    }
}

TEST(PngPipeline, a_fault_deep_in_a_picture_many_times_the_ring_gives_libspngs_message)
{
    // 8 MiB of image data in chunks of 100003 bytes: the inflating side runs far
    // ahead of the rows, or waits for them, when the fault is met.
    const Raw raw = Noise(2048, 1024, 4, 41);
    // Not const, as it is changed below to make the second file. The good file has to be built
    // before that, or both would hold the fault.
    Bytes filtered = Filter(raw, MixedFilters);
    const Bytes good = Assemble(Parts(raw, SplitEvery(Compress(filtered, 1), 100003)));
    // Row 10 starts 10 * 8193 = 81930 bytes into the image data, near the front, so the rows fail
    // while most of the file is still to be inflated.
    filtered[10 * (raw.RowBytes() + 1)] = 5;
    const Bytes badFilter = Assemble(Parts(raw, SplitEvery(Compress(filtered, 1), 100003)));
    // Counted from zero, so this is the 41st chunk. The data fills about 84 chunks, which puts the
    // fault near the middle of the picture.
    const PngChunk middle = Idat(good, 40);
    // IEND has no data, so its CRC is at offsets 8 to 11, and at + 11 is the last byte of the
    // file.
    const PngChunk last = PngChunks(good).back();

    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"filter type 5 in row 10", badFilter, "t.png: bad PNG: invalid scanline filter"},
        {"the 41st IDAT fails its CRC", Flipped(good, middle.at + 8 + middle.length),
         "t.png: bad PNG: invalid chunk checksum"},
        {"cut in the 41st IDAT", Cut(good, middle.at + 8 + middle.length / 2), "t.png: bad PNG: end of stream"},
        {"IEND fails its CRC", Flipped(good, last.at + 11), "t.png: bad PNG: invalid chunk checksum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels must be empty too: rows decoded before the fault are not handed out as a
        // result.
        EXPECT_EQ(Read(c.file), (Outcome{{}, c.message}));
        EXPECT_EQ(Libspng(c.file), (Outcome{{}, c.message})) << "libspng alone";
    }
}

TEST(PngPipeline, every_other_colour_type_and_depth_gives_what_libspng_gives)
{
    const std::vector<std::array<std::uint8_t, 3>> colours = {{1, 2, 3}, {200, 100, 50}, {9, 250, 7}, {60, 61, 62}};
    Bytes plte;
    for (const auto& c : colours)
        plte.insert(plte.end(), c.begin(), c.end());
    // Shorter than the palette, which PNG allows: entries without a value of their own are opaque.
    const Bytes paletteAlpha = {0, 128}; // entries 2 and 3 opaque

    // A width of 13 leaves unused bits at the end of each row at 1 and 2 bits and half a byte at
    // 4, so a reader that runs rows together without padding would go wrong from row 1 on.
    const auto lowGrey = [](int width, int bits) {
        return Make(width, 7, 1, bits, false, [bits](auto& random) {
            const std::uint16_t v = std::uint16_t(random(1u << bits));
            // Spreads the samples over 0 to 255; the division is exact, with factors 255, 85 and
            // 17 for 1, 2 and 4 bits. A 2-bit sample of 2 becomes 170, a 4-bit sample of 9 becomes
            // 153.
            const std::uint8_t g = std::uint8_t(v * (255 / ((1 << bits) - 1)));
            return Sampled{{v}, {g, g, g, 255}};
        });
    };
    const auto indexed = [&](int bits) {
        return Make(13, 7, 1, bits, true, [&](auto& random) {
            // Stays within the four palette entries at any depth, as an index beyond them would
            // have no colour to expect. Two bits are the least that can hold it.
            const std::uint16_t i = std::uint16_t(random(4));
            const std::uint8_t alpha = i < paletteAlpha.size() ? paletteAlpha[i] : 255;
            return Sampled{{i}, {colours[i][0], colours[i][1], colours[i][2], alpha}};
        });
    };
    // Grey 8-bit whose samples are 0..3, and 3 its tRNS colour.
    const Built greyKeyed = Make(13, 7, 1, 8, false, [](auto& random) {
        // With four possible values, 3 turns up often, so both keyed and opaque pixels occur among
        // the 91.
        const std::uint8_t g = std::uint8_t(random(4));
        return Sampled{{g}, {g, g, g, std::uint8_t(g == 3 ? 0 : 255)}};
    });
    // 16-bit RGB keyed on (0x1234, 0x1234, 0x1234): 0x1235 is not the key,
    // although both round to 18.
    const Built rgbKeyed = Make(13, 7, 3, 16, false, [](auto& random) {
        // Only red varies. 0x1234 is 4660 and 4660 / 257 is about 18.1, as is 4661 / 257, so a
        // reader that compared after reducing to 8 bits would make every pixel transparent.
        const std::uint16_t v = random(2) ? 0x1234 : 0x1235;
        return Sampled{{v, 0x1234, 0x1234}, {18, 18, 18, std::uint8_t(v == 0x1234 ? 0 : 255)}};
    });

    struct Case {
        const char* name;
        Built picture;
        // Chunks in file order. For palette pictures PLTE must come before tRNS, since the alpha
        // values belong to entries already given.
        std::vector<Bytes> before;
    };
    const Case cases[] = {
        {"grey 1-bit", lowGrey(13, 1), {}},
        {"grey 2-bit", lowGrey(13, 2), {}},
        {"grey 4-bit", lowGrey(13, 4), {}},
        {"grey 1-bit, rows of several pieces", lowGrey(16405, 1), {}},
        {"grey 8-bit", Make(13, 7, 1, 8, false, [](auto& random) {
             const std::uint8_t g = std::uint8_t(random(256));
             return Sampled{{g}, {g, g, g, 255}};
         }), {}},
        {"grey 8-bit with a tRNS colour", greyKeyed, {PngChunkBytes("tRNS", {0, 3})}},
        {"grey 16-bit", Make(13, 7, 1, 16, false, [](auto& random) {
             const std::uint8_t g = std::uint8_t(random(256));
             // Draws the 8-bit value first and then a 16-bit sample that stands for it, so the
             // expected pixel is exact whether a reader rounds or takes the high byte.
             return Sampled{{Wide(g, random)}, {g, g, g, 255}};
         }), {}},
        {"grey + alpha 8-bit", Make(13, 7, 2, 8, false, [](auto& random) {
             const std::uint8_t g = std::uint8_t(random(256)), a = std::uint8_t(random(256));
             return Sampled{{g, a}, {g, g, g, a}};
         }), {}},
        {"grey + alpha 16-bit", Make(13, 7, 2, 16, false, [](auto& random) {
             const std::uint8_t g = std::uint8_t(random(256)), a = std::uint8_t(random(256));
             // Alpha is widened in the same way as grey, so the reduction to 8 bits is checked for
             // it too.
             return Sampled{{Wide(g, random), Wide(a, random)}, {g, g, g, a}};
         }), {}},
        {"RGB 16-bit", Make(13, 7, 3, 16, false, [](auto& random) {
             const std::uint8_t r = std::uint8_t(random(256)), g = std::uint8_t(random(256)),
                                b = std::uint8_t(random(256));
             return Sampled{{Wide(r, random), Wide(g, random), Wide(b, random)}, {r, g, b, 255}};
         }), {}},
        {"RGB 16-bit with a tRNS colour compared at 16 bits", rgbKeyed,
         {PngChunkBytes("tRNS", {0x12, 0x34, 0x12, 0x34, 0x12, 0x34})}},
        {"RGBA 16-bit, rows of several pieces", Make(8195, 3, 4, 16, false, [](auto& random) {
             const std::uint8_t r = std::uint8_t(random(256)), g = std::uint8_t(random(256)),
                                b = std::uint8_t(random(256)), a = std::uint8_t(random(256));
             // Each channel gets its own low byte, so samples read with their two bytes swapped
             // would not match.
             return Sampled{{Wide(r, random), Wide(g, random), Wide(b, random), Wide(a, random)}, {r, g, b, a}};
         }), {}},
        {"palette 8-bit with alpha", indexed(8), {PngChunkBytes("PLTE", plte), PngChunkBytes("tRNS", paletteAlpha)}},
        {"palette 2-bit with alpha", indexed(2), {PngChunkBytes("PLTE", plte), PngChunkBytes("tRNS", paletteAlpha)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same filters serve every format, though the distance they reach back differs: one
        // byte for anything of 8 bits a pixel or less, six for 16-bit RGB, eight for 16-bit RGBA.
        PngParts parts = Parts(c.picture.raw, {Compress(Filter(c.picture.raw, MixedFilters))});
        parts.before = c.before;
        const Bytes file = Assemble(parts);
        // Both results are held against the generator's pixels and not just against each other, so
        // an error shared by reader and library would be seen.
        EXPECT_EQ(Read(file), (Outcome{c.picture.expected, {}}));
        EXPECT_EQ(Libspng(file), (Outcome{c.picture.expected, {}})) << "libspng alone";
    }
}

// This program is built twice where the build has ISA-L: the second copy's
// readers inflate with zlib.
TEST(PngPipeline, the_readers_inflate_with_the_library_this_copy_of_the_tests_was_linked_for)
{
    EXPECT_STREQ(InflateLibraryName(ReadersInflateLibrary()), SEETHROUGH_EXPECTED_READERS_INFLATE);
}
