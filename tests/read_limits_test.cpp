// The pixel limit every reader takes: a header claiming more pixels than the
// caller allows is refused, naming the size and the limit, before anything
// of that size is made; one within it is read.

#include "BmpEncode.h"
#include "BmpReader.h"
#include "Decode.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "GifEncode.h"
#include "GifImage.h"
#include "Graphics.h"
#include "IcoEncode.h"
#include "Icon.h"
#include "PngEncode.h"
#include "PngImage.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

Rgba Picture(int width, int height)
{
    return MakeRgba(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(70 * x), std::uint8_t(70 * y), 9, 255};
    });
}

// Reads the file (named "t") with the limits.
using Read = std::function<void(const Bytes&, const ReadLimits&)>;

Read AsBitmap()
{
    return [](const Bytes& file, const ReadLimits& limits) {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file, "t", limits);
    };
}

// Opens the file with the decoder made by `open` and reads every pixel.
template <class Open>
Read Whole(Open open)
{
    return [open](const Bytes& file, const ReadLimits& limits) {
        MemorySource source(file);
        auto decoder = open(source, limits);
        DecodeToBitmap(decoder);
    };
}

} // namespace

TEST(ReadLimits, every_reader_refuses_a_picture_past_the_limit_it_is_given_and_reads_one_within_it)
{
    PngOptions interlaced;
    interlaced.interlaced = true;
    GifFile gif{3, 3, {{0, 0, 0}, {255, 255, 255}}, {}};
    gif.frames.push_back(GifFrame{0, 0, 3, 3, std::vector<std::uint8_t>(9, 1), {}, -1, false});
    // A 1 x 1 screen holding a 3 x 3 image: the image is checked too.
    GifFile largerImage = gif;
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
             BmpDecoder::OpenFile(source, "t", limits);
         }},
        {"PNG, read whole", EncodePng(Picture(3, 3)),
         Whole([](ByteSource& source, const ReadLimits& limits) { return PngDecoder(source, "t", limits); })},
        {"interlaced PNG, by its decoder", EncodePng(Picture(3, 3), interlaced),
         [](const Bytes& file, const ReadLimits& limits) {
             MemorySource source(file);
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
            c.read(c.file, ReadLimits{8});
            ADD_FAILURE() << "read past the limit";
        } catch (const Exception& e) {
            const std::string says = "picture of 3 x 3 pixels is larger than the limit of 8 pixels";
            EXPECT_TRUE(e.Message().ends_with(says)) << e.Message();
            EXPECT_EQ(e.Message().rfind("t: ", 0), 0u) << e.Message();
        }
        try {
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
    bitmap.LoadFromFile(path, ReadLimits{9});
    EXPECT_EQ(bitmap.Width(), 3);
}
