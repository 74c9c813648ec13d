/*
 * Builds small BMP, PNG, GIF and ICO files in memory and pairs a pixel of each with the exact line
 * expected to describe it. PixelCases first makes the pictures and files, several of them shared
 * by more than one row, then returns the table. Its blended and transparent results are worked out
 * by hand for the grey of PixelTexture, so another grey means working them out again. The
 * remaining functions make two files of equal size and overwrite a file on disk.
 */
#include "PixelCases.h"

#include "BmpEncode.h"
#include "GifBlocks.h"
#include "GifEncode.h"
#include "IcoEncode.h"
#include "PngChunks.h"
#include "PngEncode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using Px = std::array<std::uint8_t, 4>; // R, G, B, A

// Takes the pixels row by row, top row first, so `pixels` must hold at least width × height of
// them: in a 2 × 2 picture (0, 1) is pixels[2].
Rgba Picture(int width, int height, const std::vector<Px>& pixels)
{
    return MakeRgba(width, height, [&](int x, int y) { return pixels[std::size_t(y * width + x)]; });
}

// The masks in `fields` stand in the order red, green, blue, alpha: 5-6-5 is 0xF800, 0x07E0,
// 0x001F, 0.
Bytes Bmp(const Rgba& picture, int bits, std::optional<std::array<std::uint32_t, 4>> fields = std::nullopt,
          bool rle = false)
{
    BmpOptions options;
    options.bitsPerPixel = bits;
    options.bitFields = fields;
    options.rle = rle;
    return EncodeBmp(picture, options);
}

// Leaves the other options at their defaults; a caller can add to the result, as greenKey does
// with its transparent colour.
PngOptions Png(PngOptions::ColourType type, int depth = 8, bool interlaced = false)
{
    PngOptions options;
    options.colourType = type;
    options.bitDepth = depth;
    options.interlaced = interlaced;
    return options;
}

} // namespace

Bytes PixelTexture()
{
    const std::uint8_t g = kPixelTextureGrey;
    return EncodeBmp(Picture(1, 1, {{g, g, g, 255}}));
}

std::vector<PixelCase> PixelCases()
{
    // 200 at alpha 96 over the grey: 200 × 96 / 255 and 100 × 159 / 255, each rounded.
    const Rgba keyed = Picture(2, 2, {{10, 20, 30, 255}, {254, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}});
    // Red comes to 75 + 62 = 137, green and blue to 62. With one fourth byte non-zero, the 0
    // beside it is expected to count as alpha; in zeroFourth, where both are 0, the pixels are
    // expected to be opaque unless the colour key takes them out.
    const Rgba soft = Picture(2, 1, {{200, 0, 0, 96}, {0, 0, 0, 0}});
    const Rgba zeroFourth = Picture(2, 1, {{1, 2, 3, 0}, {40, 50, 60, 0}});
    const Rgba twoColours = Picture(2, 1, {{0, 255, 255, 255}, {128, 0, 0, 255}});
    // Nine pixels of one bit each: the last in the second byte of the row.
    std::vector<Px> nine(9, Px{0, 0, 0, 255});
    // At 1 bit this is the top bit of the row's second byte; in the RLE case the eight equal
    // pixels before it form the run.
    nine[8] = {255, 255, 255, 255};
    // In 5-6-5 green 130 is stored as 130 × 63 / 255, rounded to 32, hence 0x0400 (32 << 5), and
    // comes back as 32 × 255 / 63, rounded to 130.
    const Rgba fields = Picture(2, 1, {{255, 0, 0, 255}, {0, 130, 0, 255}});

    PngSamples grey{2, 1, {9, 15}, {}, {}};
    // Interlaced at 2 bits a sample, several pixels to a byte in each pass.
    PngSamples interlaced{9, 3, std::vector<std::uint16_t>(27, 1), {}, {}};
    // Samples run row by row, so this is (5, 2). Adam7 puts it in pass 6, third of the four
    // samples in one byte; (8, 2) falls in pass 5 as the fifth sample, the first in its row's
    // second byte. The samples around them are 1, which would show as grey 85.
    interlaced.samples[2 * 9 + 5] = 2;
    interlaced.samples[2 * 9 + 8] = 3;
    // Alpha 40000 × 255 / 65535 rounds to 156, so red is 156 + 39 = 195, and the other channels
    // are the texture's share alone, 100 × 99 / 255, rounded to 39.
    PngSamples wide{2, 1, {65535, 0, 0, 40000, 0, 0, 0, 0}, {}, {}};
    const Rgba green = Picture(2, 1, {{0, 255, 0, 255}, {0, 200, 0, 255}});
    // Two entries lie below full opacity, so alpha 96 is expected to blend: blue is 96 + 62 = 158.
    // In oneEntry only one does, and the same 96 is expected to count as a fully transparent
    // colour.
    const Rgba partial = Picture(3, 1, {{0, 0, 255, 96}, {255, 255, 0, 255}, {9, 9, 9, 0}});
    const Rgba oneEntry = Picture(2, 1, {{0, 0, 255, 96}, {255, 0, 0, 255}});
    const Rgba rgba = Picture(2, 1, {{10, 20, 30, 0}, {250, 0, 0, 255}});

    // A 2 × 1 frame at (1, 1) with indices 1 and 0, where 0 is transparent: (0, 0) lies outside
    // it, (1, 1) is red and (2, 1) lets the texture through.
    GifFile gif;
    gif.screenWidth = 4;
    gif.screenHeight = 3;
    gif.globalColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
    gif.frames = {GifFrame{1, 1, 2, 1, {1, 0}, {}, 0, false}};

    // 8-bit noise as giflib writes it, with its image data laid out again in
    // sub-blocks of a byte each: the file holds over 2 bytes a pixel.
    GifFile noise{100, 100, {}, {}};
    for (int i = 0; i < 256; ++i)
        noise.globalColours.push_back({std::uint8_t(i), std::uint8_t(255 - i), 0});
    GifFrame noiseFrame{0, 0, 100, 100, std::vector<std::uint8_t>(100 * 100), {}, -1, false};
    std::uint32_t seed = 5;
    for (std::uint8_t& index : noiseFrame.indices) {
        // Unsigned arithmetic wraps at 32 bits and the start value is fixed, so each run makes the
        // same file. The index comes from the top byte, as the low bits of such a generator repeat
        // after short periods.
        seed = seed * 1664525u + 1013904223u;
        index = std::uint8_t(seed >> 24);
    }
    // Fixes the pixel the case looks at, (99, 99), whatever the generator gave: colour 7 is (7,
    // 255 - 7, 0) = (7, 248, 0).
    noiseFrame.indices.back() = 7;
    noise.frames = {noiseFrame};

    const Rgba iconAlpha = Picture(2, 2, {{200, 0, 0, 96}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const Rgba iconColours = Picture(2, 2, {{0, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}});

    PngOptions greenKey = Png(PngOptions::Rgb);
    greenKey.transparentColour = std::array<std::uint16_t, 3>{0, 255, 0};
    const Bytes rgbKeyed = EncodePng(green, greenKey);
    const Bytes icoAlpha = EncodeIco({IcoEntry{iconAlpha, 32, false, {}}});
    // The mask holds one value a pixel: the 1 hides (0, 0), and the 0 at (1, 0) lets its blue
    // show.
    const Bytes icoMask = EncodeIco({IcoEntry{iconColours, 4, false, {1, 0, 0, 0}}});
    // A 1-bit palette whose PLTE holds a third entry, which is dropped.
    const Bytes longPalette = WithPngChunk(EncodePngSamples({2, 1, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {}},
                                                            Png(PngOptions::Palette, 1)),
                                           "PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90});
    // Ancillary chunks that fail their CRC are dropped: a tEXt after the
    // image data, and a tRNS, without which no colour is transparent.
    Bytes badText = EncodePng(rgba);
    // The closing IEND chunk is empty and so 12 bytes long: inserting 12 bytes before the end puts
    // this chunk just ahead of it, and the byte before those 12 is then the last of this chunk's
    // CRC.
    const Bytes text = PngChunkBytes("tEXt", {'k', 0, 'v'});
    badText.insert(badText.end() - 12, text.begin(), text.end());
    badText[badText.size() - 12 - 1] ^= 1;
    Bytes badKey = rgbKeyed;
    for (const PngChunk& chunk : PngChunks(badKey))
        if (chunk.type == "tRNS")
            badKey[chunk.Crc()] ^= 1;

    return {
        {"24-bit, key off", "a.bmp", Bmp(keyed, 24), false, 0, 0, "x 0, y 0: stored (10, 20, 30); opaque; on screen (10, 20, 30)"},
        {"24-bit, key on, the key colour", "a.bmp", Bmp(keyed, 24), true, 1, 1,
         "x 1, y 1: stored (255, 0, 255); left out by the colour key (255, 0, 255); on screen (100, 100, 100)"},
        {"24-bit, key on, one unit off the key", "a.bmp", Bmp(keyed, 24), true, 1, 0,
         "x 1, y 0: stored (254, 0, 255); opaque; on screen (254, 0, 255)"},
        {"32-bit with alpha", "a.bmp", Bmp(soft, 32), true, 0, 0,
         "x 0, y 0: stored (200, 0, 0), fourth byte 96; alpha 96 of 255: 38 % picture over the texture; on screen (137, 62, 62)"},
        {"32-bit with alpha, alpha 0", "a.bmp", Bmp(soft, 32), false, 1, 0,
         "x 1, y 0: stored (0, 0, 0), fourth byte 0; alpha 0 of 255: 0 % picture over the texture; on screen (100, 100, 100)"},
        {"32-bit, fourth bytes 0, key off", "a.bmp", Bmp(zeroFourth, 32), false, 1, 0,
         "x 1, y 0: stored (40, 50, 60), fourth byte 0; opaque; on screen (40, 50, 60)"},
        {"32-bit, fourth bytes 0, key on", "a.bmp", Bmp(zeroFourth, 32), true, 0, 0,
         "x 0, y 0: stored (1, 2, 3), fourth byte 0; left out by the colour key (1, 2, 3); on screen (100, 100, 100)"},
        {"8-bit palette", "a.bmp", Bmp(twoColours, 8), false, 1, 0, "x 1, y 0: index 1 (128, 0, 0); opaque; on screen (128, 0, 0)"},
        {"8-bit palette, key on", "a.bmp", Bmp(twoColours, 8), true, 0, 0,
         "x 0, y 0: index 0 (0, 255, 255); left out by the colour key (0, 255, 255); on screen (100, 100, 100)"},
        {"1-bit palette, a pixel in the second byte", "a.bmp", Bmp(Picture(9, 1, nine), 1), false, 8, 0,
         "x 8, y 0: index 1 (255, 255, 255); opaque; on screen (255, 255, 255)"},
        {"8-bit RLE, a pixel after a run", "a.bmp", Bmp(Picture(9, 1, nine), 8, std::nullopt, true), false, 8, 0,
         "x 8, y 0: index 1 (255, 255, 255); opaque; on screen (255, 255, 255)"},
        {"16-bit 5-5-5", "a.bmp", Bmp(fields, 16), false, 0, 0,
         "x 0, y 0: stored 0x7C00, fields 5-5-5: (31, 0, 0); opaque; on screen (255, 0, 0)"},
        {"16-bit bit fields 5-6-5", "a.bmp",
         Bmp(fields, 16, std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0}),
         false, 1, 0, "x 1, y 0: stored 0x0400, fields 5-6-5: (0, 32, 0); opaque; on screen (0, 130, 0)"},
        {"PNG grey, 4 bits", "a.png", EncodePngSamples(grey, Png(PngOptions::Grey, 4)), false, 0, 0,
         "x 0, y 0: grey 9 of 15; opaque; on screen (153, 153, 153)"},
        {"PNG grey, 2 bits, interlaced", "a.png", EncodePngSamples(interlaced, Png(PngOptions::Grey, 2, true)), false, 5, 2,
         "x 5, y 2: grey 2 of 3; opaque; on screen (170, 170, 170)"},
        {"PNG grey, 2 bits, interlaced, the last column", "a.png",
         EncodePngSamples(interlaced, Png(PngOptions::Grey, 2, true)), false, 8, 2,
         "x 8, y 2: grey 3 of 3; opaque; on screen (255, 255, 255)"},
        {"PNG RGB with tRNS, the tRNS colour", "a.png", rgbKeyed, false, 0, 0,
         "x 0, y 0: RGB (0, 255, 0) of 255, the tRNS colour; transparent colour; on screen (100, 100, 100)"},
        {"PNG RGB with tRNS, another colour", "a.png", rgbKeyed, false, 1, 0,
         "x 1, y 0: RGB (0, 200, 0) of 255; opaque; on screen (0, 200, 0)"},
        {"PNG palette, several entries below full opacity", "a.png", EncodePng(partial, Png(PngOptions::Palette)), false, 0, 0,
         "x 0, y 0: palette index 0 (0, 0, 255), tRNS alpha 96; alpha 96 of 255: 38 % picture over the texture; on screen (62, 62, 158)"},
        {"PNG palette, an opaque entry", "a.png", EncodePng(partial, Png(PngOptions::Palette)), false, 1, 0,
         "x 1, y 0: palette index 1 (255, 255, 0); alpha 255 of 255: 100 % picture over the texture; on screen (255, 255, 0)"},
        {"PNG palette, the one entry below full opacity", "a.png", EncodePng(oneEntry, Png(PngOptions::Palette)), false, 0, 0,
         "x 0, y 0: palette index 0 (0, 0, 255), tRNS alpha 96; transparent colour; on screen (100, 100, 100)"},
        {"PNG 16-bit RGBA", "a.png", EncodePngSamples(wide, Png(PngOptions::RgbAlpha, 16)), false, 0, 0,
         "x 0, y 0: RGBA (65535, 0, 0, 40000) of 65535; alpha 156 of 255: 61 % picture over the texture; on screen (195, 39, 39)"},
        {"PNG RGBA", "a.png", EncodePng(rgba), false, 0, 0,
         "x 0, y 0: RGBA (10, 20, 30, 0) of 255; alpha 0 of 255: 0 % picture over the texture; on screen (100, 100, 100)"},
        {"GIF, outside its smaller frame", "a.gif", EncodeGif(gif), false, 0, 0,
         "x 0, y 0: outside the first image; transparent around the first image; on screen (100, 100, 100)"},
        {"GIF, an opaque index", "a.gif", EncodeGif(gif), false, 1, 1,
         "x 1, y 1: colour index 1 (255, 0, 0); opaque; on screen (255, 0, 0)"},
        {"GIF, the transparent index", "a.gif", EncodeGif(gif), false, 2, 1,
         "x 2, y 1: colour index 0 (0, 0, 0), the transparent index; transparent colour; on screen (100, 100, 100)"},
        {"icon with alpha", "a.ico", icoAlpha, false, 0, 0,
         "x 0, y 0: entry 1, 2 \u00D7 2: stored (200, 0, 0), alpha 96; alpha 96 of 255: 38 % picture over the texture; on screen (137, 62, 62)"},
        {"icon with a mask, masked", "a.ico", icoMask, false, 0, 0,
         "x 0, y 0: entry 1, 2 \u00D7 2: index 0 (0, 0, 0), AND bit 1; masked (AND bit 1); on screen (100, 100, 100)"},
        {"icon with a mask, not masked", "a.ico", icoMask, false, 1, 0,
         "x 1, y 0: entry 1, 2 \u00D7 2: index 1 (0, 0, 255), AND bit 0; opaque; on screen (0, 0, 255)"},
        {"PNG 1-bit palette with an entry past what 1 bit indexes", "a.png", longPalette, false, 1, 0,
         "x 1, y 0: palette index 1 (40, 50, 60); opaque; on screen (40, 50, 60)"},
        {"PNG RGBA whose tEXt after the image data fails its CRC", "a.png", badText, false, 1, 0,
         "x 1, y 0: RGBA (250, 0, 0, 255) of 255; alpha 255 of 255: 100 % picture over the texture; on screen (250, 0, 0)"},
        {"PNG RGB whose tRNS fails its CRC, the colour it named", "a.png", badKey, false, 0, 0,
         "x 0, y 0: RGB (0, 255, 0) of 255; opaque; on screen (0, 255, 0)"},
        {"GIF whose image data comes in sub-blocks of a byte", "a.gif", GifInSubBlocks(EncodeGif(noise), 1), false, 99,
         99, "x 99, y 99: colour index 7 (7, 248, 0); opaque; on screen (7, 248, 0)"},
    };
}

// The pixels start at 58, four bytes past 54 bytes of headers, and a row of 4 × 3 bytes needs no
// padding: 58 + 12 = 70 bytes, as many as the 54 + 16 of BlueIn32Bits.
Bytes RedIn24Bits()
{
    const Rgba red = MakeRgba(4, 1, [](int, int) { return Px{255, 0, 0, 255}; });
    BmpParts parts;
    parts.width = 4;
    parts.height = 1;
    parts.pixels = PackRows(red, 24, false);
    parts.pixelOffset = 58;
    return BuildBmp(parts);
}

Bytes BlueIn32Bits()
{
    return Bmp(MakeRgba(4, 1, [](int, int) { return Px{0, 0, 255, 64}; }), 32);
}

void SaveAgainInPlace(const std::string& path, const Bytes& bytes, bool keepModified)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        throw std::runtime_error(path + ": cannot stat");
    // A tick of the file system's clock later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Opens the existing file without truncating it, which keeps the inode; `bytes` shorter than
    // the file would leave its old tail in place.
    FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file)
        throw std::runtime_error(path + ": cannot open");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Closing writes out what stdio still buffers, which moves the modification time, so it has to
    // come before that time is set back.
    std::fclose(file);
    // The access time is left alone and the modification time is the one read before the write;
    // the inode's change time still moves on.
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    if (keepModified && ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error(path + ": cannot set the times");
}
