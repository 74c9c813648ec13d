#include "HostileFiles.h"

#include "BmpEncode.h"
#include "ByteOrder.h"
#include "GifEncode.h"
#include "IcoEncode.h"
#include "PngChunks.h"
#include "PngEncode.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace {

// The left column is fully transparent and the rest opaque, so both kinds of alpha occur from two
// columns on. Pixel (1, 1) is 50, 80, 200, 255. The values wrap past 255 from x = 7 or y = 4,
// beyond the sizes used here.
Rgba Picture(int width, int height)
{
    return MakeRgba(width, height, [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(40 * x + 10), std::uint8_t(60 * y + 20), 200,
                                           std::uint8_t(x == 0 ? 0 : 255)};
    });
}

// A valid PNG whose IHDR claims width × height (its CRC made to match).
Bytes PngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes png = EncodePng(Picture(2, 2));
    // The 8-byte signature and the chunk's length and type come first, which puts the width at 16
    // and the height at 20.
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    // The chunk starts at byte 8. With a stale CRC a reader could refuse the file before it ever
    // weighs the claimed size.
    FixPngCrc(png, 8);
    return png;
}

// GIF header, a 4 × 4 screen with a two-colour table, and the descriptor of
// a 4 × 4 image with LZW minimum code size 2: what follows are its data
// sub-blocks.
Bytes GifUpToImageData()
{
    // Callers patch this by position: screen width at 6 and height at 8, image width at 24 and
    // height at 26. The image separator sits at 19 and the code size is the last byte, at 29.
    return Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                 ',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 2};
}

Bytes RandomBytes(std::size_t count)
{
    // With a fixed seed, mt19937 yields the same sequence on each run and platform, so a failure
    // can be repeated.
    std::mt19937 random(20240611);
    Bytes bytes(count);
    for (std::uint8_t& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

} // namespace

// Neither a block terminator nor a trailer is written, so the image data simply runs out. Width
// and height must fit 16 bits, as PutLe16 drops the higher ones.
Bytes GifOfClearCodes(int width, int height, std::size_t blocks)
{
    Bytes gif = GifUpToImageData();
    PutLe16(gif, 6, std::uint32_t(width));
    PutLe16(gif, 8, std::uint32_t(height));
    PutLe16(gif, 24, std::uint32_t(width));
    PutLe16(gif, 26, std::uint32_t(height));
    // Clear codes are 3-bit code 4, packed from the low bit: eight codes
    // fill three bytes.
    const std::uint8_t clears[3] = {0x24, 0x49, 0x92};
    gif.reserve(gif.size() + blocks * 256);
    for (std::size_t b = 0; b < blocks; ++b) {
        // A full sub-block: the length byte and 255 data bytes, 256 in all. Since 255 is 85 times
        // 3, each block holds 680 whole codes and the pattern can restart at the next one.
        gif.push_back(255);
        for (int i = 0; i < 255; ++i)
            gif.push_back(clears[i % 3]);
    }
    return gif;
}

// The order matters: HostileFiles takes the GIF by its index, 4, so a fixture put before it would
// change which file is disguised as an icon.
std::vector<HostileFile> ReaderFixtures()
{
    BmpOptions rle;
    rle.bitsPerPixel = 8;
    rle.rle = true;
    PngOptions palette;
    palette.colourType = PngOptions::Palette;
    palette.interlaced = true;
    GifFile gif{4, 3, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {}};
    gif.frames.push_back(GifFrame{1, 1, 2, 2, {1, 2, 3, 0}, {}, 0, false});
    return {
        {"24-bit bitmap", "plain.bmp", EncodeBmp(Picture(3, 2))},
        {"RLE8 bitmap", "rle.bmp", EncodeBmp(Picture(3, 2), rle)},
        {"RGBA PNG", "rgba.png", EncodePng(Picture(3, 2))},
        {"interlaced palette PNG", "palette.png", EncodePng(Picture(3, 2), palette)},
        {"GIF with a transparent colour", "frame.gif", EncodeGif(gif)},
        {"icon with a DIB image", "dib.ico", EncodeIco({IcoEntry{Picture(2, 2), 32, false, {}}})},
        {"icon with a PNG image", "png.ico", EncodeIco({IcoEntry{Picture(2, 2), 32, true, {}}})},
    };
}

std::vector<HostileFile> TruncatedFixtures()
{
    std::vector<HostileFile> cut;
    for (const HostileFile& whole : ReaderFixtures()) {
        // Fixtures need at least 20 bytes, because the copy below does not compare the length with
        // the size.
        const std::size_t size = whole.bytes.size();
        // Not the last bytes: an RLE bitmap without its end-of-bitmap code
        // or a GIF without its trailer still holds the whole picture.
        for (const std::size_t length : {std::size_t(1), std::size_t(20), size / 2})
            cut.push_back({whole.rule + " cut to " + std::to_string(length) + " bytes", "cut-" + std::to_string(length) + "-" + whole.name,
                           Bytes(whole.bytes.begin(), whole.bytes.begin() + std::ptrdiff_t(length))});
    }
    return cut;
}

// The largest directory the 16-bit count can express, with all entries pointing at one shared 1 x
// 1 image. The directory takes 6 + 16 * 65535 = 1048566 bytes.
Bytes FullIconDirectory()
{
    const Bytes image = EncodeIcoImage(IcoEntry{Picture(1, 1), 32, false, {}});
    constexpr std::uint32_t Count = 65535;
    Bytes ico(6 + 16 * std::size_t(Count));
    PutLe16(ico, 2, 1);
    PutLe16(ico, 4, Count);
    for (std::size_t i = 0; i < Count; ++i) {
        const std::size_t at = 6 + 16 * i;
        ico[at] = 1;
        ico[at + 1] = 1;
        PutLe16(ico, at + 4, 1);
        PutLe16(ico, at + 6, 32);
        PutLe32(ico, at + 8, std::uint32_t(image.size()));
        // The vector still holds just the directory here, so its size is the offset at which the
        // image will land. Appending the image before this loop would make the offsets wrong.
        PutLe32(ico, at + 12, std::uint32_t(ico.size()));
    }
    ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

std::vector<HostileFile> HostileFiles()
{
    std::vector<HostileFile> files = {
        {"empty file", "empty.bmp", {}},
        {"empty PNG", "empty.png", {}},
        {"empty GIF", "empty.gif", {}},
        {"empty icon", "empty.ico", {}},
        {"random bytes", "noise.bmp", RandomBytes(4096)},
        {"random bytes", "noise.png", RandomBytes(4096)},
        {"random bytes", "noise.gif", RandomBytes(4096)},
        {"random bytes", "noise.ico", RandomBytes(4096)},
        {"a PNG named .bmp", "png-in-disguise.bmp", EncodePng(Picture(2, 2))},
        {"a BMP named .gif", "bmp-in-disguise.gif", EncodeBmp(Picture(2, 2))},
        {"an icon named .png", "ico-in-disguise.png", EncodeIco({IcoEntry{Picture(2, 2), 32, false, {}}})},
        {"a GIF named .ico", "gif-in-disguise.ico", ReaderFixtures()[4].bytes},
    };

    // Headers claiming huge sizes: beyond the pixel limit, and within it
    // but with no pixel data behind them.
    {
        BmpParts huge;
        huge.width = 100000;
        huge.height = 100000;
        files.push_back({"BMP header claiming 10^10 pixels", "huge.bmp", BuildBmp(huge)});
        huge.width = 16384;
        huge.height = 16384;
        files.push_back({"BMP header claiming 2^28 pixels, no pixel data", "vast.bmp", BuildBmp(huge)});
        huge.width = -16384;
        huge.height = std::int32_t(0x80000000u);
        files.push_back({"BMP header with the most negative sizes", "negative.bmp", BuildBmp(huge)});
    }
    files.push_back({"PNG header claiming 2^32 - 1 squared pixels", "huge.png", PngClaiming(0x7FFFFFFF, 0x7FFFFFFF)});
    files.push_back({"PNG header claiming 2^28 pixels over a 2 x 2 stream", "vast.png", PngClaiming(16384, 16384)});
    {
        Bytes gif = GifUpToImageData();
        PutLe16(gif, 6, 65535);
        PutLe16(gif, 8, 65535);
        files.push_back({"GIF screen of 65535 x 65535", "huge.gif", gif});
        gif = GifUpToImageData();
        PutLe16(gif, 6, 0);
        PutLe16(gif, 8, 0);
        PutLe16(gif, 24, 65535);
        PutLe16(gif, 26, 65535);
        gif.insert(gif.end(), {1, 0, 0, ';'});
        files.push_back({"GIF image of 65535 x 65535 on an unset screen", "huge-image.gif", gif});
    }
    files.push_back({"icon whose PNG image claims 2^28 pixels", "huge-png.ico",
                     BuildIco({IcoDirectoryEntry{16, 16, 32, PngClaiming(16384, 16384), {}, {}}})});

    // Offsets and counts that point outside the file.
    {
        BmpParts parts;
        parts.width = 2;
        parts.height = 2;
        parts.pixels = Bytes(16, 0x80);
        // The offset is patched in: BuildBmp would pad the file out to it.
        Bytes bmp = BuildBmp(parts);
        PutLe32(bmp, 10, std::uint32_t(bmp.size()) + 1);
        files.push_back({"BMP whose pixel offset points past the end", "far-offset.bmp", bmp});
        PutLe32(bmp, 10, 0xFFFFFFFFu);
        files.push_back({"BMP whose pixel offset is 2^32 - 1", "last-offset.bmp", bmp});
        PutLe32(bmp, 10, std::uint32_t(bmp.size()) - 8);
        files.push_back({"BMP whose pixel offset leaves half the pixels", "late-offset.bmp", bmp});
    }
    {
        Bytes ico = EncodeIco({IcoEntry{Picture(2, 2), 32, false, {}}});
        PutLe16(ico, 4, 65535);
        files.push_back({"icon directory of 65535 entries in a file holding one", "many.ico", ico});
        ico = EncodeIco({IcoEntry{Picture(2, 2), 32, false, {}}});
        PutLe32(ico, 6 + 8, 0xFFFFFFF0u);
        files.push_back({"icon entry whose size runs past the end", "long-entry.ico", ico});
        ico = EncodeIco({IcoEntry{Picture(2, 2), 32, false, {}}});
        PutLe32(ico, 6 + 12, 0xFFFFFFF0u);
        files.push_back({"icon entry whose offset points past the end", "far-entry.ico", ico});
    }

    // GIF images that never end: the data stops in the middle, or runs on
    // for 1 MiB of clear codes that never yield a pixel, or for 32 MiB of
    // them after a header declaring the pixel limit.
    {
        Bytes gif = GifUpToImageData();
        gif.insert(gif.end(), {2, 0x44, 0x01});
        files.push_back({"GIF whose image data stops after one code", "unfinished.gif", gif});
        files.push_back({"GIF whose first image never ends", "endless.gif", GifOfClearCodes(4, 4, 4096)});
        files.push_back({"GIF declaring 16384 x 16384 pixels over 32 MiB of clear codes", "clear-codes.gif",
                         GifOfClearCodes(16384, 16384, (std::size_t(32) << 20) / 256)});
    }
    {
        // A GIF of a version there is not.
        Bytes gif = ReaderFixtures()[4].bytes;
        std::copy_n("GIF90a", 6, gif.begin());
        files.push_back({"GIF signed GIF90a", "version-90a.gif", gif});
    }
    for (HostileFile& cut : TruncatedFixtures())
        files.push_back(std::move(cut));
    return files;
}
