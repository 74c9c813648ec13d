// Each reader's own account of its file's values, read through the readers'
// one interface: the words for one pixel's value, and how the reader says it
// was drawn where it knows better than the pixel's alpha. (What the display
// adds around them is the pixel record's, tested there.)

#include "BmpEncode.h"
#include "Decode.h"
#include "FileBytes.h"
#include "FileValues.h"
#include "GifEncode.h"
#include "IcoEncode.h"
#include "PictureFormats.h"
#include "PngEncode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Keeps every value of a picture of `width` pixels a row.
class KeptValues : public FileValueSink {
public:
    // The width must be the picture's own, since it sets how far apart rows lie in kept; a wrong
    // one would make rows overlap or leave gaps.
    explicit KeptValues(int width) : FWidth(width) {}
    // Has to come before PutValues and At, because both turn pixel positions into byte offsets
    // with the bytesPerPixel set here.
    void Start(int bytes, std::unique_ptr<const FileValueExplainer> explainer) override
    {
        // A failed ASSERT returns from Start alone and not from the test, so explainer stays null,
        // which the test checks for before it uses it.
        ASSERT_GT(bytes, 0);
        bytesPerPixel = bytes;
        this->explainer = std::move(explainer);
    }
    void PutValues(int y, int x, const std::uint8_t* values, int count) override
    {
        // The factors are widened before multiplying, so that a large picture's offset is not
        // worked out in int. With 3 pixels a row and 1 byte a pixel, the pixel at x 2 of row 1
        // starts at byte (1 * 3 + 2) * 1 = 5.
        const std::size_t at = (std::size_t(y) * std::size_t(FWidth) + std::size_t(x)) * std::size_t(bytesPerPixel);
        const std::size_t size = std::size_t(count) * std::size_t(bytesPerPixel);
        // Grows only as far as the furthest value put, so runs may come in any order; bytes
        // skipped over stay 0.
        if (kept.size() < at + size)
            kept.resize(at + size);
        std::copy(values, values + size, kept.begin() + std::ptrdiff_t(at));
    }
    // Takes x before y, the reverse of PutValues. Nothing is checked against the size of kept, and
    // the pointer holds only until a later PutValues makes kept grow.
    const std::uint8_t* At(int x, int y) const
    {
        return kept.data() + (std::size_t(y) * std::size_t(FWidth) + std::size_t(x)) * std::size_t(bytesPerPixel);
    }

    int bytesPerPixel = 0;
    std::unique_ptr<const FileValueExplainer> explainer;
    std::vector<std::uint8_t> kept;

private:
    int FWidth;
};

struct Case {
    const char* name;
    const char* extension;
    Bytes file;
    int x, y;
    std::string value;
    std::optional<std::string> drawn; // none: the pixel's alpha says it
};

// The pixels are R, G, B, A, row after row from the first, and there must be width * height of
// them, as the index is not checked.
Rgba Picture(int width, int height, const std::vector<std::array<std::uint8_t, 4>>& pixels)
{
    return MakeRgba(width, height, [&](int x, int y) { return pixels[std::size_t(y * width + x)]; });
}

std::vector<Case> Cases()
{
    // An 8-bit bitmap whose third pixel's index lies past its two colours.
    BmpParts pastPalette;
    pastPalette.width = 3;
    pastPalette.height = 1;
    pastPalette.bitsPerPixel = 8;
    pastPalette.colorsUsed = 2;
    pastPalette.palette = {{1, 2, 3}, {4, 5, 6}};
    // The last 0 is no pixel: it pads the row of three bytes to the multiple of four that bitmap
    // rows take.
    pastPalette.pixels = {0, 1, 7, 0};
    // 32 bits split by four masks, the alpha mask among them.
    BmpParts fields;
    fields.width = 1;
    fields.height = 1;
    fields.bitsPerPixel = 32;
    fields.compression = 6; // BI_ALPHABITFIELDS
    fields.masksAfterHeader = 4;
    // The masks are red, green, blue and alpha. Blue has only four bits, so the low four bits of a
    // pixel belong to no field.
    fields.masks = {0x00FF0000, 0x0000FF00, 0x000000F0, 0xFF000000};
    // Stored low byte first, this is 0x800706F5: red 0x07 = 7, green 0x06 = 6, blue (0xF5 & 0xF0)
    // >> 4 = 15, alpha 0x80 = 128. The stray 5 shows only in the stored number.
    fields.pixels = {0xF5, 0x06, 0x07, 0x80};

    GifFile gif;
    gif.screenWidth = 3;
    gif.screenHeight = 1;
    gif.globalColours = {{1, 2, 3}, {4, 5, 6}};
    // Index 3 is both past the two colours and the transparent index, so a single pixel must bring
    // out both remarks.
    gif.frames = {GifFrame{0, 0, 3, 1, {0, 1, 3}, {}, 3, false}};

    PngOptions greyKey;
    greyKey.colourType = PngOptions::Grey;
    greyKey.bitDepth = 1;
    // A grey image has one sample a pixel, so only the first of the three numbers counts.
    greyKey.transparentColour = std::array<std::uint16_t, 3>{1, 0, 0};
    PngOptions wideKey;
    wideKey.colourType = PngOptions::Rgb;
    wideKey.bitDepth = 16;
    // Values this small vanish when 16 bits are cut to 8, so the expected words hold only if the
    // reader reports the samples at full depth.
    wideKey.transparentColour = std::array<std::uint16_t, 3>{4, 5, 6};
    PngOptions palette;
    palette.colourType = PngOptions::Palette;
    // Two bits allow indices 0 to 3, which lets index 3 be stored though the palette has three
    // entries.
    palette.bitDepth = 2;
    // Three entries, the tRNS chunk covering two of them.
    const PngSamples indices{4, 1, {0, 1, 2, 3}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {255, 0}};
    PngSamples allOpaque = indices;
    // With no entry below 255 the reader is expected to leave the drawing to the pixel's alpha,
    // whereas the 0 in indices makes it say "opaque" even for entries the chunk does not cover.
    allOpaque.paletteAlpha = {255, 255};

    const Rgba colours = Picture(2, 1, {{200, 0, 0, 255}, {0, 0, 90, 255}});
    PngOptions redKey;
    redKey.colourType = PngOptions::Rgb;
    redKey.transparentColour = std::array<std::uint16_t, 3>{200, 0, 0};
    // A 32-bit entry whose fourth bytes are all 0: its mask decides.
    const Rgba noAlpha = Picture(2, 1, {{9, 8, 7, 0}, {6, 5, 4, 0}});

    // An empty {} at the end of a row is an absent optional, not an empty string: the reader must
    // give no words of its own on how the pixel was drawn.
    return {
        {"bitmap index past the palette", ".bmp", BuildBmp(pastPalette), 2, 0, "index 7, past the palette", {}},
        {"bitmap bit fields with an alpha mask", ".bmp", BuildBmp(fields), 0, 0,
         "stored 0x800706F5, fields 8-8-4-8: (7, 6, 15, 128)", {}},
        {"GIF index past the colour table, the transparent index", ".gif", EncodeGif(gif), 2, 0,
         "colour index 3, past the colour table, the transparent index", "transparent colour"},
        {"GIF index within the colour table", ".gif", EncodeGif(gif), 1, 0, "colour index 1 (4, 5, 6)", "opaque"},
        {"PNG grey tRNS colour at 1 bit", ".png", EncodePngSamples({2, 1, {0, 1}, {}, {}}, greyKey), 1, 0,
         "grey 1 of 1, the tRNS colour", "transparent colour"},
        {"PNG grey other than the tRNS colour", ".png", EncodePngSamples({2, 1, {0, 1}, {}, {}}, greyKey), 0, 0,
         "grey 0 of 1", "opaque"},
        {"PNG 16-bit RGB tRNS colour", ".png", EncodePngSamples({1, 1, {4, 5, 6}, {}, {}}, wideKey), 0, 0,
         "RGB (4, 5, 6) of 65535, the tRNS colour", "transparent colour"},
        {"PNG palette index past the palette", ".png", EncodePngSamples(indices, palette), 3, 0,
         "palette index 3, past the palette", "opaque"},
        {"PNG palette, an entry past the tRNS chunk", ".png", EncodePngSamples(indices, palette), 2, 0,
         "palette index 2 (3, 3, 3)", "opaque"},
        {"PNG palette whose tRNS leaves every entry opaque", ".png", EncodePngSamples(allOpaque, palette), 1, 0,
         "palette index 1 (2, 2, 2)", {}},
        {"icon PNG entry, its tRNS colour", ".ico", BuildIco({IcoDirectoryEntry{2, 1, 32, EncodePng(colours, redKey), {}, {}}}),
         0, 0, "entry 1, 2 \u00D7 1: RGB (200, 0, 0) of 255, the tRNS colour", "transparent colour"},
        {"icon PNG entry with alpha", ".ico", EncodeIco({IcoEntry{colours, 32, true, {}}}), 1, 0,
         "entry 1, 2 \u00D7 1: RGBA (0, 0, 90, 255) of 255", {}},
        {"icon 32-bit entry drawn by its mask", ".ico", EncodeIco({IcoEntry{noAlpha, 32, false, {0, 1}}}), 1, 0,
         "entry 1, 2 \u00D7 1: stored (6, 5, 4), fourth byte 0, AND bit 1", "masked (AND bit 1)"},
    };
}

} // namespace

TEST(FileValues, each_reader_says_what_its_value_is_and_how_the_pixel_was_drawn_where_it_knows)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The extension alone picks the reader here; the file's bytes are not consulted.
        const PictureFormat& format = *FormatOfExtension(c.extension);
        MemorySource source(c.file);
        const std::unique_ptr<PictureDecoder> values = format.open(source, "file", {});
        KeptValues kept(values->Width());
        values->ReadFileValues(kept);
        ASSERT_TRUE(kept.explainer);
        // Stops the test before At could point past the end of what was kept, should the reader
        // have left out the last pixels.
        ASSERT_EQ(kept.kept.size(),
                  std::size_t(values->Width()) * std::size_t(values->Height()) * std::size_t(kept.bytesPerPixel));

        // The pixels are decoded by a second decoder over the same source, which works because
        // sources are read by offset and keep no position to rewind.
        const std::unique_ptr<PictureDecoder> pixels = format.open(source, "file", {});
        const std::unique_ptr<TBitmap> decoded = DecodeToBitmap(*pixels);
        // Alpha is the last of a pixel's four bytes, B, G, R, A, so for x = 2 it is byte 2 * 4 + 3
        // = 11 of the row.
        const std::uint8_t alpha = decoded->ScanLine(c.y)[std::size_t(c.x) * 4 + 3];

        const std::uint8_t* value = kept.At(c.x, c.y);
        EXPECT_EQ(kept.explainer->ValueWords(c.x, c.y, value), c.value);
        // Compares optionals, so words given where none are expected fail just as wrong words do.
        EXPECT_EQ(kept.explainer->DrawnWords(c.x, c.y, value, alpha), c.drawn);
    }
}
