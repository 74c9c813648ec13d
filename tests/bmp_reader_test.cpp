/*
 * Checks the BMP reader in three ways: small files built by hand against exact pixels, files
 * written by the encoder and read back, and damaged or unsupported files against the message they
 * must give. Except in the test of loading from disk, bytes pass through Read, which loads them
 * into a fresh TBitmap and returns a Picture; ReadError wraps it and turns a thrown Exception into
 * its text. The tables of good files serve twice, once for their pixels and once cut short. The
 * tests share only constants, so their order does not matter.
 */
#include "BmpDecoder.h"
#include "BmpEncode.h"
#include "EveryPrefix.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "Pixels.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pixels as 0xAARRGGBB; the fourth byte is 0 unless a case says otherwise.
constexpr std::uint32_t Red = 0x00FF0000, Green = 0x0000FF00, Blue = 0x000000FF, White = 0x00FFFFFF,
                        Black = 0x00000000;
// Palette entries, B, G, R.
constexpr std::array<std::uint8_t, 3> PRed{0, 0, 255}, PGreen{0, 255, 0}, PBlue{255, 0, 0}, PWhite{255, 255, 255};

// Masks go in the order red, green, blue, alpha and apply to the pixel read as a little-endian
// number. The stored bytes 0x33, 0x22, 0x11, 0x80 are the number 0x80112233, so red is 0x11. With
// the alpha mask 0 the result depends on the header: one that has an alpha field leaves no alpha,
// one without it keeps the fourth byte as stored.
constexpr std::array<std::uint32_t, 4> StandardMasks{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
// Red is in the lowest byte here: the stored bytes 0x11, 0x22, 0x33, 0x80 are the number
// 0x80332211, and the masks turn it into the pixel 0x80112233.
constexpr std::array<std::uint32_t, 4> RgbaMasks{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};

// Used both for what a case expects and for what the reader gave, so the two compare field by
// field. Pixels run left to right with the top row first, whatever order the file stores its rows
// in.
struct Picture {
    int width;
    int height;
    // The format the bitmap reports, which is more than the file's depth: 32-bit files are
    // expected as pf32bit when they keep a fourth byte and as pfCustom when they have no alpha.
    TPixelFormat format;
    std::vector<std::uint32_t> pixels;
};

// The name is printed as the label of a failed check. The truncation test also searches it for
// "RLE", so its wording matters there.
struct Case {
    const char* name;
    Bytes file;
    Picture expected;
};

// For files without compression or masks. The pixel bytes go in as the file stores them, so a case
// must supply its own row padding. The palette and colorsUsed are separate because a file may hold
// two entries and still declare 0, which one case relies on.
Bytes Make(int header, std::int32_t width, std::int32_t height, int bits, Bytes pixels,
           std::vector<std::array<std::uint8_t, 3>> palette = {}, std::uint32_t colorsUsed = 0)
{
    BmpParts p;
    p.headerSize = header;
    p.width = width;
    p.height = height;
    p.bitsPerPixel = bits;
    p.pixels = std::move(pixels);
    p.palette = std::move(palette);
    p.colorsUsed = colorsUsed;
    return BuildBmp(p);
}

// Makes a file one row high. The last header argument, `after`, is how many masks follow the
// header: 3 for a 40-byte header with compression 3, 4 with compression 6, and 0 for the 52, 56
// and 124-byte headers, which hold the masks themselves.
Bytes MakeFields(int header, int bits, std::uint32_t compression, std::array<std::uint32_t, 4> masks, int after,
                 int width, Bytes pixels)
{
    BmpParts p;
    p.headerSize = header;
    p.width = width;
    p.height = 1;
    p.bitsPerPixel = bits;
    p.compression = compression;
    p.masks = masks;
    p.masksAfterHeader = after;
    p.pixels = std::move(pixels);
    return BuildBmp(p);
}

// The codes are given as stored, end codes included. Palette index 0 is white, so a pixel the
// codes skip comes out white and cannot be mistaken for the black of an index past the palette.
Bytes MakeRle(std::uint32_t compression, std::int32_t width, std::int32_t height, Bytes codes)
{
    BmpParts p;
    p.width = width;
    p.height = height;
    // The depth follows from the compression, so a mismatched pair cannot be made here; the test
    // for such pairs fills in BmpParts itself.
    p.bitsPerPixel = compression == 1 ? 8 : 4;
    p.compression = compression;
    p.palette = {PWhite, PRed, PGreen, PBlue};
    p.colorsUsed = 4;
    p.pixels = std::move(codes);
    return BuildBmp(p);
}

// Files built byte by byte, each showing one reading of the format.
std::vector<Case> HandBuiltCases()
{
    // The headers take 14 + 40 = 54 bytes and the pixel offset is 60, which leaves six bytes that
    // belong to nothing. A reader that took the pixels from right behind the headers would get the
    // wrong bytes.
    BmpParts gap;
    gap.width = 1, gap.height = 1, gap.pixels = {1, 2, 3, 0};
    gap.pixelOffset = 14 + 40 + 6;

    // In the first case a row is 2 x 3 = 6 bytes, padded to 8; the file starts with blue, green,
    // which is therefore the bottom row. In the 5-5-5 case 0x0200 is green 16 of 31, which scales
    // to 132, or 0x84. In the RLE8 delta case the second stored row draws two greens, the delta 1,
    // 1 moves from column 2 to column 3 of the next row, and one blue is drawn there; everything
    // passed over stays white.
    return {
        {"24-bit rows are stored bottom row first and padded to 4 bytes",
         Make(40, 2, 2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0}),
         {2, 2, pf24bit, {Red, White, Blue, Green}}},
        {"a negative height stores the top row first",
         Make(40, 2, -2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0}),
         {2, 2, pf24bit, {Blue, Green, Red, White}}},
        {"32-bit BI_RGB keeps the fourth byte as stored", Make(40, 2, 1, 32, {1, 2, 3, 0x80, 4, 5, 6, 0}),
         {2, 1, pf32bit, {0x80030201, 0x00060504}}},
        {"32-bit bit fields of a V5 header take alpha from its alpha mask",
         MakeFields(124, 32, 3, RgbaMasks, 0, 1, {0x11, 0x22, 0x33, 0x80}), {1, 1, pf32bit, {0x80112233}}},
        {"32-bit bit fields of a 56-byte header take alpha from its alpha mask",
         MakeFields(56, 32, 3, RgbaMasks, 0, 1, {0x11, 0x22, 0x33, 0x80}), {1, 1, pf32bit, {0x80112233}}},
        {"BI_ALPHABITFIELDS reads four masks after a 40-byte header",
         MakeFields(40, 32, 6, RgbaMasks, 4, 1, {0x11, 0x22, 0x33, 0x80}), {1, 1, pf32bit, {0x80112233}}},
        {"32-bit bit fields after a 40-byte header, which has no alpha mask, keep the fourth byte as stored",
         MakeFields(40, 32, 3, StandardMasks, 3, 2, {0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0}),
         {2, 1, pf32bit, {0x80112233, 0x00445566}}},
        {"32-bit bit fields of a 52-byte header keep the fourth byte as stored",
         MakeFields(52, 32, 3, StandardMasks, 0, 1, {0x33, 0x22, 0x11, 0x80}), {1, 1, pf32bit, {0x80112233}}},
        {"colour masks in another order below the fourth byte keep it as stored",
         MakeFields(40, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, 3, 1, {0x11, 0x22, 0x33, 0x80}),
         {1, 1, pf32bit, {0x80112233}}},
        {"a V5 header's alpha mask of 0 leaves no alpha",
         MakeFields(124, 32, 3, StandardMasks, 0, 1, {0x33, 0x22, 0x11, 0x80}), {1, 1, pfCustom, {0x00112233}}},
        {"BI_ALPHABITFIELDS with an alpha mask of 0 leaves no alpha",
         MakeFields(40, 32, 6, StandardMasks, 4, 1, {0x33, 0x22, 0x11, 0x80}), {1, 1, pfCustom, {0x00112233}}},
        {"bit fields wider than 8 bits keep their top bits; colour in the fourth byte leaves no alpha",
         MakeFields(52, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 0, 1, {0xFF, 0x03, 0x00, 0x20}),
         {1, 1, pfCustom, {0x008000FF}}},
        {"16-bit BI_RGB is 5-5-5, each field scaled to 8 bits", Make(40, 2, 1, 16, {0x00, 0x7C, 0x00, 0x02}),
         {2, 1, pf15bit, {Red, 0x00008400}}},
        {"16-bit 5-6-5 bit fields", MakeFields(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 3, 2, {0xE0, 0x07, 0x01, 0x00}),
         {2, 1, pf16bit, {Green, 0x00000008}}},
        {"1-bit rows read the high bit first and run into a second byte",
         Make(40, 9, 1, 1, {0xA0, 0x80, 0, 0}, {PBlue, PWhite}),
         {9, 1, pf1bit, {White, Blue, White, Blue, Blue, Blue, Blue, Blue, White}}},
        {"2-bit indices", Make(40, 4, 1, 2, {0x1B, 0, 0, 0}, {PRed, PGreen, PBlue, PWhite}),
         {4, 1, pf2bit, {Red, Green, Blue, White}}},
        {"4-bit indices, odd width", Make(40, 3, 1, 4, {0x12, 0x00, 0, 0}, {PRed, PGreen, PBlue}, 3),
         {3, 1, pf4bit, {Green, Blue, Red}}},
        {"an index past the declared palette is black", Make(40, 3, 1, 8, {1, 0, 200, 0}, {PRed, PGreen}, 2),
         {3, 1, pf8bit, {Green, Red, Black}}},
        {"a palette shorter than 2^bits ends at the pixel offset", Make(40, 3, 1, 8, {1, 0, 5, 0}, {PRed, PGreen}),
         {3, 1, pf8bit, {Green, Red, Black}}},
        {"the pixel offset is honoured past a gap", BuildBmp(gap), {1, 1, pf24bit, {0x00030201}}},
        {"OS/2 1.x header with a palette of 3-byte entries", Make(12, 2, 1, 8, {1, 0, 0, 0}, {PRed, PGreen}),
         {2, 1, pf8bit, {Green, Red}}},
        {"OS/2 2.x 16-byte header", Make(16, 1, 2, 24, {1, 2, 3, 0, 4, 5, 6, 0}),
         {1, 2, pf24bit, {0x00060504, 0x00030201}}},
        {"OS/2 2.x 64-byte header", Make(64, 1, 1, 4, {0x10, 0, 0, 0}, {PRed, PGreen}, 2),
         {1, 1, pf4bit, {Green}}},
        {"RLE8 runs, literal, delta and early ends; skipped pixels take index 0",
         MakeRle(1, 4, 3,
                 {0, 3, 1, 2, 3, 0, /* end of line */ 0, 0, 2, 2, /* delta */ 0, 2, 1, 1, 1, 3, /* end */ 0, 1}),
         {4, 3, pf8bit, {White, White, White, Blue, Green, Green, White, White, Red, Green, Blue, White}}},
        {"RLE4 runs alternate two indices; literals are padded to 16 bits",
         MakeRle(2, 4, 2, {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1}),
         {4, 2, pf4bit, {Blue, Red, Green, White, Red, Green, Red, Green}}},
        {"RLE4 odd literal skips its pad byte", MakeRle(2, 4, 1, {0, 3, 0x12, 0x30, 0, 0, 1, 0x11, 0, 1}),
         {4, 1, pf4bit, {Red, Green, Blue, White}}},
        {"top-down RLE8 stores the top row first", MakeRle(1, 1, -2, {1, 1, 0, 0, 1, 2, 0, 1}),
         {1, 2, pf8bit, {Red, Green}}},
        {"RLE data may end at the last end of line", MakeRle(1, 1, 1, {1, 3, 0, 0}), {1, 1, pf8bit, {Blue}}},
        // Runs past the end of their row (rows top first here, stored bottom first).
        {"RLE8 run past the row's end is cut at it and does not wrap", MakeRle(1, 3, 2, {5, 1, 0, 0, 1, 2, 0, 1}),
         {3, 2, pf8bit, {Green, White, White, Red, Red, Red}}},
        {"RLE8 run from the last column: cut, and codes up to the end of line draw nothing",
         MakeRle(1, 3, 2, {2, 1, 3, 2, 0, 3, 3, 3, 3, 0, 0, 0, 1, 2, 0, 1}),
         {3, 2, pf8bit, {Green, White, White, Red, Red, Green}}},
        {"RLE8 literal past the row's end: its bytes and pad byte are consumed whole",
         MakeRle(1, 2, 2, {0, 3, 1, 2, 3, 0, 0, 0, 0, 3, 3, 2, 1, 0, 0, 0, 0, 1}),
         {2, 2, pf8bit, {Blue, Green, Red, Green}}},
        {"RLE4 run past the row's end is cut at it", MakeRle(2, 3, 2, {5, 0x12, 0, 0, 1, 0x30, 0, 1}),
         {3, 2, pf4bit, {Blue, White, White, Red, Green, Red}}},
        {"RLE4 literal past the row's end keeps the codes after it in step",
         MakeRle(2, 3, 2, {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 2, 0x33, 0, 1}),
         {3, 2, pf4bit, {Blue, Blue, White, Red, Green, Blue}}},
        {"RLE4 literal from the last column", MakeRle(2, 3, 1, {2, 0x11, 0, 3, 0x23, 0x10, 0, 1}),
         {3, 1, pf4bit, {Red, Red, Green}}},
    };
}

// The name given here is the one each expected error message begins with. A refused file leaves
// through the exception, so a Picture is returned only for a file that was read.
Picture Read(const Bytes& file)
{
    TBitmap bitmap;
    bitmap.LoadFromBytes(file, "t.bmp");
    return {bitmap.Width(), bitmap.Height(), bitmap.PixelFormat(), PixelsOf(bitmap)};
}

// Uses EXPECT rather than ASSERT, so one bad case reports all the fields that differ and the
// calling loop still goes on to the next case.
void ExpectPicture(const Picture& actual, const Picture& expected, const std::string& label)
{
    EXPECT_EQ(actual.width, expected.width) << label;
    EXPECT_EQ(actual.height, expected.height) << label;
    EXPECT_EQ(actual.format, expected.format) << label;
    EXPECT_EQ(actual.pixels, expected.pixels) << label;
}

// A file that is read without complaint gives "(no error)", which matches no expected message, so
// the caller needs no separate check for a missing exception. Only Exception is caught; anything
// else escapes into the test.
std::string ReadError(const Bytes& file)
{
    try {
        Read(file);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

// Four colours, with alpha values for the 32-bit files.
const Rgba FourColours = MakeRgba(3, 2, [](int x, int y) -> std::array<std::uint8_t, 4> {
    // The top row gets cases 0, 1, 2 (red, green, blue) and the bottom row 2, 3, 0 (blue, white,
    // red). All four colours occur and the rows differ, so swapped rows or swapped channels show
    // up. The four alpha values differ too, with 0 and 255 among them.
    switch ((x + 2 * y) % 4) {
    case 0: return {255, 0, 0, 0};
    case 1: return {0, 255, 0, 128};
    case 2: return {0, 0, 255, 255};
    default: return {255, 255, 255, 7};
    }
});
// A checkerboard for the 1-bit files, which can index no more than two colours. The rows are
// white, red, white and red, white, red, so a flipped picture is noticed.
const Rgba TwoColours = MakeRgba(3, 2, [](int x, int y) -> std::array<std::uint8_t, 4> {
    return (x + y) % 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 9} : std::array<std::uint8_t, 4>{255, 255, 255, 9};
});

// What the reader gives for an encoded picture: its colours, and its alpha
// only where the file keeps a fourth byte.
std::vector<std::uint32_t> Expected(const Rgba& picture, bool keepAlpha)
{
    std::vector<std::uint32_t> pixels;
    // Each pixel is four bytes, R, G, B, A, hence the step of 4. Green with alpha 128 becomes
    // 0x8000FF00, or 0x0000FF00 when the alpha is dropped. The casts come before the shifts
    // because a byte is promoted to a signed int, where 255 << 24 does not fit.
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
        pixels.push_back((keepAlpha ? std::uint32_t(picture.pixels[i + 3]) << 24 : 0) |
                         (std::uint32_t(picture.pixels[i]) << 16) | (std::uint32_t(picture.pixels[i + 1]) << 8) |
                         picture.pixels[i + 2]);
    return pixels;
}

// Holds for files with the plain layout of each depth and for the 32-bit files with an alpha mask.
// Files with other masks may report another format, as the hand-built cases show, so they must not
// be checked through this.
TPixelFormat FormatOf(int bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 2: return pf2bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    // Without bit fields 16 bits are read as 5-5-5, so the format is pf15bit and not pf16bit,
    // which is what 5-6-5 masks give.
    case 16: return pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
    }
}

// One encoded file with what is needed to work out its expected result. The picture is not owned:
// it points at FourColours or TwoColours, which live as long as the program.
struct Encoded {
    std::string name;
    Bytes file;
    const Rgba* picture;
    int bits;
};

// Every header version × bit depth × orientation, and the RLE and bit-field
// forms, written by the encoder.
std::vector<Encoded> EncodedFiles()
{
    // The first loops give 8 headers x 7 depths x 2 orientations less the 7 skipped, 105 files;
    // RLE adds 4 and the bit fields 4, so 113 in all.
    std::vector<Encoded> files;
    for (int header : {12, 16, 40, 52, 56, 64, 108, 124})
        for (int bits : {1, 2, 4, 8, 16, 24, 32})
            for (bool topDown : {false, true}) {
                if (topDown && header == 12) // its height is unsigned
                    continue;
                // Four colours fit every depth from 2 bits up. Their channels are all 0 or 255,
                // values that survive the 5-bit channels of a 16-bit file unchanged, so the
                // comparison can be exact at every depth.
                const Rgba& picture = bits == 1 ? TwoColours : FourColours;
                BmpOptions options;
                options.bitsPerPixel = bits, options.topDown = topDown, options.headerSize = header;
                files.push_back({std::to_string(header) + "-byte header, " + std::to_string(bits) + " bits" +
                                     (topDown ? ", top-down" : ""),
                                 EncodeBmp(picture, options), &picture, bits});
            }
    for (int bits : {4, 8})
        for (bool topDown : {false, true}) {
            BmpOptions options;
            options.bitsPerPixel = bits, options.topDown = topDown, options.rle = true;
            // The label must contain "RLE": the truncation test goes by that text when it decides
            // whether a shortened file may still be read.
            files.push_back({"RLE" + std::to_string(bits) + (topDown ? " top-down" : ""),
                             EncodeBmp(FourColours, options), &FourColours, bits});
        }
    for (int header : {40, 56, 108, 124}) {
        BmpOptions options;
        // These masks store red in the lowest byte, the reverse of the plain 32-bit layout, so a
        // reader that ignored them would exchange red and blue and fail the comparison.
        options.bitsPerPixel = 32, options.headerSize = header, options.bitFields = RgbaMasks;
        files.push_back({"32-bit alpha bit fields, " + std::to_string(header) + "-byte header",
                         EncodeBmp(FourColours, options), &FourColours, 32});
    }
    return files;
}

} // namespace

// The expected pixels are written out by hand and do not depend on the encoder, so a mistake that
// encoder and reader had in common would still be caught here.
TEST(BmpReader, decodes_each_layout_to_exact_pixels)
{
    for (const Case& c : HandBuiltCases())
        ExpectPicture(Read(c.file), c.expected, c.name);
}

TEST(BmpReader, every_header_version_depth_and_orientation_reads_back_what_was_written)
{
    for (const Encoded& e : EncodedFiles()) {
        // Depths below 32 bits have no fourth byte, so the alpha of the source picture is lost in
        // the file and 0 is expected in its place.
        const bool keepAlpha = e.bits == 32;
        ExpectPicture(Read(e.file), {e.picture->width, e.picture->height, FormatOf(e.bits), Expected(*e.picture, keepAlpha)},
                      e.name);
    }
}

TEST(BmpReader, refuses_bad_and_unsupported_files_with_a_message_naming_the_fault)
{
    BmpParts insideHeaders;
    insideHeaders.width = 1, insideHeaders.height = 1, insideHeaders.pixels = {1, 2, 3, 0};
    // Lies within the 54 bytes of file header and info header, so the offset contradicts the
    // header size.
    insideHeaders.pixelOffset = 20;
    Bytes pastEnd = Make(40, 1, 1, 24, {1, 2, 3, 0});
    // The offset is a little-endian number of four bytes starting at byte 10. Its two upper bytes
    // are already 0, so 0xA0, 0x0F gives 0x0FA0 in a file of only 58 bytes.
    pastEnd[10] = 0xA0, pastEnd[11] = 0x0F; // offset 4000
    BmpParts jpeg = insideHeaders;
    // The copy would otherwise keep the offset 20 and could be refused for that instead of its
    // compression. The three pictures below are copied from this one and need no reset of their
    // own.
    jpeg.pixelOffset.reset();
    jpeg.compression = 4;
    BmpParts png = jpeg;
    png.compression = 5;
    BmpParts cmyk = jpeg;
    cmyk.compression = 11;
    BmpParts os2Huffman = jpeg;
    // Compression 3 means Huffman coding only with the 64-byte OS/2 header; with the others it
    // means bit fields. The header size is therefore part of the case.
    os2Huffman.headerSize = 64, os2Huffman.compression = 3, os2Huffman.bitsPerPixel = 1;
    Bytes shortPalette = Make(40, 1, 1, 8, {0, 0, 0, 0}, {PRed, PGreen}, 2);
    // Two palette entries of 4 bytes are declared, and the cut leaves room for just the first.
    shortPalette.resize(14 + 40 + 4);
    // Has 58 bytes. Its first 30 are the file header and 16 bytes of the info header, enough to
    // state a header size of 40 but not to supply it.
    const Bytes whole = Make(40, 1, 1, 24, {0, 0, 0, 0});
    Bytes pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};

    struct ErrorCase {
        const char* name;
        Bytes file;
        // May be just the start of the message, where the rest is of no interest to the case.
        const char* message;
    };
    // The most negative height tests the arithmetic: its positive value does not fit a signed
    // 32-bit number, and 2 x 2147483648 is 2^32, which wraps to 0 in 32 bits and would slip under
    // the limit. In the case of the short rows, two rows of 8 bytes are needed and 9 bytes are
    // there.
    const ErrorCase cases[] = {
        {"a PNG file", pngSignature, "t.bmp: bad BMP: not a BMP file (no \"BM\" signature)"},
        {"an empty file", {}, "t.bmp: bad BMP: not a BMP file"},
        {"a file header cut short", {'B', 'M', 0, 0}, "t.bmp: bad BMP: file header runs past the end of the file"},
        {"an info header cut short", Bytes(whole.begin(), whole.begin() + 30),
         "t.bmp: bad BMP: info header runs past the end of the file"},
        {"an unknown header size", Make(20, 1, 1, 24, {0, 0, 0, 0}), "t.bmp: unsupported BMP: info header of 20 bytes"},
        {"JPEG data", BuildBmp(jpeg), "t.bmp: unsupported BMP: embedded JPEG data"},
        {"PNG data", BuildBmp(png), "t.bmp: unsupported BMP: embedded PNG data"},
        {"a CMYK compression", BuildBmp(cmyk), "t.bmp: unsupported BMP: compression 11"},
        {"OS/2 Huffman coding", BuildBmp(os2Huffman), "t.bmp: unsupported BMP: OS/2 Huffman compression"},
        {"bit fields at 24 bits", MakeFields(40, 24, 3, StandardMasks, 3, 1, {0, 0, 0, 0}),
         "t.bmp: unsupported BMP: bit fields with 24 bits per pixel"},
        {"3 bits per pixel", Make(40, 1, 1, 3, {0, 0, 0, 0}), "t.bmp: bad BMP: 3 bits per pixel"},
        {"zero width", Make(40, 0, 1, 24, {}), "t.bmp: bad BMP: width of 0 pixels"},
        {"negative width", Make(40, -3, 1, 24, {}), "t.bmp: bad BMP: width of -3 pixels"},
        {"zero height", Make(40, 1, 0, 24, {}), "t.bmp: bad BMP: height of 0 pixels"},
        {"a picture past the pixel limit", Make(40, 100000, 100000, 24, {}),
         "t.bmp: BMP picture of 100000 x 100000 pixels is larger than the limit of 268435456 pixels"},
        {"the most negative height", Make(40, 2, INT32_MIN, 24, {}),
         "t.bmp: BMP picture of 2 x 2147483648 pixels is larger than the limit"},
        {"pixel rows cut short", Make(40, 2, 2, 24, {0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "t.bmp: bad BMP: pixel data runs past the end of the file"},
        {"a palette past the end of the file", shortPalette, "t.bmp: bad BMP: palette runs past the end of the file"},
        {"a pixel offset past the end", pastEnd, "t.bmp: bad BMP: pixel data offset lies past the end of the file"},
        {"a pixel offset inside the headers", BuildBmp(insideHeaders),
         "t.bmp: bad BMP: pixel data offset 20 lies inside the headers"},
        {"a mask with a gap", MakeFields(40, 32, 3, {0x00FF00FF, 0x0000FF00, 0, 0}, 3, 1, {0, 0, 0, 0}),
         "t.bmp: bad BMP: red mask is not one run of bits"},
        {"a 16-bit mask past 16 bits", MakeFields(40, 16, 3, {0xF800, 0x07E0, 0x1F0000, 0}, 3, 1, {0, 0, 0, 0}),
         "t.bmp: bad BMP: blue mask lies outside the 16-bit pixel"},
        {"a delta past the right edge", MakeRle(1, 2, 2, {0, 2, 3, 0, 0, 1}),
         "t.bmp: bad BMP: RLE delta moves past the end of the picture"},
        {"a delta below the last row", MakeRle(1, 2, 2, {0, 2, 0, 3, 0, 1}),
         "t.bmp: bad BMP: RLE delta moves past the end of the picture"},
        {"RLE data without an end", MakeRle(1, 2, 2, {2, 1}), "t.bmp: bad BMP: RLE data ends before the end-of-bitmap code"},
        {"a literal cut short", MakeRle(1, 4, 1, {0, 4, 1, 1}), "t.bmp: bad BMP: RLE literal run runs past the end of the file"},
        {"a literal past the row's end cut short", MakeRle(1, 2, 1, {0, 5, 1, 1, 1}),
         "t.bmp: bad BMP: RLE literal run runs past the end of the file"},
        {"a delta after a run cut at the row's end", MakeRle(1, 2, 2, {3, 1, 0, 2, 1, 0, 0, 1}),
         "t.bmp: bad BMP: RLE delta moves past the end of the picture"},
    };
    // The error is cut to the length of the expected text before comparing. An error shorter than
    // that stays whole and so fails.
    for (const ErrorCase& c : cases)
        EXPECT_EQ(ReadError(c.file).substr(0, std::string(c.message).size()), c.message) << c.name;
}

TEST(BmpReader, rle_compression_must_match_the_bit_depth)
{
    BmpParts p;
    // The codes are valid in themselves, one pixel of index 0 and then the end of the bitmap, so
    // the mismatch with the depth is the only reason to refuse the file.
    p.width = 1, p.height = 1, p.bitsPerPixel = 4, p.compression = 1, p.pixels = {1, 0, 0, 1};
    EXPECT_EQ(ReadError(BuildBmp(p)), "t.bmp: bad BMP: RLE8 compression with 4 bits per pixel");
    p.bitsPerPixel = 8, p.compression = 2;
    EXPECT_EQ(ReadError(BuildBmp(p)), "t.bmp: bad BMP: RLE4 compression with 8 bits per pixel");
}

TEST(BmpReader, a_truncated_file_is_refused_unless_only_its_closing_rle_codes_are_cut)
{
    // Rows end where the picture is whole: an RLE file cut within the codes
    // after its last pixel (end of line, end of bitmap) is the whole
    // picture; any other cut is refused.
    const auto check = [](const Bytes& file, const std::string& label) {
        // The complete file is the reference, so a cut file is compared with what the reader
        // itself made of the whole.
        const Picture whole = Read(file);
        const int shown = ReadEveryPrefix(file, label, [&](const Bytes& cut) {
            ExpectPicture(Read(cut), whole, label + " cut to " + std::to_string(cut.size()) + " bytes");
        });
        // Files without RLE have no closing codes to spare, so not one of their cuts may be read.
        // A new RLE case without "RLE" in its name would be held to this too.
        if (label.find("RLE") == std::string::npos) {
            EXPECT_EQ(shown, 0) << label;
        }
    };
    for (const Case& c : HandBuiltCases())
        check(c.file, c.name);
    for (const Encoded& e : EncodedFiles())
        check(e.file, e.name);
}

TEST(BmpReader, load_from_file_reads_the_file_and_names_it_in_errors)
{
    TempDir dir;
    // One bitmap serves both loads, because the last check needs the first picture to be there
    // when the second load fails.
    TBitmap bitmap;
    // Takes the first hand-built case by position; the size, format and pixels checked below are
    // those of that entry, so it has to stay first in the table.
    bitmap.LoadFromFile(dir.Write("ramp.bmp", HandBuiltCases()[0].file));
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(PixelsOf(bitmap), (std::vector<std::uint32_t>{Red, White, Blue, Green}));

    // Eight bytes are fewer than a file header, yet the message expected is about the signature:
    // it has to be checked before the header's length.
    const std::string path = dir.Write("png.bmp", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    try {
        bitmap.LoadFromFile(path);
        ADD_FAILURE() << "a PNG file named .bmp was read";
    } catch (const Exception& e) {
        // The message starts with the path exactly as it was passed in, folders included, not with
        // the bare file name.
        EXPECT_EQ(e.Message(), path + ": bad BMP: not a BMP file (no \"BM\" signature)");
    }
    EXPECT_EQ(bitmap.Width(), 2) << "a failed load keeps the picture";
}
