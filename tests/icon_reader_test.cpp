/*
 * Builds ICO files in memory, feeds them to the icon decoder and compares the resulting pixels or
 * error text with expected values. Test pictures pass through the encoder helpers to a byte
 * buffer, which is sometimes damaged on purpose, and then through Load or LoadError to the
 * decoder. Choice tests give the entries' 1 × 1 images distinct colours, so a single pixel tells
 * which entry was taken. The other tests cover transparency, row order, refusals and cut-off data.
 * Table cases carry a name that is printed on failure, and expected pixels are written as
 * 0xAARRGGBB.
 */
#include "ByteOrder.h"
#include "Decode.h"
#include "EveryPrefix.h"
#include "Exceptions.h"
#include "FileBytes.h"
#include "Graphics.h"
#include "IcoEncode.h"
#include "IconDecoder.h"
#include "Pixels.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The four bytes are red, green, blue, alpha, and the generator ignores its coordinates, so the
// pixels are all alike. One colour also keeps the picture within the palette of the low bit
// depths.
Rgba Solid(int width, int height, std::array<std::uint8_t, 4> rgba)
{
    return MakeRgba(width, height, [&](int, int) { return rgba; });
}

// The colour that marks entry i of a choice table, as 0xAARRGGBB once read.
std::array<std::uint8_t, 4> Mark(int i) { return {std::uint8_t(10 + 40 * i), std::uint8_t(200 - 30 * i), 7, 255}; }
// Packs the colour of Mark into the order PixelsOf reports. Entry 1 has red 10 + 40 = 50 and green
// 200 - 30 = 170, so its pixel is 0xFF32AA07. Both sums stay within a byte up to index 6; a longer
// choice table would need another formula.
std::uint32_t MarkPixel(int i)
{
    const auto m = Mark(i);
    return 0xFF000000 | (std::uint32_t(m[0]) << 16) | (std::uint32_t(m[1]) << 8) | m[2];
}

// A directory entry of the given size whose 1 × 1 image is marked with its
// index; `storedBits` is the image's own depth (0 for a PNG stream),
// `listedBits` what the directory says (-1: the same).
struct Listed {
    int size;
    int storedBits;
    int listedBits = -1;
};

// Separates what the directory claims from what the image holds: the listed size goes into the
// directory entry while the image stays 1 × 1. The choice by size can therefore be tested without
// building large pictures, and the delivered pixel still identifies the entry.
Bytes Directory(const std::vector<Listed>& listed)
{
    std::vector<IcoDirectoryEntry> entries;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Listed& l = listed[i];
        // A stored depth of 0 selects PNG encoding and is replaced by 32, because the encoder
        // still wants a depth. The mask is left empty, and the marks have alpha 255.
        IcoEntry image{Solid(1, 1, Mark(int(i))), l.storedBits == 0 ? 32 : l.storedBits, l.storedBits == 0, {}};
        // The test is for 0 or more because -1 means "same as the image". An entry {32, 8, 32}
        // thus holds an 8-bit image that the directory calls 32-bit.
        const int bits = l.listedBits >= 0 ? l.listedBits : image.bitsPerPixel;
        entries.push_back({l.size, l.size, bits, EncodeIcoImage(image), {}, {}});
    }
    return BuildIco(entries);
}

// The chosen entry's pixels, as the reader delivers them.
std::unique_ptr<TBitmap> Load(const Bytes& file)
{
    // The source and decoder live just for this call, while the bitmap is handed to the caller.
    // The name "t.ico" is what the expected error messages start with.
    MemorySource source(file);
    IconDecoder icon(source, "t.ico");
    return DecodeToBitmap(icon);
}

// Turns a refusal into text that can be compared. A file that loads gives "(no error)", which
// matches none of the expected messages, so an unexpected success fails the comparison too.
std::string LoadError(const Bytes& file)
{
    try {
        Load(file);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

TEST(IconReader, chooses_the_entry_windows_picks_for_a_32_pixel_icon_on_a_32_bit_display)
{
    struct Case {
        const char* name;
        std::vector<Listed> directory;
        int winner;
    };
    // The expected winners follow a cost around 32 pixels: excess counts once and shortfall twice.
    // So 48 costs 16 and 16 costs 32, while 24 costs 2 × 8 = 16 and ties with 48. Depth decides
    // between equal sizes, and the order in the directory decides what is still tied. Winners are
    // indexes from 0, whereas error messages number entries from 1.
    const Case cases[] = {
        {"32 x 32 wins over a larger and a smaller one", {{16, 32}, {32, 32}, {48, 32}}, 1},
        {"with no 32 x 32, 48 beats 16: shortfall costs twice the excess", {{16, 32}, {48, 32}}, 1},
        {"40 beats 24: 8 too many costs less than 8 too few", {{24, 32}, {40, 32}}, 1},
        {"24 and 48 cost the same, so the first listed wins", {{24, 32}, {48, 32}}, 0},
        {"48 and 24 cost the same, so the first listed wins", {{48, 32}, {24, 32}}, 0},
        {"a width and height of 0 mean 256", {{256, 32}, {200, 32}}, 1},
        {"equal sizes: 32 bits wins wherever it is listed", {{32, 24}, {32, 32}, {32, 8}}, 1},
        {"equal sizes without 32 bits: the deepest below it", {{32, 4}, {32, 24}, {32, 8}}, 1},
        {"equal sizes and depths: the first listed", {{32, 8}, {32, 8}}, 0},
        {"size comes before depth", {{32, 8}, {48, 32}}, 0},
        {"the depth is the image's own, not the directory's", {{32, 8, 32}, {32, 24}}, 1},
        {"a PNG image counts as 32 bits", {{32, 24}, {32, 0}}, 1},
        {"a PNG image ties with a 32-bit DIB, first listed wins", {{32, 0}, {32, 32}}, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap> icon;
        // Catching here records the failure under the case's name and lets the remaining cases
        // run. Without the continue, the comparison below would dereference an empty pointer.
        try {
            icon = Load(Directory(c.directory));
        } catch (const Exception& e) {
            ADD_FAILURE() << c.name << ": " << e.Message();
            continue;
        }
        // Comparing with a one-element vector also checks that the delivered image has a single
        // pixel, so the listed size has not leaked into the bitmap.
        EXPECT_EQ(PixelsOf(*icon), std::vector<std::uint32_t>{MarkPixel(c.winner)}) << c.name;
    }
}

TEST(IconReader, settles_alpha_from_the_image_or_its_mask)
{
    // Two pixels: (200, 100, 50) at alpha 128, and (10, 20, 30) at alpha 0.
    const Rgba picture = MakeRgba(2, 1, [](int x, int) -> std::array<std::uint8_t, 4> {
        return x == 0 ? std::array<std::uint8_t, 4>{200, 100, 50, 128} : std::array<std::uint8_t, 4>{10, 20, 30, 0};
    });
    // Mask values are in picture order, with 1 for transparent. This mask hides the left pixel,
    // which has visible alpha, and shows the right one, whose alpha is 0, so using the wrong
    // source of transparency changes both pixels.
    const std::vector<std::uint8_t> maskFirst{1, 0};
    struct Case {
        const char* name;
        IcoEntry entry;
        std::vector<std::uint32_t> image; // straight 0xAARRGGBB
    };
    // Colour (200, 100, 50) is C8 64 32 in hex, so at alpha 128 it reads 0x80C86432. A pixel
    // hidden by the mask comes out as 0x00000000 with its colour cleared, while one hidden by the
    // image's own alpha keeps its colour, as in 0x000A141E.
    const Case cases[] = {
        {"a 32-bit image with alpha keeps it and ignores the mask", {picture, 32, false, maskFirst},
         {0x80C86432, 0x000A141E}},
        {"a 32-bit image whose alpha is all 0 takes the mask",
         {Solid(2, 1, {10, 20, 30, 0}), 32, false, maskFirst}, {0x00000000, 0xFF0A141E}},
        {"a 24-bit image takes the mask", {picture, 24, false, maskFirst}, {0x00000000, 0xFF0A141E}},
        {"an 8-bit image takes the mask", {picture, 8, false, {0, 1}}, {0xFFC86432, 0x00000000}},
        {"a 4-bit image takes the mask", {picture, 4, false, {0, 0}}, {0xFFC86432, 0xFF0A141E}},
        {"a 1-bit image takes the mask", {picture, 1, false, {1, 1}}, {0x00000000, 0x00000000}},
        {"a PNG image keeps its alpha", {picture, 32, true, {}}, {0x80C86432, 0x000A141E}},
    };
    for (const Case& c : cases) {
        const Bytes file = EncodeIco({c.entry});
        try {
            const auto icon = Load(file);
            EXPECT_EQ(PixelsOf(*icon), c.image) << c.name;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.name << ": " << e.Message();
        }
    }
}

TEST(IconReader, the_chosen_image_keeps_its_own_size)
{
    IcoEntry entry{Solid(3, 2, {1, 2, 3, 255}), 32, false, {}};
    // The directory claims 32 × 32 for a 3 × 2 image, so the sizes checked below can come just
    // from the image's header.
    const Bytes file = BuildIco({{32, 32, 32, EncodeIcoImage(entry), {}, {}}});
    const auto icon = Load(file);
    EXPECT_EQ(icon->Width(), 3);
    EXPECT_EQ(icon->Height(), 2);

    // 256 is the largest size a directory entry can state, and it is stored as 0 in a one-byte
    // field. The bitmap must still come out 256 wide.
    IcoEntry wide{Solid(256, 1, {1, 2, 3, 255}), 24, false, {}};
    const auto wideIcon = Load(EncodeIco({wide}));
    EXPECT_EQ(wideIcon->Width(), 256);
    EXPECT_EQ(wideIcon->Height(), 1);
}

TEST(IconReader, mask_rows_are_stored_bottom_up_like_the_colours)
{
    const Rgba picture = MakeRgba(2, 2, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return {std::uint8_t(x * 100 + 50), std::uint8_t(y * 100 + 50), 0, 255};
    });
    // The mask marks the top-left pixel alone, so the hole must be the first pixel expected. If
    // mask rows were read top down while colours were read bottom up, the hole would move to the
    // third pixel, at bottom left. The position-dependent colours show a flip of the picture
    // itself in the same way.
    const auto icon = Load(EncodeIco({{picture, 24, false, {1, 0, 0, 0}}}));
    EXPECT_EQ(PixelsOf(*icon), (std::vector<std::uint32_t>{0x00000000, 0xFF963200, 0xFF329600, 0xFF969600}));
}

TEST(IconReader, refuses_bad_files_with_a_message_naming_the_entry_and_fault)
{
    // Two entries make a directory of 6 + 2 × 16 = 38 bytes. Within an entry the image size is at
    // byte 8 and the offset at byte 12, so 6 + 8 patches the first entry's size and 6 + 16 + 12
    // the second entry's offset.
    const Bytes good = EncodeIco({{Solid(2, 2, {1, 2, 3, 255}), 32, false, {}}, {Solid(1, 1, {1, 2, 3, 255}), 24, false, {}}});
    // Takes the file by value, so patching works on a copy and `good` stays usable for the next
    // case.
    const auto patch32 = [](Bytes b, std::size_t at, std::uint32_t v) {
        PutLe32(b, at, v);
        return b;
    };
    const Bytes dib = EncodeIcoImage({Solid(2, 2, {1, 2, 3, 255}), 24, false, {}});
    // A row of two 24-bit pixels is 6 bytes padded to 8. The two bytes dropped after the mask are
    // therefore padding, and the image is still refused: colour rows must be present at their full
    // padded length.
    const Bytes cutColours(dib.begin(), dib.end() - 8 - 2); // no mask, and the last colour row short
    Bytes oddHeight = dib;
    // Byte 8 starts the height in the image's header, which counts colour and mask rows together.
    // It is 4 for this 2 × 2 picture, and 3 cannot be halved.
    oddHeight[8] = 3;
    Bytes huge = dib;
    // These are little-endian fields: the width becomes 0x00010000 and the height 0x40000000,
    // which halves to 536870912 rows. The pixel count, 2^45, does not fit in 32 bits, so a limit
    // check on a wrapped product would miss it.
    huge[4] = 0, huge[5] = 0, huge[6] = 1; // 65536 wide
    huge[8] = 0, huge[9] = 0, huge[10] = 0, huge[11] = 0x40; // 2 × 2^29 tall
    Bytes cursor = good;
    // Byte 2 holds the file type, 1 for icons and 2 for cursors. The rest of the file stays valid,
    // so the type alone causes the refusal.
    cursor[2] = 2;

    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    // The size 0xFFFFFFF0 is chosen so that adding the entry's offset in 32 bits would wrap round
    // to a small number. The range check has to hold without relying on that sum.
    const Case cases[] = {
        {"an empty file", {}, "t.ico: bad ICO: directory runs past the end of the file"},
        {"a cursor file", cursor, "t.ico: bad ICO: not an icon file (no icon directory)"},
        {"a BMP file", {'B', 'M', 0, 0, 0, 0, 0, 0}, "t.ico: bad ICO: not an icon file (no icon directory)"},
        {"no entries", {0, 0, 1, 0, 0, 0}, "t.ico: bad ICO: the directory lists no images"},
        {"more entries than the file holds", Bytes(good.begin(), good.begin() + 30),
         "t.ico: bad ICO: directory runs past the end of the file"},
        {"an offset past the end", patch32(good, 6 + 16 + 12, 100000),
         "t.ico: bad ICO: entry 2 points past the end of the file"},
        {"a size past the end", patch32(good, 6 + 8, 0xFFFFFFF0), "t.ico: bad ICO: entry 1 points past the end of the file"},
        {"an empty image", patch32(good, 6 + 8, 0), "t.ico: bad ICO: entry 1 holds no image"},
        {"an image header cut short", BuildIco({{32, 32, 32, Bytes(dib.begin(), dib.begin() + 20), {}, {}}}),
         "t.ico: entry 1: bad BMP: info header runs past the end of the file"},
        {"an image cut short in its colour rows", BuildIco({{32, 32, 24, cutColours, {}, {}}}),
         "t.ico: entry 1: bad BMP: pixel data runs past the end of the file"},
        {"an odd image height", BuildIco({{32, 32, 24, oddHeight, {}, {}}}),
         "t.ico: entry 1: bad BMP: icon image height 3 is not twice a picture's"},
        {"an image past the pixel limit", BuildIco({{32, 32, 24, huge, {}, {}}}),
         "t.ico: entry 1: BMP picture of 65536 x 536870912 pixels is larger than the limit"},
        {"a broken PNG image",
         BuildIco({{32, 32, 32, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}, {}, {}}}),
         "t.ico: entry 1: bad PNG: "},
    };
    // Just the start of the message is compared, because a PNG fault ends in wording that the case
    // leaves open. For the other cases the expected text is the part that matters.
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.file).substr(0, std::string(c.message).size()), c.message) << c.name;
}

TEST(IconReader, an_entry_that_ends_after_its_picture_data_is_shown_and_one_cut_in_it_is_refused)
{
    // 2 x 2, bottom-left fully transparent: a DIB stores its colour rows
    // (bottom row first), then two mask rows of 4 bytes; a PNG ends in its
    // 12-byte IEND chunk.
    const Rgba picture = MakeRgba(2, 2, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return {std::uint8_t(40 + 100 * x), std::uint8_t(60 + 100 * y), 9, std::uint8_t(x == 0 && y == 1 ? 0 : 128 + 60 * x)};
    });
    // Worked out from the formula above: the top-left pixel has red 40, green 60, blue 9 and alpha
    // 128, giving 0x80283C09. On the right, red is 140 and alpha 188, giving 0xBC8C3C09 in the top
    // row.
    const std::vector<std::uint32_t> ownAlpha{0x80283C09, 0xBC8C3C09, 0x0028A009, 0xBC8CA009};
    const std::vector<std::uint32_t> opaque{0xFF283C09, 0xFF8C3C09, 0xFF28A009, 0xFF8CA009};
    // With the whole picture masked, a mask bit that is applied where it should be ignored shows
    // up as a transparent pixel.
    const std::vector<std::uint8_t> allMasked{1, 1, 1, 1};
    const Bytes alphaDib = EncodeIcoImage({picture, 32, false, allMasked});
    const Bytes opaqueDib = EncodeIcoImage({picture, 24, false, allMasked});
    // Keeps the colours of the picture and sets alpha to 0 throughout, so the image has no usable
    // alpha of its own. The factor 4 steps over the four bytes of a pixel.
    const Bytes zeroAlphaDib = EncodeIcoImage({MakeRgba(2, 2, [&](int x, int y) -> std::array<std::uint8_t, 4> {
        const std::size_t i = std::size_t(y * 2 + x) * 4;
        return {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 0};
    }), 32, false, allMasked});
    const Bytes png = EncodeIcoImage({picture, 32, true, {}});
    const std::uint32_t pngSize = std::uint32_t(png.size());
    // The entry's bytes; the directory's size for them (default: all of them).
    const auto entry = [](int bits, const Bytes& image, std::optional<std::uint32_t> size = std::nullopt) {
        return BuildIco({{2, 2, bits, image, {}, size}});
    };
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::uint32_t> image; // straight 0xAARRGGBB, when shown
        std::string message;              // when refused
    };
    // The amounts subtracted are counted from the end of the image. For a DIB, 8 removes both mask
    // rows and 4 removes the top one, since the bottom row is stored first. For a PNG, 12 removes
    // IEND, one more byte cuts the CRC before it, and 12 + 4 + 2 reaches two bytes into the
    // compressed data.
    const Case cases[] = {
        {"32-bit with alpha, the size ends before the mask", entry(32, alphaDib, std::uint32_t(alphaDib.size() - 8)),
         ownAlpha, {}},
        {"32-bit with alpha, the size ends inside the mask", entry(32, alphaDib, std::uint32_t(alphaDib.size() - 3)),
         ownAlpha, {}},
        {"24-bit without its mask: opaque", entry(24, Bytes(opaqueDib.begin(), opaqueDib.end() - 8)), opaque, {}},
        {"24-bit with the mask's top row missing: that row opaque",
         entry(24, opaqueDib, std::uint32_t(opaqueDib.size() - 4)), {0xFF283C09, 0xFF8C3C09, 0, 0}, {}},
        {"32-bit with alpha all 0 and no mask: opaque",
         entry(32, Bytes(zeroAlphaDib.begin(), zeroAlphaDib.end() - 8)), opaque, {}},
        {"24-bit cut in its last colour row", entry(24, opaqueDib, std::uint32_t(opaqueDib.size() - 8 - 1)), {},
         "t.ico: entry 1: bad BMP: pixel data runs past the end of the file"},
        {"PNG whose size ends before IEND", entry(32, png, pngSize - 12), ownAlpha, {}},
        {"PNG whose size ends inside IEND", entry(32, png, pngSize - 5), ownAlpha, {}},
        {"PNG stream without IEND", entry(32, Bytes(png.begin(), png.end() - 12)), ownAlpha, {}},
        {"PNG whose size ends inside its last IDAT's CRC", entry(32, png, pngSize - 12 - 1), {},
         "t.ico: entry 1: bad PNG: end of stream"},
        {"PNG whose size ends inside its image data", entry(32, png, pngSize - 12 - 4 - 2), {},
         "t.ico: entry 1: bad PNG: end of stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.message.empty())
            EXPECT_EQ(PixelsOf(*Load(c.file)), c.image);
        else
            EXPECT_EQ(LoadError(c.file), c.message);
    }
}

TEST(IconReader, an_entry_whose_image_header_cannot_be_read_drops_out_of_the_choice)
{
    // The argument must equal the position the image takes in the directory, because the expected
    // pixel is computed from the winner's index.
    const auto good = [](int mark) { return EncodeIcoImage({Solid(1, 1, Mark(mark)), 32, false, {}}); };
    const Bytes whole = good(0);
    // A DIB info header is 40 bytes, so 20 bytes cut it in the middle.
    const Bytes cutHeader(whole.begin(), whole.begin() + 20);
    Bytes unknownHeader = whole;
    unknownHeader[0] = 99; // the info header's size
    Bytes oddHeight = good(0);
    oddHeight[8] = 3; // colour and mask rows together
    // The complete PNG signature followed by the start of the first chunk: enough to be recognised
    // as PNG, too little to decode.
    const Bytes brokenPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'};
    struct Case {
        const char* name;
        std::vector<IcoDirectoryEntry> directory;
        int winner;          // the entry shown (its 1 x 1 image marked with its index)
        std::string message; // or the refusal
    };
    // The line is drawn between choosing and decoding. An unreadable header removes an entry from
    // the choice, but once an entry is chosen, a fault in its image is final and the good 16 × 16
    // entry is not used instead. When no entry remains, the message is that of the first one
    // listed, whichever would have fitted better.
    const Case cases[] = {
        {"the best entry's header is of an unknown size: the next best is chosen",
         {{16, 16, 32, good(0), {}, {}}, {32, 32, 32, unknownHeader, {}, {}}}, 0, {}},
        {"the first entry's header is cut short", {{32, 32, 32, cutHeader, {}, {}}, {16, 16, 32, good(1), {}, {}}}, 1,
         {}},
        {"the rest are chosen among as ever",
         {{16, 16, 32, good(0), {}, {}}, {32, 32, 32, cutHeader, {}, {}}, {40, 40, 32, good(2), {}, {}}}, 2, {}},
        {"no entry can be read: the first entry's fault",
         {{32, 32, 32, unknownHeader, {}, {}}, {16, 16, 32, cutHeader, {}, {}}}, -1,
         "t.ico: entry 1: unsupported BMP: info header of 99 bytes"},
        {"no entry can be read, the first one cut short",
         {{16, 16, 32, cutHeader, {}, {}}, {32, 32, 32, unknownHeader, {}, {}}}, -1,
         "t.ico: entry 1: bad BMP: info header runs past the end of the file"},
        {"the chosen entry's header reads but its image does not: refused",
         {{16, 16, 32, good(0), {}, {}}, {32, 32, 32, oddHeight, {}, {}}}, -1,
         "t.ico: entry 2: bad BMP: icon image height 3 is not twice a picture's"},
        {"a PNG entry is chosen by its signature alone, and then fails",
         {{16, 16, 32, good(0), {}, {}}, {32, 32, 32, brokenPng, {}, {}}}, -1, "t.ico: entry 2: bad PNG: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = BuildIco(c.directory);
        if (c.winner >= 0)
            EXPECT_EQ(PixelsOf(*Load(file)), std::vector<std::uint32_t>{MarkPixel(c.winner)});
        else
            EXPECT_EQ(LoadError(file).substr(0, c.message.size()), c.message);
    }
}

TEST(IconReader, a_truncated_file_is_refused_unless_only_the_mask_or_iend_of_its_image_is_cut)
{
    const Rgba picture = MakeRgba(3, 2, [](int x, int y) -> std::array<std::uint8_t, 4> {
        return {std::uint8_t((x + y) % 2 * 200), 50, 9, std::uint8_t(x == 1 ? 0 : 255)}; // two colours, for 1 bit
    });
    for (int bits : {1, 4, 8, 24, 32})
        for (bool png : {false, true}) {
            // PNG images are built at depth 32 alone, so the loops cover five DIB depths and one
            // PNG.
            if (png && bits != 32)
                continue;
            // The picture has alpha 0 in its middle column and 255 elsewhere, so a 32-bit image
            // has alpha of its own to keep.
            const IcoEntry entry{picture, bits, png, {}};
            const std::string label = std::to_string(bits) + (png ? "-bit PNG" : "-bit DIB");
            // A file cut anywhere loses an entry the directory lists: refused.
            const int shownFiles = ReadEveryPrefix(EncodeIco({entry, {Solid(1, 1, {1, 2, 3, 4}), 8, false, {}}}),
                                                   label, [](const Bytes& cut) { Load(cut); });
            EXPECT_EQ(shownFiles, 0) << label;
            // The image cut short inside a directory that agrees with it: a
            // DIB cut within its AND mask is shown, the cut-off mask bits
            // opaque; a PNG stream cut within its IEND chunk is shown whole.
            const Bytes image = EncodeIcoImage(entry);
            // The directory is rebuilt around the shortened image, so its size agrees with the
            // bytes and the refusal or display depends on the image data alone.
            const auto within = [bits](const Bytes& cut) { return Load(BuildIco({{3, 2, bits, cut, {}, {}}})); };
            const std::vector<std::uint32_t> whole = PixelsOf(*within(image));
            const bool ownAlpha = bits == 32;
            const int shownImages = ReadEveryPrefix(image, label + " image", [&](const Bytes& cut) {
                const std::vector<std::uint32_t> shown = PixelsOf(*within(cut));
                // Stops the check of this cut if the sizes differ, because the loop below indexes
                // both vectors by the same number.
                ASSERT_EQ(shown.size(), whole.size()) << label << " cut to " << cut.size();
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    if (shown[i] != whole[i]) {
                        // The single difference allowed is a pixel that the full mask hides and
                        // the cut mask leaves opaque. At 32 bits no pixel may change, since the
                        // mask is not consulted there.
                        EXPECT_TRUE(!ownAlpha && whole[i] == 0 && shown[i] >> 24 == 0xFF)
                            << label << " cut to " << cut.size() << ", pixel " << i;
                    }
                }
            });
            const int maskBytes = 2 * 4; // two rows of 3 bits, each padded to 4 bytes
            // A DIB may lose from 1 to 8 bytes and a PNG from 1 to 12 before picture data is
            // missing. The second check makes sure some cuts were shown at all; otherwise the
            // pixel comparison would pass without having run.
            EXPECT_LE(shownImages, png ? 12 : maskBytes) << label;
            EXPECT_GT(shownImages, 0) << label;
        }
}

TEST(IconReader, reads_from_a_file)
{
    TempDir dir;
    // Repeats a choice already tested in memory, with a file on disk as the source: 48 wins over
    // 16, so the pixel must carry the mark of entry 1.
    PictureFile file(dir.Write("two.ico", Directory({{16, 32}, {48, 32}})));
    IconDecoder icon(file, "two.ico");
    EXPECT_EQ(PixelsOf(*DecodeToBitmap(icon)), std::vector<std::uint32_t>{MarkPixel(1)});
}
