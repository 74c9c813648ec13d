/*
 * Checks the PNG reader against pictures whose pixels are known. The helpers build PNG files in
 * memory, some then damaged byte by byte, and each test compares what comes back with the expected
 * pixels, raw samples or error text. Files mostly go down two paths, the reader's own and
 * libspng's, and many into two kinds of sink, one with row memory and one without, so that the
 * ways must agree with each other as well as with the expectation. The sinks and sources defined
 * midway record how far a reading got before it stopped or failed.
 */
#include "ByteOrder.h"
#include "Decode.h"
#include "DecoderProbes.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "IcoEncode.h"
#include "Pixels.h"
#include "PngChunks.h"
#include "PngDecoder.h"
#include "PictureFormats.h"
#include "PngEncode.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>; // R, G, B, A
using Pixels = std::vector<Pixel>;

// `pixels` is row by row from the top, so with a width of 3 the pixel at (1, 2) is entry 7. It
// must hold at least width * height entries, since the index is not checked.
Rgba FromPixels(int width, int height, const Pixels& pixels)
{
    return MakeRgba(width, height, [&](int x, int y) { return pixels[std::size_t(y * width + x)]; });
}

// Bit depth is per sample, not per pixel. The key is given in samples of that depth, and for grey
// only its first value matters, the other two being written as 0 in the cases below.
PngOptions Opt(PngOptions::ColourType type, int depth = 8, bool interlaced = false,
               std::optional<std::array<std::uint16_t, 3>> key = {})
{
    PngOptions options;
    options.colourType = type;
    options.bitDepth = depth;
    options.interlaced = interlaced;
    options.transparentColour = key;
    return options;
}

// With the default options the file has an alpha channel, even when every pixel is opaque; the
// tests rely on this where they expect PngTransparency::Alpha.
Bytes Png(int width, int height, const Pixels& pixels, PngOptions options = {})
{
    return EncodePng(FromPixels(width, height, pixels), options);
}

// Takes samples as the file stores them, channels interleaved, so 2-bit grey runs from 0 to 3 and
// an RGB pixel takes three entries. The tests further down write ::PngSamples for the struct
// passed to the encoder, because this function bears the same name.
Bytes PngSamples(int width, int height, std::vector<std::uint16_t> samples, PngOptions::ColourType type,
                 int depth, std::optional<std::array<std::uint16_t, 3>> key = {})
{
    PngOptions options;
    options.colourType = type;
    options.bitDepth = depth;
    options.transparentColour = key;
    return EncodePngSamples({width, height, std::move(samples), {}, {}}, options);
}

Bytes PngPalette(int width, std::vector<std::uint16_t> indices, std::vector<std::array<std::uint8_t, 3>> palette,
                 std::vector<std::uint8_t> alpha, int depth = 8)
{
    PngOptions options;
    options.colourType = PngOptions::Palette;
    options.bitDepth = depth;
    // Has to be worked out before `indices` is moved from on the next line. The division drops any
    // remainder, so the indices must make up whole rows of a width that is not zero.
    const int height = int(indices.size()) / width;
    return EncodePngSamples({width, height, std::move(indices), std::move(palette), std::move(alpha)}, options);
}

// The offset of the first chunk of the given type.
std::size_t FindChunk(const Bytes& png, const char* type)
{
    // The offset is that of the chunk's length field: four bytes of length and four of type
    // follow, so the data starts at `at + 8`.
    for (const PngChunk& chunk : PngChunks(png))
        if (chunk.type == type)
            return chunk.at;
    // This failure does not end the test. The caller goes on with offset 0, the start of the PNG
    // signature, so look at this message first when later checks fail too.
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// The file with its tRNS chunk's data replaced by `data` (of the same size).
Bytes WithTrns(Bytes png, const std::vector<std::uint8_t>& data)
{
    // The chunk's length field stays as it was, hence the need for data of the same size. The CRC
    // covers the data and must be made anew, or the chunk would be dropped and the picture drawn
    // opaque.
    const std::size_t at = FindChunk(png, "tRNS");
    std::copy(data.begin(), data.end(), png.begin() + std::ptrdiff_t(at + 8));
    FixPngCrc(png, at);
    return png;
}

// The pixels libspng's own decoding gives (the path interlaced files and
// every fault take), or nothing when it refuses the file.
std::optional<Pixels> ThroughLibspng(const Bytes& file)
{
    // A refusal becomes an empty optional, so a test can compare the result with either the
    // expected pixels or std::nullopt in one line. Rows decoded before the fault are dropped with
    // the bitmap.
    try {
        TBitmap bitmap;
        DecodeThroughLibspng(file, bitmap);
        return PixelsOf(bitmap, AsRgba);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The pixels of a file read into a sink that keeps no rows of its own (so
// that an interlaced picture is put together at the file's depth), by the
// reader or all by libspng; nothing when the file is refused.
std::optional<Pixels> ReadHanded(const Bytes& file, bool throughLibspng)
{
    // The decoder's constructor is inside the try as well, since a bad signature or header is
    // already refused there.
    try {
        MemorySource source(file);
        PngDecoder png(source, "h.png");
        TBitmap bitmap;
        BitmapSink kept(bitmap);
        // The bitmap is begun here, at the size the header gives, because the rows reach it only
        // through the wrapping sink.
        kept.Begin(png.Width(), png.Height());
        HandingSink handing(kept);
        if (throughLibspng)
            ReadRowsThroughLibspng(png, handing);
        else
            png.ReadRows(handing);
        return PixelsOf(bitmap, AsRgba);
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// All opaque, so that nothing is lost when they are written as RGB. The last colour has three
// different samples, which shows up channels read in the wrong order.
const Pixels FourColours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}};

// `transparency` is the kind the decoder must report and `expected` the RGBA pixels it must draw,
// with colour not multiplied by alpha. The prefix test reuses these cases.
struct DecodeCase {
    const char* name;
    Bytes file;
    PngTransparency transparency;
    Pixels expected;
};

// A palette counts as a colour key only when exactly one entry is below 255, and that entry is
// then drawn at alpha 0 even if the file says 128. With two such entries, or a tRNS chunk that is
// all 255, the picture is drawn by alpha with the values stored.
std::vector<DecodeCase> DecodeCases()
{
    using T = PngTransparency;
    // A tRNS that fails its CRC is dropped, as libpng drops it.
    Bytes badKey = Png(2, 2, FourColours, Opt(PngOptions::Rgb, 8, false, {{0, 255, 0}}));
    // Flips the lowest bit of the key's first data byte and leaves the CRC stale on purpose.
    badKey[FindChunk(badKey, "tRNS") + 8] ^= 1;
    // Low depths scale to the full range: 1-bit samples by 255, 2-bit by 85 and 4-bit by 17, so 14
    // gives 238. 16-bit samples are divided by 257 and rounded to nearest, not cut to the high
    // byte: 0x12ff is 4863, or 18.92, and gives 19, while 0x0080 is 0.498 and gives 0.
    return {
        {"rgb 8-bit", Png(2, 2, FourColours, Opt(PngOptions::Rgb)), T::None, FourColours},
        {"rgba 8-bit keeps straight alpha",
         Png(2, 1, {{200, 100, 50, 128}, {1, 2, 3, 0}}), T::Alpha, {{200, 100, 50, 128}, {1, 2, 3, 0}}},
        {"grey 1-bit", PngSamples(3, 1, {0, 1, 0}, PngOptions::Grey, 1), T::None,
         {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"grey 2-bit", PngSamples(4, 1, {0, 1, 2, 3}, PngOptions::Grey, 2), T::None,
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        {"grey 4-bit", PngSamples(2, 1, {1, 14}, PngOptions::Grey, 4), T::None,
         {{17, 17, 17, 255}, {238, 238, 238, 255}}},
        {"grey 16-bit rounds to 8 bits", PngSamples(2, 1, {0x12ff, 0xff7f}, PngOptions::Grey, 16), T::None,
         {{19, 19, 19, 255}, {255, 255, 255, 255}}},
        {"grey+alpha 8-bit", PngSamples(1, 1, {90, 30}, PngOptions::GreyAlpha, 8), T::Alpha, {{90, 90, 90, 30}}},
        {"grey+alpha 16-bit rounds alpha", PngSamples(1, 1, {0xffff, 0x01ff}, PngOptions::GreyAlpha, 16), T::Alpha,
         {{255, 255, 255, 2}}},
        {"rgb 16-bit rounds each sample", PngSamples(1, 1, {0x12ff, 0x0080, 0xfeff}, PngOptions::Rgb, 16), T::None,
         {{19, 0, 254, 255}}},
        {"rgba 16-bit", PngSamples(1, 1, {0xffff, 0, 0x8080, 0x7f7f}, PngOptions::RgbAlpha, 16), T::Alpha,
         {{255, 0, 128, 127}}},
        {"palette 1-bit, no tRNS", PngPalette(2, {1, 0}, {{1, 2, 3}, {4, 5, 6}}, {}, 1), T::None,
         {{4, 5, 6, 255}, {1, 2, 3, 255}}},
        {"palette 2-bit", PngPalette(3, {2, 0, 1}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {}, 2), T::None,
         {{7, 8, 9, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"palette 4-bit", PngPalette(2, {15, 0}, std::vector<std::array<std::uint8_t, 3>>(16, {9, 9, 9}), {}, 4),
         T::None, {{9, 9, 9, 255}, {9, 9, 9, 255}}},
        {"palette with one entry at alpha 128 is a colour key",
         PngPalette(3, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {255, 128}), T::Colour,
         {{1, 2, 3, 255}, {4, 5, 6, 0}, {7, 8, 9, 255}}},
        {"palette with one entry at alpha 0, tRNS shorter than the palette",
         PngPalette(3, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0}), T::Colour,
         {{1, 2, 3, 0}, {4, 5, 6, 255}, {7, 8, 9, 255}}},
        {"palette with two entries below full opacity is drawn by alpha",
         PngPalette(3, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 128}), T::Alpha,
         {{1, 2, 3, 10}, {4, 5, 6, 128}, {7, 8, 9, 255}}},
        {"palette whose tRNS is all opaque is drawn by alpha",
         PngPalette(2, {0, 1}, {{1, 2, 3}, {4, 5, 6}}, {255, 255}), T::Alpha, {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"grey 8-bit tRNS colour", PngSamples(2, 1, {7, 8}, PngOptions::Grey, 8, {{8, 0, 0}}), T::Colour,
         {{7, 7, 7, 255}, {8, 8, 8, 0}}},
        {"grey 4-bit tRNS colour compared at 4 bits", PngSamples(2, 1, {3, 4}, PngOptions::Grey, 4, {{3, 0, 0}}),
         T::Colour, {{51, 51, 51, 0}, {68, 68, 68, 255}}},
        {"rgb 8-bit tRNS colour", Png(2, 2, FourColours, Opt(PngOptions::Rgb, 8, false, {{0, 255, 0}})), T::Colour,
         {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, {10, 20, 30, 255}}},
        {"rgb 16-bit tRNS colour compared at 16 bits",
         PngSamples(3, 1, {0x1234, 0x1234, 0x1234, 0x1200, 0x1234, 0x1234, 0x1234, 0x1234, 0x1235}, PngOptions::Rgb, 16,
                    {{0x1234, 0x1234, 0x1234}}),
         T::Colour, {{18, 18, 18, 0}, {18, 18, 18, 255}, {18, 18, 18, 255}}},
        {"grey 16-bit tRNS colour compared at 16 bits",
         PngSamples(2, 1, {0xabcd, 0xabce}, PngOptions::Grey, 16, {{0xabce, 0, 0}}), T::Colour,
         {{171, 171, 171, 255}, {171, 171, 171, 0}}},
        {"rgb 8-bit whose tRNS fails its CRC is drawn opaque", badKey, T::None, FourColours},
    };
}

} // namespace

TEST(PngReader, decodes_every_colour_type_and_depth_with_its_transparency)
{
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        EXPECT_EQ(DecodePng(c.file, "t.png", bitmap), c.transparency);
        // The bitmap has 32 bits per pixel whatever the file's depth, 1-bit grey and palettes
        // included.
        EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
        EXPECT_EQ(PixelsOf(bitmap, AsRgba), c.expected);
    }
}

TEST(PngReader, a_trns_colour_beyond_the_bit_depth_is_compared_by_its_low_bits_as_libpng_does)
{
    // Each file is written with a key inside the depth and its tRNS chunk
    // then given the stored value, so that only the bits above differ.
    struct Case {
        const char* name;
        int width;
        std::vector<std::uint16_t> samples; // one row
        PngOptions::ColourType type;
        int depth;
        // Two bytes per sample, high byte first, whatever the depth: two bytes for grey and six
        // for RGB.
        std::vector<std::uint8_t> trns; // as stored
        Pixels expected;
    };
    // Only the low `depth` bits of the stored value count. At 2 bits 0x107 & 3 is 3, at 4 bits
    // 0xF3 & 15 is 3, and at 8 bits 0x105 & 255 is 5. The RGB key 0x0104, 0x0205, 0xFF06 comes
    // down to 4, 5, 6, the second pixel.
    const Case cases[] = {
        {"grey 1-bit, 255: white is transparent", 3, {0, 1, 0}, PngOptions::Grey, 1, {0x00, 0xFF},
         {{0, 0, 0, 255}, {255, 255, 255, 0}, {0, 0, 0, 255}}},
        {"grey 1-bit, 256: black is transparent", 2, {0, 1}, PngOptions::Grey, 1, {0x01, 0x00},
         {{0, 0, 0, 0}, {255, 255, 255, 255}}},
        {"grey 2-bit, 0x107: 3 is transparent", 4, {0, 1, 2, 3}, PngOptions::Grey, 2, {0x01, 0x07},
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 0}}},
        {"grey 4-bit, 0xF3: 3 is transparent", 2, {3, 4}, PngOptions::Grey, 4, {0x00, 0xF3},
         {{51, 51, 51, 0}, {68, 68, 68, 255}}},
        {"grey 8-bit, 0x105: 5 is transparent", 2, {5, 6}, PngOptions::Grey, 8, {0x01, 0x05},
         {{5, 5, 5, 0}, {6, 6, 6, 255}}},
        {"RGB 8-bit, each sample above 255", 2, {1, 2, 3, 4, 5, 6}, PngOptions::Rgb, 8,
         {0x01, 0x04, 0x02, 0x05, 0xFF, 0x06}, {{1, 2, 3, 255}, {4, 5, 6, 0}}},
        {"grey 16-bit keeps the whole value", 2, {0x1234, 0xabcd}, PngOptions::Grey, 16, {0xab, 0xcd},
         {{18, 18, 18, 255}, {171, 171, 171, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
            // The key of ones fits even a depth of 1. It is there to make the encoder write a tRNS
            // chunk of the right size, whose data is then replaced.
            PngOptions options = Opt(c.type, c.depth, interlaced, std::array<std::uint16_t, 3>{1, 1, 1});
            const Bytes file = WithTrns(EncodePngSamples({c.width, 1, c.samples, {}, {}}, options), c.trns);
            TBitmap bitmap;
            EXPECT_EQ(DecodePng(file, "t.png", bitmap), PngTransparency::Colour);
            EXPECT_EQ(PixelsOf(bitmap, AsRgba), c.expected);
            EXPECT_EQ(ThroughLibspng(file), c.expected) << "libspng's path";
        }
    }
}

TEST(PngReader, interlaced_files_decode_to_the_same_pixels_and_values)
{
    // Every colour type at every depth, with and without a transparent
    // colour or palette alpha, both ways of reading: the same picture
    // interlaced gives the same pixels as not interlaced, and both give the
    // samples written as the file's own values, whether the sink keeps rows
    // that the passes are gathered in or not. 11 x 10 covers
    // every Adam7 pass with partial blocks at the right and bottom; 9 x 1 and
    // 1 x 9 leave passes empty; 75 x 17 gives each pass whole bytes of
    // samples below 8 bits and a part byte at the end.
    struct Case {
        PngOptions::ColourType type;
        int depth;
        bool transparency;
    };
    const std::vector<Case> cases = {
        {PngOptions::Grey, 1, false},      {PngOptions::Grey, 2, true},       {PngOptions::Grey, 4, false},
        {PngOptions::Grey, 8, true},       {PngOptions::Grey, 16, true},      {PngOptions::Rgb, 8, true},
        {PngOptions::Rgb, 16, false},      {PngOptions::Palette, 1, false},   {PngOptions::Palette, 2, true},
        {PngOptions::Palette, 4, true},    {PngOptions::Palette, 8, false},   {PngOptions::GreyAlpha, 8, false},
        {PngOptions::GreyAlpha, 16, false}, {PngOptions::RgbAlpha, 8, false}, {PngOptions::RgbAlpha, 16, false},
    };
    // Samples per pixel, indexed by the colour type's own number: 0 is grey, 2 RGB, 3 palette, 4
    // grey with alpha and 6 RGB with alpha. PNG has no types 1 and 5, so their zeros are not
    // reached.
    static constexpr int Channels[7] = {1, 0, 3, 1, 2, 0, 4};
    for (const Case& c : cases) {
        for (const auto& [width, height] : {std::pair{11, 10}, std::pair{9, 1}, std::pair{1, 9}, std::pair{75, 17}}) {
            SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.depth) + " bits" +
                         (c.transparency ? ", with transparency, " : ", ") + std::to_string(width) + " x " +
                         std::to_string(height));
            // The largest sample at this depth: 3 for 2 bits, 65535 for 16. Samples are taken
            // modulo top + 1, which keeps them writable at the depth and, for a palette, within
            // its top + 1 entries. The multiplication wraps at 32 bits, which is harmless as only
            // low bits are kept.
            const std::uint32_t top = (1u << c.depth) - 1;
            ::PngSamples picture{width, height, {}, {}, {}};
            // Row by row with channels innermost, the order the encoder takes and the one
            // ReadPngValues is compared in below.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int k = 0; k < Channels[c.type]; ++k)
                        picture.samples.push_back(std::uint16_t((std::uint32_t(x * 37 + y * 11 + k * 5) * 2654435761u) % (top + 1)));
            PngOptions options = Opt(c.type, c.depth);
            if (c.type == PngOptions::Palette) {
                // Red and green differ between any two entries, even where i * 7 wraps past 255,
                // so a wrong index gives a wrong colour.
                for (std::uint32_t i = 0; i <= top; ++i)
                    picture.palette.push_back({std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3)});
                // One entry below 255 makes this the colour key kind; entries after the third have
                // no stored alpha and are opaque. Three alphas need at least three palette
                // entries, so a 1-bit palette could not take them.
                if (c.transparency)
                    picture.paletteAlpha = {255, 0, 255};
            } else if (c.transparency) {
                // The key is a sample of the picture itself, so at least one grey pixel is
                // transparent. The modulo keeps the index valid for a picture of a single sample.
                const std::uint16_t key = picture.samples[1 % picture.samples.size()];
                options.transparentColour = std::array<std::uint16_t, 3>{key, key, key};
                // An RGB key matches only when all three samples do, so it is taken from the whole
                // first pixel instead of one sample repeated.
                if (c.type == PngOptions::Rgb)
                    options.transparentColour = std::array<std::uint16_t, 3>{
                        picture.samples[0], picture.samples[1], picture.samples[2]};
            }
            TBitmap plain, interlaced;
            const Bytes plainFile = EncodePngSamples(picture, options);
            // The same options object serves both files, so they differ in interlacing alone. The
            // plain file has to be encoded before this line.
            options.interlaced = true;
            const Bytes interlacedFile = EncodePngSamples(picture, options);
            const auto plainKind = DecodePng(plainFile, "p.png", plain);
            EXPECT_EQ(DecodePng(interlacedFile, "i.png", interlaced), plainKind);
            EXPECT_EQ(PixelsOf(interlaced, AsRgba), PixelsOf(plain, AsRgba));
            EXPECT_EQ(ThroughLibspng(interlacedFile), PixelsOf(plain, AsRgba)) << "libspng's path";
            EXPECT_EQ(ReadHanded(interlacedFile, false), PixelsOf(plain, AsRgba)) << "a sink without rows";
            EXPECT_EQ(ReadHanded(interlacedFile, true), PixelsOf(plain, AsRgba)) << "libspng's path, no rows";
            // What the files hold at each pixel is the samples written.
            for (const Bytes* file : {&plainFile, &interlacedFile}) {
                for (const SinkRows rows : {SinkRows::Kept, SinkRows::Handed}) {
                    SCOPED_TRACE(rows == SinkRows::Kept ? "values gathered in the sink's rows" : "a sink without rows");
                    // These are the stored samples, before any palette lookup, scaling or
                    // rounding: indices for a palette and full 16-bit numbers at depth 16. They
                    // catch losses that the 8-bit pixels hide.
                    EXPECT_EQ(ReadPngValues(*file, false, rows), (PngValues{picture.samples, {}}));
                    EXPECT_EQ(ReadPngValues(*file, true, rows), (PngValues{picture.samples, {}})) << "libspng's path";
                }
            }
        }
    }
    // An index past the palette refuses an interlaced picture on every way,
    // into rows kept or not, at 8 bits and below.
    for (const int depth : {8, 2}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit palette with an index past it");
        ::PngSamples indices{9, 9, std::vector<std::uint16_t>(81, 1), {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}};
        // The palette has entries 0 to 2, so 3 is the first index past it and still fits in 2
        // bits. The last pixel, (8, 8), belongs to the first Adam7 pass, so the fault comes early
        // in the image data.
        indices.samples.back() = 3;
        PngOptions options = Opt(PngOptions::Palette, depth, true);
        const Bytes file = EncodePngSamples(indices, options);
        TBitmap bitmap;
        EXPECT_THROW(DecodePng(file, "i.png", bitmap), Exception);
        EXPECT_EQ(ThroughLibspng(file), std::nullopt);
        EXPECT_EQ(ReadHanded(file, false), std::nullopt);
        EXPECT_EQ(ReadHanded(file, true), std::nullopt);
    }

    // And the pixels are the picture's.
    const Rgba picture = MakeRgba(11, 10, [](int x, int y) {
        // No sample wraps at this size: the largest are 230, 225 and 90, and alpha goes down to
        // 236. Each channel follows its own formula, so swapped channels or axes show.
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 23), std::uint8_t(y * 25), std::uint8_t(x * y),
                                           std::uint8_t(255 - x - y)};
    });
    TBitmap bitmap;
    DecodePng(EncodePng(picture, Opt(PngOptions::RgbAlpha, 8, true)), "i.png", bitmap);
    Pixels expected;
    // The expectation comes from the source picture and not from another decoding, so a fault
    // shared by all the ways of reading would still be seen here.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
        expected.push_back({picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], picture.pixels[i + 3]});
    EXPECT_EQ(PixelsOf(bitmap, AsRgba), expected);
}

TEST(PngReader, a_palette_longer_than_the_depth_allows_is_cut_interlaced_and_in_an_icon_too)
{
    // A 1-bit picture whose PLTE holds a third entry, which libpng drops:
    // drawn and valued as the same picture with two entries, interlaced or
    // not, on either path, and as an icon's PNG image.
    ::PngSamples picture{11, 10, {}, {{10, 20, 30}, {40, 50, 60}}, {}};
    // Gives index 1 at every third pixel and 0 elsewhere. As 11 is not a multiple of 3, the
    // pattern shifts from row to row, and a misplaced row shows.
    for (int i = 0; i < 11 * 10; ++i)
        picture.samples.push_back(std::uint16_t(i * 7 % 3 == 0));
    // The first two entries repeat the picture's own palette; only the third, 70, 80, 90, is
    // beyond what one bit can index.
    const Bytes third = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const Bytes two = EncodePngSamples(picture, Opt(PngOptions::Palette, 1, interlaced));
        TBitmap expected;
        // A fatal check, since this bitmap is what all the later comparisons in the loop are made
        // against.
        ASSERT_EQ(DecodePng(two, "two.png", expected), PngTransparency::None);
        const Bytes three = WithPngChunk(two, "PLTE", third);
        TBitmap bitmap;
        // An exception is recorded as a failure with its message, and the loop goes on to try the
        // other ways of reading the same file.
        try {
            EXPECT_EQ(DecodePng(three, "three.png", bitmap), PngTransparency::None);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
        EXPECT_EQ(PixelsOf(bitmap, AsRgba), PixelsOf(expected, AsRgba));
        EXPECT_EQ(ThroughLibspng(three), PixelsOf(expected, AsRgba)) << "libspng's path";
        EXPECT_EQ(ReadPngValues(three), (PngValues{picture.samples, {}}));
        EXPECT_EQ(ReadPngValues(three, true), (PngValues{picture.samples, {}})) << "libspng's path";

        const Bytes icon = BuildIco({IcoDirectoryEntry{11, 10, 32, three, {}, {}}});
        MemorySource source(icon);
        try {
            // Opened through the table of formats by extension, so the PNG is reached by way of
            // the icon's directory entry and not handed to the PNG decoder directly.
            const auto decoder = FormatOfExtension(".ico")->open(source, "three.ico", {});
            EXPECT_EQ(PixelsOf(*DecodeToBitmap(*decoder), AsRgba), PixelsOf(expected, AsRgba)) << "in an icon";
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
    }
}

// A source that tells how far into it any thread has read.
class WatchedSource : public ByteSource {
public:
    explicit WatchedSource(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}
    std::uint64_t Size() const override { return FBytes.Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) override
    {
        // Counts the bytes delivered, not those asked for, so a read running past the end does not
        // push the mark beyond it.
        const std::size_t n = FBytes.ReadAt(offset, out, count);
        std::uint64_t seen = furthest.load();
        // Raises the mark to a maximum without a lock. When the exchange fails, `seen` is loaded
        // with the current value and the test is made again: if this read ends at 120 and another
        // thread has just stored 150, the loop ends and 150 stays.
        while (offset + n > seen && !furthest.compare_exchange_weak(seen, offset + n)) {
        }
        return n;
    }
    std::atomic<std::uint64_t> furthest{0};

private:
    MemorySource FBytes;
};

// A reading that is stopped once its reader has asked `asks` times whether
// to stop (never for -1): it counts what it was handed, and keeps rows of
// pixels or values for the reader to gather in where `rows` says so.
class StoppingSink : public PixelSink, public FileValueSink {
public:
    StoppingSink(int width, int height, int asks, SinkRows rows)
        : FWidth(width), FHeight(height), FAsks(asks), FRows(rows), FPixels(std::size_t(width) * std::size_t(height) * 4)
    {
    }
    void Put(int, int, std::uint8_t*, int) override
    {
        // The check comes before the count, so rows offered once the limit is reached throw and
        // are not counted in `handed`.
        Stop();
        ++handed;
    }
    std::uint8_t* RowMemory(int y) override { return Kept(y, 4); }
    void Start(int bytes, std::unique_ptr<const FileValueExplainer>) override
    {
        // The size of one pixel's values is known only from here on, so this call must come before
        // ValueMemory, which uses it to find a row.
        FValueBytes = std::size_t(bytes);
        FValues.resize(std::size_t(FWidth) * std::size_t(FHeight) * FValueBytes);
    }
    void PutValues(int, int, const std::uint8_t*, int) override
    {
        Stop();
        ++handed;
    }
    std::uint8_t* ValueMemory(int y) override { return Kept(y, FValueBytes); }
    void CheckStopped() override
    {
        // Counts first and checks after: with a limit of 3 the first two asks return and the third
        // throws. `asked` never goes down, so every later call that checks throws as well.
        ++asked;
        Stop();
    }

    int asked = 0;
    int handed = 0;

private:
    void Stop() const
    {
        if (FAsks >= 0 && asked >= FAsks)
            throw ReadingStopped();
    }
    std::uint8_t* Kept(int y, std::size_t bytes)
    {
        // A null pointer tells the reader that this sink has no rows to gather in, so it must find
        // its own memory for the passes.
        if (FRows != SinkRows::Kept)
            return nullptr;
        // Chosen by size alone. Pixels take four bytes each; the values of the 16-bit RGBA picture
        // read below take eight, so they go to the buffer made in Start.
        std::vector<std::uint8_t>& memory = bytes == 4 ? FPixels : FValues;
        return memory.data() + std::size_t(y) * std::size_t(FWidth) * bytes;
    }

    int FWidth, FHeight, FAsks;
    SinkRows FRows;
    std::vector<std::uint8_t> FPixels, FValues;
    std::size_t FValueBytes = 0;
};

TEST(PngReader, an_interlaced_reading_stops_between_pieces_of_its_passes_and_a_failing_one_hands_over_nothing)
{
    // 16-bit RGBA noise, interlaced: 6.5 MB of image data that does not
    // compress, several times what the inflating thread reads ahead. A
    // reading stopped after a few pieces of its first pass has read a small
    // part of the file and handed over nothing, on every way of reading it;
    // one whose last chunk is damaged hands over nothing either.
    const int width = 900, height = 900;
    ::PngSamples noise{width, height, {}, {}, {}};
    // A fixed seed gives the same noise on each run. The generator wraps at 32 bits, and the upper
    // half of its state is used as the sample.
    std::uint32_t seed = 12345;
    noise.samples.resize(std::size_t(width) * std::size_t(height) * 4);
    for (std::uint16_t& v : noise.samples) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(seed >> 16);
    }
    PngOptions options = Opt(PngOptions::RgbAlpha, 16, true);
    const Bytes file = EncodePngSamples(noise, options);
    std::vector<PngChunk> idat;
    for (const PngChunk& chunk : PngChunks(file))
        if (chunk.type == "IDAT")
            idat.push_back(chunk);
    Bytes damaged = file;
    // Changes the first data byte of the last IDAT chunk without mending its CRC. All the image
    // data before it is good, so the reader gets through nearly the whole file before it can find
    // the fault.
    damaged[idat.back().at + 8] ^= 1;

    enum class Way { Pixels, PixelsByLibspng, Values, ValuesByLibspng };
    for (const Way way : {Way::Pixels, Way::PixelsByLibspng, Way::Values, Way::ValuesByLibspng}) {
        for (const SinkRows rows : {SinkRows::Kept, SinkRows::Handed}) {
            for (const bool stop : {true, false}) {
                // Indexed by the value of `way`, so the order must match that of the enumerators
                // above.
                static constexpr const char* Names[] = {"pixels", "pixels by libspng", "values",
                                                        "values by libspng"};
                SCOPED_TRACE(std::string(Names[int(way)]) + (rows == SinkRows::Kept ? ", rows kept" : ", rows handed") +
                             (stop ? ", stopped" : ", damaged"));
                const Bytes& bytes = stop ? file : damaged;
                WatchedSource source(bytes);
                PngDecoder png(source, "n.png");
                // The limit is 3 asks for the stopped runs and none for the damaged ones, where an
                // exception can then come only from the file.
                StoppingSink sink(width, height, stop ? 3 : -1, rows);
                const auto read = [&] {
                    switch (way) {
                    case Way::Pixels: return png.ReadRows(sink);
                    case Way::PixelsByLibspng: return ReadRowsThroughLibspng(png, sink);
                    case Way::Values: return png.ReadFileValues(sink);
                    case Way::ValuesByLibspng: return ReadFileValuesThroughLibspng(png, sink);
                    }
                };
                if (stop) {
                    EXPECT_THROW(read(), ReadingStopped);
                    // Exactly 3 also means that the reader does not ask again after the throw.
                    EXPECT_EQ(sink.asked, 3) << "stopped at the first ask after the stop";
                    // The mark covers what any thread read ahead, not just what was decoded, so
                    // half the file leaves room for the read-ahead but not for reading on to the
                    // end.
                    EXPECT_LT(source.furthest.load(), bytes.size() / 2);
                } else {
                    EXPECT_THROW(read(), Exception);
                }
                // An interlaced row is complete only when the last pass that touches it is done,
                // so a sink that got rows before the end would hold part of a picture that was
                // then refused.
                EXPECT_EQ(sink.handed, 0);
            }
        }
    }
}

TEST(PngReader, refuses_damaged_files_naming_the_file_and_the_fault)
{
    const Bytes good = Png(2, 2, FourColours, Opt(PngOptions::Rgb, 8, false, {{0, 255, 0}}));

    Bytes ihdrCrc = good;
    // IHDR holds 13 bytes of data after the eight of length and type, so this is the first byte of
    // its CRC.
    ihdrCrc[FindChunk(good, "IHDR") + 8 + 13] ^= 1;
    Bytes idatData = good;
    // The third data byte lies just past the two-byte zlib header, in the compressed stream
    // itself. The CRC is mended afterwards so that the chunk passes that check and the fault is
    // met in inflating.
    idatData[FindChunk(good, "IDAT") + 10] ^= 0x55;
    FixPngCrc(idatData, FindChunk(good, "IDAT"));
    Bytes huge = good;
    // Width is the first four data bytes of IHDR and height the next four, high byte first. 100000
    // x 100000 is 10^10 pixels, above the limit of 2^28 and also more than 32 bits can hold. The
    // CRC is mended so that the size is what gets refused.
    PutBe32(huge, FindChunk(good, "IHDR") + 8, 100000);
    PutBe32(huge, FindChunk(good, "IHDR") + 12, 100000);
    FixPngCrc(huge, FindChunk(good, "IHDR"));
    Bytes zeroWidth = good;
    PutBe32(zeroWidth, FindChunk(good, "IHDR") + 8, 0);
    FixPngCrc(zeroWidth, FindChunk(good, "IHDR"));
    const Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};

    struct Case {
        const char* name;
        Bytes file;
        std::string message;
    };
    // Each message is the start of what is expected, since the rest of the text depends on the
    // fault. Only the size limit is spelled out in full.
    const Case cases[] = {
        {"empty file", {}, "f.png: bad PNG: "},
        {"a BMP file", bmp, "f.png: bad PNG: "},
        {"IHDR fails its CRC", ihdrCrc, "f.png: bad PNG: "},
        {"image data that does not inflate", idatData, "f.png: bad PNG: "},
        {"zero width", zeroWidth, "f.png: bad PNG: "},
        {"a header of 100000 x 100000 pixels",
         huge, "f.png: PNG picture of 100000 x 100000 pixels is larger than the limit of 268435456 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap;
        try {
            DecodePng(c.file, "f.png", bitmap);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // rfind with a start position of 0 can match only at the beginning, so this tests that
            // the message starts with the expected text.
            EXPECT_EQ(e.Message().rfind(c.message, 0), 0u) << e.Message();
            EXPECT_GT(e.Message().size(), c.message.size() - 1) << "the fault is named";
        }
    }
}

TEST(PngReader, every_prefix_of_every_fixture_is_refused_unless_it_lacks_only_iend)
{
    // The fixtures end in their image data and a 12-byte IEND chunk. A
    // prefix that holds the image data whole is the whole picture, on the
    // two-thread path and libspng's alike; any shorter one is refused.
    std::vector<DecodeCase> cases = DecodeCases();
    // Six pixels, 3 x 2, with opaque, partial and zero alpha among them, to add an interlaced file
    // to cases that have none.
    const Pixels gradient = {{0, 10, 20, 255}, {30, 40, 50, 128}, {60, 70, 80, 0}, {90, 100, 110, 255},
                             {120, 130, 140, 255}, {150, 160, 170, 9}};
    cases.push_back({"interlaced RGBA", Png(3, 2, gradient, Opt(PngOptions::RgbAlpha, 8, true)),
                     PngTransparency::Alpha, gradient});
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with the empty prefix and stops one byte short of the whole file, which the first
        // test covers.
        for (std::size_t length = 0; length < c.file.size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            const Bytes prefix(c.file.begin(), c.file.begin() + std::ptrdiff_t(length));
            TBitmap bitmap;
            // IEND is 12 bytes: length, type and CRC, with no data. For a file of 100 bytes,
            // prefixes up to 87 must fail and 88 to 99 must give the whole picture, even where
            // IEND is cut in the middle. Adding 12 on the left avoids an unsigned subtraction that
            // could wrap.
            if (length + 12 < c.file.size()) {
                EXPECT_THROW(DecodePng(prefix, "cut.png", bitmap), Exception);
                EXPECT_EQ(ThroughLibspng(prefix), std::nullopt);
                continue;
            }
            try {
                EXPECT_EQ(DecodePng(prefix, "cut.png", bitmap), c.transparency);
                EXPECT_EQ(PixelsOf(bitmap, AsRgba), c.expected);
            } catch (const Exception& e) {
                ADD_FAILURE() << e.Message();
            }
            EXPECT_EQ(ThroughLibspng(prefix), c.expected);
        }
    }
}

TEST(PngReader, reads_from_a_file_and_names_it_in_errors)
{
    TempDir dir;
    const Bytes png = Png(2, 2, FourColours);
    // `dir` is declared first and so outlives the open file, as locals are destroyed in reverse
    // order.
    PictureFile four(dir.Write("four.png", png));
    PngDecoder image(four, "four.png");
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.Height(), 2);
    // The kind follows from how the file is stored, not from its pixels: all four are opaque, but
    // the file has an alpha channel. It is known before any row is read.
    EXPECT_EQ(image.Transparency(), PngTransparency::Alpha);

    // The extension says PNG but the content starts like a BMP, so the refusal must come from the
    // bytes.
    const std::string bmpPath = dir.Write("bitmap.png", Bytes{'B', 'M', 1, 2, 3, 4});
    try {
        PictureFile bitmap(bmpPath);
        // Construction alone has to throw, without a row being asked for. The name given here is
        // the full path, and the message must start with it exactly as passed.
        PngDecoder refused(bitmap, bmpPath);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(bmpPath + ": bad PNG: ", 0), 0u) << e.Message();
    }
}
