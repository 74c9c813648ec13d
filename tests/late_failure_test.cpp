// Files that go wrong only near their end, through the display step. Each
// valid tiny file is damaged in its last rows, chunk or code, so that a
// reader has decoded most of the picture before it finds the fault: the
// file must still be refused with its reader's own message naming it, and
// the picture area must keep the very bitmap it showed before, pixel for
// pixel, whatever state the texture is in (the picture's failure wins).
// A picture read whole over a texture that cannot be read leaves a white
// bitmap of the picture's size and the texture's failure.

#include "BmpEncode.h"
#include "ByteOrder.h"
#include "Display.h"
#include "EveryPrefix.h"
#include "Exceptions.h"
#include "GifEncode.h"
#include "Graphics.h"
#include "IcoEncode.h"
#include "ImageList.h"
#include "Pixels.h"
#include "PngChunks.h"
#include "PngEncode.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Distinct colours with a varying alpha, so that no two pixels agree.
Rgba Picture(int width, int height)
{
    return MakeRgba(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(30 * x + 5), std::uint8_t(50 * y + 7),
                                           std::uint8_t(11 * (x + y) + 90), std::uint8_t(255 - 20 * x - 9 * y)};
    });
}

// Noise that no compressor shortens much: GIF and PNG data of a few
// hundred bytes, spread over several sub-blocks or chunks.
Rgba Noise(int width, int height)
{
    std::uint32_t state = 12345;
    const auto next = [&state] { return std::uint8_t((state = state * 1103515245u + 12345u) >> 16); };
    return MakeRgba(width, height,
                    [&](int, int) { return std::array<std::uint8_t, 4>{next(), next(), next(), next()}; });
}

Bytes Cut(const Bytes& file, std::size_t length) { return Bytes(file.begin(), file.begin() + std::ptrdiff_t(length)); }

Bytes DropLast(const Bytes& file, std::size_t count) { return Cut(file, file.size() - count); }

// ---- PNG chunks ----

PngChunk LastChunk(const Bytes& png, const std::string& type)
{
    std::optional<PngChunk> last;
    for (const PngChunk& c : PngChunks(png))
        if (c.type == type)
            last = c;
    if (!last)
        throw std::logic_error("no " + type + " chunk");
    return *last;
}

void AppendChunk(Bytes& out, const std::string& type, const std::uint8_t* data, std::size_t length)
{
    const Bytes chunk = PngChunkBytes(type, Bytes(data, data + length));
    out.insert(out.end(), chunk.begin(), chunk.end());
}

// The same PNG with its image data spread over IDAT chunks of at most
// `piece` bytes each.
Bytes SplitImageData(const Bytes& png, std::size_t piece)
{
    Bytes out(png.begin(), png.begin() + 8);
    Bytes data;
    for (const PngChunk& c : PngChunks(png)) {
        if (c.type == "IDAT") {
            data.insert(data.end(), png.begin() + std::ptrdiff_t(c.Data()), png.begin() + std::ptrdiff_t(c.Crc()));
            continue;
        }
        for (std::size_t at = 0; at < data.size(); at += piece)
            AppendChunk(out, "IDAT", data.data() + at, std::min(piece, data.size() - at));
        data.clear();
        AppendChunk(out, c.type, png.data() + c.Data(), c.length);
    }
    return out;
}

// A PNG of several IDAT chunks (8 x 12 noise in 64-byte pieces).
Bytes SplitPng(bool interlaced = false)
{
    PngOptions options;
    options.interlaced = interlaced;
    return SplitImageData(EncodePng(Noise(8, 12), options), 64);
}

Bytes CutInLastImageData(const Bytes& png)
{
    const PngChunk last = LastChunk(png, "IDAT");
    return Cut(png, last.Data() + last.length / 2);
}

Bytes WithCrcFault(Bytes png, const std::string& type)
{
    png[LastChunk(png, type).Crc() + 3] ^= 1;
    return png;
}

// The last byte of the zlib stream is the last of its Adler-32 checksum;
// the chunk's CRC is made to match, so only the checksum is wrong.
Bytes WithAdlerFault(Bytes png)
{
    const PngChunk last = LastChunk(png, "IDAT");
    png[last.Crc() - 1] ^= 1;
    FixPngCrc(png, last.at);
    return png;
}

// ---- GIF image data ----

// Where each of the first image's data sub-blocks starts (its size byte).
std::vector<std::size_t> ImageSubBlocks(const Bytes& gif)
{
    std::size_t at = 13;
    if (gif[10] & 0x80)
        at += 3 * (std::size_t(2) << (gif[10] & 7));
    const auto subBlocks = [&gif](std::size_t& pos) {
        std::vector<std::size_t> blocks;
        for (; gif.at(pos) != 0; pos += 1 + gif[pos])
            blocks.push_back(pos);
        ++pos;
        return blocks;
    };
    while (gif.at(at) == '!') {
        at += 2;
        subBlocks(at);
    }
    if (gif.at(at) != ',')
        throw std::logic_error("no image descriptor");
    const std::uint8_t packed = gif.at(at + 9);
    at += 10;
    if (packed & 0x80)
        at += 3 * (std::size_t(2) << (packed & 7));
    ++at; // LZW minimum code size
    return subBlocks(at);
}

// An 8 x 40 GIF of noise over a 256-colour table: its data takes more than
// one sub-block, so the rows of the earlier ones decode before the cut.
Bytes NoiseGif(bool interlaced)
{
    GifFile gif;
    gif.screenWidth = 8;
    gif.screenHeight = 40;
    for (int i = 0; i < 256; ++i)
        gif.globalColours.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    GifFrame frame{0, 0, 8, 40, {}, {}, 3, interlaced};
    const Rgba noise = Noise(8, 40);
    for (std::size_t i = 0; i < noise.pixels.size(); i += 4)
        frame.indices.push_back(noise.pixels[i]);
    gif.frames.push_back(frame);
    return EncodeGif(gif);
}

// Cut halfway through the last data sub-block, the earlier ones whole.
Bytes CutInLastSubBlock(const Bytes& gif)
{
    const std::vector<std::size_t> blocks = ImageSubBlocks(gif);
    if (blocks.size() < 2)
        throw std::logic_error("the image data takes a single sub-block");
    return Cut(gif, blocks.back() + 1 + gif[blocks.back()] / 2);
}

// ---- bitmaps ----

Bytes Bmp(const Rgba& picture, int bits, bool rle = false)
{
    BmpOptions options;
    options.bitsPerPixel = bits;
    options.rle = rle;
    return EncodeBmp(picture, options);
}

// A 4 x 3 RLE8 bitmap whose last stored row is a run of two and then a
// delta of `right` pixels: with 3 it moves past the row's end.
Bytes Rle8EndingInDeltaOf(std::uint8_t right)
{
    BmpParts parts;
    parts.width = 4;
    parts.height = 3;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    parts.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    parts.pixels = {4, 1, 0, 0, 4, 2, 0, 0, 2, 0, 0, 2, right, 0, 0, 0, 0, 1};
    return BuildBmp(parts);
}

// ---- icons ----

// Two entries: a 2 x 2 one listed first, and `chosen` as a 4 x 4 one,
// nearer to 32 pixels and so the one chosen.
Bytes IconChoosing(const Bytes& chosen, int chosenBits)
{
    const Bytes small = EncodeIcoImage(IcoEntry{Picture(2, 2), 32, false, {}});
    return BuildIco({IcoDirectoryEntry{2, 2, 32, small, {}, {}}, IcoDirectoryEntry{4, 4, chosenBits, chosen, {}, {}}});
}

// ---- the display step ----

enum class TextureState { Present, Missing, CutInLastRow };

// A headless area that counts what it is told: replacing, dropping or
// drawing on its bitmap, and switching centring, all tell it.
class WatchedArea : public THeadlessPictureArea {
public:
    int changes = 0;

protected:
    void PictureChanged() override { ++changes; }
};

class LateFailure : public ::testing::Test {
protected:
    // Shows the file in `area`; the Exception's message, or nothing when it
    // was shown. Any other failure fails the test.
    std::optional<std::string> Show(TPictureArea& area, const std::string& name, bool key)
    {
        return FailureOf(
            [&] {
                ShowPicture(area, DisplayRequestFor(dir.Path() + name, key, dir.Path() + TextureFileName));
            },
            name);
    }

    // The 3 x 2 texture; when cut, the last stored row loses its padding
    // and two bytes of its pixels.
    void SetTexture(TextureState state) const
    {
        const Bytes texture = EncodeBmp(Noise(3, 2));
        if (state == TextureState::Missing)
            std::remove((dir.Path() + TextureFileName).c_str());
        else
            dir.Write(TextureFileName, state == TextureState::Present ? texture : DropLast(texture, 5));
    }

    // Shows good.bmp, a 3 x 2 bitmap, with the texture present.
    void ShowGood(TPictureArea& area)
    {
        dir.Write("good.bmp", EncodeBmp(Picture(3, 2)));
        SetTexture(TextureState::Present);
        ASSERT_EQ(Show(area, "good.bmp", false), std::nullopt);
    }

    TempDir dir;
};

const char* Describe(TextureState t)
{
    return t == TextureState::Present ? "texture present" : t == TextureState::Missing ? "texture missing" : "texture cut";
}

} // namespace

TEST_F(LateFailure, a_file_damaged_near_its_end_is_refused_by_its_reader_and_the_shown_bitmap_stays_untouched)
{
    const Bytes png = SplitPng();
    // Gathered in the composed bitmap pass by pass, and drawn only once
    // the image data is right.
    const Bytes interlacedPng = SplitPng(true);
    const Bytes bmp24 = Bmp(Picture(3, 4), 24); // rows of 9 bytes and 3 of padding
    const Bytes bmp32 = Bmp(Picture(2, 3), 32);
    const Bytes rle8 = Bmp(Picture(3, 2), 8, true);
    const Bytes rle4 = Bmp(Picture(3, 2), 4, true);
    const Bytes gif = NoiseGif(false);
    const Bytes interlaced = NoiseGif(true);
    // 24-bit colours, so that the mask decides the transparency: 4 colour
    // rows of 12 bytes, then 4 mask rows of 4 bytes, which may be missing.
    const Bytes dibEntry = EncodeIcoImage(
        IcoEntry{Picture(4, 4), 24, false, {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}});
    const Bytes pngEntry = EncodeIcoImage(IcoEntry{Picture(4, 4), 32, true, {}});
    struct Case {
        const char* rule;
        std::string name;
        Bytes whole;      // shown as it is
        Bytes damaged;    // refused
        std::string says; // the message after "<path>: "
    };
    const Case cases[] = {
        {"PNG cut inside its last IDAT chunk", "cut.png", png, CutInLastImageData(png), "bad PNG: end of stream"},
        {"PNG whose IEND chunk fails its CRC", "iend-crc.png", png, WithCrcFault(png, "IEND"),
         "bad PNG: invalid chunk checksum"},
        {"PNG whose last IDAT chunk fails its CRC", "idat-crc.png", png, WithCrcFault(png, "IDAT"),
         "bad PNG: invalid chunk checksum"},
        {"PNG whose complete zlib stream has a wrong Adler-32", "adler.png", png, WithAdlerFault(png),
         "bad PNG: IDAT stream error"},
        {"interlaced PNG cut inside its last IDAT chunk", "cut-interlaced.png", interlacedPng,
         CutInLastImageData(interlacedPng), "bad PNG: end of stream"},
        {"interlaced PNG whose last IDAT chunk fails its CRC", "idat-crc-interlaced.png", interlacedPng,
         WithCrcFault(interlacedPng, "IDAT"), "bad PNG: invalid chunk checksum"},
        {"24-bit BMP cut in its last stored row", "rows.bmp", bmp24, DropLast(bmp24, 3 + 4),
         "bad BMP: pixel data runs past the end of the file"},
        {"32-bit BMP with alpha cut in its last row", "alpha.bmp", bmp32, DropLast(bmp32, 3),
         "bad BMP: pixel data runs past the end of the file"},
        {"RLE8 BMP whose last row's delta moves past the row", "overrun.bmp", Rle8EndingInDeltaOf(2),
         Rle8EndingInDeltaOf(3), "bad BMP: RLE delta moves past the end of the picture"},
        // The end of line after the last row goes too: with it the bitmap
        // holds every row, and is shown.
        {"RLE8 BMP without its end-of-bitmap code", "rle8.bmp", rle8, DropLast(rle8, 4),
         "bad BMP: RLE data ends before the end-of-bitmap code"},
        {"RLE4 BMP without its end-of-bitmap code", "rle4.bmp", rle4, DropLast(rle4, 4),
         "bad BMP: RLE data ends before the end-of-bitmap code"},
        {"GIF cut inside its image data after the first rows", "cut.gif", gif, CutInLastSubBlock(gif),
         "bad GIF: the file ends too early"},
        // The last sub-block starts past 2/3 of the data: inside the last
        // pass, which holds the second half of the rows.
        {"interlaced GIF cut in its last pass", "interlaced.gif", interlaced, CutInLastSubBlock(interlaced),
         "bad GIF: the file ends too early"},
        {"icon whose chosen DIB entry is cut in its last colour row", "dib.ico", IconChoosing(dibEntry, 24),
         IconChoosing(DropLast(dibEntry, 16 + 2), 24), "entry 2: bad BMP: pixel data runs past the end of the file"},
        {"icon whose chosen PNG entry is cut in its IDAT", "png.ico", IconChoosing(pngEntry, 32),
         IconChoosing(CutInLastImageData(pngEntry), 32), "entry 2: bad PNG: end of stream"},
    };
    for (const Case& c : cases) {
        const bool bitmap = c.name.ends_with(".bmp");
        {
            SCOPED_TRACE(std::string(c.rule) + ", undamaged");
            dir.Write(c.name, c.whole);
            THeadlessPictureArea area;
            SetTexture(TextureState::Present);
            EXPECT_EQ(Show(area, c.name, false), std::nullopt);
        }
        dir.Write(c.name, c.damaged);
        for (const bool key : {false, true}) {
            if (key && !bitmap)
                continue; // only bitmaps ask for the key
            for (const TextureState texture :
                 {TextureState::Present, TextureState::Missing, TextureState::CutInLastRow}) {
                SCOPED_TRACE(std::string(c.rule) + (key ? ", key on, " : ", key off, ") + Describe(texture));
                WatchedArea area;
                ShowGood(area);
                // Centring off, so that a backdrop drawn on the way would show.
                area.SetCenter(false);
                const TBitmap* shown = area.Picture().BitmapOrNull();
                ASSERT_NE(shown, nullptr);
                const std::vector<std::uint32_t> pixels = PixelsOf(*shown);
                SetTexture(texture);
                area.changes = 0;

                const std::optional<std::string> message = Show(area, c.name, key);
                EXPECT_EQ(message, dir.Path() + c.name + ": " + c.says);
                // Told of nothing: also a bitmap replaced by one at the same
                // address would have told it.
                EXPECT_EQ(area.changes, 0);
                if (area.Picture().BitmapOrNull() != shown) {
                    ADD_FAILURE() << "the area holds another bitmap";
                    continue;
                }
                EXPECT_EQ(shown->Width(), 3);
                EXPECT_EQ(shown->Height(), 2);
                EXPECT_EQ(PixelsOf(*shown), pixels);
                EXPECT_FALSE(area.Center());
            }
        }
    }
}

TEST_F(LateFailure, a_picture_read_whole_over_an_unreadable_texture_leaves_a_white_bitmap_of_its_size_and_the_texture_error)
{
    GifFile smallFrame{5, 3, {{0, 0, 0}, {200, 10, 20}, {1, 2, 3}}, {}};
    smallFrame.frames.push_back(GifFrame{1, 1, 2, 2, {1, 2, 0, 1}, {}, 0, false});
    struct Case {
        const char* rule;
        std::string name;
        Bytes bytes;
        bool key;
        int width, height;
    };
    const Case cases[] = {
        {"RGBA PNG", "p.png", EncodePng(Picture(2, 3)), false, 2, 3},
        {"GIF whose image is smaller than its screen: the screen's size", "p.gif", EncodeGif(smallFrame), false, 5, 3},
        {"icon: the chosen entry's size", "p.ico",
         IconChoosing(EncodeIcoImage(IcoEntry{Picture(4, 4), 32, false, {}}), 32), false, 4, 4},
        {"32-bit BMP with alpha", "alpha.bmp", Bmp(Picture(2, 3), 32), true, 2, 3},
        {"8-bit BMP, key on", "palette.bmp", Bmp(Picture(4, 1), 8), true, 4, 1},
    };
    struct Fault {
        TextureState state;
        std::string says; // the message after the texture's path
    };
    const Fault textures[] = {
        {TextureState::Missing, ": cannot open the file: No such file or directory"},
        {TextureState::CutInLastRow, ": bad BMP: pixel data runs past the end of the file"},
    };
    for (const Case& c : cases)
        for (const Fault& t : textures) {
            SCOPED_TRACE(std::string(c.rule) + ", " + Describe(t.state));
            dir.Write(c.name, c.bytes);
            THeadlessPictureArea area;
            ShowGood(area);
            SetTexture(t.state);

            EXPECT_EQ(Show(area, c.name, c.key), dir.Path() + TextureFileName + t.says);
            ASSERT_TRUE(area.Picture().HasBitmap());
            const TBitmap& white = *area.Picture().BitmapOrNull();
            EXPECT_EQ(white.Width(), c.width);
            EXPECT_EQ(white.Height(), c.height);
            std::vector<std::uint32_t> colours = PixelsOf(white);
            for (std::uint32_t& p : colours)
                p &= 0xFFFFFF; // the colour, whatever the fourth byte
            EXPECT_EQ(colours, std::vector<std::uint32_t>(std::size_t(c.width * c.height), 0xFFFFFF));
        }
}
