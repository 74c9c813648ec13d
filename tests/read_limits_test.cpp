// The pixel limit every reader takes: a header claiming more pixels than the
// caller allows is refused, naming the size and the limit, before anything
// of that size is made; one within it is read.

#include "AddressSpace.h"
#include "BmpDecoder.h"
#include "BmpEncode.h"
#include "Decode.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifDecoder.h"
#include "GifEncode.h"
#include "Graphics.h"
#include "IcoEncode.h"
#include "IconDecoder.h"
#include "PngChunks.h"
#include "PngDecoder.h"
#include "PngEncode.h"
#include "RunProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>


#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Gives each pixel of a small picture a colour of its own: at 3 x 3, red and green each take 0, 70
// and 140, which makes nine opaque colours. The casts wrap from 4 on, where 280 becomes 24.
Rgba Picture(int width, int height)
{
    return MakeRgba(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(70 * x), std::uint8_t(70 * y), 9, 255};
    });
}

// Reads the file (named "t") with the limits.
using Read = std::function<void(const Bytes&, const ReadLimits&)>;

// Goes through the bitmap's own loader rather than a decoder on a byte source, so the limits have
// to survive that route too.
Read AsBitmap()
{
    return [](const Bytes& file, const ReadLimits& limits) {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file, "t", limits);
    };
}

// Opens the file with the decoder made by `open` and reads every pixel into
// a bitmap, through a sink whose rows are as `rows` says.
template <class Open>
Read Whole(Open open, SinkRows rows = SinkRows::Kept)
{
    return [open, rows](const Bytes& file, const ReadLimits& limits) {
        MemorySource source(file);
        auto decoder = open(source, limits);
        DecodeToBitmap(decoder, rows);
    };
}

} // namespace

// Each case runs twice on the same 3 x 3 file, once with a limit one pixel short and once with a
// limit that just fits, so both sides of the boundary are pinned.
TEST(ReadLimits, every_reader_refuses_a_picture_past_the_limit_it_is_given_and_reads_one_within_it)
{
    PngOptions interlaced;
    interlaced.interlaced = true;
    GifFile gif{3, 3, {{0, 0, 0}, {255, 255, 255}}, {}};
    gif.frames.push_back(GifFrame{0, 0, 3, 3, std::vector<std::uint8_t>(9, 1), {}, -1, false});
    // A 1 x 1 screen holding a 3 x 3 image: the image is checked too.
    GifFile largerImage = gif;
    // The screen alone is 1 pixel and passes a limit of 8, so a refusal that speaks of 3 x 3
    // pixels can only come from measuring the image.
    largerImage.screenWidth = largerImage.screenHeight = 1;
    struct Case {
        const char* name;
        Bytes file;
        Read read;
    };
    const Case cases[] = {
        {"BMP, as a bitmap", EncodeBmp(Picture(3, 3)), AsBitmap()},
        {"BMP, by its decoder", EncodeBmp(Picture(3, 3)),
         [](const Bytes& file, const ReadLimits& limits) {
             MemorySource source(file);
             // No pixels are asked for here, so the refusal has to come from opening the file.
             BmpDecoder::OpenFile(source, "t", limits);
         }},
        {"PNG, read whole", EncodePng(Picture(3, 3)),
         Whole([](ByteSource& source, const ReadLimits& limits) { return PngDecoder(source, "t", limits); })},
        {"interlaced PNG, by its decoder", EncodePng(Picture(3, 3), interlaced),
         [](const Bytes& file, const ReadLimits& limits) {
             MemorySource source(file);
             // Constructing the decoder is the whole step: the limit must be enforced here, before
             // any row is requested.
             PngDecoder decoder(source, "t", limits);
         }},
        {"GIF screen, read whole", EncodeGif(gif),
         Whole([](ByteSource& source, const ReadLimits& limits) { return GifDecoder(source, "t", true, limits); })},
        {"GIF image larger than its screen, by its decoder", EncodeGif(largerImage),
         [](const Bytes& file, const ReadLimits& limits) {
             MemorySource source(file);
             GifDecoder decoder(source, "t", true, limits);
         }},
        {"icon with a DIB image, read whole", EncodeIco({IcoEntry{Picture(3, 3), 32, false, {}}}),
         Whole([](ByteSource& source, const ReadLimits& limits) { return IconDecoder(source, "t", limits); })},
        {"icon with a PNG image, by its decoder", EncodeIco({IcoEntry{Picture(3, 3), 32, true, {}}}),
         [](const Bytes& file, const ReadLimits& limits) {
             MemorySource source(file);
             IconDecoder decoder(source, "t", limits);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // 3 x 3 is 9 pixels, one more than allowed.
            c.read(c.file, ReadLimits{8});
            ADD_FAILURE() << "read past the limit";
        } catch (const Exception& e) {
            const std::string says = "picture of 3 x 3 pixels is larger than the limit of 8 pixels";
            // Only the end of the message is fixed, so each reader may put words of its own
            // between the file name and this text.
            EXPECT_TRUE(e.Message().ends_with(says)) << e.Message();
            // Searching backwards from position 0 can match only at the very start, so this asks
            // that the message begin with the name given to the reader.
            EXPECT_EQ(e.Message().rfind("t: ", 0), 0u) << e.Message();
        }
        try {
            // The limit is inclusive: exactly 9 pixels must still be read.
            c.read(c.file, ReadLimits{9});
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
    }
}

TEST(ReadLimits, a_picture_file_is_read_with_the_limits_given)
{
    TempDir dir;
    const std::string path = dir.Write("p.bmp", EncodeBmp(Picture(3, 3)));
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromFile(path, ReadLimits{8}), Exception);
    // The same bitmap is used after its refused load, so a refusal must leave it fit for another.
    bitmap.LoadFromFile(path, ReadLimits{9});
    EXPECT_EQ(bitmap.Width(), 3);
}

namespace {

// Reads the file whole into a bitmap in a child whose address space may
// grow by `room` bytes at most: "read", or what the reader failed with.
std::string ReadUnderCap(const Read& read, const Bytes& file, std::uint64_t room)
{
    // The cap is set in a child so that the test process and the tests after it keep their full
    // address space.
    const ProgramResult child = RunInChild([&](std::string& report) {
        // Measured just before reading, so the encoded file, already in memory, does not count
        // against `room`. Status 3 keeps a cap that could not be set apart from a reader's
        // failure, which is reported with status 0.
        if (!CapAddressSpace(AddressSpaceInUse() + room))
            return 3;
        report = "read";
        try {
            read(file, ReadLimits{});
        } catch (const Exception& e) {
            report = e.what();
        }
        return 0;
    });
    return child.status == 0 ? child.out : "the child failed: " + child.err + child.out;
}

} // namespace

TEST(ReadLimits, a_picture_needs_its_bitmap_and_a_third_of_it_besides_and_an_interlaced_png_for_a_plain_sink_one_copy_at_its_depth)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
    constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
    const auto greyPng = [](int width, int height, int depth, bool interlaced, auto sample) {
        PngSamples picture{width, height, {}, {}, {}};
        picture.samples.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.samples[std::size_t(y) * std::size_t(width) + std::size_t(x)] = std::uint16_t(sample(x, y));
        PngOptions options;
        options.colourType = PngOptions::Grey;
        options.bitDepth = depth;
        options.interlaced = interlaced;
        return EncodePngSamples(picture, options);
    };
    const auto openPng = [](ByteSource& source, const ReadLimits& limits) { return PngDecoder(source, "t", limits); };
    const auto png = Whole(openPng), plainPng = Whole(openPng, SinkRows::Handed);
    const auto gif = Whole([](ByteSource& source, const ReadLimits& limits) { return GifDecoder(source, "t", true, limits); });
    GifFile wideGif{1 << 24, 1, {{0, 0, 0}, {255, 255, 255}}, {}};
    wideGif.frames.push_back(GifFrame{0, 0, 1 << 24, 1, std::vector<std::uint8_t>(std::size_t(1) << 24, 1), {}, -1, false});
    // An interlaced picture is gathered in the rows of a sink that keeps
    // them, and put together at its own depth for one that does not, as the
    // reader's own account of its memory says.
    struct Case {
        const char* name;
        Bytes file;
        Read read;
        std::uint64_t pixels;
        std::uint64_t ownCopy; // an interlaced picture's samples, for a plain sink
        SinkRows rows = SinkRows::Kept;
    };
    const Bytes wideInterlaced = greyPng(1 << 24, 1, 16, true, [](int x, int) { return x & 0xffff; });
    const Bytes squareInterlaced = greyPng(4096, 4096, 1, true, [](int x, int y) { return ((x >> 5) ^ (y >> 5)) & 1; });
    const Case cases[] = {
        {"interlaced 16-bit grey PNG, 2^24 x 1", wideInterlaced, png, std::uint64_t(1) << 24, 0},
        {"interlaced 16-bit grey PNG, 2^24 x 1, plain sink", wideInterlaced, plainPng, std::uint64_t(1) << 24,
         32 * MiB, SinkRows::Handed},
        {"interlaced 1-bit grey PNG, 4096 x 4096", squareInterlaced, png, std::uint64_t(1) << 24, 0},
        {"interlaced 1-bit grey PNG, 4096 x 4096, plain sink", squareInterlaced, plainPng, std::uint64_t(1) << 24,
         2 * MiB, SinkRows::Handed},
        {"16-bit grey PNG, 2^24 x 1", greyPng(1 << 24, 1, 16, false, [](int x, int) { return x & 0xffff; }), png,
         std::uint64_t(1) << 24, 0},
        {"GIF, 2^24 x 1", EncodeGif(wideGif), gif, std::uint64_t(1) << 24, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t bitmap = c.pixels * 4;
        EXPECT_EQ(ReadUnderCap(c.read, c.file, bitmap + bitmap * 3 / 10 + c.ownCopy + 16 * MiB), "read");
        if (c.file[1] == 'P') {
            MemorySource source(c.file);
            EXPECT_EQ(PngDecoder(source, "t").ReadingMemory(c.rows), c.ownCopy);
        }
    }
}

TEST(ReadLimits, running_out_of_memory_while_reading_a_png_says_so_and_names_the_file)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
    // 2^22 x 1 pixels of 16-bit RGBA: a row is 32 MiB at the file's depth.
    constexpr int Width = 1 << 22;
    PngSamples picture{Width, 1, std::vector<std::uint16_t>(std::size_t(Width) * 4, 0x1234), {}, {}};
    PngOptions options;
    options.colourType = PngOptions::RgbAlpha;
    options.bitDepth = 16;
    // An empty IDAT chunk after the image data leaves the file to libspng,
    // whose rows then do not fit.
    Bytes toLibspng = EncodePngSamples(picture, options);
    const std::vector<PngChunk> chunks = PngChunks(toLibspng);
    const Bytes empty = PngChunkBytes("IDAT", {});
    toLibspng.insert(toLibspng.begin() + std::ptrdiff_t(chunks.back().at), empty.begin(), empty.end());
    options.interlaced = true;
    const Bytes interlaced = EncodePngSamples(picture, options);
    // An interlaced picture's samples are held only for a sink that keeps
    // no rows.
    const auto openPng = [](ByteSource& source, const ReadLimits& limits) { return PngDecoder(source, "t", limits); };
    const std::uint64_t bitmap = std::uint64_t(Width) * 4;
    for (const auto& [name, file, rows] : {std::tuple{"libspng's rows", toLibspng, SinkRows::Kept},
                                           std::tuple{"an interlaced picture's samples", interlaced, SinkRows::Handed}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadUnderCap(Whole(openPng, rows), file, bitmap + (8 << 20)),
                  "t: out of memory while reading the picture");
    }
}
